/*
 * Holds the bone description shared by skeleton instances and turns per-bone disable distances
 * into a sorted table of levels. Both building and reading keep fathers ahead of sons in the bone
 * array, or reject the data when reading. The model relies on that order to compute bones in a
 * single sweep and looks up its level here by camera distance.
 */
#include "kiv/3d/scene/skeleton_shape.h"

#include "kiv/misc/bsphere.h"
#include "kiv/misc/plane.h"

#include <set>

namespace KV3D
{

namespace
{

// Used as a mask on a usage counter, so active must have all bits set.
constexpr uint8 BoneActive = 0xFF;
constexpr uint8 BoneInactive = 0;

} // namespace

void CSkeletonShape::CLod::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(Distance);
	f.serialize(ActiveBones);
}

// The default box is 3 units wide and rises from 0 to 3 in z.
CSkeletonShape::CSkeletonShape() : _BBox(CVector(0, 0, 1.5f), CVector(1.5f, 1.5f, 1.5f)) {}

void CSkeletonShape::build(const std::vector<CBoneBase> &bones)
{
	_Bones = bones;
	_BoneMap.clear();
	for (uint32 i = 0; i < _Bones.size(); ++i)
	{
		CBoneBase &bone = _Bones[i];
		_BoneMap[bone.Name] = i;
		// Zero means never disabled. Written as a negation so that NaN also becomes 0 and cannot
		// upset the ordered set below.
		if (!(bone.LodDisableDistance > 0.f))
			bone.LodDisableDistance = 0.f;
		// A son is never animated farther away than its father. Fathers come first, so theirs is already final.
		if (bone.FatherId >= 0 && uint32(bone.FatherId) < i)
		{
			const float fatherDistance = _Bones[size_t(bone.FatherId)].LodDisableDistance;
			if (fatherDistance != 0.f)
				bone.LodDisableDistance =
				    bone.LodDisableDistance == 0.f ? fatherDistance : std::min(bone.LodDisableDistance, fatherDistance);
		}
	}

	// The set sorts the distances and merges equal ones. Bones at 0, 20 and 20 give two levels,
	// starting at 0 and 20.
	std::set<float> distances;
	for (const CBoneBase &bone : _Bones)
		if (bone.LodDisableDistance > 0.f)
			distances.insert(bone.LodDisableDistance);

	_Lods.clear();
	_Lods.resize(distances.size() + 1);
	_Lods[0].Distance = 0.f;
	_Lods[0].ActiveBones.assign(_Bones.size(), BoneActive);
	uint32 lod = 1;
	for (const float distance : distances)
	{
		CLod &level = _Lods[lod++];
		level.Distance = distance;
		level.ActiveBones.assign(_Bones.size(), BoneActive);
		for (uint32 k = 0; k < _Bones.size(); ++k)
		{
			const float x = _Bones[k].LodDisableDistance;
			if (x != 0.f && distance >= x)
				level.ActiveBones[k] = BoneInactive;
		}
	}
}

void CSkeletonShape::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	f.serialize(_Bones);
	if (f.isReading())
		_BoneMap.clear();
	f.serialize(_BoneMap);
	if (version >= 1)
		f.serialize(_Lods);
	if (!f.isReading())
		return;
	// Older files have no levels; a damaged one may have none either. Every bone is animated at distance 0.
	if (version < 1 || _Lods.empty())
	{
		_Lods.clear();
		_Lods.resize(1);
		_Lods[0].ActiveBones.assign(_Bones.size(), BoneActive);
	}
	checkRead(f);
}

// A father index must be below the bone's own, which also makes walks towards the root end. Extra
// ActiveBones entries are accepted.
void CSkeletonShape::checkRead(const IStream &f) const
{
	for (uint32 i = 0; i < _Bones.size(); ++i)
		if (_Bones[i].FatherId >= sint32(i))
			throw EInvalidDataStream(f);
	for (const auto &[name, id] : _BoneMap)
		if (id >= _Bones.size())
			throw EInvalidDataStream(f);
	for (const CLod &lod : _Lods)
		if (lod.ActiveBones.size() < _Bones.size())
			throw EInvalidDataStream(f);
}

bool CSkeletonShape::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	// The sphere encloses the box, so a skeleton just outside may be kept. A center farther than
	// the radius on a plane's positive side is rejected.
	const CBoundingSphere sphere(_BBox.Center, _BBox.HalfSize.norm());
	CBoundingSphere world;
	sphere.applyMatrix(worldMatrix, world);
	for (const CPlane &plane : pyramid)
		if (plane * world.Center > world.Radius)
			return false;
	return true;
}

void CSkeletonShape::render(IDriver *driver, CTransformShape *instance, bool opaquePass)
{
	// A skeleton has no geometry of its own: its model draws its skins.
	(void)driver;
	(void)instance;
	(void)opaquePass;
}

void CSkeletonShape::flushTextures(IDriver &driver)
{
	(void)driver;
}

float CSkeletonShape::getNumTriangles(float distance)
{
	(void)distance;
	return 0.f;
}

sint32 CSkeletonShape::getBoneIdByName(const std::string &name) const
{
	const auto found = _BoneMap.find(name);
	return found == _BoneMap.end() ? -1 : sint32(found->second);
}

// Binary search for the last level starting at or before the distance. With levels at 0, 20 and
// 50, a distance of 20 gives 1 and 19.9 gives 0. Needs ascending distances.
uint32 CSkeletonShape::getLodForDistance(float distance) const
{
	uint32 lo = 0;
	uint32 hi = uint32(_Lods.size());
	while (lo + 1 < hi)
	{
		const uint32 mid = (lo + hi) / 2;
		if (distance >= _Lods[mid].Distance)
			lo = mid;
		else
			hi = mid;
	}
	return lo;
}

} // namespace KV3D
