#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/light/point_light.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/platform/driver/gl_window.h"
#include "tests/support/tile_bank_generator.h"

#include <cmath>
#include <filesystem>

namespace KVTEST
{
namespace
{

using L = CExampleBankLayout;

constexpr uint8 Order = 4;
const CRGBA Background(255, 0, 255, 255);

/// A gentle relief, so that a crack between two faces would show the background.
float relief(float x, float y)
{
	return 0.5f * std::sin(x * 0.7f) + 0.4f * std::cos(y * 0.5f);
}

/// Which ground the example terrain has at tile (column, row) of its 8 x 8 tiles, column 0 at x = 0 and columns
/// running along -x: rock on the left half, grass on the right, a line of grass-to-rock transitions on column 3.
enum class TGround
{
	Grass,
	Rock,
	Transition
};

TGround groundAt(uint column)
{
	return column >= 4 ? TGround::Rock : column == 3 ? TGround::Transition : TGround::Grass;
}

/// The example terrain: 2 x 2 bound patches of 4 x 4 one-unit tiles over x in [-8, 0] and y in [0, 8], lit by half
/// the sun (lumel shade 32). The patch over x in [-4, 0], y in [4, 8] is coloured red.
std::unique_ptr<CTerrainZone> exampleZone()
{
	std::vector<CPatchDesc> descs;
	const auto patchIndex = [](uint i, uint j) { return uint16(i + j * 2); };
	const auto vertexIndex = [](uint x, uint y) { return uint16(x + y * 3); };
	for (uint j = 0; j < 2; ++j)
		for (uint i = 0; i < 2; ++i)
		{
			CPatchDesc d = flatPatch(Order, Order, CVector(float(i * Order), float(j * Order), 0.f));
			CVector net[4][4];
			d.Patch.toNet(net);
			// Mirrored in x, so that s runs along -x and the triangles face up.
			for (auto &row : net)
				for (CVector &p : row)
				{
					p.x = -p.x;
					p.z = relief(p.x, p.y);
				}
			d.Patch.fromNet(net);
			for (uint tt = 0; tt < Order; ++tt)
				for (uint ts = 0; ts < Order; ++ts)
				{
					CPatchTileCell &cell = d.Tiles[ts + tt * Order];
					const sint variant = sint((ts + tt) % L::Tile128PerSet);
					switch (groundAt(i * Order + ts))
					{
					case TGround::Grass: cell.TilesId[0] = uint16(L::tile128(0, variant)); break;
					case TGround::Rock: cell.TilesId[0] = uint16(L::tile128(1, variant)); break;
					case TGround::Transition:
						cell.TilesId[0] = uint16(L::tile128(0, variant));
						cell.TilesId[1] = uint16(L::transition(1, 2));
						break;
					}
				}
			if (i == 0 && j == 1)
				d.TileColors.assign(d.TileColors.size(), 0xF800);
			d.Lumels.assign(size_t(Order) * 4 * Order * 4, 64);
			d.BaseVertices[0] = vertexIndex(i, j);
			d.BaseVertices[1] = vertexIndex(i, j + 1);
			d.BaseVertices[2] = vertexIndex(i + 1, j + 1);
			d.BaseVertices[3] = vertexIndex(i + 1, j);
			auto bind = [&](uint edge, uint16 next, uint8 nextEdge)
			{
				d.BindEdges[edge].NPatchs = 1;
				d.BindEdges[edge].ZoneId = 1;
				d.BindEdges[edge].Next[0] = next;
				d.BindEdges[edge].Edge[0] = nextEdge;
			};
			if (i > 0)
				bind(0, patchIndex(i - 1, j), 2);
			if (i + 1 < 2)
				bind(2, patchIndex(i + 1, j), 0);
			if (j + 1 < 2)
				bind(1, patchIndex(i, j + 1), 3);
			if (j > 0)
				bind(3, patchIndex(i, j - 1), 1);
			descs.push_back(d);
		}
	auto zone = std::make_unique<CTerrainZone>();
	zone->build(1, descs, {}, 9);
	return zone;
}

/// The example terrain drawn by the real driver from above: a camera 3.5 units over (-4, 4) looking down, with
/// +x to the right and +y up the picture, about 9.1 pixels per unit (7 units across).
class CDrawnLandscape : public CGLWindow
{
protected:
	void SetUp() override
	{
		CGLWindow::SetUp();
		const std::filesystem::path dir = std::filesystem::current_path() / "example_bank";
		std::filesystem::create_directories(dir);
		ASSERT_TRUE(writeExampleTileBank(dir.string()));
		BankPath = dir.string() + "/";
		lookDownFrom(CVector(-4.f, 4.f, 3.5f));
		// Planes far above: nothing is clipped.
		Planes.resize(4);
		for (CPlane &plane : Planes)
			plane.make(CVector(0.f, 0.f, 1.f), CVector(0.f, 0.f, 1000.f));
	}

