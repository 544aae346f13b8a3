/// The one serialisation channel of the system. Every persistent class has a single serialize(IStream &) that both
/// writes and reads: the stream's direction decides whether each call stores the value or fills it.
///
/// Binary forms are little-endian. A version is one byte, or the byte 255 and a uint32 for versions from 255 on;
/// counts and string lengths are sint32; a polymorphic pointer is a uint64 identifier followed, on the first
/// occurrence only, by the class name and the object's body. A writing stream numbers the objects it meets 1, 2,
/// 3 ... from its last resetPointerTable, so no address reaches a file; a reader accepts any number.
///
/// Every count and length read is checked against the data left before anything is allocated from it, so a damaged
/// stream ends in a stream exception rather than in a giant allocation. Streams that store values as their raw bytes
/// move runs of plain values (vectors of floats, strings) in one transfer.
///
/// The XML hooks (xmlPushBegin ...) do nothing on binary streams; only the XML output stream acts on them.
#pragma once

#include "kiv/misc/class_registry.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"

#include <bit>
#include <deque>
#include <list>
#include <map>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KVMISC
{

class IStream;

/// The base of every class written through a polymorphic pointer.
class IStreamable : public IClassable
{
public:
	virtual void serialize(IStream &stream) = 0;
};

/// A class below IStreamable, for the typed polymorphic pointer.
template <class T>
concept StreamableSubclass = std::is_base_of_v<IStreamable, T> && !std::is_same_v<T, IStreamable>;

// ---------------------------------------------------------------------------------------------------------------------
// Stream exceptions

struct EStream : public Exception
{
	/// "Stream Error".
	EStream();
	/// The text as it stands; no stream name.
	explicit EStream(const std::string &text);
	/// "In Stream: " + the stream's name + ": " + text.
	EStream(const IStream &stream, const std::string &text);

	/// The name of the stream that failed, "" when none was given.
	std::string StreamName;

protected:
	struct TRawReason
	{
	};
	/// The reason as it stands, with the stream name kept beside it (the file exceptions).
	EStream(TRawReason, const std::string &streamName, const std::string &reason);
};

struct EOlderStream : public EStream
{
	EOlderStream();
	explicit EOlderStream(const IStream &stream);
};

struct ENewerStream : public EStream
{
	ENewerStream();
	explicit ENewerStream(const IStream &stream);
};

struct EInvalidDataStream : public EStream
{
	EInvalidDataStream();
	explicit EInvalidDataStream(const IStream &stream);
};

struct ESeekNotSupported : public EStream
{
	ESeekNotSupported();
	explicit ESeekNotSupported(const IStream &stream);
};

/// File exceptions carry the file name in their reason, without the "In Stream: " prefix.
struct EFile : public EStream
{
	explicit EFile(const std::string &fileName);

protected:
	EFile(const std::string &fileName, const std::string &reason);
};

struct EFileNotOpened : public EFile
{
	explicit EFileNotOpened(const std::string &fileName);
};

struct EReadError : public EFile
{
	explicit EReadError(const std::string &fileName);
};

struct EWriteError : public EFile
{
	explicit EWriteError(const std::string &fileName);
};

struct EMemStream : public EStream
{
	explicit EMemStream(const std::string &text) : EStream(text) {}
};

struct EStreamOverflow : public EMemStream
{
	EStreamOverflow();
};

// ---------------------------------------------------------------------------------------------------------------------
// What the helper forms know of element types

/// True for the types whose stream form is exactly their bytes in memory on this machine, so that a run of them can
/// move in one transfer. A plain record of such values without padding may specialise it.
template <class T>
struct TStreamedAsBytes : std::bool_constant<std::endian::native == std::endian::little && std::is_arithmetic_v<T> &&
                                             !std::is_same_v<T, bool>>
{
};

/// The fewest bytes one element can take in a binary stream; a count read is checked against it.
template <class T>
struct TStreamedMinSize : std::integral_constant<uint32, 1>
{
};
template <class T>
requires std::is_arithmetic_v<T>
struct TStreamedMinSize<T> : std::integral_constant<uint32, sizeof(T)>
{
};
template <class C, class Tr, class A>
struct TStreamedMinSize<std::basic_string<C, Tr, A>> : std::integral_constant<uint32, 4>
{
};
template <class T, class A>
struct TStreamedMinSize<std::vector<T, A>> : std::integral_constant<uint32, 4>
{
};
template <class A, class B>
struct TStreamedMinSize<std::pair<A, B>>
    : std::integral_constant<uint32, TStreamedMinSize<A>::value + TStreamedMinSize<B>::value>
{
};

// ---------------------------------------------------------------------------------------------------------------------

class IStream
{
public:
	enum TSeekOrigin
	{
		begin = 0,
		current = 1,
		end = 2
	};

	/// Version checking; nothing in the system changes them.
	static bool ThrowOnOlder; // false
	static bool ThrowOnNewer; // true

	explicit IStream(bool reading) : _Reading(reading) {}
	IStream(const IStream &) = delete;
	IStream &operator=(const IStream &) = delete;
	/// The objects met are not owned and stay alive.
	virtual ~IStream();

	bool isReading() const { return _Reading; }
	bool isXML() const { return _XmlMode; }
	void setXmlMode(bool on) { _XmlMode = on; }
	void setReading(bool reading) { _Reading = reading; }

	// Basic values. The base class moves each as the bytes of its in-memory form through serializeBuffer; the XML
	// stream writes them as text and the memory stream's string mode as tokens.
	virtual void serialize(ucstring &value);
	virtual void serialize(std::string &value);
	virtual void serialize(char &value);
	virtual void serialize(bool &value);
	virtual void serialize(double &value);
	virtual void serialize(float &value);
	virtual void serialize(sint64 &value);
	virtual void serialize(uint64 &value);
	virtual void serialize(sint32 &value);
	virtual void serialize(uint32 &value);
	virtual void serialize(sint16 &value);
	virtual void serialize(uint16 &value);
	virtual void serialize(sint8 &value);
	virtual void serialize(uint8 &value);
	/// sint32 count, then (count + 7) / 8 bytes; element i is bit i mod 8 of byte i / 8.
	virtual void serialize(std::vector<bool> &value);
	/// sint32 count, then the raw bytes.
	virtual void serialize(std::vector<uint8> &value);
	virtual void serialize(std::vector<sint8> &value);

	/// An object with its own serialize(IStream &).
	template <class T>
	requires requires(T &object, IStream &stream) { object.serialize(stream); }
	void serialize(T &object) { object.serialize(*this); }
	/// Containers inside containers take the helper forms below.
	template <class T, class A>
	void serialize(std::vector<T, A> &value)
	{
		serializeVector(value);
	}
	template <class T, class A>
	void serialize(std::list<T, A> &value)
	{
		serializeCont(value);
	}
	template <class T, class A>
	void serialize(std::deque<T, A> &value)
	{
		serializeCont(value);
	}
	template <class T, class C, class A>
	void serialize(std::set<T, C, A> &value)
	{
		serializeCont(value);
	}
	template <class K, class V, class C, class A>
	void serialize(std::map<K, V, C, A> &value)
	{
		serializeMap(value);
	}
	template <class A, class B>
	void serialize(std::pair<A, B> &value)
	{
		serialize(value.first);
		serialize(value.second);
	}
	/// Several values in order, with nothing between them: serialize(x, y, z).
	template <class A, class B, class... Rest>
	void serialize(A &a, B &b, Rest &...rest)
	{
		serialize(a);
		serialize(b);
		(serialize(rest), ...);
	}

	/// Answers false or the position when the stream can seek; the base class throws ESeekNotSupported.
	virtual bool seek(sint32 offset, TSeekOrigin origin);
	virtual sint32 getPosition();
	/// The file name of a file stream, "" otherwise.
	virtual std::string getName() const;

	// XML hooks: they answer true and do nothing, except on the XML output stream.
	virtual bool xmlPushBegin(const char *nodeName);
	virtual bool xmlPushEnd();
	virtual bool xmlPop();
	virtual bool xmlSetAttrib(const char *attribName);
	virtual bool xmlNBreakLine();

	/// Moves length raw bytes in the stream's direction.
	virtual void serializeBuffer(uint8 *data, uint32 length) = 0;
	virtual void serializeBit(bool &bit) = 0;
	/// uint32 length, then the bytes. Reading refuses a stored length above length with EInvalidDataStream.
	virtual void serializeSizedBuffer(uint8 *data, uint32 length);

	/// Forgets the objects met, and restarts the numbering of written objects at 1.
	void resetPointerTable();

	/// Writes currentVersion, or reads the stored version; the result is the version the caller must decode.
	/// A stored version above currentVersion throws ENewerStream.
	uint32 serializeVersion(uint32 currentVersion);
	/// Writes value, or reads a uint32 and throws EInvalidDataStream when it differs. A four-character tag is the
	/// uint32 whose little-endian bytes are its characters: "SHAP" is stored as the bytes S, H, A, P.
	void serializeCheck(const uint32 &value);
	/// The same check on a string in its ordinary length-prefixed form.
	void serializeCheck(const std::string &value);
	void serializeCheck(const char *value) { serializeCheck(std::string(value)); }

	/// An enumeration as a sint32.
	template <class E>
	void serializeEnum(E &value)
	{
		sint32 stored = static_cast<sint32>(value);
		serialize(stored);
		if (_Reading)
			value = static_cast<E>(stored);
	}

	/// The three floats x, y, z of a vector.
	template <class TVector>
	void serializeCVector(TVector &v)
	{
		serialize(v.x);
		serialize(v.y);
		serialize(v.z);
	}

	/// In XML mode, opens a node and ends its header; true at once on a binary stream.
	bool xmlPushNode(const char *name);

	template <class T, class A>
	void serializeVector(std::vector<T, A> &v);
	/// Lists, sets and deques: elements in iteration order; reading appends them at the end.
	template <class C>
	void serializeCont(C &container);
	/// Entries in key order, key then value.
	template <class K, class V, class C, class A>
	void serializeMap(std::map<K, V, C, A> &map);

	/// A pointer to an object of one known class; no class name is stored. An object met twice is written once and
	/// read back as one object. Reading an identifier recorded for an object that is not a T, or for a counted object
	/// that has died since it was read, throws EInvalidDataStream.
	template <class T>
	void serializePtr(T *&object);

	/// A pointer to any registered class. Reading creates the object by class name; an unknown name leaves the
	/// pointer null and throws EUnregisteredClass; an identifier of a counted object that has died since it was read
	/// leaves it null and throws EInvalidDataStream.
	void serializePolyPointer(IStreamable *&object) { serializePolyPointerChecked(object, nullptr); }
	/// The typed form: an object read that is not a T leaves the pointer null and throws EInvalidDataStream.
	template <StreamableSubclass T>
	void serializePolyPointer(T *&object);
	/// The typed form for a pointer that owns its object: reading an identifier met before in the stream (a second
	/// owner of one object, or an object inside itself) also leaves the pointer null and throws EInvalidDataStream.
	template <StreamableSubclass T>
	void serializeOwnedPolyPointer(T *&object);

	/// A vector of polymorphic pointers; reading empties it (deleting nothing) and appends each object read.
	template <class T>
	void serializePolyPointerVector(std::vector<T *> &v);

protected:
	/// The bytes a reader has left, or ~0 when the stream cannot tell.
	virtual uint64 remainingBytes() const;
	/// True when the stream stores each basic value as its in-memory bytes, so that runs may move as blocks.
	virtual bool storesRawBytes() const { return false; }

	/// Throws EInvalidDataStream for a negative count or one that the data left cannot hold.
	void checkReadCount(sint32 count, uint64 minBytesPerElement) const;

private:
	struct CReadObject
	{
		void *Object = nullptr; // the most-derived address
		const std::type_info *Type = nullptr;
		IClassable *Classable = nullptr; // null for classes outside the registry's family
		/// A counted object may die before the read ends, when the holder that took it lets it go again (a grouped
		/// texture that falls back to placeholders, a table entry read twice); a later mention must not reach it.
		CWeakRefPtr<CRefCount> Counted;
		bool IsCounted = false;

		[[nodiscard]] bool destroyed() const { return IsCounted && !Counted.get(); }
	};

	/// The number of an object being written, and whether this is its first meeting.
	std::pair<uint64, bool> numberWrittenObject(const void *object);
	const CReadObject *findReadObject(uint64 id) const;
	void recordReadObject(uint64 id, const CReadObject &entry);
	void serializePolyPointerChecked(IStreamable *&object, bool (*isExpectedClass)(IStreamable *),
	                                 bool mustBeNew = false);
	template <StreamableSubclass T>
	void serializeTypedPolyPointer(T *&object, bool mustBeNew);
	bool rawRuns() const { return !_XmlMode && storesRawBytes(); }

	template <class T>
	static const void *mostDerived(T *object)
	{
		if constexpr (std::is_polymorphic_v<T>)
			return dynamic_cast<const void *>(object);
		else
			return static_cast<const void *>(object);
	}

	template <class T>
	static uint32 minSize()
	{
		if constexpr (TStreamedAsBytes<T>::value)
			return sizeof(T);
		else
			return TStreamedMinSize<std::remove_cv_t<T>>::value;
	}

	bool _Reading;
	bool _XmlMode = false;
	std::unordered_map<const void *, uint64> _WrittenIds;
	uint64 _NextWrittenId = 1;
	std::map<uint64, CReadObject> _ReadObjects;
};

// ---------------------------------------------------------------------------------------------------------------------
// Template bodies

template <class T, class A>
void IStream::serializeVector(std::vector<T, A> &v)
{
	if (_XmlMode)
	{
		xmlPushBegin("VECTOR");
		xmlSetAttrib("size");
	}
	sint32 count = _Reading ? 0 : static_cast<sint32>(v.size());
	serialize(count);
	if (_XmlMode)
		xmlPushEnd();
	if (_Reading)
	{
		checkReadCount(count, rawRuns() ? minSize<T>() : 1);
		std::vector<T, A>().swap(v);
		v.resize(static_cast<size_t>(count));
	}
	if constexpr (TStreamedAsBytes<T>::value)
	{
		if (rawRuns())
		{
			if (count > 0)
				serializeBuffer(reinterpret_cast<uint8 *>(v.data()), static_cast<uint32>(count * sizeof(T)));
			return;
		}
	}
	for (sint32 i = 0; i < count; ++i)
	{
		if (_XmlMode && xmlPushBegin("ELM"))
			xmlPushEnd();
		serialize(v[static_cast<size_t>(i)]);
		if (_XmlMode)
			xmlPop();
	}
	if (_XmlMode)
		xmlPop();
}

template <class C>
void IStream::serializeCont(C &container)
{
	using TValue = typename C::value_type;
	if (_XmlMode)
	{
		xmlPushBegin("CONTAINER");
		xmlSetAttrib("size");
	}
	sint32 count = _Reading ? 0 : static_cast<sint32>(container.size());
	serialize(count);
	if (_XmlMode)
		xmlPushEnd();
	auto element = [this](auto &value)
	{
		if (_XmlMode && xmlPushBegin("ELM"))
			xmlPushEnd();
		serialize(value);
		if (_XmlMode)
			xmlPop();
	};
	if (_Reading)
	{
		checkReadCount(count, rawRuns() ? minSize<TValue>() : 1);
		container.clear();
		for (sint32 i = 0; i < count; ++i)
		{
			TValue value{};
			element(value);
			container.insert(container.end(), std::move(value));
		}
	}
	else
	{
		for (const TValue &value : container)
			element(const_cast<TValue &>(value));
	}
	if (_XmlMode)
		xmlPop();
}

template <class K, class V, class C, class A>
void IStream::serializeMap(std::map<K, V, C, A> &map)
{
	if (_XmlMode)
	{
		xmlPushBegin("MAP");
		xmlSetAttrib("size");
	}
	if (_Reading)
		map.clear();
	sint32 count = _Reading ? 0 : static_cast<sint32>(map.size());
	serialize(count);
	if (_XmlMode)
		xmlPushEnd();
	auto entry = [this](K &key, auto &&valueOf)
	{
		if (_XmlMode && xmlPushBegin("KEY"))
			xmlPushEnd();
		serialize(key);
		if (_XmlMode)
		{
			xmlPop();
			if (xmlPushBegin("ELM"))
				xmlPushEnd();
		}
		serialize(valueOf(key));
		if (_XmlMode)
			xmlPop();
	};
	if (_Reading)
	{
		checkReadCount(count, rawRuns() ? minSize<K>() + minSize<V>() : 1);
		for (sint32 i = 0; i < count; ++i)
		{
			K key{};
			entry(key, [&map](K &k) -> V & { return map[k]; });
		}
	}
	else
	{
		for (auto &pair : map)
			entry(const_cast<K &>(pair.first), [&pair](K &) -> V & { return pair.second; });
	}
	if (_XmlMode)
		xmlPop();
}

template <class T>
void IStream::serializePtr(T *&object)
{
	if (_XmlMode)
	{
		xmlPushBegin("PTR");
		xmlSetAttrib("id");
	}
	if (!_Reading)
	{
		auto [id, first] = object ? numberWrittenObject(mostDerived(object)) : std::pair<uint64, bool>(0, false);
		serialize(id);
		if (_XmlMode)
			xmlPushEnd();
		if (first)
			object->serialize(*this);
	}
	else
	{
		uint64 id = 0;
		serialize(id);
		if (_XmlMode)
			xmlPushEnd();
		if (id == 0)
		{
			object = nullptr;
		}
		else if (const CReadObject *known = findReadObject(id))
		{
			T *recorded = nullptr;
			// A counted object freed since it was read is not looked at, not even for its type.
			if (!known->destroyed())
			{
				if (*known->Type == typeid(T))
					recorded = static_cast<T *>(known->Object);
				else if constexpr (std::is_polymorphic_v<T>)
					recorded = known->Classable ? dynamic_cast<T *>(known->Classable) : nullptr;
			}
			if (!recorded)
			{
				object = nullptr;
				throw EInvalidDataStream(*this);
			}
			object = recorded;
		}
		else
		{
			T *created = new (std::nothrow) T();
			if (!created)
				throw EStream();
			CReadObject entry;
			entry.Object = created;
			entry.Type = &typeid(T);
			if constexpr (std::is_polymorphic_v<T>)
				entry.Classable = dynamic_cast<IClassable *>(created);
			if constexpr (std::is_base_of_v<CRefCount, T>)
			{
				entry.Counted = created;
				entry.IsCounted = true;
			}
			recordReadObject(id, entry);
			object = created;
			created->serialize(*this);
		}
	}
	if (_XmlMode)
		xmlPop();
}

template <StreamableSubclass T>
void IStream::serializePolyPointer(T *&object)
{
	serializeTypedPolyPointer(object, false);
}

template <StreamableSubclass T>
void IStream::serializeOwnedPolyPointer(T *&object)
{
	serializeTypedPolyPointer(object, true);
}

template <StreamableSubclass T>
void IStream::serializeTypedPolyPointer(T *&object, bool mustBeNew)
{
	IStreamable *base = object;
	try
	{
		serializePolyPointerChecked(
		    base, [](IStreamable *read) { return dynamic_cast<T *>(read) != nullptr; }, mustBeNew);
	}
	catch (...)
	{
		// The object whose body failed stays attached to the caller's pointer, as with every other reader.
		object = base ? dynamic_cast<T *>(base) : nullptr;
		throw;
	}
	object = base ? dynamic_cast<T *>(base) : nullptr;
}

template <class T>
void IStream::serializePolyPointerVector(std::vector<T *> &v)
{
	if (_XmlMode)
	{
		xmlPushBegin("VECTOR");
		xmlSetAttrib("size");
	}
	sint32 count = _Reading ? 0 : static_cast<sint32>(v.size());
	serialize(count);
	if (_XmlMode)
		xmlPushEnd();
	if (_Reading)
	{
		checkReadCount(count, rawRuns() ? 8 : 1);
		std::vector<T *>().swap(v);
		v.reserve(static_cast<size_t>(count));
		for (sint32 i = 0; i < count; ++i)
		{
			v.push_back(nullptr);
			serializePolyPointer(v.back());
		}
	}
	else
	{
		for (T *&element : v)
			serializePolyPointer(element);
	}
	if (_XmlMode)
		xmlPop();
}

} // namespace KVMISC
