/*
 * Turns the quad patches of a terrain mesh and their tile record into a triangle mesh and draws it
 * in a viewport. Drawing starts by refreshing the cached mesh: the validity intervals decide which
 * parts are stale, a first pass over the patches sizes the arrays, and a second fills vertices,
 * faces, selection and mapping. Both passes must skip the same patches, because the second finds
 * its place by running offsets alone. The mesh is then rendered at the current selection level,
 * followed by the lattice, bound vertex dots and orientation strokes where they apply.
 */
#include "kiv/misc/debug.h"
#include "platform/max/command_mode.h"
#include "platform/max/graphics_window.h"
#include "platform/max/inode.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

#include <algorithm>
#include <chrono>

namespace KV3D
{

namespace
{

// The bit values are the ones that invalidateChannels tests, so a channel mask means the same in
// both places.
constexpr ULONG BuildTopology = 0x01;
constexpr ULONG BuildGeometry = 0x02;
constexpr ULONG BuildMapping = 0x04;
constexpr ULONG BuildSelection = 0x10;
constexpr ULONG BuildDisplay = 0x40;
constexpr int MaxMapChannels = 100;

/// The corners of a tile's texture square by corner group and 256-tile case.
constexpr float TileCorners[5][4][2] = {
    {{0, 1}, {0, 0}, {1, 0}, {1, 1}},
    {{0, 1}, {0, 0.5f}, {0.5f, 0.5f}, {0.5f, 1}},
    {{0, 0.5f}, {0, 0}, {0.5f, 0}, {0.5f, 0.5f}},
    {{0.5f, 0.5f}, {0.5f, 0}, {1, 0}, {1, 0.5f}},
    {{0.5f, 1}, {0.5f, 0.5f}, {1, 0.5f}, {1, 1}},
};

sint32 nextMeshBuildId()
{
	// One counter serves all records, so their builds get different ids. The first is 0, distinct
	// from the -1 of a record that was never built.
	static sint32 counter = 0;
	return counter++;
}

Point3 lerp(const Point3 &a, const Point3 &b, float f)
{
	return a + (b - a) * f;
}

// The mask wraps the corner number round the square, negative ones too: group -1 gives corner 3,
// so callers can subtract a rotation without a range check. nCase must be 0 to 4.
Point3 tileCorner(sint nCase, sint group)
{
	return Point3(TileCorners[nCase][group & 3][0], TileCorners[nCase][group & 3][1], 0.f);
}

/// The layer that the display shows of a tile, or null for an empty one.
const CPatchTileDesc::CLayer *viewedLayer(const CPatchTileDesc &tile, sint32 viewLayer)
{
	if (tile.LayerCount == 0)
		return nullptr;
	// A tile with fewer layers than asked for shows its last one: viewLayer 3 with LayerCount 2
	// gives index 1. viewLayer counts from 1.
	return &tile.Layers[std::min<sint>(viewLayer, tile.LayerCount) - 1];
}

} // namespace

void CTiledPatchMesh::buildDisplayMesh(TimeValue t, PatchMesh &patchMesh, Mesh *target)
{
	// Bound vertices must sit on their edges before the patches are sampled, or the grid would be
	// interpolated from outdated positions.
	validateBindings(patchMesh, t);
	kvassertAs(ValidBindingPos.InInterval(t), "ValidBindingPos.InInterval (t)");
	kvassertAs(ValidBindingInfo.InInterval(t), "ValidBindingInfo.InInterval (t)");

	const bool ownMesh = target == nullptr || target == &_DisplayMesh;
	Mesh &mesh = ownMesh ? _DisplayMesh : *target;
	ULONG flags = 0;
	if (!ownMesh)
		flags = BuildTopology | BuildGeometry | BuildMapping | BuildSelection | BuildDisplay;
	else
	{
		if (!_TopoValid.InInterval(t))
			flags |= BuildTopology;
		if (!_GeomValid.InInterval(t))
			flags |= BuildGeometry;
		if (!_TexmapValid.InInterval(t))
			flags |= BuildMapping;
		// A stale selection also rebuilds faces and vertices and, through the topology, the
		// mapping.
		if (!_SelectValid.InInterval(t))
			flags |= BuildSelection | BuildTopology | BuildGeometry;
		if (!_DisplayValid.InInterval(t))
			flags |= BuildDisplay;
	}
	if (!flags)
		return;
	_MeshBuildId = nextMeshBuildId();
	const auto start = std::chrono::steady_clock::now();

	const sint d = _DisplaySubdivision;
	// Per-tile mapping needs cells no larger than a tile. With d = 2 a tile is 4 by 4 cells; with
	// d = -1 a cell merges two tiles each way and has no single texture square.
	const bool perTile = !_KeepMapping && d >= 0;
	const sint cellsPerTile = d >= 0 ? 1 << d : 1;
	const sint patchCount = std::min(patchMesh.numPatches, sint(getUIPatchSize()));
	bool channelUsed[MaxMapChannels] = {};
	for (int c = 0; c < MaxMapChannels; ++c)
		channelUsed[c] = patchMesh.getNumMapVerts(c) > 0 || (c == 1 && !_KeepMapping);

	const bool rebuildMesh = flags & (BuildTopology | BuildGeometry);
	// Vertex and face counts are set together below, so both are refilled even when only one was
	// stale.
	if (rebuildMesh)
		flags |= BuildTopology | BuildGeometry;
	// Building the faces resets the map faces, so the mapping follows any topology change.
	if (flags & BuildTopology)
		flags |= BuildMapping;
	if (rebuildMesh)
	{
		sint vertexCount = 0, faceCount = 0;
		for (sint p = 0; p < patchCount; ++p)
		{
			if (patchMesh.patches[p].type != PATCH_QUAD)
				continue;
			sint nU = 0, nV = 0;
			getDisplayTileCount(p, nU, nV);
			// A grid has one more vertex than cells each way and two triangles per cell: 4 by 2
			// cells give 15 vertices and 16 faces.
			vertexCount += (nU + 1) * (nV + 1);
			faceCount += 2 * nU * nV;
		}
		mesh.setNumVerts(vertexCount);
		mesh.setNumFaces(faceCount);
		if (d >= 0)
			_FaceTileIndex->assign(size_t(faceCount), 0);
		mesh.setNumMaps(MaxMapChannels, TRUE);
		for (int c = 0; c < MaxMapChannels; ++c)
			if (channelUsed[c])
			{
				mesh.setMapSupport(c, TRUE);
				mesh.setNumMapFaces(c, faceCount);
				// Neighbouring tiles differ in texture at a shared vertex, so per-tile mapping
				// gives each cell four map vertices of its own: 16 faces need 32. Other channels
				// reuse the grid's numbering.
				mesh.setNumMapVerts(c, c == 1 && perTile ? faceCount / 2 * 4 : vertexCount);
			}
			else if (mesh.mapSupport(c))
				mesh.setMapSupport(c, FALSE);
	}
	if (flags & BuildSelection)
	{
		mesh.vertSel.ClearAll();
		mesh.faceSel.ClearAll();
		mesh.edgeSel.ClearAll();
	}

	// Offsets of the current patch: m is its first grid vertex, e its first face and o its first
	// per-tile map vertex.
	sint m = 0, e = 0, o = 0;
	for (sint p = 0; p < patchCount; ++p)
	{
		Patch &patch = patchMesh.patches[p];
		if (patch.type != PATCH_QUAD)
			continue;
		const CUIPatch &uiPatch = getUIPatch(p);
		sint nU = 0, nV = 0;
		getDisplayTileCount(p, nU, nV);
		const bool interior = patchMesh.GetShowInterior() != 0;
		auto vertexAt = [&](sint r, sint q) { return m + r * (nU + 1) + q; };

		if (flags & BuildGeometry)
			for (sint r = 0; r <= nV; ++r)
				for (sint q = 0; q <= nU; ++q)
					mesh.setVert(vertexAt(r, q), patch.interp(&patchMesh, float(q) / float(nU), float(r) / float(nV)));
		if (flags & BuildSelection)
		{
			// Only the patch's own vertices can be picked in the viewports; the grid between them is hidden.
			for (sint v = vertexAt(0, 0); v <= vertexAt(nV, nU); ++v)
				mesh.vertHide.Set(v);
			// Patch corners 0 to 3 lie at (u, v) = (0, 0), (0, 1), (1, 1) and (1, 0). The edge
			// cases further down rely on the same order.
			const sint corners[4] = {vertexAt(0, 0), vertexAt(nV, 0), vertexAt(nV, nU), vertexAt(0, nU)};
			for (int k = 0; k < 4; ++k)
			{
				mesh.vertSel.Set(corners[k], patchMesh.vertSel[patch.v[k]]);
				mesh.vertHide.Clear(corners[k]);
			}
		}
		for (sint r = 0; r < nV; ++r)
			for (sint q = 0; q < nU; ++q)
			{
				// Cells are numbered row by row along U. With m and e at 0 and nU = 4, cell r = 1,
				// q = 2 has faces 12 and 13 and first vertex 7, so its triangles are 7, 12, 8 and
				// 12, 13, 8.
				const sint faceA = e + 2 * (r * nU + q), faceB = faceA + 1;
				const sint i = vertexAt(r, q);
				// The shift takes a cell to its tile: with d = 1, column 5 lies in tile 2. The
				// tile lookups below are limited to d >= 0, where a cell belongs to one tile.
				const sint tileU = q >> std::max<sint>(d, 0), tileV = r >> std::max<sint>(d, 0);
				if (flags & (BuildTopology | BuildSelection))
				{
					Face &a = mesh.faces[faceA];
					Face &b = mesh.faces[faceB];
					a.setVerts(DWORD(i), DWORD(i + nU + 1), DWORD(i + 1));
					b.setVerts(DWORD(i + nU + 1), DWORD(i + nU + 2), DWORD(i + 1));
					a.setSmGroup(1);
					b.setSmGroup(1);
					// The three flags belong to edges 0, 1 and 2 of the triangle. The 0 in each
					// call is the cell's diagonal, which stays invisible; without interior display
					// only the patch outline shows.
					a.setEdgeVisFlags(interior || q == 0, 0, interior || r == 0);
					b.setEdgeVisFlags(interior || r == nV - 1, interior || q == nU - 1, 0);
					a.SetHide(patch.IsHidden());
					b.SetHide(patch.IsHidden());
				}
				if ((flags & BuildMapping) && d >= 0)
				{
					const CPatchTileDesc::CLayer *layer =
					    viewedLayer(uiPatch.Tiles[tileU + tileV * (1 << uiPatch.NbTilesUExp)], _ViewLayer);
					const MtlID id = layer ? MtlID(layer->Tile + 1) : 0;
					mesh.faces[faceA].setMatID(id);
					mesh.faces[faceB].setMatID(id);
				}
				if ((flags & BuildSelection) && d >= 0)
				{
					const sint tile = tileSelectionIndex(p, tileU, tileV);
					(*_FaceTileIndex)[size_t(faceA)] = uint32(tile);
					(*_FaceTileIndex)[size_t(faceB)] = uint32(tile);
					if (_SelLevel == 4 && _TileSelection.GetSize() > tile && _TileSelection[tile])
					{
						mesh.faceSel.Set(faceA);
						mesh.faceSel.Set(faceB);
						// Only cell sides on the tile's border are marked, which outlines the
						// tile. With d = 2, column 7 is inU = 3 of tile 1, the last one, so its
						// high U side is set. Bits are numbered face * 3 + edge.
						const sint inU = q - (tileU << d), inV = r - (tileV << d);
						if (inV == 0)
							mesh.edgeSel.Set(faceA * 3 + 2);
						if (inU == 0)
							mesh.edgeSel.Set(faceA * 3 + 0);
						if (inV == cellsPerTile - 1 || r == nV - 1)
							mesh.edgeSel.Set(faceB * 3 + 0);
						if (inU == cellsPerTile - 1 || q == nU - 1)
							mesh.edgeSel.Set(faceB * 3 + 1);
					}
				}
			}
		if ((flags & BuildSelection) && (_SelLevel == 2 || _SelLevel == 3))
			for (int k = 0; k < 4; ++k)
			{
				const int edge = patch.edge[k];
				if (edge < 0 || edge >= patchMesh.numEdges)
					continue;
				// At patch level an edge is lit when the patch on either side is selected. For an
				// open edge patchAcrossEdge returns p, so the second test repeats the first.
				const bool selected =
				    _SelLevel == 2 ? patchMesh.edgeSel[edge] != 0
				                   : patchMesh.patchSel[p] || patchMesh.patchSel[patchAcrossEdge(patchMesh, p, k)];
				if (!selected)
					continue;
				auto cellFace = [&](sint r, sint q) { return e + 2 * (r * nU + q); };
				// Edge 0 is the u = 0 side, 1 the v = 1 side, 2 the u = 1 side and 3 the v = 0
				// side. A cell's first triangle carries its low sides and the second its high
				// ones, hence the + 1.
				switch (k)
				{
				case 3:
					for (sint q = 0; q < nU; ++q)
						mesh.edgeSel.Set(cellFace(0, q) * 3 + 2);
					break;
				case 1:
					for (sint q = 0; q < nU; ++q)
						mesh.edgeSel.Set((cellFace(nV - 1, q) + 1) * 3 + 0);
					break;
				case 0:
					for (sint r = 0; r < nV; ++r)
						mesh.edgeSel.Set(cellFace(r, 0) * 3 + 0);
					break;
				default:
					for (sint r = 0; r < nV; ++r)
						mesh.edgeSel.Set((cellFace(r, nU - 1) + 1) * 3 + 1);
				}
			}
		if (flags & BuildMapping)
			for (int c = 0; c < MaxMapChannels; ++c)
			{
				if (!channelUsed[c])
					continue;
				TVFace *mapFaces = mesh.mapFaces(c);
				UVVert *mapVerts = mesh.mapVerts(c);
				if (c == 1 && perTile)
				{
					for (sint r = 0; r < nV; ++r)
						for (sint q = 0; q < nU; ++q)
						{
							const sint faceA = e + 2 * (r * nU + q);
							// A row of cells takes two rows of 2 * nU map vertices: with o = 0, nU
							// = 4, r = 1 and q = 2 the cell uses 20, 21, 28 and 29.
							const sint l = o + 4 * nU * r + 2 * q;
							mapFaces[faceA].setTVerts(DWORD(l), DWORD(l + 2 * nU), DWORD(l + 1));
							mapFaces[faceA + 1].setTVerts(DWORD(l + 2 * nU), DWORD(l + 2 * nU + 1), DWORD(l + 1));
							const sint tileU = q >> d, tileV = r >> d;
							const CPatchTileDesc &tile = uiPatch.Tiles[tileU + tileV * (1 << uiPatch.NbTilesUExp)];
							const CPatchTileDesc::CLayer *layer = viewedLayer(tile, _ViewLayer);
							const sint rho = layer ? layer->Rotate : 0;
							const sint nCase = std::min(tile.getCase(), 4);
							// Rotation shifts the corner numbers. In case 0 the tile's u = v = 0
							// corner gets texture point (0, 1) with rho = 0 and corner 3, (1, 1),
							// with rho = 1.
							const Point3 a = tileCorner(nCase, 3 - rho), b = tileCorner(nCase, 2 - rho);
							const Point3 cc = tileCorner(nCase, 0 - rho), dd = tileCorner(nCase, 1 - rho);
							auto at = [&](sint cu, sint cv)
							{
								// x and y run from 0 to 1 over the tile, not the cell, so its
								// cells share one texture square: with 4 cells a step is 0.25.
								const float x = float(cu) / float(cellsPerTile), y = float(cv) / float(cellsPerTile);
								return lerp(lerp(cc, dd, y), lerp(a, b, y), x);
							};
							const sint inU = q - (tileU << d), inV = r - (tileV << d);
							mapVerts[l] = at(inU, inV);
							mapVerts[l + 1] = at(inU + 1, inV);
							mapVerts[l + 2 * nU] = at(inU, inV + 1);
							mapVerts[l + 2 * nU + 1] = at(inU + 1, inV + 1);
						}
					continue;
				}
				// Merged cells have no tile square of their own: without the mesh's mapping channel 1 is blank.
				Point3 corner[4] = {};
				if (patchMesh.getNumMapVerts(c) > 0 && (c != 1 || _KeepMapping))
				{
					const TVPatch &tp = patchMesh.mapPatches(c)[p];
					for (int k = 0; k < 4; ++k)
						corner[k] = patchMesh.mapVerts(c)[tp.tv[k]];
				}
				for (sint r = 0; r <= nV; ++r)
					for (sint q = 0; q <= nU; ++q)
						mapVerts[vertexAt(r, q)] =
						    lerp(lerp(corner[0], corner[1], float(r) / float(nV)),
						         lerp(corner[3], corner[2], float(r) / float(nV)), float(q) / float(nU));
				for (sint f = 0; f < 2 * nU * nV; ++f)
				{
					// These map vertices follow the grid's numbering, so the face's vertex numbers
					// fit unchanged. The faces must already be set at this point.
					const Face &face = mesh.faces[e + f];
					mapFaces[e + f].setTVerts(face.v[0], face.v[1], face.v[2]);
				}
			}
		// The steps must add up to the totals of the sizing pass, so a change to the cell layout
		// belongs in both places.
		m += (nU + 1) * (nV + 1);
		e += 2 * nU * nV;
		o += 4 * nU * nV;
	}

	if (flags & BuildTopology)
		mesh.InvalidateTopologyCache();
	if (flags & BuildGeometry)
		mesh.InvalidateGeomCache();
	if (ownMesh)
	{
		// What was stale has been rebuilt and the rest was valid, so the whole cache counts as
		// current until invalidateChannels resets an interval.
		_TopoValid = _GeomValid = _TexmapValid = _SelectValid = _DisplayValid = FOREVER;
	}
	kvdebug("%f", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void CTiledPatchMesh::markBoundVertices(GraphicsWindow *gw, PatchMesh &patchMesh)
{
	// The markers take vertex positions in object space, so the window's transform must be set
	// before the call, as display does.
	gw->setColor(LINE_COLOR, 0.0f, 0.0f, 0.0f);
	const int vertexCount = std::min(patchMesh.numVerts, int(getUIVertexSize()));
	for (int v = 0; v < vertexCount; ++v)
		if (getUIVertex(v).Binding.bBinded)
			gw->marker(&patchMesh.verts[v].p, DOT_MRKR);
}

int CTiledPatchMesh::display(TimeValue t, INode *node, ViewExp *vpt, int flags, PatchMesh &patchMesh)
{
	buildDisplayMesh(t, patchMesh);
	GraphicsWindow *gw = vpt->getGW();
	gw->setTransform(node->GetObjectTM(t));

	Mesh &mesh = _DisplayMesh;
	// The mesh outlives the call, so flags from the level drawn last time have to go first.
	mesh.ClearDispFlag(DISP_VERTTICKS | DISP_SELVERTS | DISP_SELEDGES | DISP_SELFACES);
	if (_SelLevel == 1)
	{
		mesh.selLevel = MESH_VERTEX;
		mesh.SetDispFlag(DISP_VERTTICKS | DISP_SELVERTS);
	}
	else if (_SelLevel >= 2 && _SelLevel <= 4)
	{
		// Edge, patch and tile levels share the edge display because buildDisplayMesh marks the
		// selection of all three as edge bits.
		mesh.selLevel = MESH_EDGE;
		mesh.SetDispFlag(DISP_SELEDGES);
	}
	else
		mesh.selLevel = MESH_OBJECT;
	RECT *damage = (flags & USE_DAMAGE_RECT) ? &vpt->GetDammageRect() : nullptr;
	const int components = COMP_ALL | ((flags & DISP_SHOWSUBOBJECT) ? COMP_OBJSELECTED : 0);
	Material *materials = node->Mtls();
	mesh.render(gw, materials, damage, components, node->NumMtls());

	if (_SelLevel == 1 && node->Selected())
	{
		validateBindings(patchMesh, t);
		patchMesh.SetDispFlag(DISP_LATTICE | DISP_VERTS);
		patchMesh.selLevel = PATCH_VERTEX;
		// Hiding the patches for the call leaves only their lattice to pick the vertices from.
		std::vector<BOOL> hidden(size_t(patchMesh.numPatches));
		const bool latticeOnly = !(gw->getRndLimits() & GW_BOX_MODE);
		if (latticeOnly)
			for (int p = 0; p < patchMesh.numPatches; ++p)
			{
				// The earlier state is kept per patch, so patches that were already hidden stay
				// hidden after the render.
				hidden[size_t(p)] = patchMesh.patches[p].IsHidden();
				patchMesh.patches[p].SetHidden(TRUE);
			}
		patchMesh.render(gw, materials, damage, components, node->NumMtls());
		if (latticeOnly)
			for (int p = 0; p < patchMesh.numPatches; ++p)
				patchMesh.patches[p].SetHidden(hidden[size_t(p)]);
	}

	if (node->Selected())
		markBoundVertices(gw, patchMesh);

	if (_SelLevel == 3)
		for (int p = 0; p < patchMesh.numPatches; ++p)
		{
			const Patch &patch = patchMesh.patches[p];
			if (patch.type != PATCH_QUAD)
				continue;
			// Three strokes from near the patch's v = 0 edge, the long one up V: which way the patch runs.
			const Point3 foot = patch.interp(&patchMesh, 0.5f, 1.0f / 6.0f);
			// Each stroke is a straight segment between two points sampled on the patch, so on a
			// curved patch its middle may leave the surface.
			const Point3 ends[3] = {patch.interp(&patchMesh, 1.0f / 3.0f, 1.0f / 3.0f),
			                        patch.interp(&patchMesh, 2.0f / 3.0f, 1.0f / 3.0f),
			                        patch.interp(&patchMesh, 0.5f, 5.0f / 6.0f)};
			for (const Point3 &end : ends)
			{
				Point3 segment[2] = {foot, end};
				gw->polyline(2, segment, nullptr, FALSE, nullptr);
			}
		}
	return 0;
}

} // namespace KV3D