	std::unique_ptr<CTerrain> newLandscape() const
	{
		auto land = std::make_unique<CTerrain>();
		land->getTileBank() = makeExampleTileBank();
		land->getTileBank()._AbsPath = BankPath;
		land->initRenderState();
		land->enableNoise(false);
		EXPECT_TRUE(land->insertZone(*exampleZone()));
		return land;
	}

	void lookDownFrom(const CVector &eye)
	{
		Eye = eye;
		CMatrix camera;
		camera.setRotationAxes(CVector(1.f, 0.f, 0.f), CVector(0.f, 0.f, -1.f), CVector(0.f, 1.f, 0.f));
		camera.setTranslation(Eye);
		View = camera.inverted();
	}

	/// A frame as the landscape model draws it: vertices relative to the camera, which the model matrix puts back.
	std::vector<CRGBA> draw(CTerrain &land, const std::vector<CPointLight *> &lights, float halfWidth = 0.1f)
	{
		Driver->clearColorBuffer(Background);
		Driver->clearDepthBuffer(1.f);
		Driver->setViewport(CViewportRect());
		Driver->setFrustum(-halfWidth, halfWidth, -0.75f * halfWidth, 0.75f * halfWidth, 0.1f, 100.f, true);
		Driver->setViewMatrix(View);
		CMatrix model;
		model.setTranslation(Eye);
		Driver->setModelMatrix(model);
		land.setPZBModelPosition(Eye);
		land.attachDriver(Driver.get());
		land.clip(Eye, Planes);
		land.computeDynamicLighting(lights);
		land.refine(Eye);
		land.render(Eye, CVector(0.f, 0.f, -1.f), Planes.data(), true);
		return frame();
	}

	/// The pixel over world point (x, y) of a picture 7 units across.
	CRGBA over(const std::vector<CRGBA> &pixels, float x, float y) const
	{
		const float perUnit = float(Width) / 7.f;
		return at(pixels, uint32(float(Width) / 2.f + (x - Eye.x) * perUnit),
		          uint32(float(Height) / 2.f + (y - Eye.y) * perUnit));
	}

