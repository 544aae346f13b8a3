/// The host's patch mesh: Bezier patches over shared vertices and tangent vectors.
///
/// A quad patch names four corner vertices v[0..3], eight edge vectors (edge k runs from v[k] to v[k + 1], with
/// vec[2k] beside v[k] and vec[2k + 1] beside v[k + 1]) and four interior vectors; together they are the cubic
/// control net P[i][j] with v[0] = P00, v[1] = P03, v[2] = P33, v[3] = P30, so that (u, v) = (0, 0), (0, 1),
/// (1, 1) and (1, 0) are the corners. A triangle patch has three corners, six edge vectors and three interiors,
/// and keeps nine auxiliary points: the points of its net raised to degree four that surround each corner k, at
/// aux[3k] on the edge leaving k, aux[3k + 1] inside, and aux[3k + 2] on the edge arriving at k.
/// Edges are derived from the patches by `buildLinkages`: one edge per pair of vertices, running from v1 to v2 in
/// the direction of the first patch that uses it, with the patches that share it.
///
/// The data lives in channels: topology (patches, edges, hooks, material ids), geometry (vertex and vector
/// positions), texture map and selection. A shallow copy shares the topology, geometry and map data with the mesh
/// it copies until `NewAndCopyChannels` gives it its own; the shared data lives as long as either mesh, so shallow
/// copies may be edited and freed in any order. A count that changes on shared data first gives the mesh a copy of
/// its own. `verts`, `vecs`, `patches` and `edges` are views that stay valid until the next call that changes a
/// count or a channel. The selections always have one bit per vertex, vector, edge and patch.
#pragma once

#include "platform/max/bit_array.h"
#include "platform/max/ioapi.h"
#include "platform/max/maths.h"
#include "platform/max/mesh.h"
#include "platform/max/object.h"
#include "platform/max/tab.h"

#include <memory>
#include <vector>

class PatchMesh;

constexpr int PATCH_UNDEF = 0;
constexpr int PATCH_TRI = 3;
constexpr int PATCH_QUAD = 4;

// Patch flags; the high 16 bits hold the material id.
/// The interior vectors follow the edges (`computeInteriors`).
constexpr DWORD PATCH_AUTO = 1 << 0;
constexpr DWORD PATCH_HIDDEN = 1 << 1;
constexpr DWORD PATCH_MATID_SHIFT = 16;

/// Marks a vector that is the interior of a patch rather than the handle of an edge.
constexpr DWORD PVEC_INTERIOR = 1 << 0;

// Selection levels and display flags.
constexpr DWORD PATCH_OBJECT = 1 << 0;
constexpr DWORD PATCH_VERTEX = 1 << 1;
constexpr DWORD PATCH_PATCH = 1 << 2;
constexpr DWORD PATCH_EDGE = 1 << 3;
constexpr DWORD DISP_LATTICE = 1 << 0;
constexpr DWORD DISP_VERTS = 1 << 1;

class PatchVert
{
public:
	Point3 p;
	/// The edge vectors that hang from this vertex, and the patches that use it; set by `buildLinkages`.
	Tab<int> vectors;
	Tab<int> patches;
	DWORD flags = 0;
	/// Tracking slots: the index the vertex had before the last attach (aux1) or weld (aux2); -1 for a new one.
	int aux1 = -1;
	int aux2 = -1;
};

class PatchVec
{
public:
	Point3 p;
	/// The vertex an edge vector hangs from; -1 for an interior vector.
	int vert = -1;
	Tab<int> patches;
	DWORD flags = 0;
	int aux1 = -1;
	int aux2 = -1;
};

class PatchEdge
{
public:
	int v1 = -1;
	/// The vector beside v1.
	int vec12 = -1;
	/// The vector beside v2.
	int vec21 = -1;
	int v2 = -1;
	/// The patches that use the edge, the one that made it first.
	Tab<int> patches;
};

