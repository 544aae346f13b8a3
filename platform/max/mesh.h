/// The host's triangle mesh: vertices, faces with smoothing groups, material ids and edge flags, up to
/// MAX_MESHMAPS map channels (channel 0 holds vertex colours, channel 1 the ordinary texture coordinates), the
/// selections, and the render normals computed from the smoothing groups.
///
/// The arrays live in the mesh; `verts`, `faces`, `tVerts`, `tvFace`, `vertCol` and `vcFace` are views of them that
/// stay valid until the next call that changes a count. Counts are set with the setNum* calls, which keep the old
/// contents when asked to.
#pragma once

#include "platform/max/animatable.h"
#include "platform/max/bit_array.h"
#include "platform/max/maths.h"

#include <vector>

class GraphicsWindow;
class Material;

constexpr int MAX_MESHMAPS = 100;

using UVVert = Point3;
using VertColor = Point3;
using MtlID = unsigned short;

// Face flags. The low three bits are the visibility of the edges v0-v1, v1-v2 and v2-v0; the high 16 bits the
// material id.
constexpr DWORD EDGE_A = 1 << 0;
constexpr DWORD EDGE_B = 1 << 1;
constexpr DWORD EDGE_C = 1 << 2;
constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
constexpr DWORD FACE_HIDDEN = 1 << 5;
constexpr DWORD FACE_MATID_SHIFT = 16;
constexpr DWORD FACE_MATID_MASK = 0xFFFF;

// Edge visibility values as setEdgeVis takes them.
constexpr int EDGE_INVIS = 0;
constexpr int EDGE_VIS = 1;

// Selection levels.
constexpr DWORD MESH_OBJECT = 1 << 0;
constexpr DWORD MESH_VERTEX = 1 << 1;
constexpr DWORD MESH_FACE = 1 << 2;
constexpr DWORD MESH_EDGE = 1 << 3;

// Display flags.
constexpr DWORD DISP_VERTTICKS = 1 << 0;
constexpr DWORD DISP_SELVERTS = 1 << 10;
constexpr DWORD DISP_SELFACES = 1 << 11;
constexpr DWORD DISP_SELEDGES = 1 << 12;

class Face
{
public:
	DWORD v[3] = {0, 0, 0};
	DWORD smGroup = 0;
	DWORD flags = EDGE_ALL;

	void setVerts(DWORD a, DWORD b, DWORD c)
	{
		v[0] = a;
		v[1] = b;
		v[2] = c;
	}
	void setVerts(const int *vrt) { setVerts(DWORD(vrt[0]), DWORD(vrt[1]), DWORD(vrt[2])); }
	DWORD getVert(int corner) const { return v[corner]; }
	DWORD *getAllVerts() { return v; }

	void setSmGroup(DWORD group) { smGroup = group; }
	DWORD getSmGroup() const { return smGroup; }

	void setMatID(MtlID id)
	{
		flags = (flags & ~(FACE_MATID_MASK << FACE_MATID_SHIFT)) | (DWORD(id) << FACE_MATID_SHIFT);
	}
	MtlID getMatID() const { return MtlID((flags >> FACE_MATID_SHIFT) & FACE_MATID_MASK); }

	/// edge 0 runs from v0 to v1, edge 1 from v1 to v2, edge 2 from v2 to v0.
	void setEdgeVis(int edge, int visibility);
	void setEdgeVisFlags(int va, int vb, int vc);
	DWORD getEdgeVis(int edge) const { return flags & (EDGE_A << edge); }

	void Hide() { flags |= FACE_HIDDEN; }
	void Show() { flags &= ~FACE_HIDDEN; }
	void SetHide(bool hidden) { hidden ? Hide() : Show(); }
	DWORD Hidden() const { return flags & FACE_HIDDEN; }
};

/// A face of a map channel: three indices into that channel's vertices.
class TVFace
{
public:
	DWORD t[3] = {0, 0, 0};

	TVFace() = default;
	TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
	void setTVerts(DWORD a, DWORD b, DWORD c)
	{
		t[0] = a;
		t[1] = b;
		t[2] = c;
	}
	void setTVerts(const int *vrt) { setTVerts(DWORD(vrt[0]), DWORD(vrt[1]), DWORD(vrt[2])); }
	DWORD getTVert(int corner) const { return t[corner]; }
	DWORD *getAllTVerts() { return t; }
};

