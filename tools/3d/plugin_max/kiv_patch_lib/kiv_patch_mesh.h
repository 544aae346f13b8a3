/// The record that a terrain patch object keeps beside the host's patch mesh: the tiles, colours and edge flags of
/// each patch, the binding of each vertex, and the state of the tiled display. It is indexed in parallel with the
/// patch mesh (UI patch i belongs to patch i, UI vertex i to vertex i). Its three arrays come from the shared patch
/// allocator, so that a record made in one plug-in may be destroyed in another.
#pragma once

#include "kiv/misc/types.h"
#include "platform/max/animatable.h"
#include "platform/max/bit_array.h"
#include "platform/max/interval.h"
#include "platform/max/max_types.h"
#include "platform/max/mesh.h"
#include "platform/max/point3.h"
#include "tools/3d/plugin_max/kiv_patch_lib/ui_patch.h"

#include <string>
#include <vector>

class ISave;
class ILoad;
class INode;
class PatchMesh;
class ViewExp;
class GraphicsWindow;

namespace KV3D
{

class CTerrainZone;
class CZoneSymmetrisation;

class CTiledPatchMesh
{
public:
	/// The version that `save` writes; `load` reads 1 to this one.
	static constexpr uint32 Version = 9;

	CTiledPatchMesh();
	/// A record sized for the mesh, with one UI patch per patch and one unbound UI vertex per vertex, and each hook
	/// of the mesh bound to its edge; with no mesh, an empty record.
	explicit CTiledPatchMesh(PatchMesh *patchMesh);
	CTiledPatchMesh(const CTiledPatchMesh &other);
	CTiledPatchMesh &operator=(const CTiledPatchMesh &other);
	~CTiledPatchMesh();

	[[nodiscard]] uint getUIPatchSize() const { return uint(_UIPatches->size()); }
	[[nodiscard]] uint getUIVertexSize() const { return uint(_UIVertices->size()); }
	CUIPatch &getUIPatch(sint iD);
	CUIVertex &getUIVertex(sint iD);

	/// Patches added are 16 by 16 empty tiles with white colours and clear edge flags; the tile selection follows,
	/// keeping its bits.
	void setUIPatchCount(sint count);
	/// Vertices added are unbound.
	void setUIVertexCount(sint count);

	/// The descriptor of a global tile number, patch * 256 + v * 16 + u (the numbering of the tile selection).
	CPatchTileDesc &tileDescAt(sint tile);
	/// Copies desc into the descriptor of a global tile number.
	CPatchTileDesc &setTileDescAt(sint tile, const CPatchTileDesc &desc);
	/// Takes fresh arrays from the shared patch allocator and copies the other mesh's arrays into them; the arrays
	/// this mesh held are given back to the allocator unless they are the other mesh's own.
	CTiledPatchMesh &cloneArraysFrom(const CTiledPatchMesh &other);
	/// Takes three fresh pooled arrays from the shared patch allocator, which may still hold what they held when
	/// they were given back; the arrays held before are the caller's to give back.
	void allocateArrays();

	/// The bit of tile (u, v) of a patch in `_TileSelection`: 256 bits per patch.
	[[nodiscard]] static sint tileSelectionIndex(sint nPatch, sint nU, sint nV);
	/// Tiles of the display mesh along U and V: the patch's count shifted by `_DisplaySubdivision`, at least 1.
	void getDisplayTileCount(sint nPatch, sint &countU, sint &countV) const;
	/// Sets to never each display validity whose channel bit is in flags (topology 1, geometry 2, texture map 4,
	/// selection 0x10, display 0x40).
	void invalidateChannels(ULONG flags);

	// Editing the bindings. Out-of-range arguments are reported and change nothing.
	CUIVertex *bindVertex(sint nVertex, sint nPatch, sint nEdge, sint nPrimary, uint8 nType);
	void unbindVertex(sint nVertex);
	/// Binds a hooked vertex as the single vertex on the edge it hangs on.
	void addHook(sint nVert, sint nSeg, PatchMesh &patchMesh);
	/// Unbinds every vertex bound on the same edge as this one.
	void unbindEdgeOf(sint nVertex);
	void unbindPatchCorners(sint nPatch, PatchMesh &patchMesh);
	/// Appends the other record's vertices and patches, as the host appends its patch mesh.
	void attach(const CTiledPatchMesh &other);
	/// Renumbers the record after the mesh renumbered its vertices and patches, reading the old indices from the
	/// first tracking slot (aux1, attach) or the second (aux2, weld). Removed vertices and patches take the
	/// bindings on their edges with them.
	void followTopology(PatchMesh &patchMesh, bool firstSlot);
	void followWeld(PatchMesh &patchMesh) { followTopology(patchMesh, false); }

	/// Brings the bindings up to date for t: the vector indices when `ValidBindingInfo` lacks t, the positions of the
	/// bound vertices and of their vectors on the curves of the edges they are bound to when `ValidBindingPos` does.
	void validateBindings(PatchMesh &patchMesh, TimeValue t);

