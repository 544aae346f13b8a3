/// The bone hierarchy of a skinned character, as a `.skel` file holds it: the bone descriptions with their bind
/// poses and default values, a name-to-index map, and distance levels that stop animating small bones far away.
/// Put into a scene, it makes a skeleton model with one animated bone per description; the bones refer to their
/// descriptions here, so the shape outlives its models (each holds a counted reference to it).
#pragma once

#include "kiv/3d/scene/bone.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/aabbox.h"

#include <map>
#include <string>
#include <vector>

namespace KV3D
{

class CSkeletonShape : public IShape
{
public:
	/// One distance level: from Distance on, the bones whose ActiveBones entry is 0 are not animated.
	struct CLod
	{
		float Distance = 0.f;
		/// 0xFF for an animated bone, 0 for one that is not; one entry per bone.
		std::vector<uint8> ActiveBones;

		void serialize(IStream &f);
	};

	CSkeletonShape();

	std::string getClassName() override { return "CSkeletonShape"; }
	/// Version 1: the bones, the name map, the levels. Version 0, without levels, is read with one level of
	/// distance 0 where every bone is animated.
	void serialize(IStream &f) override;

	/// Fills the shape from the exporter's bones (fathers first): a son is never animated farther than its father,
	/// and there is one level per distinct positive lod-disable distance, after the level of distance 0.
	void build(const std::vector<CBoneBase> &bones);

	CTransformShape *createInstance(CScene &scene) override;
	/// False when the bounding sphere of the box is wholly outside one of the planes.
	bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override;
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override;
	void flushTextures(IDriver &driver) override;
	void getAABBox(CAxisBox &box) const override { box = _BBox; }
	float getNumTriangles(float distance) override;

	/// -1 for a name the skeleton lacks.
	[[nodiscard]] sint32 getBoneIdByName(const std::string &name) const;
	/// The last level whose distance is not above the given one.
	[[nodiscard]] uint32 getLodForDistance(float distance) const;

	[[nodiscard]] const std::vector<CBoneBase> &getBones() const { return _Bones; }
	[[nodiscard]] uint32 getNumLods() const { return uint32(_Lods.size()); }
	[[nodiscard]] const CLod &getLod(uint32 lod) const { return _Lods[lod]; }

private:
	/// Throws EInvalidDataStream for indices of a read file that point outside the bones.
	void checkRead(const IStream &f) const;

	std::vector<CBoneBase> _Bones;
	std::map<std::string, uint32> _BoneMap;
	CAxisBox _BBox;
	std::vector<CLod> _Lods;
};

} // namespace KV3D
