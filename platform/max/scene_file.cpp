// Scene files: a header chunk, the scene's settings, every object reachable from the scene (nodes, their
// controllers, objects, modifiers, materials, whatever those refer to) as a numbered record, and the node
// hierarchy. A record holds the object's class, its references by number, its app data, its note tracks and the
// chunks its own Save wrote. Reading checks every count, number and length against the file before it links
// anything, so a cut or damaged file is refused whole and the scene stays as it was.
#include "platform/max/class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/ioapi.h"
#include "platform/max/stored_path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

namespace
{

// These numbers are stored in files, so changing one makes existing files unreadable. The reader
// skips ids it does not know inside an object record, but wants the other chunks in fixed places.
enum SceneChunks : USHORT
{
	CHUNK_HEADER = 0x0001,
	CHUNK_SETTINGS = 0x0010,
	CHUNK_OBJECTS = 0x0020,
	CHUNK_OBJECT = 0x0021,
	// A superclass and the two parts of a class id, used by object records and by note tracks
	// alike.
	CHUNK_CLASS = 0x0022,
	CHUNK_REFS = 0x0023,
	CHUNK_APPDATA = 0x0024,
	CHUNK_APPDATA_ENTRY = 0x0025,
	CHUNK_NOTETRACKS = 0x0026,
	CHUNK_NOTETRACK = 0x0027,
	// Whatever the Save of an object or a note track writes. The enclosing chunk keeps ids chosen
	// there apart from the ids of the record.
	CHUNK_BODY = 0x0029,
	CHUNK_HIERARCHY = 0x0030,
};

// Eight characters without a terminating zero, so sizeof gives the exact number of bytes written
// and compared.
constexpr char MAGIC[8] = {'K', 'I', 'V', 'S', 'C', 'E', 'N', 'E'};
// The reader accepts this number alone, so raising it refuses every file written before.
constexpr std::uint32_t VERSION = 1;

// Thrown while reading and caught in loadScene, which puts the path in front of the reason.
struct FileError
{
	std::string reason;
};

// Writes the value's bytes as they lie in memory. Callers cast to fixed-width types, so that the
// size in the file does not depend on how wide a platform's int or enum is.
template <typename T>
void put(ISave &save, const T &value)
{
	ULONG written = 0;
	save.Write(&value, sizeof(T), &written);
}

// The counterpart of put: T must have the width that was written, or every later field of the
// chunk is read from the wrong place.
template <typename T>
T get(ILoad &load)
{
	T value{};
	ULONG read = 0;
	if (load.Read(&value, sizeof(T), &read) != IO_OK)
		throw FileError{"the file is cut short or damaged"};
	return value;
}

// For chunks that must come next. Where chunks are optional, the loops call OpenChunk themselves
// and look at the id.
void open(ILoad &load, USHORT id)
{
	if (load.OpenChunk() != IO_OK || load.CurChunkID() != id)
		throw FileError{"the file is cut short or damaged"};
}

// The reading loops also call this on chunks they have not read, and count on CloseChunk to move
// past the rest.
void close(ILoad &load)
{
	if (load.CloseChunk() != IO_OK)
		throw FileError{"the file is cut short or damaged"};
}

// ---- Writing -------------------------------------------------------------------------------------------------

class SceneWriter
{
public:
	// The walk has to finish before anything is written: references are stored as numbers, and a
	// record may refer to an object whose own record comes later.
	std::vector<std::uint8_t> write(Interface &ip)
	{
		// The root is collected first, so it gets number 0; -1 marks it as having no parent.
		walkNodes(ip.GetRootNode(), -1);
		std::vector<std::pair<const void *, int>> ids;
		for (size_t i = 0; i < _Objects.size(); ++i)
			ids.emplace_back(_Objects[i], int(i));
		// The numbering is handed over before the first Save of an object runs.
		_Save.setRefIds(ids);

		_Save.BeginChunk(CHUNK_HEADER);
		ULONG written = 0;
		_Save.Write(MAGIC, sizeof(MAGIC), &written);
		put(_Save, VERSION);
		_Save.EndChunk();

		// readSettings takes these fields in the same order and widths; nothing in the chunk names
		// them.
		_Save.BeginChunk(CHUNK_SETTINGS);
		Interval valid;
		const Color ambient = ip.GetAmbient(0, valid);
		put(_Save, std::int32_t(ip.GetTime()));
		put(_Save, std::int32_t(ip.GetAnimRange().Start()));
		put(_Save, std::int32_t(ip.GetAnimRange().End()));
		put(_Save, std::int32_t(GetTicksPerFrame()));
		put(_Save, ambient.r);
		put(_Save, ambient.g);
		put(_Save, ambient.b);
		_Save.EndChunk();

		// A record does not carry its number: its position in this chunk is the number, so the
		// order of _Objects must not change after the walk.
		_Save.BeginChunk(CHUNK_OBJECTS);
		put(_Save, std::uint32_t(_Objects.size()));
		for (ReferenceTarget *object : _Objects)
			writeObject(object);
		_Save.EndChunk();

		_Save.BeginChunk(CHUNK_HIERARCHY);
		put(_Save, std::uint32_t(_Hierarchy.size()));
		for (const auto &[node, parent] : _Hierarchy)
		{
			put(_Save, std::int32_t(node));
			put(_Save, std::int32_t(parent));
		}
		_Save.EndChunk();
		return _Save.bytes();
	}

private:
	// Numbers the target and all it refers to, depth first, and returns its number, or -1 for
	// null. The number is noted before the references are followed, which ends cycles: if A refers
	// to B and B back to A, A gets 0, B gets 1, and the second visit to A just returns 0.
	int collect(ReferenceTarget *target)
	{
		if (!target)
			return -1;
		if (const auto it = _Ids.find(target); it != _Ids.end())
			return it->second;
		const int id = int(_Objects.size());
		_Ids[target] = id;
		_Objects.push_back(target);
		for (int i = 0; i < target->NumRefs(); ++i)
			if (auto *ref = target->GetReference(i))
				collect(ref);
		return id;
	}

