/*
 * Binds points to bone nodes, deforms them and stores the binding. Bones live in the modifier as
 * references, with reference i being bone i, while the influences live in a Context per
 * application and name bones by that index, so the order of the bones must not change once weights
 * exist. The context method reaches that data by walking from the modifier through the derived
 * objects that refer to it. ModifyObject then combines both parts at one time. Saving follows the
 * same split: Save and Load handle the bones' bind transforms, SaveLocalData and LoadLocalData a
 * single context.
 */
#include "platform/max/skin_binding.h"

#include "platform/max/chunk_io.h"
#include "platform/max/inode.h"

#include <algorithm>
#include <memory>

namespace
{

// The two ids can be equal because they are never looked for in the same place: Load reads the
// first, LoadLocalData the second.
constexpr USHORT BonesChunk = 0x0100;
constexpr USHORT ContextChunk = 0x0100;

void writeMatrix(ISave *save, const Matrix3 &m)
{
	for (int row = 0; row < 4; ++row)
	{
		const Point3 r = m.GetRow(row);
		writeValue(save, r.x);
		writeValue(save, r.y);
		writeValue(save, r.z);
	}
}

bool readMatrix(ILoad *load, Matrix3 &m)
{
	for (int row = 0; row < 4; ++row)
	{
		Point3 r;
		if (!readValue(load, r.x) || !readValue(load, r.y) || !readValue(load, r.z))
			return false;
		m.SetRow(row, r);
	}
	// The rows were set one by one, so the matrix's flags have to be brought in line with them.
	m.ValidateFlags();
	return true;
}

constexpr ULONG MatrixBytes = 12 * sizeof(float);

// The node whose stack holds the derived object, looking up through derived objects stacked on it.
INode *nodeOf(ReferenceTarget *derived)
{
	// A node among the makers of a level ends the search; otherwise it climbs to a derived object
	// stacked above. The limit of 16 levels keeps the walk finite.
	for (int depth = 0; derived && depth < 16; ++depth)
	{
		ReferenceTarget *above = nullptr;
		for (ReferenceMaker *maker : derived->GetReferringMakers())
		{
			if (maker->SuperClassID() == BASENODE_CLASS_ID)
				return static_cast<INode *>(maker);
			if (maker->SuperClassID() == GEN_DERIVOB_CLASS_ID)
				above = static_cast<ReferenceTarget *>(maker);
		}
		derived = above;
	}
	return nullptr;
}

} // namespace

SkinBinding::~SkinBinding()
{
	// Must happen here, while _Bones and this class's SetReference still exist; in a base
	// destructor virtual calls would no longer reach them.
	DeleteAllRefsFromMe();
}

INode *SkinBinding::bone(int i) const
{
	return i >= 0 && i < boneCount() ? _Bones[size_t(i)].node : nullptr;
}

RefTargetHandle SkinBinding::GetReference(int i)
{
	return bone(i);
}

int SkinBinding::findBone(INode *node) const
{
	for (int i = 0; node && i < boneCount(); ++i)
		if (_Bones[size_t(i)].node == node)
			return i;
	return -1;
}

int SkinBinding::addBone(INode *node)
{
	if (!node)
		return -1;
	if (const int found = findBone(node); found >= 0)
		return found;
	const int index = boneCount();
	// The slot comes first, with a null node, so that the index exists when ReplaceReference has
	// SetReference fill it in. If the reference is refused, the slot is removed again.
	_Bones.push_back(Bone{nullptr, node->GetObjectTM(0), node->GetNodeTM(0)});
	// A node that depends on this modifier (the skinned node itself) cannot move its own skin.
	if (ReplaceReference(index, node) != REF_SUCCEED)
	{
		_Bones.pop_back();
		return -1;
	}
	return index;
}

void SkinBinding::setBoneInitTM(int i, const Matrix3 &objectTM, const Matrix3 &nodeTM)
{
	if (i < 0 || i >= boneCount())
		return;
	_Bones[size_t(i)].initObjectTM = objectTM;
	_Bones[size_t(i)].initNodeTM = nodeTM;
}