	/// Brings the display mesh up to date for t: a grid of cells per quad patch (its tiles, subdivided or merged by
	/// `_DisplaySubdivision`), with the viewed layer's tile + 1 as material id and each tile's texture square on map
	/// channel 1. Into `_DisplayMesh` only what the validities say is stale is rebuilt; any other target is built in
	/// full and leaves the validities as they are.
	void buildDisplayMesh(TimeValue t, PatchMesh &patchMesh, Mesh *target = nullptr);
	/// Draws the terrain patch object of node at t into the viewport: the display mesh at the sub-object level of
	/// `_SelLevel`, with a selected node the lattice of the patches at vertex level and its bound vertices as black
	/// dots, and at patch level each quad patch's orientation. Always 0.
	int display(TimeValue t, INode *node, ViewExp *vpt, int flags, PatchMesh &patchMesh);
	/// Draws every bound vertex of the patch mesh as a black dot.
	void markBoundVertices(GraphicsWindow *gw, PatchMesh &patchMesh);

	/// Builds the zone of the terrain patch object at node, whose patch mesh is read in parallel with this record:
	/// one description per patch in world space, with its tiles, colours, smoothing and bindings, mirrored and
	/// turned by the node's settings. False, with the zone left as it was, when the bank that mirroring or turning
	/// needs cannot be read, an edge has three patches, a triangle patch or more than 65536 vertices or patches is
	/// met, a binding does not touch its patch, or the mirroring fails.
	bool makeZone(INode *node, PatchMesh &patchMesh, CTerrainZone &zone, CZoneSymmetrisation &zoneSymmetry, sint zoneId,
	              float snapCell, float weldThreshold);

	/// Replaces the mesh and this record by the patches of a zone read from a file: each patch gets four vertices,
	/// twelve vectors and an edge flag per edge of its own, so that no two patches are joined, with the zone's tiles
	/// and colours. zoneId receives the zone's identifier. No vertex is bound.
	void importZone(PatchMesh &patchMesh, const CTerrainZone &zone, sint &zoneId);

	void save(ISave *save) const;
	/// 0 on success; 2 for a version outside 1 to 9, a short read or a value outside the record's data model, after
	/// which the record holds what was read so far. Every validity is then never.
	[[nodiscard]] IOResult load(ILoad *load);

	std::vector<CUIPatch> *_UIPatches;
	std::vector<CUIVertex> *_UIVertices;
	/// The tile of each face of the display mesh, as its tile selection index.
	std::vector<uint32> *_FaceTileIndex;

	Interval _GeomValid;
	Interval _TopoValid;
	Interval _TexmapValid;
	Interval _SelectValid;
	Interval _DisplayValid;
	/// The positions of bound vertices, and the vector indices stored in the bindings.
	Interval ValidBindingPos = FOREVER;
	Interval ValidBindingInfo = FOREVER;

	BitArray _TileSelection;
	/// Added to each patch's tile exponents for the display mesh: negative is coarser. The tile-steps script
	/// function keeps it within the two bounds, and a record that stores a value outside them is refused.
	static constexpr sint32 MinDisplaySubdivision = -5;
	static constexpr sint32 MaxDisplaySubdivision = 5;
	sint32 _DisplaySubdivision = 0;
	/// The object draws the tiled display mesh instead of the host's patch display.
	bool _TileDisplay = true;
	/// Map channel 1 of the display mesh keeps the patch mesh's mapping instead of the per-tile one.
	bool _KeepMapping = false;
	/// The tile layer, 1 to 3, that gives the display mesh its material ids.
	sint32 _ViewLayer = 1;
	Mesh _DisplayMesh;
	/// 0 object, 1 vertex, 2 edge, 3 patch, 4 tile.
	sint32 _SelLevel = 0;
	/// The build counter's value at the last rebuild of the display mesh.
	sint32 _MeshBuildId = -1;
	/// One bit per mesh edge, kept by the painter while it builds its tile graph: set for an edge beside which it
	/// found no patch to link, in this object or another painted one. Neither saved nor copied.
	BitArray _OpenEdges;
	/// Set while a paint run paints the record. Neither saved nor copied.
	uint8 _BeingPainted = 0;

private:
	void copyFrom(const CTiledPatchMesh &other);
	void updateBindingInfo(PatchMesh &patchMesh);
	void updateBindingPositions(PatchMesh &patchMesh);

	/// One entry per vertex: set when the last binding-info run found its edges B, A and T, so that its vectors may
	/// be moved.
	std::vector<uint8> _BindingInfoFound;
};

// Patch mesh queries shared by the bindings, the zone conversion and the display.
bool edgeHasVertex(const PatchMesh &patchMesh, sint nVert, sint nSeg);
/// The edge's other end; -1, after an assertion, when the vertex is not on the edge.
sint edgeOtherEnd(const PatchMesh &patchMesh, sint nVert, sint nSeg);
/// The patch on the other side of edge `edge` of patch, or patch itself for an open edge.
sint patchAcrossEdge(const PatchMesh &patchMesh, sint nPatch, sint edge);
/// The point of the cubic Bezier curve at 0.5; the inner control points of its halves go to k, l (left) and w, u
/// (right) when they are given.
Point3 splitBezierHalf(const Point3 &p0, const Point3 &p1, const Point3 &p2, const Point3 &p3, Point3 *k = nullptr,
                       Point3 *l = nullptr, Point3 *w = nullptr, Point3 *u = nullptr);

/// Stores the "Bank Path" for the other tile tools; registry failures are silent.
void writeTileBankPath(const std::string &path);
/// The "Bank Path" that the tile tools keep in the registry; empty when it cannot be read.
std::string readTileBankPath();

} // namespace KV3D
