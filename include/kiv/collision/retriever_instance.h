/// One placement of a local retriever in the world: which retriever, where its local frame's origin lies and by how
/// many quarter turns it is turned. It converts positions between the world and its frame, links its border chains
/// to those of neighbouring instances, carries the exterior edge quad of an interior, and turns a world position into
/// candidate surfaces for the world's position search.
///
/// The global retriever owns every instance; an instance's id is its index there. Instances are copied whole.
#pragma once

#include "kiv/collision/edge_quad.h"
#include "kiv/collision/global_position.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

class CCollisionWorkspace;
class CGlobalRetriever;
class CLocalRetriever;
class CVector2;

/// Path data of one surface; filled when the instance is placed.
struct CPathNodeInfo
{
	/// World position of the surface's centre.
	float X = 0.f;
	float Y = 0.f;
	float Cost = 0.f;
	float Estimate = 0.f;
	sint32 Parent = -1;
	uint16 ParentSurface = 0xFFFF;
	uint16 ParentChain = 0xFFFF;
};

/// Where a border chain leads: the instance, border chain, chain and surface on the other side; all -1 while the
/// chain is unlinked. A link made through the edge quad of an interior names only the instance and the surface.
struct CBorderLink
{
	sint16 Instance = -1;
	uint16 BorderIndex = 0xFFFF;
	uint16 ChainId = 0xFFFF;
	sint16 SurfaceId = -1;

	bool isUnlinked() const { return Instance == -1; }
	void reset() { *this = CBorderLink(); }
};

class CRetrieverInstance
{
public:
	enum TType : sint32
	{
		Landscape = 0,
		Interior = 1,
	};

	CRetrieverInstance() { reset(); }

	/// Back to unset: ids -1, nothing placed, no link.
	void reset();
	/// Places retriever (bank index retrieverId) as instance instanceId; only the two low bits of the orientation
	/// count. An instance already set is reported and overwritten.
	void make(sint32 instanceId, sint32 retrieverId, const CLocalRetriever &retriever, uint8 orientation,
	          const CVector &origin);

	CVector getLocalPosition(const CDoubleVector &world) const;
	CVector getGlobalPosition(const CVector &local) const;
	CDoubleVector getDoubleGlobalPosition(const CVector &local) const;

	/// Links the border chains of both instances that meet within 0.1 m and lists each instance as the other's
	/// neighbour; answers other's place among the neighbours. Called again for the same pair, it changes nothing.
	sint32 link(CRetrieverInstance &other, const std::vector<CLocalRetriever> &bank);
	/// Forgets instance id: as a neighbour, behind the border chains and outside the edge quad.
	void unlinkFrom(sint32 id);
	/// Makes every neighbour forget this instance, then clears its own links.
	void unlink(std::vector<CRetrieverInstance> &instances);
	/// Neighbours become -1 (the list keeps its length), every border link and edge quad link is reset.
	void clearLinks();
	/// As clearLinks, but the world surfaces outside the edge quad stay: they are known only from its build.
	void clearChainLinks();

	void buildEdgeQuad(CGlobalRetriever &world);
	/// Gives each door's border chain the world surface that the edge quad found outside the door.
	void linkEdgeQuadCells(CGlobalRetriever &world);

	/// Appends to the workspace's candidates the surfaces of retriever that hold the world position, with their
	/// height distances. The counters it used are at rest again afterwards.
	void findSurfaceAt(const CDoubleVector &world, const CLocalRetriever &retriever,
	                   CCollisionWorkspace &workspace) const;
	/// Sets the spot's height to the ground of its surface.
	void snapToGround(CLocalSpot &spot, const CLocalRetriever &retriever) const;
	/// Appends to the workspace one collision chain per outline piece of the edge quad in the box that is not a
	/// door, each with its edge moved by offset.
	void collectCollisionChains(CCollisionWorkspace &workspace, const CAxisBox &box, const CVector2 &offset,
	                            const CLocalRetriever &retriever) const;

	sint32 getInstanceId() const { return _InstanceId; }
	sint32 getRetrieverId() const { return _RetrieverId; }
	TType getType() const { return _Type; }
	uint8 getOrientation() const { return _Orientation; }
	const CVector &getOrigin() const { return _Origin; }
	const CAxisBox &getBBox() const { return _BBox; }
	const std::vector<sint32> &getNeighbours() const { return _Neighbours; }
	const std::vector<CBorderLink> &getBorderLinks() const { return _BorderLinks; }
	const CBorderLink &getBorderLink(size_t border) const { return _BorderLinks[border]; }
	const std::vector<CPathNodeInfo> &getNodeInfos() const { return _NodeInfos; }
	const CEdgeQuad &getEdgeQuad() const { return _EdgeQuad; }

private:
	void initFromRetriever(const CLocalRetriever &retriever);

	std::vector<CPathNodeInfo> _NodeInfos;
	sint32 _InstanceId = -1;
	sint32 _RetrieverId = -1;
	TType _Type = Landscape;
	uint8 _Orientation = 0;
	CVector _Origin;
	CAxisBox _BBox;
	std::vector<sint32> _Neighbours;
	std::vector<CBorderLink> _BorderLinks;
	CEdgeQuad _EdgeQuad;
};

} // namespace KVCOLL
