/*
 * Keeps a time-sorted list of poses per biped part and turns it into a local matrix on request.
 * GetValue interpolates through poseAt, lets the virtual adjust change the result, then builds
 * scale, rotation and position in that order. SetPose keeps the list sorted, while the key control
 * methods can leave it unsorted until SortKeys runs, which poseAt's binary search relies on. The
 * body adds a parameter block as reference 0 and its limbs' nodes as the references after it, and
 * hooks its own chunk into the shared Load through loadChunk.
 */
#include "platform/max/biped.h"

#include "platform/max/chunk_io.h"
#include "platform/max/host_class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/param_block.h"

#include <algorithm>
#include <cctype>

namespace
{

constexpr USHORT PosesChunk = 0x0100;
constexpr USHORT ScaleChunk = 0x0110;
constexpr USHORT LimbsChunk = 0x0120;
// One pose as Save writes it: a 32-bit time, three position floats and four rotation floats, 32
// bytes. It must change together with Save and Load.
constexpr ULONG PoseBytes = sizeof(std::int32_t) + 7 * sizeof(float);

enum ModeParams : ParamID
{
	in_place = 0,
	in_place_x = 1,
	in_place_y = 2,
};

HostClassDesc slaveDesc("Biped SubAnim", "BipSlave_Control", CTRL_MATRIX3_CLASS_ID, BIPSLAVE_CONTROL_CLASSID,
                        []() -> void * { return new BipedSlaveControl; });
HostClassDesc bodyDesc("Vertical_Horizontal_Turn", "Vertical_Horizontal_Turn", CTRL_MATRIX3_CLASS_ID,
                       BIPBODY_CONTROL_CLASSID, []() -> void * { return new BipedBodyControl; });

ParamDef mode(ParamID id, const char *name)
{
	ParamDef def;
	def.ID = id;
	def.int_name = name;
	def.type = TYPE_BOOL;
	return def;
}

ParamBlockDesc2 &modesDesc()
{
	static ParamBlockDesc2 desc(
	    0, "modes", &bodyDesc, 0, 0,
	    {mode(in_place, "inPlaceMode"), mode(in_place_x, "inPlaceXMode"), mode(in_place_y, "inPlaceYMode")});
	return desc;
}

// Limbs are named as scripts name them, whatever the case.
bool sameLimb(const std::string &a, const std::string &b)
{
	// Sizes are compared first because std::equal would otherwise read past the end of a shorter
	// b. The casts matter because tolower is undefined for negative char values.
	return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
	                                          [](char x, char y) {
		                                          return std::tolower(static_cast<unsigned char>(x)) ==
		                                                 std::tolower(static_cast<unsigned char>(y));
	                                          });
}

bool byTime(const BipedControl::Pose &a, const BipedControl::Pose &b)
{
	return a.time < b.time;
}

} // namespace

void *BipedControl::GetInterface(ULONG id)
{
	// With several base classes the interface pointers differ from this, so each is cast to its
	// exact base before it becomes a void pointer.
	if (id == I_BIPINTERFACE)
		return static_cast<IBipedExport *>(this);
	if (id == I_KEYCONTROL)
		return static_cast<IKeyControl *>(this);
	return Control::GetInterface(id);
}