	// Lists a parent before its children, as checkReferences demands. A root with two children and
	// no other references gives (0, -1), (1, 0), (2, 0). A node that something else refers to may
	// have a lower number than its parent; the order of this list counts, not the numbers.
	void walkNodes(INode *node, int parent)
	{
		const int id = collect(node);
		_Hierarchy.emplace_back(id, parent);
		for (int i = 0; i < node->NumberOfChildren(); ++i)
			walkNodes(node->GetChildNode(i), id);
	}

	// The class comes first because the reader must create the object before it can load anything
	// into it, and the references second. The remaining chunks may come in any order for the
	// reader.
	void writeObject(ReferenceTarget *object)
	{
		_Save.BeginChunk(CHUNK_OBJECT);

		_Save.BeginChunk(CHUNK_CLASS);
		const Class_ID id = object->ClassID();
		put(_Save, std::uint32_t(object->SuperClassID()));
		put(_Save, std::uint32_t(id.PartA()));
		put(_Save, std::uint32_t(id.PartB()));
		_Save.EndChunk();

		_Save.BeginChunk(CHUNK_REFS);
		put(_Save, std::int32_t(object->NumRefs()));
		for (int i = 0; i < object->NumRefs(); ++i)
		{
			auto *ref = object->GetReference(i);
			// An empty slot is written as -1, so the slots after it keep their positions. The
			// lookup throws if an object now returns a reference that it did not return during the
			// walk.
			put(_Save, std::int32_t(ref ? _Ids.at(ref) : -1));
		}
		_Save.EndChunk();

		if (object->NumAppDataChunks() > 0)
		{
			_Save.BeginChunk(CHUNK_APPDATA);
			for (int i = 0; i < object->NumAppDataChunks(); ++i)
			{
				const AppDataChunk *chunk = object->GetAppDataChunkByIndex(i);
				// Five 32-bit fields, 20 bytes, stand before the data; readAppData checks the
				// stored length against the chunk with the same 20.
				_Save.BeginChunk(CHUNK_APPDATA_ENTRY);
				put(_Save, std::uint32_t(chunk->classID.PartA()));
				put(_Save, std::uint32_t(chunk->classID.PartB()));
				put(_Save, std::uint32_t(chunk->superClassID));
				put(_Save, std::uint32_t(chunk->subID));
				put(_Save, std::uint32_t(chunk->length));
				ULONG written = 0;
				if (chunk->length)
					_Save.Write(chunk->data, chunk->length, &written);
				_Save.EndChunk();
			}
			_Save.EndChunk();
		}

		// Note tracks get no number of their own: they are written in full inside the record of
		// their object.
		if (object->NumNoteTracks() > 0)
		{
			_Save.BeginChunk(CHUNK_NOTETRACKS);
			for (int i = 0; i < object->NumNoteTracks(); ++i)
			{
				NoteTrack *track = object->GetNoteTrack(i);
				_Save.BeginChunk(CHUNK_NOTETRACK);
				_Save.BeginChunk(CHUNK_CLASS);
				put(_Save, std::uint32_t(track->SuperClassID()));
				put(_Save, std::uint32_t(track->ClassID().PartA()));
				put(_Save, std::uint32_t(track->ClassID().PartB()));
				_Save.EndChunk();
				_Save.BeginChunk(CHUNK_BODY);
				track->Save(&_Save);
				_Save.EndChunk();
				_Save.EndChunk();
			}
			_Save.EndChunk();
		}

		_Save.BeginChunk(CHUNK_BODY);
		object->Save(&_Save);
		_Save.EndChunk();

		_Save.EndChunk();
	}

