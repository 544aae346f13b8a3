// Shapes and a driver-bound manager for the vegetation tests.
#pragma once

#include "kiv/3d/vegetation/vegetable_shape.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "tests/support/recording_driver.h"

#include <cstring>
#include <memory>
#include <utility>

namespace KV3D
{

/// Reaches what no operation of the manager sets: the lighting rate, clocks and budget.
struct CVegetationManagerProbe
{
	static float &lightingRate(CVegetationManager &m) { return m._ULRate; }
	static float &lightingBudget(CVegetationManager &m) { return m._ULBudget; }
	static uint32 &litVertices(CVegetationManager &m) { return m._ULTotalVertices; }
	static CVegetationGroup *ringRoot(CVegetationManager &m) { return m._ULRootIg; }
	/// The pass and the lit instance of the ring's current group that the refresh goes on from.
	static std::pair<uint32, uint32> ringPosition(CVegetationManager &m) { return {m._ULPass, m._ULInstance}; }
	static double &windClock(CVegetationManager &m) { return m._WindClock; }
};

} // namespace KV3D

namespace KVTEST
{

struct CShapeKind
{
	bool Lit = false;
	bool TwoSided = false;
	bool Precomputed = false;
	bool Alpha = false;
	bool BestSide = false;
	sint32 CenterMode = 0;
};

/// One triangle (0, 0, 0), (1, 0, 0), (0, 0, 2) with normals along -y and uvs (i, 0); the bend weight grows with
/// the height (0, 0, 1 at the top).
inline std::unique_ptr<CVegetableGeometry> makeShape(const CShapeKind &kind)
{
	CVegetableShapeBuildData vbuild;
	vbuild.VB.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag);
	vbuild.VB.setNumVertices(3);
	const CVector corners[3] = {CVector(0.f, 0.f, 0.f), CVector(1.f, 0.f, 0.f), CVector(0.f, 0.f, 2.f)};
	for (uint32 i = 0; i < 3; ++i)
	{
		vbuild.VB.setPosition(i, corners[i]);
		vbuild.VB.setNormal(i, CVector(0.f, -1.f, 0.f));
		vbuild.VB.setUV(i, 0, float(i), 0.f);
	}
	vbuild.PB.addTriangle(0, 1, 2);
	vbuild.Lighted = kind.Lit;
	vbuild.DoubleSided = kind.TwoSided;
	vbuild.PrecomputeLighting = kind.Precomputed;
	vbuild.AlphaBlend = kind.Alpha;
	vbuild.BestSidedLighting = kind.BestSide;
	vbuild.BendFactor = 1.f;
	vbuild.BendCenterMode = kind.CenterMode;
	auto shape = std::make_unique<CVegetableGeometry>();
	shape->build(vbuild);
	return shape;
}

/// A manager bound to a recording driver, its allocators locked as during the landscape's update.
struct CBoundManager
{
	explicit CBoundManager(uint32 maxHardUnlit = 16000, uint32 maxHardLit = 16000, uint32 layers = 1,
	                       float layerDistance = 50.f)
	    : Manager(maxHardUnlit, maxHardLit, layers, layerDistance)
	{
		Manager.bindDriver(&Driver);
		Manager.lockAllocators();
	}

	CRecordingDriver Driver;
	CVegetationManager Manager;
};

/// A value of vertex id in an allocator's software buffer.
template <class T>
T vertexValue(CVegetationVBAllocator &allocator, uint32 id, uint8 value, uint component = 0)
{
	CVertexBuffer &vb = allocator.getSoftwareVertexBuffer();
	T out;
	std::memcpy(&out, allocator.vertexPointer(id) + vb.getValueOffset(value) + component * sizeof(T), sizeof(T));
	return out;
}

inline CRGBA vertexColor(CVegetationVBAllocator &allocator, uint32 id, uint8 value)
{
	return vertexValue<CRGBA>(allocator, id, value);
}

} // namespace KVTEST