void BipedControl::SetPose(TimeValue t, const Point3 &position, const Quat &rotation)
{
	Pose pose{t, position, Normalize(rotation)};
	// Finds the first pose not earlier than t, which is either the one to replace or the place to
	// insert, so times stay sorted and unique here.
	const auto at = std::lower_bound(_Poses.begin(), _Poses.end(), pose, byTime);
	if (at != _Poses.end() && at->time == t)
		*at = pose;
	else
		_Poses.insert(at, pose);
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

BipedControl::Pose BipedControl::poseAt(TimeValue t) const
{
	// Without poses the default position and rotation stand in; outside the keyed range the
	// nearest end pose holds, still carrying its own key time rather than t.
	if (_Poses.empty())
		return Pose{t, Point3(), Quat()};
	if (t <= _Poses.front().time)
		return _Poses.front();
	if (t >= _Poses.back().time)
		return _Poses.back();
	// The checks above leave t strictly inside the range, so after has a pose on both sides, and b
	// lies strictly later than t, so the division can't be by zero. With keys at 0 and 160, t = 40
	// gives u = 0.25.
	const auto after = std::upper_bound(_Poses.begin(), _Poses.end(), Pose{t, Point3(), Quat()}, byTime);
	const Pose &a = *(after - 1), &b = *after;
	const float u = float(double(t - a.time) / double(b.time - a.time));
	return Pose{t, a.position + (b.position - a.position) * u, Slerp(a.rotation, b.rotation, u)};
}

void BipedControl::GetValue(TimeValue t, void *val, Interval &valid, GetSetMethod method)
{
	const Pose pose = adjust(poseAt(t));
	Matrix3 local = _ScaleRemoved ? Matrix3() : ScaleMatrix(_FigureScale);
	Matrix3 turn;
	pose.rotation.MakeMatrix(turn);
	local = local * turn * TransMatrix(pose.position);
	// Several poses make the result good for this instant only; with one or none it doesn't change
	// over time, so valid isn't narrowed.
	valid &= _Poses.size() > 1 ? Interval(t, t) : FOREVER;
	Matrix3 &m = *static_cast<Matrix3 *>(val);
	m = method == CTRL_RELATIVE ? local * m : local;
}

void BipedControl::SetValue(TimeValue t, void *val, int, GetSetMethod)
{
	Matrix3 local = *static_cast<const Matrix3 *>(val);
	// The figure size stays; the pose takes what is left of the rotation and the position.
	Matrix3 unscaled = local;
	// The rotation is taken from a copy with skew and scale removed, since a quaternion can't hold
	// them; the position comes from the untouched matrix.
	unscaled.Orthogonalize();
	unscaled.NoScale();
	SetPose(t, local.GetTrans(), Quat(unscaled));
}

TimeValue BipedControl::GetKeyTime(int i)
{
	return i >= 0 && i < NumKeys() ? _Poses[size_t(i)].time : 0;
}

Interval BipedControl::GetTimeRange(DWORD)
{
	return _Poses.empty() ? NEVER : Interval(_Poses.front().time, _Poses.back().time);
}

void BipedControl::SetNumKeys(int n)
{
	// Growing adds default poses at time 0 at the end, so the caller has to set their times and
	// then call SortKeys.
	_Poses.resize(size_t(std::max(n, 0)));
}

void BipedControl::GetKey(int i, IKey *key)
{
	if (key && i >= 0 && i < NumKeys())
	{
		key->time = _Poses[size_t(i)].time;
		key->flags = 0;
	}
}

void BipedControl::SetKey(int i, IKey *key)
{
	// Only the time moves; the pose stays with its index, and the list may be out of order until
	// SortKeys.
	if (key && i >= 0 && i < NumKeys())
		_Poses[size_t(i)].time = key->time;
}

int BipedControl::AppendKey(IKey *key)
{
	if (!key)
		return -1;
	// A new key holds the pose the part has at its time.
	Pose pose = poseAt(key->time);
	// Beyond the ends poseAt returns the end key's time, so the requested one is put back. The
	// returned index holds only until the next sort.
	pose.time = key->time;
	_Poses.push_back(pose);
	return NumKeys() - 1;
}

void BipedControl::SortKeys()
{
	std::stable_sort(_Poses.begin(), _Poses.end(), byTime);
}

void BipedControl::copyInto(BipedControl *copy, RemapDir &remap)
{
	copy->_Poses = _Poses;
	copy->_FigureScale = _FigureScale;
	copy->_ScaleRemoved = _ScaleRemoved;
	remap.AddEntry(this, copy);
}

IOResult BipedControl::Save(ISave *save)
{
	// The scale-removed flag isn't written, so a newly loaded controller starts with its figure
	// size applied.
	save->BeginChunk(PosesChunk);
	writeValue(save, int(_Poses.size()));
	for (const Pose &pose : _Poses)
	{
		writeValue(save, std::int32_t(pose.time));
		for (float f : {pose.position.x, pose.position.y, pose.position.z, pose.rotation.x, pose.rotation.y,
		                pose.rotation.z, pose.rotation.w})
			writeValue(save, f);
	}
	save->EndChunk();
	save->BeginChunk(ScaleChunk);
	for (float f : {_FigureScale.x, _FigureScale.y, _FigureScale.z})
		writeValue(save, f);
	save->EndChunk();
	return IO_OK;
}

IOResult BipedControl::Load(ILoad *load)
{
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		if (load->CurChunkID() == PosesChunk)
		{
			int count = 0;
			if (!readCount(load, 0, PoseBytes, count))
				return IO_ERROR;
			_Poses.assign(size_t(count), Pose{});
			for (Pose &pose : _Poses)
			{
				std::int32_t time = 0;
				if (!readValue(load, time))
					return IO_ERROR;
				pose.time = time;
				for (float *f : {&pose.position.x, &pose.position.y, &pose.position.z, &pose.rotation.x,
				                 &pose.rotation.y, &pose.rotation.z, &pose.rotation.w})
					if (!readValue(load, *f))
						return IO_ERROR;
			}
			// Sorted again because poseAt searches by time and the stored order isn't checked.
			SortKeys();
		}
		else if (load->CurChunkID() == ScaleChunk)
		{
			if (!readValue(load, _FigureScale.x) || !readValue(load, _FigureScale.y) ||
			    !readValue(load, _FigureScale.z))
				return IO_ERROR;
		}
		else if (!loadChunk(load))
			return IO_ERROR;
		if (load->CloseChunk() != IO_OK)
			return IO_ERROR;
	}
	// Running out of chunks is the normal end; any other result that stops the loop is an error.
	return result == IO_END ? IO_OK : IO_ERROR;
}