	ISave _Save;
	// An object's index here is its number in the file; _Ids is the way back from object to
	// number.
	std::vector<ReferenceTarget *> _Objects;
	std::map<const ReferenceTarget *, int> _Ids;
	// Pairs of node and parent numbers, parents first.
	std::vector<std::pair<int, int>> _Hierarchy;
};

// ---- Reading -------------------------------------------------------------------------------------------------

struct LoadedScene
{
	// Set by link, after all checks have passed. The caller then hands it to replaceScene or
	// mergeScene.
	INode *root = nullptr;
	TimeValue time = 0;
	Interval range;
	int ticksPerFrame = 160;
	Color ambient;
};

// Builds the objects first with their references still as plain numbers, checks those numbers, and
// only then connects anything. Until then _Objects owns what was made, so an exception at any
// earlier step deletes it all through the destructor. One reader reads one file once.
class SceneReader
{
public:
	explicit SceneReader(const std::vector<std::uint8_t> &bytes) : _Load(bytes.data(), bytes.size()) {}

	~SceneReader()
	{
		// Whatever was made from a file that turned out bad goes again; nothing is linked yet.
		for (ReferenceTarget *object : _Objects)
			if (object)
				object->DeleteThis();
	}

	// The order matters: handles are known only after every body is loaded, the checks need both
	// the records and the hierarchy, and link relies on the checks having passed.
	LoadedScene read()
	{
		LoadedScene scene;
		readHeader();
		readSettings(scene);
		readObjects();
		giveMissingHandles();
		readHierarchy();
		checkReferences();
		link(scene);
		// From here the linked scene holds the objects. Were the list still full, the destructor
		// would delete them, on success too.
		_Objects.clear();
		// Callbacks registered during loading run last, when references and parents are in place.
		_Load.runPostLoadCallbacks();
		return scene;
	}

private:
	struct Record
	{
		// One entry per slot, -1 for an empty one. The numbers are as read, and may be out of
		// range until checkReferences has run.
		std::vector<int> refs;
	};

	// A wrong first chunk or wrong opening characters mean another kind of file, so they get a
	// different message from damage further on.
	void readHeader()
	{
		if (_Load.OpenChunk() != IO_OK || _Load.CurChunkID() != CHUNK_HEADER)
			throw FileError{"not a scene file"};
		char magic[sizeof(MAGIC)] = {};
		ULONG read = 0;
		if (_Load.Read(magic, sizeof(magic), &read) != IO_OK || std::memcmp(magic, MAGIC, sizeof(MAGIC)) != 0)
			throw FileError{"not a scene file"};
		if (get<std::uint32_t>(_Load) != VERSION)
			throw FileError{"a scene file of another version"};
		close(_Load);
	}

