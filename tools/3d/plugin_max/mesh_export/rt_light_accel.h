/// Light accelerators: spatial indices of the shadow-casting triangles as one light sees them.
///
/// A query selects the cell crossed by a ray (or a box of cells around a point) and iterates over the triangles
/// filed there; the exact ray test is the caller's. `CRTLightAccelDir` lays one square grid across a directional
/// light; `CRTLightAccelPoint` projects the triangles from a point light's centre onto the six faces of a cube, one
/// grid per face. The grids wrap around, so a selection can also return triangles of cells that fold onto the
/// selected one. An accelerator never owns the faces and builds that its elements point to.
#pragma once

#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/quad_grid.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KV3D
{
struct CBuildFace;
struct CMeshBaseBuildData;
struct CMeshBuildData;
} // namespace KV3D

/// What the exact segment test of a caster triangle needs, computed once when the world is built.
struct CRTFaceGeometry
{
	KVMISC::CVector V0, V1, V2;
	KVMISC::CPlane Plane;
	/// The edges crossed with the plane's normal: (V1 - V0) ^ n, (V0 - V2) ^ n, (V2 - V1) ^ n.
	KVMISC::CVector Edge01, Edge20, Edge12;
};

/// One triangle of a caster: the face, the build that holds its world-space vertices, and its materials.
struct CRTFaceRef
{
	const KV3D::CBuildFace *Face = nullptr;
	const KV3D::CMeshBuildData *MeshBuild = nullptr;
	const KV3D::CMeshBaseBuildData *BaseBuild = nullptr;
	/// Null when the owner keeps none; the test then works from the build's vertices.
	const CRTFaceGeometry *Geometry = nullptr;
};

class IRTLightAccel
{
public:
	virtual ~IRTLightAccel() = default;
	virtual void insert(const KVMISC::CVector triangle[3], const CRTFaceRef &ref) = 0;
	/// Directional kind: the cells around a point. Point kind: restarts the iteration of the last selection.
	virtual void selectAround(const KVMISC::CVector &pos, float radius) = 0;
	/// The cell crossed by a ray: a world point for the directional kind, a direction from the light's centre for
	/// the point kind. The iteration starts on its first element.
	virtual void select(const KVMISC::CVector &v) = 0;
	virtual CRTFaceRef get() = 0;
	virtual void next() = 0;
	virtual bool isEnd() = 0;
};

class CRTLightAccelDir : public IRTLightAccel
{
public:
	/// gridSize cells across, each 2 x cellSizeHalf wide, in the frame whose K axis is the light direction.
	void init(KVMISC::uint32 gridSize, float cellSizeHalf, const KVMISC::CVector &direction);

	void insert(const KVMISC::CVector triangle[3], const CRTFaceRef &ref) override;
	void selectAround(const KVMISC::CVector &pos, float radius) override;
	void select(const KVMISC::CVector &v) override;
	CRTFaceRef get() override { return *_Current; }
	void next() override { ++_Current; }
	bool isEnd() override { return _Current == _Grid.end(); }

	/// The depth range of the casters along the light direction, kept by the owner.
	float _ZMin = 100000.f;
	float _ZMax = -100000.f;

private:
	using TGrid = KVMISC::CQuadGrid<CRTFaceRef>;
	TGrid _Grid;
	KVMISC::CMatrix _WorldToLight;
	TGrid::CIterator _Current;
};

/// The point kind keeps each cube face as a flat table of cells: the triangles are filed as they come and sorted
/// into contiguous runs per cell at the first query, so that a query walks one run and copies nothing. Each run is
/// ordered by the triangles' distance from the light's centre, nearest first, so that a query of a ray ends where
/// the triangles start to lie beyond the ray's end.
class CRTLightAccelPoint : public IRTLightAccel
{
public:
	CRTLightAccelPoint();
	/// Six grids of gridSize cells of 1 / gridSize: each spans its cube face exactly. gridSize is a power of two.
	void init(KVMISC::uint32 gridSize);

	/// The triangle is relative to the light's centre.
	void insert(const KVMISC::CVector triangle[3], const CRTFaceRef &ref) override;
	void selectAround(const KVMISC::CVector &pos, float radius) override;
	/// d goes from the light's centre to the end of the ray: the selection holds only the triangles of its cell that
	/// come nearer to the centre than d is long.
	void select(const KVMISC::CVector &d) override;
	CRTFaceRef get() override { return _Cursor->Ref; }
	void next() override { ++_Cursor; }
	bool isEnd() override { return _Cursor == _End; }

	static constexpr KVMISC::uint32 FaceCount = 6;

private:
	struct CEntry
	{
		KVMISC::uint32 Cell = 0;
		/// No point of the triangle is nearer to the light's centre.
		float Near = 0.f;
		CRTFaceRef Ref;
	};
	struct CFaceGrid
	{
		KVMISC::CMatrix Base;
		/// Filed entries, then sorted by cell at the first query.
		std::vector<CEntry> Entries;
		/// Per cell, the start of its run in Entries; one more at the end.
		std::vector<KVMISC::uint32> Starts;
	};
	void sortCells();
	void cellRange(float lo, float hi, KVMISC::uint32 &first, KVMISC::uint32 &last) const;

	CFaceGrid _Grids[FaceCount];
	KVMISC::CPlane _Pyramids[FaceCount][4];
	KVMISC::CPlane _ProjectionPlanes[FaceCount];
	KVMISC::uint32 _Size = 64;
	KVMISC::uint32 _LogSize = 6;
	float _CellSize = 1.f / 64.f;
	bool _Sorted = true;
	const CEntry *_Begin = nullptr;
	const CEntry *_Cursor = nullptr;
	const CEntry *_End = nullptr;
};