/// One map channel. A channel is supported when it has faces; its face count then follows the mesh's.
class MeshMap
{
public:
	std::vector<UVVert> tv;
	std::vector<TVFace> tf;

	bool IsUsed() const { return !tf.empty(); }
	int getNumVerts() const { return int(tv.size()); }
	int getNumFaces() const { return int(tf.size()); }
};

/// One normal of a render vertex and the smoothing groups that share it.
class RNormal
{
public:
	Point3 normal = Point3(0.0f, 0.0f, 0.0f);
	DWORD smGroup = 0;
	MtlID mtlIndex = 0;

	Point3 &getNormal() { return normal; }
	const Point3 &getNormal() const { return normal; }
	void setNormal(const Point3 &n) { normal = n; }
	DWORD getSmGroup() const { return smGroup; }
	void setSmGroup(DWORD group) { smGroup = group; }
	MtlID getMtlIndex() const { return mtlIndex; }
};

// Render vertex flags: the low bits count the normals, SPECIFIED_NORMAL marks a normal given by hand.
constexpr DWORD NORCT_MASK = 0x000000FF;
constexpr DWORD SPECIFIED_NORMAL = 0x00000100;

/// The render normals of one vertex: with one normal (or a specified one) it is `rn`; with several they are `ern`,
/// one per set of smoothing groups that meet at the vertex.
class RVertex
{
public:
	DWORD rFlags = 0;
	RNormal rn;
	std::vector<RNormal> ern;

	int normalCount() const { return int(rFlags & NORCT_MASK); }
};

class Mesh
{
public:
	Mesh();
	Mesh(const Mesh &other);
	Mesh &operator=(const Mesh &other);
	~Mesh();

	// Geometry.
	BOOL setNumVerts(int count, BOOL keep = FALSE, BOOL synchronous = FALSE);
	int getNumVerts() const { return numVerts; }
	BOOL setNumFaces(int count, BOOL keep = FALSE, BOOL synchronous = FALSE);
	int getNumFaces() const { return numFaces; }
	void setVert(int i, const Point3 &p) { _Verts[size_t(i)] = p; }
	void setVert(int i, float x, float y, float z) { setVert(i, Point3(x, y, z)); }
	Point3 &getVert(int i) { return _Verts[size_t(i)]; }
	const Point3 &getVert(int i) const { return _Verts[size_t(i)]; }
	Point3 *getVertPtr(int i) { return &_Verts[size_t(i)]; }
	void FreeAll();
	void DeleteThis() { delete this; }

	/// Faces that use a vertex outside the mesh, or one vertex twice, are removed; true when the mesh was sound.
	bool checkFaces();

	// Map channels.
	void setNumMaps(int count, BOOL keep = FALSE);
	int getNumMaps() const { return _NumMaps; }
	BOOL mapSupport(int channel) const;
	/// Turning a channel on gives it one map vertex per mesh vertex and the mesh's faces (white for channel 0,
	/// the vertex positions for the others), so that a fresh channel is already consistent.
	void setMapSupport(int channel, BOOL support = TRUE);
	void setNumMapVerts(int channel, int count, BOOL keep = FALSE);
	int getNumMapVerts(int channel) const;
	void setNumMapFaces(int channel, int count, BOOL keep = FALSE);
	UVVert *mapVerts(int channel);
	TVFace *mapFaces(int channel);
	void setMapVert(int channel, int i, const UVVert &uv) { mapVerts(channel)[i] = uv; }
	MeshMap &Map(int channel) { return _Maps[size_t(channel)]; }
	const MeshMap &Map(int channel) const { return _Maps[size_t(channel)]; }
	void setTVert(int i, const UVVert &uv) { setMapVert(1, i, uv); }
	void setTVert(int i, float u, float v, float w) { setTVert(i, UVVert(u, v, w)); }
	UVVert &getTVert(int i) { return _Maps[1].tv[size_t(i)]; }