RefTargetHandle BipedSlaveControl::Clone(RemapDir &remap)
{
	auto *copy = new BipedSlaveControl;
	copyInto(copy, remap);
	return copy;
}

BipedBodyControl::BipedBodyControl()
{
	ReplaceReference(0, CreateParameterBlock2(&modesDesc(), this));
}

BipedBodyControl::~BipedBodyControl()
{
	// Done here, while the overrides of this class are still in force; in a base destructor
	// virtual calls would no longer reach them.
	DeleteAllRefsFromMe();
}

RefTargetHandle BipedBodyControl::Clone(RemapDir &remap)
{
	auto *copy = new BipedBodyControl;
	copyInto(copy, remap);
	// Takes the place of the block the constructor made, so the copy gets this body's mode values.
	// The limbs below keep pointing to the same nodes.
	copy->ReplaceReference(0, remap.CloneRef(_Block));
	for (const Limb &limb : _Limbs)
		copy->SetLimbNode(limb.name, limb.node);
	return copy;
}

INode *BipedBodyControl::GetLimbNode(const std::string &limb)
{
	for (const Limb &l : _Limbs)
		if (sameLimb(l.name, limb))
			return l.node;
	return nullptr;
}

void BipedBodyControl::SetLimbNode(const std::string &limb, INode *node)
{
	size_t i = 0;
	while (i < _Limbs.size() && !sameLimb(_Limbs[i].name, limb))
		++i;
	// The entry is added before the reference is set, so that its index exists. The first limb has
	// index 0 here and reference 1, as reference 0 is the block.
	if (i == _Limbs.size())
		_Limbs.push_back(Limb{limb, nullptr});
	ReplaceReference(int(i) + 1, node);
}

IParamBlock2 *BipedBodyControl::GetParamBlockByID(short id)
{
	return _Block && _Block->ID() == id ? _Block : nullptr;
}

RefTargetHandle BipedBodyControl::GetReference(int i)
{
	if (i == 0)
		return _Block;
	return i > 0 && size_t(i) <= _Limbs.size() ? _Limbs[size_t(i) - 1].node : nullptr;
}

Animatable *BipedBodyControl::SubAnim(int i)
{
	return i == 0 ? _Block : nullptr;
}

void BipedBodyControl::SetReference(int i, RefTargetHandle target)
{
	if (i == 0)
		_Block = target && target->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID ? static_cast<IParamBlock2 *>(target)
		                                                                       : nullptr;
	else if (i > 0)
	{
		// An index past the end grows the list with unnamed limbs. A target of the wrong kind is
		// stored as null, since the cast below is unchecked.
		if (size_t(i) > _Limbs.size())
			_Limbs.resize(size_t(i));
		_Limbs[size_t(i) - 1].node =
		    target && target->SuperClassID() == BASENODE_CLASS_ID ? static_cast<INode *>(target) : nullptr;
	}
}

BipedControl::Pose BipedBodyControl::adjust(Pose pose) const
{
	// The first pose is the anchor, so there must be one. With a first key at (10, 20) and a pose
	// at (35, 60), inPlaceMode gives (10, 20) and inPlaceXMode alone (10, 60); height and rotation
	// still move.
	if (!_Block || Poses().empty())
		return pose;
	const bool inPlace = _Block->GetInt(in_place) != 0;
	const Point3 &first = Poses().front().position;
	if (inPlace || _Block->GetInt(in_place_x) != 0)
		pose.position.x = first.x;
	if (inPlace || _Block->GetInt(in_place_y) != 0)
		pose.position.y = first.y;
	return pose;
}

IOResult BipedBodyControl::Save(ISave *save)
{
	BipedControl::Save(save);
	save->BeginChunk(LimbsChunk);
	writeValue(save, int(_Limbs.size()));
	// Only names are written, in list order, which ties each to its node's reference number.
	for (const Limb &limb : _Limbs)
		writeString(save, limb.name);
	save->EndChunk();
	return IO_OK;
}

bool BipedBodyControl::loadChunk(ILoad *load)
{
	if (load->CurChunkID() != LimbsChunk)
		return true;
	int count = 0;
	if (!readCount(load, 0, 1, count))
		return false;
	// Replaces the whole list with null nodes, so nodes set before this chunk is read are dropped.
	_Limbs.assign(size_t(count), Limb{});
	for (Limb &limb : _Limbs)
		if (load->ReadCString(limb.name) != IO_OK)
			return false;
	return true;
}
