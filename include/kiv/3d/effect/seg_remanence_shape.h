/// A ribbon trail left by a moving segment, such as the blade of a sword.
///
/// The shape holds two or more corner points in the model's local space, a number of slices and a slice time. Its
/// geometry is one strip of quads per pair of neighbour corners: vertex k x (ns + 1) + j belongs to corner k and slice
/// j, with the texture coordinate (j / ns, k / (nc - 1)). The index list and the texture coordinates are built once per
/// change of the shape; the models write only the positions, in world space, just before they draw.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KV3D
{

class CMaterialBase;

class CSegRemanenceShape : public IShape
{
public:
	CSegRemanenceShape();
	~CSegRemanenceShape() override;

	std::string getClassName() override { return "CSegRemanenceShape"; }
	/// Version 1; a version 0 stream keeps the roll-up ratio 1. Reading refuses fewer than 2 slices or corners and
	/// counts whose vertex total does not fit a 32-bit index (EInvalidDataStream).
	void serialize(IStream &f) override;

	/// A `CSegRemanence` whose ribbons are sized for the shape, in the load-balancing group "Global".
	CTransformShape *createInstance(CScene &scene) override;
	/// Draws a started model's ribbons in the pass that matches the material's blending.
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override;
	void flushTextures(IDriver &driver) override;
	void getAABBox(CAxisBox &box) const override { box = _BBox; }
	/// Two triangles per slice, whatever the distance and the number of corners.
	float getNumTriangles(float distance) override;

	/// Every corner is reset to the origin.
	void setNumCorners(uint numCorners);
	[[nodiscard]] uint getNumCorners() const { return uint(_Corners.size()); }
	void setCorner(uint corner, const CVector &value);
	[[nodiscard]] CVector getCorner(uint corner) const;
	void setNumSlices(uint numSlices);
	[[nodiscard]] uint getNumSlices() const { return _NumSlices; }
	void setSliceTime(float sliceTime);
	[[nodiscard]] float getSliceTime() const { return _SliceTime; }
	/// Speed factor of the roll-up after a stop.
	void setRollupRatio(float ratio);
	[[nodiscard]] float getRollupRatio() const { return _RollupRatio; }
	void setMaterial(const CMaterial &material);
	[[nodiscard]] const CMaterial &getMaterial() const { return _Mat; }
	[[nodiscard]] CMaterial &getMaterial() { return _Mat; }
	/// The texture unrolls over the ribbon after a start and rolls up after a stop.
	void setTextureShifting(bool on);
	[[nodiscard]] bool getTextureShifting() const { return _TextureShifting; }
	void setBBox(const CAxisBox &box) { _BBox = box; }
	/// Makes the material animated under that name; once only.
	void setAnimatedMaterial(const std::string &name);
	[[nodiscard]] CMaterialBase *getAnimatedMaterial() const { return _AnimatedMat.getPtr(); }

	/// Rebuilds the index list and the texture coordinates when the corners or slices changed.
	void buildGeometry();
	/// Makes the material an unlit, two-sided one whose stage 0 texture slides along the ribbon, once per change.
	void prepareMaterial();

	[[nodiscard]] CVertexBuffer &getVertexBuffer() { return _VB; }
	[[nodiscard]] CRenderPrimitiveBlock &getPrimitiveBlock() { return _PB; }
	[[nodiscard]] bool isGeomTouched() const { return _GeomTouched; }
	[[nodiscard]] bool isMatTouched() const { return _MatTouched; }

private:
	bool _GeomTouched = true;
	bool _MatTouched = true;
	bool _TextureShifting = true;
	uint32 _NumSlices = 8;
	float _SliceTime = 0.05f;
	float _RollupRatio = 1.f;
	std::vector<CVector> _Corners;
	CMaterial _Mat;
	CVertexBuffer _VB;
	CRenderPrimitiveBlock _PB;
	CAxisBox _BBox{CVector(0, 0, 0), CVector(3, 3, 3)};
	CCountedPtr<CMaterialBase> _AnimatedMat;
};

} // namespace KV3D
