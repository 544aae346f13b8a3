#include "kiv/3d/effect/water_shape.h"

#include "kiv/3d/effect/water_height_map.h"
#include "kiv/3d/effect/water_pool_manager.h"
#include "kiv/3d/material/texture_blend.h"
#include "kiv/3d/material/texture_bump.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// A water stream of that version with a triangle outline, pool 7, no textures and recognisable values.
std::vector<uint8> waterBytes(uint8 version, uint32 vertices = 3, const std::vector<uint8> &bumpTexture0 = {})
{
	CBytes b;
	b.u8(version);
	b.u8(0).u32(vertices); // the polygon's own version, then its vertex count
	const float xy[3][2] = {{-2, 1}, {4, -3}, {1, 5}};
	for (uint32 i = 0; i < vertices; ++i)
		b.f32(xy[i][0]).f32(xy[i][1]);
	b.u32(7);
	b.u64(0).u64(0); // environment maps
	if (bumpTexture0.empty())
		b.u64(0);
	else
		b.bytes(bumpTexture0);
	b.u64(0).u64(0);                             // bump texture 1, colour map
	b.f32(2).f32(3).f32(4).f32(5);               // scales 0 and 1
	b.f32(0.5f).f32(0.25f).f32(-1).f32(-2);      // speeds 0 and 1
	b.f32(1).f32(2).f32(3).f32(4).f32(5).f32(6); // colour map matrix
	b.u8(0).f32(10).f32(20).f32(30);             // default position
	b.u8(0).f32(1).f32(1).f32(2);                // default scale
	b.u8(0).f32(0).f32(0).f32(0).f32(1);         // default rotation
	b.f32(0.75f).f32(1.5f);                      // transition ratio, height factor
	if (version >= 1)
		b.u8(1);
	if (version >= 2)
		b.f32(250);
	return b.Data;
}

CPolygonXY square(float half)
{
	return CPolygonXY({{-half, -half}, {half, -half}, {half, half}, {-half, half}});
}

} // namespace

TEST(WaterShape, ReadsEveryVersionWithItsDefaults)
{
	const struct
	{
		uint8 Version;
		bool Flag;
		float MaxDistance;
	} cases[] = {{0, false, -1.f}, {1, true, -1.f}, {2, true, 250.f}};
	for (const auto &c : cases)
	{
		CWaterShape shape;
		readBytes(shape, waterBytes(c.Version));
		EXPECT_EQ(shape.getWaterPoolId(), 7u) << int(c.Version);
		EXPECT_EQ(shape.getHeightMapScale(1), CVectorXY(4, 5));
		EXPECT_EQ(shape.getHeightMapSpeed(1), CVectorXY(-1, -2));
		EXPECT_EQ(shape.getDefaultPos().getDefaultValue(), CVector(10, 20, 30));
		EXPECT_FLOAT_EQ(shape.getHeightFactor(), 1.5f);
		EXPECT_FLOAT_EQ(shape.getTransitionRatio(), 0.75f);
		EXPECT_EQ(shape.getStreamedFlag(), c.Flag);
		EXPECT_FLOAT_EQ(shape.getMaxDistance(), c.MaxDistance);
		CVectorXY c0, c1, pos;
		shape.getColorMapMat(c0, c1, pos);
		EXPECT_EQ(c1, CVectorXY(3, 4));

		// The box is the outline's XY extent, flat in z.
		CAxisBox box;
		shape.getAABBox(box);
		EXPECT_EQ(box.getMin(), CVector(-2, -3, 0));
		EXPECT_EQ(box.getMax(), CVector(4, 5, 0));

		// A shape read before keeps nothing of it: neither its newer items nor its textures.
		CWaterShape used;
		readBytes(used, waterBytes(2));
		used.setEnvMap(0, new CTextureFile("sky.tga"));
		readBytes(used, waterBytes(c.Version));
		EXPECT_EQ(used.getStreamedFlag(), c.Flag) << int(c.Version);
		EXPECT_FLOAT_EQ(used.getMaxDistance(), c.MaxDistance);
		EXPECT_EQ(used.getEnvMap(0), nullptr);
	}
}