	void readSettings(LoadedScene &scene)
	{
		open(_Load, CHUNK_SETTINGS);
		scene.time = get<std::int32_t>(_Load);
		// Declarators of one declaration are evaluated from left to right, so the start is read
		// before the end. As two arguments of one call their order would be open.
		const std::int32_t start = get<std::int32_t>(_Load), end = get<std::int32_t>(_Load);
		scene.range = Interval(start, end);
		scene.ticksPerFrame = get<std::int32_t>(_Load);
		scene.ambient.r = get<float>(_Load);
		scene.ambient.g = get<float>(_Load);
		scene.ambient.b = get<float>(_Load);
		// Refuses a frame of zero or negative length, or longer than one second, before Interface
		// can take it over.
		if (scene.ticksPerFrame < 1 || scene.ticksPerFrame > TIME_TICKSPERSEC)
			throw FileError{"the file is cut short or damaged"};
		close(_Load);
	}

	void readObjects()
	{
		open(_Load, CHUNK_OBJECTS);
		const std::uint32_t count = get<std::uint32_t>(_Load);
		// Every record takes more than a chunk header: the count cannot exceed what the chunk holds.
		if (count > _Load.CurChunkLength() / 6)
			throw FileError{"the file is cut short or damaged"};
		// The count has been checked by now, so a made-up one cannot ask for huge memory: a chunk
		// of 600 bytes lets at most 100 records through.
		_Objects.reserve(count);
		_Records.reserve(count);
		for (std::uint32_t i = 0; i < count; ++i)
			readObject();
		close(_Load);
	}

	// Does not return null: an unknown class ends the whole load, with its numbers in the message
	// so that the absent plug-in can be identified.
	static ClassDesc *findClass(std::uint32_t superClass, std::uint32_t a, std::uint32_t b)
	{
		ClassDesc *desc = ClassDirectory::instance().FindClass(superClass, Class_ID(a, b));
		if (!desc)
		{
			std::ostringstream message;
			message << "it holds an object of a class that no loaded plug-in defines (superclass 0x" << std::hex
			        << superClass << ", class 0x" << a << ", 0x" << b << ")";
			throw FileError{message.str()};
		}
		return desc;
	}

	// Adds one entry each to _Objects and _Records, so that the same index finds an object and its
	// references. References stay numbers here because their targets may come later in the file.
	void readObject()
	{
		open(_Load, CHUNK_OBJECT);

		open(_Load, CHUNK_CLASS);
		const auto superClass = get<std::uint32_t>(_Load);
		const auto a = get<std::uint32_t>(_Load);
		const auto b = get<std::uint32_t>(_Load);
		close(_Load);
		// Nodes are made directly, without the class directory; the two class parts are read but
		// not used for them.
		ReferenceTarget *object = superClass == BASENODE_CLASS_ID
		                              ? new INode
		                              : static_cast<ReferenceTarget *>(findClass(superClass, a, b)->Create(TRUE));
		if (!object)
			throw FileError{"a plug-in could not make one of the file's objects"};
		// Listed at once, so that the destructor deletes the object if anything below throws.
		_Objects.push_back(object);
		// No handle until the file gives one (see giveMissingHandles).
		if (superClass == BASENODE_CLASS_ID)
			static_cast<INode *>(object)->SetHandle(0);

		Record record;
		open(_Load, CHUNK_REFS);
		const std::int32_t refs = get<std::int32_t>(_Load);
		// Each number takes 4 bytes, so a chunk of 12 bytes lets at most 3 through. This stops an
		// absurd count before the loop starts to fill memory.
		if (refs < 0 || ULONG(refs) > _Load.CurChunkLength() / 4)
			throw FileError{"the file is cut short or damaged"};
		for (std::int32_t i = 0; i < refs; ++i)
			record.refs.push_back(get<std::int32_t>(_Load));
		close(_Load);
		_Records.push_back(std::move(record));

		IOResult next;
		// Takes the remaining chunks in whatever order they come and passes over unknown ones. A
		// record without a body is accepted, and its object keeps the state it was created with.
		// Any result but IO_END after the last chunk counts as damage.
		while ((next = _Load.OpenChunk()) == IO_OK)
		{
			switch (_Load.CurChunkID())
			{
			case CHUNK_APPDATA: readAppData(object); break;
			case CHUNK_NOTETRACKS: readNoteTracks(object); break;
			case CHUNK_BODY:
				// The reader has set no references yet, so a Load that needs other objects has to
				// leave that work to a post-load callback.
				if (object->Load(&_Load) != IO_OK)
					throw FileError{"the file is cut short or damaged"};
				break;
			default: break;
			}
			close(_Load);
		}
		if (next != IO_END)
			throw FileError{"the file is cut short or damaged"};
		close(_Load);
	}

