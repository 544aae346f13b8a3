/// The graphics window of a viewport, as objects draw themselves into it at a redraw. Nothing reaches a screen in
/// this host: every drawing call is kept, with the transform and the line colour in force at the time, so that a
/// caller can read back what an object drew.
#pragma once

#include "platform/max/color.h"
#include "platform/max/matrix3.h"
#include "platform/max/max_types.h"

#include <vector>

class Mesh;
class PatchMesh;

// Render limits: how far the viewport goes in drawing.
/// The viewport shows objects as their boxes.
constexpr DWORD GW_BOX_MODE = 0x1000;

// Components of `Mesh::render` and `PatchMesh::render`.
constexpr int COMP_OBJSELECTED = 1 << 3;
constexpr int COMP_ALL = 0x00FF & ~COMP_OBJSELECTED;

// Flags of `BaseObject::Display`.
/// Only the damaged part of the viewport is drawn again.
constexpr int USE_DAMAGE_RECT = 1 << 0;
/// The object is being edited at a sub-object level: its selected parts are shown.
constexpr int DISP_SHOWSUBOBJECT = 1 << 1;

enum ColorType
{
	LINE_COLOR = 0,
};

enum MarkerType
{
	POINT_MRKR = 0,
	HOLLOW_BOX_MRKR,
	PLUS_SIGN_MRKR,
	ASTERISK_MRKR,
	X_MRKR,
	BIG_BOX_MRKR,
	CIRCLE_MRKR,
	TRIANGLE_MRKR,
	DIAMOND_MRKR,
	SM_HOLLOW_BOX_MRKR,
	SM_CIRCLE_MRKR,
	SM_TRIANGLE_MRKR,
	SM_DIAMOND_MRKR,
	DOT_MRKR,
	SM_DOT_MRKR,
};

/// How a viewport shades one material of an object: its colours, from the node's material (`INode::Mtls`).
class Material
{
public:
	Color Kd = Color(0.5f, 0.5f, 0.5f);
};

/// One marker, at a point of the space of the transform in force.
struct MarkerDrawing
{
	Point3 point;
	MarkerType type = POINT_MRKR;
	Color colour;
	Matrix3 transform;
};

struct PolylineDrawing
{
	std::vector<Point3> points;
	bool closed = false;
	Color colour;
	Matrix3 transform;
};

/// What `Mesh::render` drew: the faces and edges that are not hidden, and the sub-object parts that the mesh's
/// selection level and display flags show. Edges are numbered face * 3 + corner, as `Mesh::edgeSel` numbers them.
struct MeshDrawing
{
	const Mesh *mesh = nullptr;
	Material *materials = nullptr;
	int materialCount = 0;
	bool damageRect = false;
	int components = 0;
	Matrix3 transform;
	std::vector<int> faces;
	std::vector<int> edges;
	/// The vertices drawn as ticks at vertex level.
	std::vector<int> vertexTicks;
	/// The selected vertices and edges, shown only when the object's selected parts are asked for.
	std::vector<int> selectedVerts;
	std::vector<int> selectedEdges;
};

/// What `PatchMesh::render` drew: the surfaces of the patches that are not hidden, the lattice of every edge
/// (corner, vector, vector, corner) when the mesh shows it, and the vertices at vertex level.
struct PatchDrawing
{
	const PatchMesh *mesh = nullptr;
	Material *materials = nullptr;
	int materialCount = 0;
	bool damageRect = false;
	int components = 0;
	Matrix3 transform;
	std::vector<int> surfaces;
	std::vector<int> latticeEdges;
	std::vector<int> vertexTicks;
	std::vector<int> selectedVerts;
};

class GraphicsWindow
{
public:
	/// The transform from the space of what is drawn next to world space.
	void setTransform(const Matrix3 &tm) { _Transform = tm; }
	Matrix3 getTransform() const { return _Transform; }
	DWORD getRndLimits() const { return _Limits; }
	void setRndLimits(DWORD limits) { _Limits = limits; }
	void setColor(ColorType which, float r, float g, float b);

	void marker(Point3 *xyz, MarkerType type);
	/// ct points joined in order, back to the first when closed; the colours and edge flags of the points are
	/// the viewport's matter and are not kept.
	void polyline(int ct, Point3 *xyz, Point3 *rgb, int closed, int *es);

	// What was drawn, in the order drawn within each kind.
	std::vector<MarkerDrawing> markers;
	std::vector<PolylineDrawing> polylines;
	std::vector<MeshDrawing> meshes;
	std::vector<PatchDrawing> patchMeshes;

private:
	Matrix3 _Transform;
	DWORD _Limits = 0;
	Color _Colours[1] = {Color(1.0f, 1.0f, 1.0f)};
};
