/// The collision and path description of one piece of the world, in coordinates local to the piece: its walkable
/// surfaces, the chains between them (cut into sub-chains), the tips where chain ends meet, the loops of chains
/// around each surface, the topologies of surfaces per character class, a grid over the sub-chains and, for an
/// interior, its exterior outline with doors and its indoor faces with a grid over them.
///
/// A builder fills it in a fixed order (surfaces, chains, loops and tips, border list, neighbours, topologies, tip
/// snapping, chain grid); afterwards it is only read. The retriever owns everything; a copy is deep. Problems found
/// while assembling are reported on the logs and through reportError, and the assembly goes on: nothing throws.
#pragma once

#include "kiv/collision/chain.h"
#include "kiv/collision/chain_grid.h"
#include "kiv/collision/exterior_mesh.h"
#include "kiv/collision/surface_quad.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

class CCollisionMeshData;
class CCollisionWorkspace;
class CVector2;

/// A chain that bounds a surface, and the surface on its other side (negative for none or the outside).
struct CSurfaceChainEntry
{
	sint32 Chain = 0;
	sint32 Neighbour = -1;
};

/// Positions in the surface's chain entries, in walking order, and the sum of their chains' lengths.
struct CSurfaceLoop
{
	std::vector<uint16> Entries;
	float Length = 0.f;
};

class CRetrieverSurface
{
public:
	static constexpr uint32 UnderWaterBit = 1u << 27;

	uint8 _NormalCode = 0;
	uint8 _OrientationCode = 0;
	uint8 _MaterialId = 0;
	uint8 _CharacterClass = 0;
	uint8 _LevelId = 0;
	bool _FloorLike = false;
	bool _CeilingLike = false;
	/// Bits 0-3 always; 24: normal code below 2; 25: equal to 2; 26: above 2; 27: under water.
	uint32 _StateBits = 0;
	float _WaterLevel = 0.f;
	std::vector<CSurfaceChainEntry> _SurfaceChains;
	std::vector<CSurfaceLoop> _LoopList;
	CSurfaceQuad _HeightQuad;
	std::array<sint32, 4> _TopologyIds = {-1, -1, -1, -1};
	CVector _MassCentre;
};

/// A point where chain ends meet, with each chain that starts (true) or stops (false) there.
struct CChainTip
{
	struct CEnd
	{
		uint32 Chain = 0;
		bool Start = false;
	};
	CVector Point;
	std::vector<CEnd> Chains;
};

/// A face of an interior's collision mesh; Surface is -1 for a face of no surface (an exterior face).
struct CIndoorFace
{
	uint32 V[3] = {0, 0, 0};
	sint32 Surface = -1;
};

/// A wrapping grid over the indoor faces: cell c lists the faces Faces[Grid[c]] up to the next cell's start.
struct CIndoorFaceGrid
{
	uint16 Width = 0;
	uint16 WidthLog2 = 0;
	float CellSize = 0.f;
	std::vector<uint32> Grid;
	std::vector<uint32> Faces;

	/// The faces of the cell under the point's x and y; the grid wraps. Empty for a grid without cells.
	std::span<const uint32> cellFaces(const CVector &point) const;
	/// Empties faces, then appends the faces of the cell under the point.
	void select(const CVector &point, std::vector<uint32> &faces) const;
};

/// A position inside a local retriever.
struct CLocalSpot
{
	sint32 SurfaceId = -1;
	CVector Position;
};

class CLocalRetriever
{
public:
	enum TKind : sint32
	{
		Landscape = 0,
		Interior = 1,
	};
	/// Right sides from this value down lead to the outside: -(OutsideBase + border index).
	static constexpr sint32 OutsideBase = 256;
	using TTopology = std::vector<sint32>;

	// Assembly, in the order a builder calls it.
	/// Appends a surface and answers its id.
	sint32 addSurface(uint8 normalCode, uint8 orientationCode, uint8 material, uint8 characterClass, uint8 level,
	                  bool underWater, float waterLevel, const CVector &massCentre, const CSurfaceQuad &heightQuad);
	/// Appends a chain between two surfaces and answers its id, or -1 when it is refused (fewer than two points, a
	/// side that is not a surface of this retriever, or no chain id left).
	sint32 addChain(const std::vector<CVector> &points, sint32 left, sint32 right);
	void computeLoopsAndTips();
	/// Lists the chains whose right side is the outside, and renumbers those sides -256, -257, ... in chain order.
	void listBorderChains();
	void updateEdgesOnSurfaces();
	void computeTopologies();
	/// Welds sub-chain junctions and chain ends onto the tips in packed coordinates, then rebuilds the full points.
	void snapChainsToTips();
	void buildChainGrid() { _ChainGrid.build(_SubChains); }

	/// The chain before (after) the given one in the loop of the surface that holds it.
	sint32 getPreviousChainInLoop(sint32 chain, sint32 surface) const;
	sint32 getNextChainInLoop(sint32 chain, sint32 surface) const;