	/// A node whose file holds no handle takes the next one after the file's own, in file order, so that what it
	/// gets depends on the file alone and not on how many nodes the process made before.
	void giveMissingHandles()
	{
		// Two passes, because the highest handle must be known before the first new one is given.
		// Handles 3, 0, 7, 0 make last 7, and the two nodes without one get 8 and 9.
		ULONG last = 0;
		for (ReferenceTarget *object : _Objects)
			if (object->SuperClassID() == BASENODE_CLASS_ID)
				last = std::max(last, static_cast<INode *>(object)->GetHandle());
		for (ReferenceTarget *object : _Objects)
			if (object->SuperClassID() == BASENODE_CLASS_ID && static_cast<INode *>(object)->GetHandle() == 0)
				static_cast<INode *>(object)->SetHandle(++last);
	}

	void readAppData(ReferenceTarget *object)
	{
		IOResult next;
		while ((next = _Load.OpenChunk()) == IO_OK)
		{
			if (_Load.CurChunkID() == CHUNK_APPDATA_ENTRY)
			{
				const auto a = get<std::uint32_t>(_Load), b = get<std::uint32_t>(_Load);
				const auto superClass = get<std::uint32_t>(_Load), subId = get<std::uint32_t>(_Load);
				const auto length = get<std::uint32_t>(_Load);
				// The data must fill the entry exactly: with 28 bytes in the chunk, 20 are fields
				// and the length has to be 8.
				if (length != _Load.CurChunkLength() - 20)
					throw FileError{"the file is cut short or damaged"};
				// malloc may return null for a size of zero, which the check below would take for
				// a failure, so an empty entry still asks for one byte.
				void *data = std::malloc(length ? length : 1);
				ULONG read = 0;
				if (!data || _Load.Read(data, length, &read) != IO_OK)
				{
					std::free(data);
					throw FileError{"the file is cut short or damaged"};
				}
				object->AddAppDataChunk(Class_ID(a, b), superClass, subId, length, data);
			}
			close(_Load);
		}
		if (next != IO_END)
			throw FileError{"the file is cut short or damaged"};
	}

	void readNoteTracks(ReferenceTarget *object)
	{
		IOResult next;
		while ((next = _Load.OpenChunk()) == IO_OK)
		{
			if (_Load.CurChunkID() == CHUNK_NOTETRACK)
			{
				open(_Load, CHUNK_CLASS);
				const auto superClass = get<std::uint32_t>(_Load);
				const auto a = get<std::uint32_t>(_Load), b = get<std::uint32_t>(_Load);
				close(_Load);
				// The class id alone decides for the built-in track; the superclass matters only
				// for the lookup of others.
				NoteTrack *track = Class_ID(a, b) == Class_ID(NOTETRACK_CLASS_ID, 0)
				                       ? new DefNoteTrack
				                       : static_cast<NoteTrack *>(findClass(superClass, a, b)->Create(TRUE));
				// Added before its body is read, so that if Load fails the track already hangs on
				// an object that the destructor deletes.
				object->AddNoteTrack(track);
				open(_Load, CHUNK_BODY);
				if (track->Load(&_Load) != IO_OK)
					throw FileError{"the file is cut short or damaged"};
				close(_Load);
			}
			close(_Load);
		}
		if (next != IO_END)
			throw FileError{"the file is cut short or damaged"};
	}