const Matrix3 &SkinBinding::boneInitTM(int i, bool objectTM) const
{
	// The index is not checked here, so callers must pass a valid one, such as a result of
	// findBone that is not -1.
	const Bone &b = _Bones[size_t(i)];
	return objectTM ? b.initObjectTM : b.initNodeTM;
}

SkinBinding::Context *SkinBinding::context(INode *node, bool create)
{
	if (!node)
		return nullptr;
	for (ReferenceMaker *maker : GetReferringMakers())
	{
		if (maker->SuperClassID() != GEN_DERIVOB_CLASS_ID)
			continue;
		auto *derived = static_cast<IDerivedObject *>(maker);
		if (nodeOf(derived) != node)
			continue;
		const int index = derived->FindModifier(this);
		ModContext *mc = index >= 0 ? derived->GetModContext(index) : nullptr;
		if (!mc)
			continue;
		if (auto *data = dynamic_cast<Context *>(mc->localData))
			return data;
		if (!create)
			return nullptr;
		auto *data = new Context;
		Object *base = derived->FindBaseObject();
		data->points.resize(size_t(base ? std::max(0, base->NumPoints()) : 0));
		data->initObjectTM = node->GetObjectTM(0);
		data->initNodeTM = node->GetNodeTM(0);
		// The ModContext holds one piece of local data, so whatever was there that is not a
		// Context is released before the new one takes its place.
		delete mc->localData;
		mc->localData = data;
		return data;
	}
	return nullptr;
}

void SkinBinding::ModifyObject(TimeValue t, ModContext &mc, ObjectState *os, INode *node)
{
	auto *data = dynamic_cast<Context *>(mc.localData);
	Object *object = os ? os->obj : nullptr;
	if (!data || !node || !object)
		return;
	// The result holds for this instant only, since bones and node can move at any other time.
	os->validity &= Interval(t, t);

	// Each bone's motion since binding, taken from the object's bind place to its place at t.
	const Matrix3 back = Inverse(node->GetObjectTM(t));
	std::vector<Matrix3> motion(_Bones.size());
	std::vector<char> present(_Bones.size(), 0);
	for (size_t b = 0; b < _Bones.size(); ++b)
	{
		if (!_Bones[b].node)
			continue;
		// Read left to right: object space to world at binding, into the bone's space, out to
		// world at t, back into object space. With the node at the origin and an unrotated bone
		// bound at x = 10 and since moved by 5 in z, point (12, 0, 0) becomes (2, 0, 0) and then
		// (12, 0, 5).
		motion[b] = data->initObjectTM * Inverse(_Bones[b].initNodeTM) * _Bones[b].node->GetNodeTM(t) * back;
		present[b] = 1;
	}

	// The object may have more or fewer points than were bound; those beyond the context stay in
	// place.
	const int count = std::min(object->NumPoints(), int(data->points.size()));
	for (int i = 0; i < count; ++i)
	{
		const Point3 p = object->GetPoint(i);
		Point3 sum(0.0f, 0.0f, 0.0f);
		float total = 0.0f;
		for (const Influence &influence : data->points[size_t(i)])
		{
			// A missing bone adds nothing to total either, so the others take over its share: of
			// two weights of 0.5, the one left is divided by 0.5 and counts fully.
			if (influence.bone < 0 || size_t(influence.bone) >= motion.size() || !present[size_t(influence.bone)])
				continue;
			sum += (p * motion[size_t(influence.bone)]) * influence.weight;
			total += influence.weight;
		}
		if (total != 0.0f)
			object->SetPoint(i, sum / total);
	}
	object->PointsWereChanged();
}

RefResult SkinBinding::NotifyRefChanged(Interval, RefTargetHandle, PartID &, RefMessage)
{
	return REF_SUCCEED;
}

void SkinBinding::SetReference(int i, RefTargetHandle target)
{
	if (i < 0)
		return;
	// Slots may be set beyond the end, and gaps get default bones. Only the node is written, so
	// bind transforms already in a slot survive.
	if (size_t(i) >= _Bones.size())
		_Bones.resize(size_t(i) + 1);
	_Bones[size_t(i)].node =
	    target && target->SuperClassID() == BASENODE_CLASS_ID ? static_cast<INode *>(target) : nullptr;
}

