/*
 * Turns the patch mesh of a scene node and its tile record into a terrain zone, and finds the tile
 * bank that mirrored or turned zones need. `makeZone` first refuses meshes that have no zone form,
 * then fills one descriptor per patch and links the descriptors in two passes: small patches bound
 * to a big edge, then edges shared by two patches. Tiles follow, then the optional mirror and
 * turn. The zone is built last from the finished descriptors, so every refusal returns before the
 * zone is touched.
 */
#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/landscape/zone_symmetrisation.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/log.h"
#include "platform/max/inode.h"
#include "platform/max/patch_mesh.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_stream.h"
#include "platform/windows/message_box.h"
#include "platform/windows/registry.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <set>

namespace KV3D
{

namespace
{

// Key of the node's app data whose value, when not zero, asks for a mirrored zone.
constexpr uint32 AppDataZoneSymmetry = 0x4B805E6B;
// Key of the node's app data that counts quarter turns about z: 1 is 90 degrees, 2 is 180.
constexpr uint32 AppDataZoneRotate = 0x4B805E6A;
/// Zone vertex and patch indices are 16 bits wide.
constexpr sint MaxZoneIndex = 0xFFFF;
/// The report of triple edges is cut at this many characters.
constexpr size_t MaxTripleEdgeText = 2097;

/// Mirroring and turning a zone read the bank again at every conversion.
CTerrainTileBank &conversionBank()
{
	static CTerrainTileBank bank;
	return bank;
}

void printToListener(const std::string &text)
{
	// The thread's script state must exist before it is asked for its output stream. Without a
	// current stream the text is dropped.
	init_thread_locals();
	if (CharStream *out = thread_locals()->current_stdout)
		out->puts(text.c_str());
}

bool loadConversionBank()
{
	// Stays false when no path is configured, when the file does not open and when reading throws
	// `EStream`; the caller then gives up the conversion.
	bool ok = false;
	const std::string path = readTileBankPath();
	if (!path.empty())
	{
		CIFile file;
		if (file.open(path))
		{
			try
			{
				// The bank is static and still holds the tiles of the last conversion, so it is
				// emptied before reading. The cross references are rebuilt from the tiles just
				// read and must come after them.
				conversionBank().clear();
				conversionBank().serialize(file);
				conversionBank().rebuildTileXRef();
				ok = true;
			}
			catch (const EStream &e)
			{
				MessageBox(nullptr, e.what(), "Error", MB_OK | MB_ICONEXCLAMATION);
			}
			file.close();
		}
	}
	if (!ok)
		WarningLog->displayLine("Can't load any tile bank. Select on with the tessary plug-in");
	return ok;
}

/// False, with the patch numbers on the listener, when an edge is used by three patches or more.
bool checkTripleEdges(PatchMesh &mesh)
{
	// Keyed by the two end vertices in ascending order, so separate edge records between the same
	// vertices count together: 7-3 and 3-7 both add to {3, 7}. The first two patches on such an
	// edge are not reported, only the third and later ones.
	std::map<std::pair<int, int>, int> uses;
	std::set<int> bad;
	for (int p = 0; p < mesh.getNumPatches(); ++p)
		for (int e = 0; e < 4; ++e)
		{
			const int edge = mesh.patches[p].edge[e];
			if (edge < 0 || edge >= mesh.getNumEdges())
				continue;
			const PatchEdge &pe = mesh.edges[edge];
			if (++uses[{std::min(pe.v1, pe.v2), std::max(pe.v1, pe.v2)}] >= 3)
				bad.insert(p);
		}
	if (bad.empty())
		return true;
	std::string text = "Error: triple edge detected in ";
	for (int p : bad)
	{
		char number[32];
		std::snprintf(number, sizeof(number), "patch %d ", p + 1);
		// The list stops before a number that would not fit whole, so the report never ends in
		// half a patch number.
		if (text.size() + std::strlen(number) > MaxTripleEdgeText)
			break;
		text += number;
	}
	printToListener(text);
	return false;
}

/// Triangle patches and indices beyond 16 bits have no zone form.
bool checkZoneLimits(PatchMesh &mesh)
{
	// The limit is on counts: 65536 items use the indices 0 to 65535, which still fit in 16 bits.
	// The narrowing casts in `makeZone` rely on this.
	if (mesh.getNumVerts() > MaxZoneIndex + 1 || mesh.getNumPatches() > MaxZoneIndex + 1)
	{
		printToListener("Error: a zone holds at most 65536 vertices and 65536 patches\n");
		return false;
	}
	for (int p = 0; p < mesh.getNumPatches(); ++p)
		if (mesh.patches[p].type != PATCH_QUAD)
		{
			printToListener("Error: patch " + std::to_string(p + 1) + " is not a quad patch\n");
			return false;
		}
	return true;
}

CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

uint16 to565(uint32 colour)
{
	// Keeps the top 5, 6 and 5 bits of each channel. For example 0x00FF8040 gives 0xF800 | 0x0400
	// | 0x0008 = 0xFC08.
	const uint32 r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
	return uint16(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

void fillTiles(const CUIPatch &uiPatch, CPatchDesc &desc)
{
	for (sint t = 0; t < desc.OrderT; ++t)
		for (sint s = 0; s < desc.OrderS; ++s)
		{
			const sint index = s + t * desc.OrderS;
			const CPatchTileDesc &tile = uiPatch.Tiles[index];
			CPatchTileCell &cell = desc.Tiles[size_t(index)];
			// All three slots are written: those past `LayerCount` must be marked `NoTile`,
			// because the zone cell has no layer count of its own and `importTile` finds the count
			// from the first empty slot.
			for (sint j = 0; j < 3; ++j)
				if (j < tile.LayerCount)
				{
					cell.TilesId[j] = tile.Layers[j].Tile;
					cell.setLayerOrientation(j, tile.Layers[j].Rotate);
				}
				else
					cell.TilesId[j] = CPatchTileCell::NoTile;
			// The record's case 0 means a small tile and 1 to 4 a quarter of a large one, while
			// the zone stores a flag and an offset from 0 to 3. Case 3 becomes (true, 2). A cell
			// without a first layer is written as small whatever its case.
			if (cell.TilesId[0] == CPatchTileCell::NoTile || tile.getCase() == 0)
				cell.setLargeTileInfo(false, 0);
			else
				cell.setLargeTileInfo(true, uint8(tile.getCase() - 1));
			cell.setNoiseSubIndex(uint8(tile.getDisplaceIndex()));
			cell.setVegetState(0);
		}
}

bool hasVertex(const Patch &patch, int vertex)
{
	for (int k = 0; k < 4; ++k)
		if (patch.v[k] == vertex)
			return true;
	return false;
}

/// The edge of patch b that joins v and w, or -1.
int edgeBetween(PatchMesh &mesh, const Patch &patch, int v, int w)
{
	for (int e = 0; e < 4; ++e)
	{
		const int edge = patch.edge[e];
		if (edge < 0 || edge >= mesh.getNumEdges())
			continue;
		const PatchEdge &pe = mesh.edges[edge];
		if ((pe.v1 == v && pe.v2 == w) || (pe.v1 == w && pe.v2 == v))
			return e;
	}
	return -1;
}

} // namespace

bool CTiledPatchMesh::makeZone(INode *node, PatchMesh &patchMesh, CTerrainZone &zone, CZoneSymmetrisation &zoneSymmetry,
                               sint zoneId, float snapCell, float weldThreshold)
{
	// The node's transform is taken at time 0, so the zone shows the node as placed there.
	const Matrix3 tm = node->GetObjectTM(0);
	const bool symmetry = CSceneExporter::readAppDataInt(node, AppDataZoneSymmetry, 0) != 0;
	const sint rotate = CSceneExporter::readAppDataInt(node, AppDataZoneRotate, 0);
	// Only a mirrored or turned zone needs the bank; other nodes convert without one.
	if ((symmetry || rotate != 0) && !loadConversionBank())
		return false;
	if (!checkTripleEdges(patchMesh) || !checkZoneLimits(patchMesh))
		return false;
	const sint patchCount = patchMesh.getNumPatches();
	// The record is indexed in parallel with the mesh. With fewer entries than patches or
	// vertices, the loops below would read past its end.
	kvassert(sint(getUIPatchSize()) >= patchCount);
	if (sint(getUIPatchSize()) < patchCount || sint(getUIVertexSize()) < patchMesh.getNumVerts())
		return false;

	std::vector<CPatchDesc> descs(static_cast<size_t>(patchCount));
	for (sint p = 0; p < patchCount; ++p)
	{
		const Patch &patch = patchMesh.patches[p];
		const CUIPatch &uiPatch = getUIPatch(p);
		CPatchDesc &desc = descs[size_t(p)];
		for (int k = 0; k < 4; ++k)
		{
			// Corners, interiors and tangents are all stored as points, not as offsets from a
			// corner, so each takes the full transform, translation included.
			desc.Patch.Vertices[k] = toVector(patchMesh.verts[patch.v[k]].p * tm);
			desc.Patch.Interiors[k] = toVector(patchMesh.vecs[patch.interior[k]].p * tm);
			desc.BaseVertices[k] = uint16(patch.v[k]);
			desc.BindEdges[k].ZoneId = uint16(zoneId);
		}
		for (int k = 0; k < 8; ++k)
			desc.Patch.Tangents[k] = toVector(patchMesh.vecs[patch.vec[k]].p * tm);
		// Exponents 2 and 3 give 4 x 8 tiles, 5 x 9 = 45 corner colours and 4 * 8 * 16 = 512
		// lumels. Both sides use the same row widths, so tiles and colours can be copied by flat
		// index.
		desc.OrderS = uint8(1 << uiPatch.NbTilesUExp);
		desc.OrderT = uint8(1 << uiPatch.NbTilesVExp);
		desc.Tiles.resize(size_t(desc.OrderS) * desc.OrderT);
		desc.TileColors.resize(size_t(desc.OrderS + 1) * (desc.OrderT + 1));
		for (size_t i = 0; i < desc.TileColors.size(); ++i)
			desc.TileColors[i] = to565(uiPatch.Colors[i]);
		desc.Lumels.assign(size_t(desc.OrderS) * desc.OrderT * 16, 255);
		// The low four bits hold one smoothing bit per edge, with the opposite sense to the
		// record: an edge flag that is set there leaves the bit clear here.
		desc.Flags &= 0xF0;
		for (int e = 0; e < 4; ++e)
			if (!uiPatch.getEdgeFlag(e))
				desc.Flags |= uint8(1 << e);
	}

	// Bound vertices glue the edges of small patches onto the edge of a big one.
	for (sint b = 0; b < patchCount; ++b)
	{
		const Patch &small = patchMesh.patches[b];
		for (int k = 0; k < 4; ++k)
		{
			const int v = small.v[k];
			const CUIVertex::CBinding &binding = getUIVertex(v).Binding;
			if (!binding.bBinded)
				continue;
			const sint bigIndex = binding.nPatch;
			const sint bigEdge = binding.nEdge;
			if (bigIndex >= patchCount || bigEdge > 3)
				return false;
			const Patch &big = patchMesh.patches[bigIndex];
			// Finds a corner that the small patch shares with the big one. Position 0 means it is
			// the corner that starts the big edge, 1 the other end.
			auto findOnBig = [&](int &w, sint &pos)
			{
				for (int j = 0; j < 4; ++j)
					if (hasVertex(small, big.v[j]))
					{
						w = big.v[j];
						pos = big.v[bigEdge] == w ? 0 : 1;
						return true;
					}
				return false;
			};
			int w = -1;
			sint pos = 0;
			bool found = false;
			// A single binding splits the big edge between two patches, in slots 0 and 1. Quarter
			// bindings split it among four: the vertex at 25 lies between slots 0 and 1, the one
			// at 75 between 2 and 3. If the small patch has another vertex bound to the same big
			// patch it takes the inner slot, 1 or 2; otherwise it touches a corner and takes 0 or
			// 3. `BIND_50` is skipped, since the inner patches are entered from their quarter
			// vertices.
			if (binding.nType == BIND_SINGLE)
				found = findOnBig(w, pos);
			else if (binding.nType == BIND_25 || binding.nType == BIND_75)
			{
				for (int j = 0; j < 4 && !found; ++j)
					if (j != k && getUIVertex(small.v[j]).Binding.bBinded &&
					    getUIVertex(small.v[j]).Binding.nPatch == bigIndex)
					{
						w = small.v[j];
						pos = binding.nType == BIND_25 ? 1 : 2;
						found = true;
					}
				if (!found && findOnBig(w, pos))
				{
					pos = binding.nType == BIND_25 ? 0 : 3;
					found = true;
				}
			}
			else
				continue;
			if (!found)
				return false;
			const int e = edgeBetween(patchMesh, small, v, w);
			if (e < 0)
				return false;
			// The link is written both ways: the big edge lists each small patch in its slot, and
			// the small edge names the big patch in `Next[0]`.
			CPatchEdgeBind &bigBind = descs[size_t(bigIndex)].BindEdges[bigEdge];
			++bigBind.NPatchs;
			bigBind.Next[pos] = uint16(b);
			bigBind.Edge[pos] = uint8(e);
			CPatchEdgeBind &smallBind = descs[size_t(b)].BindEdges[e];
			smallBind.NPatchs = CPatchEdgeBind::PartOfBigger;
			smallBind.Next[0] = uint16(bigIndex);
			smallBind.Edge[0] = uint8(bigEdge);
		}
	}

	// Edges shared by two patches of the same size.
	for (sint i = 0; i < patchCount; ++i)
		for (int k = 0; k < 4; ++k)
		{
			const int edge = patchMesh.patches[i].edge[k];
			if (edge < 0 || edge >= patchMesh.getNumEdges())
				continue;
			const PatchEdge &pe = patchMesh.edges[edge];
			// An edge with one patch is open or bound, and keeps what the binding pass wrote.
			if (pe.patches.Count() <= 1)
				continue;
			const int other = pe.patches[1] != i ? pe.patches[1] : pe.patches[0];
			CPatchEdgeBind &bind = descs[size_t(i)].BindEdges[k];
			bind.NPatchs = CPatchEdgeBind::SameSize;
			bind.Next[0] = uint16(other);
			// 0xFF marks "not found" until the edge's position in the other patch is known.
			bind.Edge[0] = 0xFF;
			for (int j = 0; j < 4; ++j)
				if (patchMesh.patches[other].edge[j] == edge)
					bind.Edge[0] = uint8(j);
			kvassertAs(bind.Edge[0] != 0xFF, "0");
		}

	for (sint p = 0; p < patchCount; ++p)
		fillTiles(getUIPatch(p), descs[size_t(p)]);

	if (symmetry || rotate != 0)
	{
		// `toOriginal` undoes the mirror, which negates y, and the quarter turns together.
		CMatrix placement;
		if (symmetry)
			placement.scaleAxes(CVector(1.f, -1.f, 1.f));
		CMatrix turn;
		turn.rotateAroundZ(float(rotate) * std::numbers::pi_v<float> / 2.f);
		const CMatrix toOriginal = (placement * turn).inverted();
		if (!CPatchDesc::applySymmetryRotation(descs, zoneSymmetry, conversionBank(), symmetry, uint(rotate), snapCell,
		                                       weldThreshold, toOriginal))
			return false;
	}
	zone.build(uint16(zoneId), descs, std::vector<CZoneBorderVertex>(), 0);
	return true;
}

// Returns an empty string when the key or the value cannot be read. A value longer than the
// 256-byte buffer makes the query fail, so it also comes back empty.
std::string readTileBankPath()
{
	HKEY key = nullptr;
	if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Sorvik\\Obrim\\Mosaiq", 0, KEY_READ, &key) != ERROR_SUCCESS)
		return {};
	char path[256] = {};
	DWORD type = 0;
	DWORD size = sizeof(path);
	const LSTATUS status = RegQueryValueEx(key, "Bank Path", nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
	RegCloseKey(key);
	if (status != ERROR_SUCCESS)
		return {};
	// A registry string may be stored without its terminating zero, so the last byte is forced to
	// zero.
	path[sizeof(path) - 1] = 0;
	return path;
}

} // namespace KV3D