	CVector Eye;
	std::string BankPath;
	CMatrix View;
	std::vector<CPlane> Planes;
};

bool greenish(const CRGBA &c)
{
	return c.G > c.R + 10 && c.G > c.B + 10;
}

bool greyish(const CRGBA &c)
{
	return std::abs(sint(c.R) - sint(c.G)) < 12 && std::abs(sint(c.G) - sint(c.B)) < 12 && c.R > 20;
}

TEST_F(CDrawnLandscape, ShowsItsTilesTransitionsAndColoursWithoutCracksAndAPointLightBrightensIt)
{
	auto land = newLandscape();
	const std::vector<CRGBA> unlit = draw(*land, {});
	savePng(unlit, "landscape");

	uint background = 0;
	for (const CRGBA &c : unlit)
		background += c == Background;
	EXPECT_EQ(background, 0u) << "pixels between the faces";

	// Grass on the right, rock on the left, half lit by the lightmap pass; the red patch keeps only red.
	const CRGBA grass = over(unlit, -1.5f, 2.5f);
	const CRGBA rock = over(unlit, -6.5f, 2.5f);
	const CRGBA red = over(unlit, -1.5f, 5.5f);
	EXPECT_TRUE(greenish(grass)) << int(grass.R) << " " << int(grass.G) << " " << int(grass.B);
	EXPECT_TRUE(greyish(rock)) << int(rock.R) << " " << int(rock.G) << " " << int(rock.B);
	EXPECT_GT(red.R, 10);
	EXPECT_LT(red.G, 6);
	EXPECT_LT(red.B, 6);
	// Half the sun: well below the pictures' own colours, (70, 140, 50) and (120, 118, 110) give or take 12.
	EXPECT_LT(grass.G, 110);
	EXPECT_LT(rock.R, 100);

	// The transitions on column 3 (x in [-4, -3]) show both grounds.
	uint grassInTransition = 0, rockInTransition = 0;
	for (float y = 1.6f; y < 6.4f; y += 0.1f)
		for (float x = -3.95f; x < -3.05f; x += 0.1f)
		{
			const CRGBA c = over(unlit, x, y);
			if (y > 4.f && x > -4.f)
				continue; // the red patch
			grassInTransition += greenish(c);
			rockInTransition += greyish(c);
		}
	EXPECT_GT(grassInTransition, 10u);
	EXPECT_GT(rockInTransition, 10u);

	// A point light over the grass brightens what it reaches and nothing else.
	CPointLight light;
	light.setPosition(CVector(-1.5f, 2.5f, relief(-1.5f, 2.5f) + 1.f));
	light.setDiffuse(CRGBA(255, 255, 255));
	light.setAttenuation(1.5f, 2.5f);
	const std::vector<CRGBA> lit = draw(*land, {&light});
	savePng(lit, "landscape_point_light");
	const CRGBA under = over(lit, -1.5f, 2.5f);
	EXPECT_GT(sint(under.G), sint(grass.G) + 20) << int(under.G) << " " << int(grass.G);
	EXPECT_TRUE(near(over(lit, -6.5f, 2.5f), rock, 1));
	land->removeAllZones();
}

TEST_F(CDrawnLandscape, FromAfarEachPatchShowsTheFarPicturesOfItsTiles)
{
	auto land = newLandscape();
	// Plain far pictures: the grass and rock colours, and transitions that show nothing of their own.
	for (sint set = 0; set < 2; ++set)
		for (sint i = 0; i < L::Tile128PerSet; ++i)
		{
			const CRGBA colour = set == 0 ? CRGBA(70, 140, 50) : CRGBA(120, 118, 110);
			CTerrainFarTile far;
			for (uint level = 0; level < CTerrainFarTile::NumLevels; ++level)
				far.Diffuse[level].assign(size_t(16) >> (2 * level), colour);
			land->getFarBank().setTile(uint(L::tile128(set, i)), far);
		}
	land->setTileNearDistance(10.f);
	// 20 units up with a narrow view, 7 units across again; the patches' near sides lie beyond the tile distance.
	lookDownFrom(CVector(-4.f, 4.f, 20.f));
	const std::vector<CRGBA> pixels = draw(*land, {}, 0.0175f);
	savePng(pixels, "landscape_far");
	for (const auto &[id, zone] : land->getZones())
		for (const CTerrainPatch &patch : zone->Patchs)
			ASSERT_GT(patch.Far0Level, 0);

	uint background = 0;
	for (const CRGBA &c : pixels)
		background += c == Background;
	EXPECT_EQ(background, 0u) << "pixels between the far patches";
	const CRGBA grass = over(pixels, -1.5f, 2.5f);
	const CRGBA rock = over(pixels, -6.5f, 2.5f);
	const CRGBA red = over(pixels, -1.5f, 5.5f);
	EXPECT_TRUE(greenish(grass)) << int(grass.R) << " " << int(grass.G) << " " << int(grass.B);
	EXPECT_TRUE(greyish(rock)) << int(rock.R) << " " << int(rock.G) << " " << int(rock.B);
	EXPECT_GT(red.R, 10);
	EXPECT_LT(red.G, 6);
	land->removeAllZones();
}

} // namespace
} // namespace KVTEST