	void readHierarchy()
	{
		open(_Load, CHUNK_HIERARCHY);
		const std::uint32_t count = get<std::uint32_t>(_Load);
		// After the 4 bytes of the count each pair takes 8, so a chunk of 28 bytes must announce 3
		// pairs.
		if (count != (_Load.CurChunkLength() - 4) / 8)
			throw FileError{"the file is cut short or damaged"};
		for (std::uint32_t i = 0; i < count; ++i)
		{
			const std::int32_t node = get<std::int32_t>(_Load), parent = get<std::int32_t>(_Load);
			_Hierarchy.emplace_back(node, parent);
		}
		close(_Load);
	}

	// Returns a node or throws, never null. The superclass check is what makes the cast valid,
	// since a damaged number may point at a controller or a material.
	INode *nodeAt(std::int32_t id) const
	{
		if (id < 0 || size_t(id) >= _Objects.size() || _Objects[size_t(id)]->SuperClassID() != BASENODE_CLASS_ID)
			throw FileError{"the file is cut short or damaged"};
		return static_cast<INode *>(_Objects[size_t(id)]);
	}

	void checkReferences()
	{
		// This has to come first: the search further down uses these numbers as indexes without
		// checking them again.
		for (const Record &record : _Records)
			for (int id : record.refs)
				if (id < -1 || id >= int(_Objects.size()))
					throw FileError{"the file is cut short or damaged"};

		// The hierarchy: one root first, every other node once, under a node listed before it.
		if (_Hierarchy.empty() || _Hierarchy[0].second != -1 || !nodeAt(_Hierarchy[0].first)->IsRootNode())
			throw FileError{"the file is cut short or damaged"};
		// Marks, by object number, the nodes that the hierarchy has already listed.
		std::vector<char> placed(_Objects.size(), 0);
		for (const auto &[node, parent] : _Hierarchy)
		{
			// Called for its exception alone: it has to vouch for the number before placed is
			// indexed with it.
			nodeAt(node);
			// Refuses a node listed twice, a parent not listed yet and a second entry without a
			// parent. nodeAt throws rather than return null, so the inner choice always yields
			// parent. (0, -1), (1, 0), (2, 1) passes; (0, -1), (2, 1), (1, 0) fails at its second
			// pair. As parents come first, no node can end up below itself.
			if (placed[size_t(node)] || (parent != -1 && (!placed[size_t(nodeAt(parent) ? parent : 0)])) ||
			    (parent == -1 && node != _Hierarchy[0].first))
				throw FileError{"the file is cut short or damaged"};
			placed[size_t(node)] = 1;
		}
		// The other direction: every node record must appear in the hierarchy, and none but its
		// first entry may be a root node.
		for (size_t i = 0; i < _Objects.size(); ++i)
			if (_Objects[i]->SuperClassID() == BASENODE_CLASS_ID &&
			    (!placed[i] || (i != size_t(_Hierarchy[0].first) && static_cast<INode *>(_Objects[i])->IsRootNode())))
				throw FileError{"the file is cut short or damaged"};

		// Every object is reached from a node: the writer saves nothing else, and an object that nothing owns
		// would never be freed.
		std::vector<char> reached(_Objects.size(), 0);
		// A list of its own instead of recursion, so that a long chain of references cannot
		// exhaust the call stack.
		std::vector<int> pending;
		for (const auto &[node, parent] : _Hierarchy)
			pending.push_back(node);
		while (!pending.empty())
		{
			const int id = pending.back();
			pending.pop_back();
			// An object that two others refer to can be waiting twice; this visits it once and
			// also ends cycles.
			if (reached[size_t(id)])
				continue;
			reached[size_t(id)] = 1;
			for (int ref : _Records[size_t(id)].refs)
				if (ref >= 0 && !reached[size_t(ref)])
					pending.push_back(ref);
		}
		if (std::find(reached.begin(), reached.end(), 0) != reached.end())
			throw FileError{"the file is cut short or damaged"};
	}