/// A vertex that hangs in the middle of an edge of another patch.
class HookPoint
{
public:
	int hookPoint = -1;
	int hookEdge = -1;
	int hookPatch = -1;
};

class Patch
{
public:
	int type = PATCH_UNDEF;
	int v[4] = {-1, -1, -1, -1};
	int vec[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
	int interior[4] = {-1, -1, -1, -1};
	/// The patch's edges, set by `buildLinkages`.
	int edge[4] = {-1, -1, -1, -1};
	DWORD smGroup = 1;
	DWORD flags = PATCH_AUTO;
	int aux1 = -1;
	int aux2 = -1;
	/// The auxiliary points of a triangle patch. `computeAux` sets them from the net; `PatchMesh::computeInteriors`
	/// renews them with the interiors of automatic patches, and `PatchMesh::Transform` moves them with the points.
	Point3 aux[9];

	/// Corners (and so edges and interiors) of the patch: 4 or 3.
	int corners() const { return type == PATCH_TRI ? 3 : 4; }
	/// The point of the patch at (u, v). For a triangle, u and v are the weights of v[1] and v[2].
	Point3 interp(PatchMesh *pMesh, float u, float v) const;
	/// Interior k from the two edge vectors beside corner k: their sum minus the corner.
	void computeInteriors(PatchMesh *pMesh);
	/// The auxiliary points of a triangle patch from its corners, edge vectors and the centre of its interiors;
	/// a quad patch has none.
	void computeAux(PatchMesh *pMesh);

	MtlID getMatID() const { return MtlID(flags >> PATCH_MATID_SHIFT); }
	void setMatID(MtlID id) { flags = (flags & 0xFFFF) | (DWORD(id) << PATCH_MATID_SHIFT); }
	void SetAuto(BOOL automatic) { flags = automatic ? flags | PATCH_AUTO : flags & ~PATCH_AUTO; }
	BOOL IsAuto() const { return (flags & PATCH_AUTO) != 0; }
	void SetHidden(BOOL hidden) { flags = hidden ? flags | PATCH_HIDDEN : flags & ~PATCH_HIDDEN; }
	BOOL IsHidden() const { return (flags & PATCH_HIDDEN) != 0; }
};

/// The map vertices of one patch corner by corner, in one map channel.
class TVPatch
{
public:
	DWORD tv[4] = {0, 0, 0, 0};
	void setTVerts(DWORD a, DWORD b, DWORD c, DWORD d = 0)
	{
		tv[0] = a;
		tv[1] = b;
		tv[2] = c;
		tv[3] = d;
	}
};

class PatchMap
{
public:
	std::vector<UVVert> tv;
	/// One per patch while the channel is supported.
	std::vector<TVPatch> tp;
};

class PatchMesh
{
public:
	PatchMesh();
	PatchMesh(const PatchMesh &from);
	PatchMesh &operator=(const PatchMesh &from);
	~PatchMesh();

	// Counts. The selections follow them; new entries are default ones.
	BOOL setNumVerts(int count, BOOL keep = FALSE);
	BOOL setNumVecs(int count, BOOL keep = FALSE);
	BOOL setNumPatches(int count, BOOL keep = FALSE);
	BOOL setNumEdges(int count, BOOL keep = FALSE);
	int getNumVerts() const { return numVerts; }
	int getNumVecs() const { return numVecs; }
	int getNumPatches() const { return numPatches; }
	int getNumEdges() const { return numEdges; }

	PatchVert &getVert(int i) { return verts[i]; }
	PatchVec &getVec(int i) { return vecs[i]; }
	void setVert(int i, const Point3 &p) { verts[i].p = p; }
	void setVec(int i, const Point3 &p) { vecs[i].p = p; }