	// Chain end points at full precision; "From" walks the chain as the surface sees it.
	const CVector &getStartPoint(sint32 chain) const;
	const CVector &getStopPoint(sint32 chain) const;
	const CVector &getStartPointFrom(sint32 chain, sint32 surface) const;
	const CVector &getStopPointFrom(sint32 chain, sint32 surface) const;

	// Queries, in local coordinates (local_retriever_queries.cpp). Those given a workspace leave it at rest, apart
	// from what they are said to fill.
	/// Moves a spot lying within 0.02 m of its surface's border to 0.022 m inside, then snaps x and y down to the
	/// 1/1024 m grid. True when the border moved it; a spot on no surface of this retriever is warned about.
	bool insurePosition(CLocalSpot &spot) const;
	/// The distance from the spot to the nearest chain of its surface; 1e10 when the surface has none.
	float distanceToChains(const CLocalSpot &spot) const;
	/// Counts, for every surface around the point, how often the vertical through it crosses the surface's chains
	/// (2 for a surface that holds the point), into the workspace's surface counters, its outside counter and its
	/// touched list. The caller resets the counters of the touched surfaces.
	void retrieveLandscapePosition(const CVector &point, CCollisionWorkspace &workspace) const;
	/// Puts an interior spot onto the nearest floor face of its surface under or over it, within 50 m.
	void snapToIndoorGround(CLocalSpot &spot, bool &snapped) const;
	/// The ground height at the spot: of the interior face of its surface under it, or the middle of its height
	/// quad's leaf; the spot's own height when there is none.
	float getHeight(const CLocalSpot &spot) const;
	/// One box per surface around the corners of its indoor faces; zero for a surface without faces.
	void computeIndoorSurfaceBoxes(std::vector<CAxisBox> &boxes) const;
	/// Appends to the workspace one collision chain per chain met in the box, with one edge per segment in it, each
	/// point moved by the offset. The instance ids of the chain sides are the caller's to fill.
	void collectCollisionEdges(CCollisionWorkspace &workspace, const CAxisBox &box, const CVector2 &offset) const;

	/// Lists a surface's chains, sub-chains, points and loops on InfoLog.
	void dumpSurface(sint32 surface, const CVector &offset = CVector()) const;

	const CChain &getChain(sint32 id) const { return _ChainTable[static_cast<size_t>(id)]; }
	const std::vector<CChain> &getChains() const { return _ChainTable; }
	const std::vector<CSubChain> &getSubChains() const { return _SubChains; }
	const std::vector<CFullSubChain> &getFullSubChains() const { return _FullSubChains; }
	const std::vector<CRetrieverSurface> &getSurfaces() const { return _Surfaces; }
	const std::vector<CChainTip> &getTips() const { return _ChainTips; }
	const std::vector<uint16> &getBorderChains() const { return _BorderChainIds; }
	const std::vector<TTopology> &getTopologies(uint characterClass) const { return _TopologySets[characterClass]; }
	const CChainGrid &getChainGrid() const { return _ChainGrid; }
	const CAxisBox &getBBox() const { return _Bounds; }
	TKind getKind() const { return _Kind; }
	const CExteriorEdgeMesh &getExteriorMesh() const { return _ExteriorMesh; }
	const std::vector<CVector> &getIndoorVertices() const { return _IndoorVertices; }
	const std::vector<CIndoorFace> &getIndoorFaces() const { return _IndoorFaces; }
	const CIndoorFaceGrid &getIndoorFaceGrid() const { return _IndoorFaceGrid; }
	const std::string &getIdentifier() const { return _Identifier; }
	void setIdentifier(const std::string &identifier) { _Identifier = identifier; }

private:
	friend class CChain;
	friend bool buildInteriorRetriever(CCollisionMeshData &mesh, CLocalRetriever &retriever, CVector &translation,
	                                   std::string &error, bool useTrivialTranslation);

	void computeLoops(sint32 surface);
	void computeTips();
	void addToLoop(sint32 surface, uint16 entry, std::vector<bool> &used);
	uint16 &tipOf(sint32 chain, bool start)
	{
		return start ? _ChainTable[chain]._StartTipId : _ChainTable[chain]._StopTipId;
	}

	std::vector<CSubChain> _SubChains;
	std::vector<CFullSubChain> _FullSubChains;
	std::vector<CChain> _ChainTable;
	std::vector<CRetrieverSurface> _Surfaces;
	CAxisBox _Bounds;
	std::vector<CChainTip> _ChainTips;
	std::vector<uint16> _BorderChainIds;
	std::array<std::vector<TTopology>, 4> _TopologySets;
	CChainGrid _ChainGrid;
	TKind _Kind = Landscape;
	CExteriorEdgeMesh _ExteriorMesh;
	std::vector<CVector> _IndoorVertices;
	std::vector<CIndoorFace> _IndoorFaces;
	CIndoorFaceGrid _IndoorFaceGrid;
	std::string _Identifier;
};

} // namespace KVCOLL