	// Runs on checked numbers only, as a failure halfway would leave objects connected that the
	// destructor is about to delete. Slots stored as -1 are left as the object made them, and the
	// file's slot number goes through RemapRefOnLoad before it is used.
	void link(LoadedScene &scene)
	{
		for (size_t i = 0; i < _Objects.size(); ++i)
			for (size_t slot = 0; slot < _Records[i].refs.size(); ++slot)
				if (_Records[i].refs[slot] >= 0)
					_Objects[i]->ReplaceReference(_Objects[i]->RemapRefOnLoad(int(slot)),
					                              _Objects[size_t(_Records[i].refs[slot])]);
		scene.root = nodeAt(_Hierarchy[0].first);
		// Starts at 1 because the first entry is the root, whose parent -1 nodeAt would refuse.
		// Children are attached in file order.
		for (size_t i = 1; i < _Hierarchy.size(); ++i)
			nodeAt(_Hierarchy[i].second)->AttachChild(nodeAt(_Hierarchy[i].first), FALSE);
	}

	ILoad _Load;
	// Indexed by file number, and the owner of the objects until read clears it.
	std::vector<ReferenceTarget *> _Objects;
	std::vector<Record> _Records;
	std::vector<std::pair<std::int32_t, std::int32_t>> _Hierarchy;
};

// Reads the whole file into memory; path must not be null, which loadScene checks. An empty
// resolved path is reported in the same way as a file that does not open.
bool readFile(const char *path, std::vector<std::uint8_t> &bytes, std::string &error)
{
	// Names stored by scenes and settings were written on Windows.
	const std::filesystem::path file = resolveStoredPath(path);
	// A stream that was never opened reports no failure, so a missing file is told by is_open.
	std::ifstream in;
	if (!file.empty())
		in.open(file, std::ios::binary);
	if (!in.is_open())
	{
		error = std::string(path) + ": the scene file cannot be opened";
		return false;
	}
	bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	if (in.bad())
	{
		error = std::string(path) + ": the scene file cannot be read";
		return false;
	}
	return true;
}

/// Reads a scene file; on failure error says why and nothing is left behind.
bool loadScene(const char *path, LoadedScene &scene, std::string &error)
{
	std::vector<std::uint8_t> bytes;
	if (!path || !readFile(path, bytes, error))
	{
		if (!path)
			error = "no scene file named";
		return false;
	}
	try
	{
		SceneReader reader(bytes);
		// If read throws, the assignment does not happen and the caller's scene stays untouched.
		// The reader is destroyed, with all it made, before the handler below runs.
		scene = reader.read();
		return true;
	}
	catch (const FileError &e)
	{
		error = std::string(path) + ": " + e.reason;
		return false;
	}
}

} // namespace

int Interface::SaveToFile(const TCHAR *name)
{
	if (!name)
		return 0;
	// Everything is serialized before the file is opened, since opening truncates it: an exception
	// from some object's Save leaves the old file as it was.
	const std::vector<std::uint8_t> bytes = SceneWriter().write(*this);
	std::string local = name;
	std::replace(local.begin(), local.end(), '\\', '/');
	std::ofstream out(local, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	// Closing flushes what is still buffered, so the test comes after it; that one test covers
	// failures to open, to write and to flush.
	out.close();
	if (!out)
	{
		_LastFileError = std::string(name) + ": the scene file cannot be written";
		return 0;
	}
	_CurFile = name;
	return 1;
}

// The open scene is touched only after the file has been read and checked in full. A null name
// fails in loadScene. The second parameter is ignored.
int Interface::LoadFromFile(const TCHAR *name, BOOL)
{
	LoadedScene scene;
	if (!loadScene(name, scene, _LastFileError))
		return 0;
	replaceScene(scene.root);
	SetTicksPerFrame(scene.ticksPerFrame);
	_Time = scene.time;
	_AnimRange = scene.range;
	_Ambient = scene.ambient;
	_CurFile = name;
	return 1;
}

bool saveMaxFile(const char *path)
{
	return GetCOREInterface()->SaveToFile(path) != 0;
}

void loadMaxFile(const char *path)
{
	Interface *ip = GetCOREInterface();
	if (!ip->LoadFromFile(path))
		throw MaxFileError(ip->lastFileError());
}

// Takes the nodes alone: the file's time, range, frame length and ambient colour are dropped. The
// error goes into a local string, so Interface's last file error does not change.
void mergeMAXFile(const char *path)
{
	LoadedScene scene;
	std::string error;
	if (!loadScene(path, scene, error))
		throw MaxFileError(error);
	GetCOREInterface()->mergeScene(scene.root);
}