	/// A quad patch from its corners a to d, the two vectors of each edge (ab beside a on the edge a-b, and so on)
	/// and its interiors; sm is its smoothing group. The edges are built by `buildLinkages`.
	void MakeQuadPatch(int index, int va, int vab, int vba, int vb, int vbc, int vcb, int vc, int vcd, int vdc, int vd,
	                   int vda, int vad, int i1, int i2, int i3, int i4, DWORD sm);
	void MakeTriPatch(int index, int va, int vab, int vba, int vb, int vbc, int vcb, int vc, int vca, int vac, int i1,
	                  int i2, int i3, DWORD sm);

	/// Rebuilds the edges and the vertices' and vectors' lists from the patches; FALSE (and no edges) when a patch
	/// names a vertex or vector that the mesh does not have.
	BOOL buildLinkages();
	/// Recomputes the interior vectors of the automatic patches, and the auxiliary points of those that are
	/// triangles.
	void computeInteriors();
	/// Recomputes the auxiliary points of every triangle patch.
	void computeAux();
	/// Every vertex here is a corner vertex, which carries no constraint on its vectors: nothing moves.
	void ApplyConstraints(BOOL selOnly = FALSE);
	/// Tells the mesh that points moved: the box and the tessellation are recomputed on demand.
	void InvalidateGeomCache();
	void InvalidateTopologyCache() { InvalidateGeomCache(); }
	Box3 getBoundingBox(Matrix3 *tm = nullptr);

	/// Merges the selected vertices, from startVert on, that lie within thresh of an earlier one (at their mean),
	/// then the edge vectors that the merged edges now share; unused vertices and vectors go. Each vertex and patch
	/// left records its old index in aux2. TRUE when anything was merged.
	BOOL Weld(float thresh, BOOL weldIdentical = FALSE, int startVert = 0);
	/// Appends the other mesh, its material ids raised by mtlOffset. Every old element records its index in aux1,
	/// every appended one -1.
	void Attach(PatchMesh *attPatch, int mtlOffset);
	/// Moves every vertex, vector and auxiliary point by tm; the interiors are the caller's to recompute.
	void Transform(Matrix3 &tm);

	/// Maps channel `channel` by a mapping kind: each corner of each patch gets a map vertex of its own, at
	/// coordinates from its position q in the gizmo's space (p * tm), where the gizmo spans -0.5 to 0.5:
	/// - planar: (q.x + 0.5, q.y + 0.5, 0);
	/// - cylindrical: u the angle about z, atan2(q.y, q.x) / 2 pi + 0.5, v = q.z + 0.5, w = 0; a patch that
	///   straddles the seam at u = 0 takes u + 1 at its corners below 0.5; with cap, a patch whose normal lies
	///   closest to z is mapped planar;
	/// - spherical: u as cylindrical, v = asin(q.z / |q|) / pi + 0.5, w = 0, with the same seam rule;
	/// - ball: the whole map gathered at the -z pole: with a = acos(q.z / |q|) / pi and the angle b about z,
	///   (0.5 + 0.5 a cos b, 0.5 + 0.5 a sin b, 0);
	/// - box: each patch is mapped planar onto the side of the gizmo that its normal points to most, seen from
	///   outside: +z (q.x, q.y), -z (-q.x, q.y), +x (q.y, q.z), -x (-q.y, q.z), +y (-q.x, q.z), -y (q.x, q.z),
	///   each plus 0.5 (w = 0);
	/// - face: every patch gets the whole map, its corner at (u, v) of the patch getting (u, v, 0) (a triangle's
	///   corners (0, 0), (1, 0) and (0, 1)).
	/// A patch's normal is (v2 - v0) x (v3 - v1) of its corners in the gizmo's space ((v1 - v0) x (v2 - v1) for a
	/// triangle). Each coordinate is then flipped (1 - c) when asked, and multiplied by its tiling.
	void ApplyUVWMap(int type, float utile, float vtile, float wtile, int uflip, int vflip, int wflip, int cap,
	                 const Matrix3 &tm, int channel = 1);