	// The channel-1 and channel-0 views that older code uses.
	BOOL setNumTVerts(int count, BOOL keep = FALSE);
	int getNumTVerts() const { return getNumMapVerts(1); }
	BOOL setNumTVFaces(int count, BOOL keep = FALSE, int oldCount = 0);
	BOOL setNumVertCol(int count, BOOL keep = FALSE);
	int getNumVertCol() const { return getNumMapVerts(0); }
	BOOL setNumVCFaces(int count, BOOL keep = FALSE, int oldCount = 0);

	// Normals.
	/// Render normals by smoothing group: at every vertex, the faces whose smoothing groups share a bit (directly or
	/// through other faces at that vertex) share one normal, the normalised sum of their face normals weighted by
	/// their angles at the vertex. Faces of
	/// smoothing group 0 take their face normal and add none. Face normals are computed on the way.
	void buildNormals();
	void buildRenderNormals() { buildNormals(); }
	void checkNormals(BOOL illum);
	RVertex &getRVert(int vertex);
	RVertex *getRVertPtr(int vertex) { return &getRVert(vertex); }
	/// The first normal of the vertex (that of its first smoothing set).
	Point3 &getNormal(int vertex);
	void setNormal(int vertex, const Point3 &n);
	Point3 &getFaceNormal(int face);
	void setFaceNormal(int face, const Point3 &n);
	/// The unit normal of a face from its vertex positions, (v1 - v0) x (v2 - v1), computed now.
	Point3 FaceNormal(DWORD face, BOOL normalize = FALSE) const;

	// Bounds.
	void buildBoundingBox();
	/// The box of the vertices, or of the vertices transformed by tm.
	Box3 getBoundingBox(Matrix3 *tm = nullptr);

	/// Tells the mesh that vertices moved: normals and the box are recomputed on demand.
	void InvalidateGeomCache();
	void InvalidateTopologyCache();

	void SetDispFlag(DWORD flag) { dispFlags |= flag; }
	DWORD GetDispFlag(DWORD flag) const { return dispFlags & flag; }
	void ClearDispFlag(DWORD flag) { dispFlags &= ~flag; }

	/// Draws the mesh into the window with its numMat materials: the faces that are not hidden, their visible
	/// edges, and at the selection level the vertex ticks (`DISP_VERTTICKS`, vertices not in `vertHide`) and,
	/// when the components include `COMP_OBJSELECTED`, the selected vertices (`DISP_SELVERTS`) or edges
	/// (`DISP_SELEDGES`). rp, when given, is the damaged part of the viewport.
	void render(GraphicsWindow *gw, Material *ma, RECT *rp, int compFlags, int numMat = 1);

	/// Exactly one chunk: the vertices, the faces and the supported map channels.
	IOResult Save(ISave *save);
	/// Reads the chunk that Save wrote; IO_ERROR, with an empty mesh, for a damaged one.
	IOResult Load(ILoad *load);
	/// The chunks inside that one, as a triangle object stores them in its own body.
	IOResult saveChunks(ISave *save);
	IOResult loadChunks(ILoad *load);

	// Views of the arrays, as older code reads them.
	int numVerts = 0;
	int numFaces = 0;
	int numTVerts = 0;
	int numCVerts = 0;
	Point3 *verts = nullptr;
	Face *faces = nullptr;
	UVVert *tVerts = nullptr;
	TVFace *tvFace = nullptr;
	VertColor *vertCol = nullptr;
	TVFace *vcFace = nullptr;

	BitArray vertSel;
	BitArray faceSel;
	BitArray edgeSel;
	/// Vertices that the viewports leave out; one bit per vertex, sized with the vertices.
	BitArray vertHide;
	DWORD selLevel = MESH_OBJECT;
	DWORD dispFlags = 0;

private:
	void syncViews();
	void ensureNormals();

	std::vector<Point3> _Verts;
	std::vector<Face> _Faces;
	std::vector<MeshMap> _Maps;
	int _NumMaps = 2;

	std::vector<RVertex> _RVerts;
	std::vector<Point3> _FaceNormals;
	bool _NormalsValid = false;
	Box3 _Box;
	bool _BoxValid = false;
};