TEST(WaterShape, WritesItsVersion2Form)
{
	CWaterShape shape;
	readBytes(shape, waterBytes(2));
	EXPECT_EQ(writtenBytes(shape), waterBytes(2));

	CWaterShape fresh;
	EXPECT_FLOAT_EQ(fresh.getHeightFactor(), 3.f);
	EXPECT_FLOAT_EQ(fresh.getTransitionRatio(), 0.6f);
	EXPECT_EQ(fresh.getHeightMapScale(0), CVectorXY(1, 1));
}

TEST(WaterShape, RefusesEmptyOutlinesForeignBumpTexturesAndDamage)
{
	register3dStreamableClasses();
	CWaterShape empty;
	EXPECT_THROW(readBytes(empty, waterBytes(2, 0)), EInvalidDataStream);
	EXPECT_THROW(readBytes(empty, waterBytes(3)), ENewerStream);

	// A file texture where the renderer expects a bump texture.
	CCountedPtr<ITexture> file = new CTextureFile("height.tga");
	CMemStream out(false);
	ITexture::serializeTexturePointer(out, file);
	const std::vector<uint8> fileBytes(out.getBuffer(), out.getBuffer() + out.getLength());
	CWaterShape foreign;
	EXPECT_THROW(readBytes(foreign, waterBytes(2, 3, fileBytes)), EInvalidDataStream);

	expectDamagedDataFails(waterBytes(2),
	                       [](IStream &s)
	                       {
		                       CWaterShape shape;
		                       shape.serialize(s);
		                       return true;
	                       });
}

TEST(WaterShape, HeightMapReusesItsBumpTextureAndNormalisesAbsentOnesToOne)
{
	CWaterShape shape;
	CCountedPtr<ITexture> a = new CTextureFile("a.tga");
	CCountedPtr<ITexture> b = new CTextureFile("b.tga");
	shape.setHeightMap(0, a);
	CTextureBump *bump = shape.getBumpTexture(0);
	ASSERT_NE(bump, nullptr);
	EXPECT_TRUE(bump->getForceNormalize());
	shape.setHeightMap(0, b);
	EXPECT_EQ(shape.getBumpTexture(0), bump);
	EXPECT_EQ(shape.getHeightMap(0), b.getPtr());
	EXPECT_EQ(shape.getBumpTexture(1), nullptr);

	shape.updateHeightMapNormalizationFactors();
	EXPECT_FLOAT_EQ(shape.getHeightMapNormalizationFactor(1), 1.f);
	// A missing file gives the placeholder, which has a factor of its own; the picture is built for it.
	EXPECT_EQ(shape.getHeightMapNormalizationFactor(0), bump->getStretchFactor());
}

TEST(WaterShape, StaysInThePoolListExactlyWhileAnEnvMapBlends)
{
	CWaterPoolManager &pools = CWaterPoolManager::getPoolManager();
	{
		CWaterShape shape;
		shape.setShape(square(1));
		shape.envMapUpdate();
		EXPECT_FALSE(pools.hasWaterShape(&shape));
		shape.setEnvMap(1, new CTextureBlend);
		shape.envMapUpdate();
		shape.envMapUpdate();
		EXPECT_TRUE(pools.hasWaterShape(&shape));
		shape.setEnvMap(1, new CTextureFile("plain.tga"));
		shape.envMapUpdate();
		EXPECT_FALSE(pools.hasWaterShape(&shape));
		shape.setEnvMap(0, new CTextureBlend);
		shape.envMapUpdate();
		EXPECT_TRUE(pools.hasWaterShape(&shape));
	}
	// The dead shape has left the list.
	EXPECT_TRUE(pools.getWaterShapes().empty());
}