void SkinBinding::cloneInto(SkinBinding *copy, RemapDir &remap)
{
	copy->_Bones = _Bones;
	for (size_t i = 0; i < _Bones.size(); ++i)
	{
		// The copied pointer has no reference of the copy behind it, so the slot is emptied before
		// ReplaceReference makes a real one.
		copy->_Bones[i].node = nullptr;
		// Bones are nodes of the scene: the copy binds to the same ones.
		copy->ReplaceReference(int(i), _Bones[i].node);
	}
	if (IsEnabled())
		copy->EnableMod();
	else
		copy->DisableMod();
	remap.AddEntry(this, copy);
}

IOResult SkinBinding::Save(ISave *save)
{
	save->BeginChunk(BonesChunk);
	writeValue(save, int(_Bones.size()));
	for (const Bone &b : _Bones)
	{
		writeMatrix(save, b.initObjectTM);
		writeMatrix(save, b.initNodeTM);
	}
	save->EndChunk();
	return IO_OK;
}

IOResult SkinBinding::Load(ILoad *load)
{
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		if (load->CurChunkID() == BonesChunk)
		{
			int count = 0;
			if (!readCount(load, 0, 2 * MatrixBytes, count))
				return IO_ERROR;
			// This leaves every node null; SetReference supplies the nodes.
			_Bones.assign(size_t(count), Bone{});
			for (Bone &b : _Bones)
				if (!readMatrix(load, b.initObjectTM) || !readMatrix(load, b.initNodeTM))
					return IO_ERROR;
		}
		if (load->CloseChunk() != IO_OK)
			return IO_ERROR;
	}
	return result == IO_END ? IO_OK : IO_ERROR;
}

IOResult SkinBinding::SaveLocalData(ISave *save, LocalModData *local)
{
	auto *data = dynamic_cast<Context *>(local);
	// Null or foreign data writes no chunk and is not an error.
	if (!data)
		return IO_OK;
	save->BeginChunk(ContextChunk);
	writeMatrix(save, data->initObjectTM);
	writeMatrix(save, data->initNodeTM);
	writeValue(save, int(data->points.size()));
	for (const std::vector<Influence> &point : data->points)
	{
		writeValue(save, int(point.size()));
		for (const Influence &influence : point)
		{
			writeValue(save, influence.bone);
			writeValue(save, influence.weight);
		}
	}
	save->EndChunk();
	return IO_OK;
}

IOResult SkinBinding::LoadLocalData(ILoad *load, LocalModData **out)
{
	if (load->OpenChunk() != IO_OK || load->CurChunkID() != ContextChunk)
		return IO_ERROR;
	auto data = std::make_unique<Context>();
	// Counts the chunk's bytes read ahead of each count, for readCount. With 4-byte ints and
	// floats it starts at 96, becomes 100 after the point count, and a point with 2 influences
	// adds 4 + 2 * 8 = 20.
	ULONG consumed = 2 * MatrixBytes;
	int points = 0;
	if (!readMatrix(load, data->initObjectTM) || !readMatrix(load, data->initNodeTM) ||
	    !readCount(load, consumed, sizeof(int), points))
		return IO_ERROR;
	consumed += sizeof(int);
	data->points.resize(size_t(points));
	for (std::vector<Influence> &point : data->points)
	{
		int influences = 0;
		if (!readCount(load, consumed, sizeof(int) + sizeof(float), influences))
			return IO_ERROR;
		consumed += sizeof(int) + ULONG(influences) * (sizeof(int) + sizeof(float));
		point.resize(size_t(influences));
		for (Influence &influence : point)
			if (!readValue(load, influence.bone) || !readValue(load, influence.weight))
				return IO_ERROR;
	}
	if (load->CloseChunk() != IO_OK)
		return IO_ERROR;
	*out = data.release();
	return IO_OK;
}
