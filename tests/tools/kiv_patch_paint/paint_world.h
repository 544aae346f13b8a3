// A small painted world for the painter's tests: objects of patches laid in a plane, a tile graph linked by where
// the tiles lie, the example bank, and flat preview zones when asked for.
#pragma once

#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "tests/support/tile_bank_generator.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_tile.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace KVTEST
{

using namespace KV3D;

using TPoint = std::array<int, 2>;

/// A patch laid in the plane, its tile centres in half tiles, turned by quarters (counter-clockwise).
struct CLaidPatch
{
	int ExpU = 2, ExpV = 2;
	TPoint Centre = {0, 0};
	int Turn = 0;

	int countU() const { return 1 << ExpU; }
	int countV() const { return 1 << ExpV; }
	static TPoint turn(TPoint p, int quarters)
	{
		for (int i = 0; i < (quarters & 3); ++i)
			p = {-p[1], p[0]};
		return p;
	}
	/// The centre of tile (u, v).
	TPoint at(int u, int v) const
	{
		const TPoint d = turn({2 * u + 1 - countU(), 2 * v + 1 - countV()}, Turn);
		return {Centre[0] + d[0], Centre[1] + d[1]};
	}
	/// The world step across edge e of a tile.
	TPoint step(int e) const
	{
		static const TPoint direction[4] = {{-2, 0}, {0, 2}, {2, 0}, {0, -2}};
		return turn(direction[e & 3], Turn);
	}
};

class CPaintWorld
{
public:
	CPaintWorld() : Terrain(std::make_unique<CTerrain>())
	{
		Terrain->initRenderState();
		Terrain->enableNoise(false);
		Terrain->getTileBank() = makeExampleTileBank();
	}

	const CTerrainTileBank &bank() const { return Terrain->getTileBank(); }

	/// A new object of those patches; link() ties the graph once every object is there.
	int addObject(const std::vector<CLaidPatch> &patches, bool frozen = false)
	{
		auto record = std::make_unique<CTiledPatchMesh>();
		record->setUIPatchCount(int(patches.size()));
		for (size_t p = 0; p < patches.size(); ++p)
			record->getUIPatch(int(p)).setTileSize(patches[p].ExpU, patches[p].ExpV);
		PaintedObject object;
		object.tpatch = record.get();
		Objects.push_back(object);
		Records.push_back(std::move(record));
		Layout.push_back(patches);
		Frozen.push_back(frozen);
		Tables.emplace_back();
		initPaintTiles(Tables.back(), *Records.back(), sint16(Objects.size() - 1));
		return int(Objects.size() - 1);
	}

	/// Links every two tiles that lie side by side, whatever patch or object they belong to, and sets the flags.
	void link()
	{
		std::map<TPoint, EPM_PaintTile *> byPlace;
		forEachTile([&](EPM_PaintTile &tile, const CLaidPatch &lay)
		            { EXPECT_TRUE(byPlace.emplace(lay.at(tile.u, tile.v), &tile).second) << "patches overlap"; });
		forEachTile(
		    [&](EPM_PaintTile &tile, const CLaidPatch &lay)
		    {
			    const TPoint at = lay.at(tile.u, tile.v);
			    tile.centre = CVector(float(at[0]) * 0.5f, float(at[1]) * 0.5f, 0.f);
			    tile.radius = 0.7071068f;
			    tile.frozen = Frozen[size_t(tile.Mesh)] ? 1 : 0;
			    tile.lockedEdges = 0;
			    for (int e = 0; e < 4; ++e)
			    {
				    const TPoint d = lay.step(e);
				    auto found = byPlace.find({at[0] + d[0], at[1] + d[1]});
				    tile.voisins[e] = found == byPlace.end() ? nullptr : found->second;
				    tile.voisinRotation[e] = 0;
				    if (!tile.voisins[e])
				    {
					    tile.lockedEdges |= uint8(1 << e);
					    continue;
				    }
				    EPM_PaintTile &other = *found->second;
				    const CLaidPatch &otherLay = Layout[size_t(other.Mesh)][size_t(other.patch)];
				    for (int h = 0; h < 4; ++h)
					    if (otherLay.step(h) == TPoint{-d[0], -d[1]})
						    tile.voisinRotation[e] = uint8((h - e - 2) & 3);
				    if (Frozen[size_t(other.Mesh)])
					    tile.lockedEdges |= uint8(1 << e);
			    }
		    });
	}

	template <class F>
	void forEachTile(F f)
	{
		for (size_t o = 0; o < Tables.size(); ++o)
			for (EPM_PaintTile &tile : Tables[o])
				if (tile.Mesh >= 0)
					f(tile, Layout[o][size_t(tile.patch)]);
	}

	EPM_PaintTile &tile(int object, int patch, int u, int v)
	{
		return Tables[size_t(object)][size_t(patch * 256 + v * 16 + u)];
	}

	CPatchTileDesc desc(const EPM_PaintTile &tile) const
	{
		CPatchTileDesc read;
		read.LayerCount = 0;
		getTileDesc(tile.Mesh, tile.tileIndex, read, Objects, Terrain.get());
		return read;
	}
	/// Writes straight into the record, as a stored zone would hold it.
	void put(const EPM_PaintTile &tile, sint layerCount, std::array<CPatchTileDesc::CLayer, 3> layers,
	         sint tileCase = 0, sint displace = 0)
	{
		CPatchTileDesc desc;
		desc.LayerCount = uint16(layerCount);
		for (int l = 0; l < 3; ++l)
			desc.Layers[l] = layers[size_t(l)];
		desc.setCase(tileCase);
		desc.setDisplaceIndex(displace);
		Records[size_t(tile.Mesh)]->setTileDescAt(tile.tileIndex, desc);
	}
	/// Small tile i of a set, rotation 0, on every tile of an object.
	void cover(int object, int set, int variant = 0)
	{
		for (EPM_PaintTile &t : Tables[size_t(object)])
			if (t.Mesh >= 0)
				put(t, 1, {{{uint16(CExampleBankLayout::tile128(set, variant)), 0}}});
	}
	/// The tile set of a layer of a tile, -1 when it has none.
	int setOf(const EPM_PaintTile &tile, int layer = 0) const
	{
		const CPatchTileDesc d = desc(tile);
		if (layer >= d.LayerCount)
			return -1;
		return bank()._TileXRef[d.Layers[layer].Tile].TileSet;
	}

	/// A flat preview zone per object, or for one object (zone id = object number), patch p's corner 0 at the lower
	/// left of its tiles with s along +x; only for unturned patches.
	void addPreviewZones(int onlyObject = -1)
	{
		for (size_t o = 0; o < Objects.size(); ++o)
		{
			if (onlyObject >= 0 && size_t(onlyObject) != o)
				continue;
			std::vector<CPatchDesc> descs;
			for (const CLaidPatch &lay : Layout[o])
			{
				const TPoint first = lay.at(0, 0);
				const CVector origin(float(first[0] - 1) * 0.5f, float(first[1] - 1) * 0.5f, 0.f);
				CPatchDesc d;
				d.OrderS = uint8(lay.countU());
				d.OrderT = uint8(lay.countV());
				CVector net[4][4];
				for (int i = 0; i < 4; ++i)
					for (int j = 0; j < 4; ++j)
						net[i][j] =
						    origin + CVector(float(i) / 3.f * float(d.OrderS), float(j) / 3.f * float(d.OrderT), 0.f);
				d.Patch.fromNet(net);
				d.Tiles.resize(size_t(d.OrderS) * d.OrderT);
				d.TileColors.assign(size_t(d.OrderS + 1) * (d.OrderT + 1), 0xFFFF);
				descs.push_back(d);
			}
			insertZone(uint16(o), descs);
		}
	}

	/// A zone of unbound patches, each with corners of its own, inserted and refined.
	bool insertZone(uint16 zoneId, std::vector<CPatchDesc> descs)
	{
		for (size_t p = 0; p < descs.size(); ++p)
			for (uint16 c = 0; c < 4; ++c)
				descs[p].BaseVertices[c] = uint16(4 * p + c);
		CTerrainZone zone;
		zone.build(zoneId, descs, {}, uint32(4 * descs.size()));
		if (!Terrain->insertZone(zone))
			return false;
		// The live view refines before anything is painted: a patch is refreshed only once it is tessellated.
		Terrain->refineAllZones(CVector(0.f, 0.f, 10.f));
		return true;
	}

	std::unique_ptr<CTerrain> Terrain;
	std::vector<std::unique_ptr<CTiledPatchMesh>> Records;
	std::vector<PaintedObject> Objects;
	std::vector<TPaintTileTable> Tables;
	std::vector<std::vector<CLaidPatch>> Layout;
	std::vector<bool> Frozen;
};

} // namespace KVTEST