	// Channels.
	void ShallowCopy(PatchMesh *from, ChannelMask channels);
	void DeepCopy(PatchMesh *from, ChannelMask channels);
	/// Gives the channels data of their own, copied from what they shared.
	void NewAndCopyChannels(ChannelMask channels);
	/// Empties the channels; zeroOthers is accepted for the caller's sake.
	void FreeChannels(ChannelMask channels, int zeroOthers = 1);

	// Map channels: a channel is supported when it has one map patch per patch.
	void setNumMaps(int count, BOOL keep = TRUE);
	int getNumMaps() const;
	BOOL getMapSupport(int channel) const;
	void setMapSupport(int channel, BOOL support = TRUE);
	void setNumMapVerts(int channel, int count, BOOL keep = FALSE);
	int getNumMapVerts(int channel) const;
	UVVert *mapVerts(int channel);
	TVPatch *mapPatches(int channel);

	int getPatchMtlIndex(int i) const { return patches[i].getMatID(); }
	void setPatchMtlIndex(int i, MtlID id) { patches[i].setMatID(id); }

	BOOL GetShowInterior() const { return _ShowInterior; }
	void SetShowInterior(BOOL show) { _ShowInterior = show; }
	int GetMeshSteps() const { return _MeshSteps; }
	void SetMeshSteps(int steps) { _MeshSteps = steps < 0 ? 0 : steps; }
	void SetDispFlag(DWORD flag) { dispFlags |= flag; }
	void ClearDispFlag(DWORD flag) { dispFlags &= ~flag; }
	DWORD GetDispFlag(DWORD flag) const { return dispFlags & flag; }

	/// The triangle mesh of the patches: each quad patch a grid of steps + 1 by steps + 1 cells, each triangle
	/// patch a fan of (steps + 1)^2 triangles, with the patch's smoothing group and material id.
	void BuildMesh(Mesh &mesh, int steps) const;
	/// Draws the patches that are not hidden, the lattice when `DISP_LATTICE` is set, and at vertex level the
	/// vertices (`DISP_VERTS`) and, with `COMP_OBJSELECTED`, the selected ones.
	void render(GraphicsWindow *gw, Material *ma, RECT *rp, int compFlags, int numMat = 1);

	/// Exactly one chunk, whatever the mesh holds.
	IOResult Save(ISave *save);
	/// Reads the chunk that Save wrote; IO_ERROR for a damaged one, leaving an empty mesh.
	IOResult Load(ILoad *load);

	// Views of the arrays.
	int numVerts = 0;
	int numVecs = 0;
	int numPatches = 0;
	int numEdges = 0;
	PatchVert *verts = nullptr;
	PatchVec *vecs = nullptr;
	Patch *patches = nullptr;
	PatchEdge *edges = nullptr;
	/// Points of the mesh that hang on the edges of other patches.
	Tab<HookPoint> hooks;

	BitArray vertSel;
	BitArray vecSel;
	BitArray edgeSel;
	BitArray patchSel;
	DWORD selLevel = PATCH_OBJECT;
	DWORD dispFlags = DISP_LATTICE;

private:
	struct Geometry
	{
		std::vector<PatchVert> verts;
		std::vector<PatchVec> vecs;
	};
	struct Topology
	{
		std::vector<Patch> patches;
		std::vector<PatchEdge> edges;
	};
	struct Maps
	{
		std::vector<PatchMap> maps = std::vector<PatchMap>(2);
	};

	Geometry &geometry();
	Topology &topology();
	Maps &maps();
	void syncViews();
	void resizeSelections();
	void loadBody(ILoad *load);

	std::shared_ptr<Geometry> _Geometry;
	std::shared_ptr<Topology> _Topology;
	std::shared_ptr<Maps> _Maps;
	BOOL _ShowInterior = FALSE;
	int _MeshSteps = 5;
	Box3 _Box;
	bool _BoxValid = false;
};