TEST(WaterShape, ClipsByItsBoxAndAssertsOnBadIndices)
{
	CWaterShape shape;
	shape.setShape(square(1));
	CMatrix world;
	world.setTranslation(CVector(10, 0, 0));
	// Planes keep what lies behind them (negative side).
	EXPECT_TRUE(shape.clip({CPlane(1, 0, 0, -10.5f)}, world));
	EXPECT_FALSE(shape.clip({CPlane(1, 0, 0, -8.f)}, world));
	EXPECT_TRUE(shape.clip({CPlane(-1, 0, 0, 9.5f)}, world));
	// Every plane must keep a corner.
	EXPECT_FALSE(shape.clip({CPlane(1, 0, 0, -10.5f), CPlane(-1, 0, 0, 12.f)}, world));

	// The outline x in [0, 1], y in [0, 3] turned a quarter about z covers world x in [-3, 0] and y in [0, 1].
	CWaterShape corner;
	corner.setShape(CPolygonXY({{0, 0}, {1, 0}, {1, 3}, {0, 3}}));
	CMatrix quarter;
	quarter.setRotationAxes(CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0, 0, 1));
	EXPECT_TRUE(corner.clip({CPlane(1, 0, 0, 2.5f)}, quarter));
	EXPECT_FALSE(corner.clip({CPlane(-1, 0, 0, 0.5f)}, quarter));
	EXPECT_FALSE(corner.clip({CPlane(0, 1, 0, 0.5f)}, quarter));
	EXPECT_TRUE(corner.clip({CPlane(0, -1, 0, 0.5f)}, quarter));

	// An empty outline is reported by the setter and again by the box it cannot compute.
	expectAssertions(4);
	shape.setEnvMap(2, nullptr);
	shape.setHeightMapScale(5, CVectorXY(1, 1));
	shape.setShape(CPolygonXY());
}

TEST(WaveMakerShape, ClipsItsPositionByHalfThePoolExtent)
{
	// A pool made on demand has 256 cells of 0.3: half its extent is 38.4.
	CWaveMakerShape shape;
	shape.setWaterPoolId(90417);
	CMatrix world;
	world.setTranslation(CVector(40, 0, 0));
	EXPECT_TRUE(shape.clip({CPlane(1, 0, 0, -1.7f)}, world));
	EXPECT_FALSE(shape.clip({CPlane(1, 0, 0, -1.5f)}, world));
	EXPECT_FALSE(shape.clip({CPlane(0, 0, 1, 0), CPlane(1, 0, 0, -1.5f)}, world));
	EXPECT_EQ(CWaterPoolManager::getPoolManager().getPool(90417).getSize(), 256u);
}

TEST(WaveMakerShape, StreamsPeriodRadiusIntensityPoolAndMode)
{
	CWaveMakerShape shape;
	shape.setPeriod(2);
	shape.setRadius(4);
	shape.setIntensity(0.5f);
	shape.setWaterPoolId(9);
	shape.setImpulsionMode(false);
	shape.getDefaultPos().setDefaultValue(CVector(1, 2, 3));
	const std::vector<uint8> expected = CBytes().u8(0).f32(2).f32(4).f32(0.5f).u32(9).u8(0).Data;
	EXPECT_EQ(writtenBytes(shape), expected);

	CWaveMakerShape read;
	readBytes(read, expected);
	EXPECT_FLOAT_EQ(read.getPeriod(), 2);
	EXPECT_EQ(read.getWaterPoolId(), 9u);
	EXPECT_FALSE(read.getImpulsionMode());
	EXPECT_EQ(read.getDefaultPos().getDefaultValue(), CVector(0, 0, 0));
	EXPECT_THROW(readBytes(read, CBytes().u8(1).f32(2).f32(4).f32(0.5f).u32(9).u8(0).Data), ENewerStream);
}
