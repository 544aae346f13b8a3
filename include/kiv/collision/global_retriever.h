/// The world of the collision library: local retrievers of a bank placed as instances, a grid over the instances,
/// the links between neighbouring instances through their border chains, the position queries and the movement
/// tests.
///
/// The bank is not owned; it must outlive the world and stay unchanged while instances refer to it. The object holds
/// its query workspace by value, whose fixed tables make it large: create it on the heap. Every query works in that
/// one workspace, so calls must not overlap.
///
/// Building: construct, set the bank, placeInstance for every placement, initInstanceGrid, linkAll.
#pragma once

#include "kiv/collision/collision_workspace.h"
#include "kiv/collision/quad_grid.h"
#include "kiv/collision/retriever_instance.h"
#include "kiv/collision/u_global_retriever.h"

#include <vector>

namespace KVCOLL
{

class CLocalRetriever;

class CGlobalRetriever : public UGlobalRetriever
{
public:
	using TRetrieverBank = std::vector<CLocalRetriever>;
	/// The moving shape of sweepAgainstChains.
	enum TSweepMode
	{
		MovingCircle = 0,
		MovingBox = 1,
	};

	explicit CGlobalRetriever(const TRetrieverBank *bank = nullptr);
	~CGlobalRetriever() override;
	CGlobalRetriever(const CGlobalRetriever &) = delete;
	CGlobalRetriever &operator=(const CGlobalRetriever &) = delete;

	void setRetrieverBank(const TRetrieverBank *bank) { _RetrieverSet = bank; }
	const TRetrieverBank *getRetrieverBank() const { return _RetrieverSet; }

	// Building.
	/// Files every instance slot in a grid of 128 cells of 160 m.
	void initInstanceGrid();
	/// Places bank retriever retrieverId (a valid index) in the first free slot, builds an interior's edge quad
	/// against the world placed so far and files the instance; it is not linked yet. The reference holds until the
	/// next placement.
	CRetrieverInstance &placeInstance(sint32 retrieverId, uint8 orientation, const CVector &origin);
	/// Links the instance with every instance whose box meets its box.
	void makeLinks(sint32 instanceId);
	void unlinkAll();
	/// Links every instance anew. The world surfaces found outside the interiors' outlines are kept.
	void linkAll();
	/// The instances whose boxes meet the box (touching counts), into the workspace's instance list.
	void instancesInBox(const CAxisBox &box, CCollisionWorkspace &workspace);

	const std::vector<CRetrieverInstance> &getInstances() const { return _Instances; }
	const CRetrieverInstance &getInstance(sint32 id) const { return _Instances[static_cast<size_t>(id)]; }
	const CLocalRetriever &getRetriever(sint32 id) const { return (*_RetrieverSet)[static_cast<size_t>(id)]; }
	CCollisionWorkspace &getWorkspace() { return _Workspace; }

	// Movement tests (global_retriever_collision.cpp). Positions are in the frame of the start instance; other
	// instances are brought in by the difference of origins only.
	/// Fills the workspace with the collision chains and edges of every instance that meets the box, given relative
	/// to origin. A border seen from both of the instances it links is kept once.
	void gatherCollisionChains(CCollisionWorkspace &workspace, const CAxisBox &box, const CVector &origin);
	/// Fills the workspace's results with the surfaces that a shape moving from start by delta enters, in time
	/// order, up to the first that stops it (a wall, or a surface that is neither floor nor ceiling).
	void sweepAgainstChains(CCollisionWorkspace &workspace, const CVector2 &start, const CVector2 &delta,
	                        sint32 instance, sint32 surface, float radius, const CVector2 corners[4], TSweepMode mode);
	/// The surfaces that a vertical cylinder entering from start by delta enters; null when start is in no instance.
	const std::vector<CCollisionContact> *testMovingCylinder(const CGlobalPosition &start, const CVector &delta,
	                                                         float radius, CCollisionWorkspace &workspace);

	// UGlobalRetriever.
	bool unsupportedTest(const void *, const void *) const override { return false; }
	const CAxisBox &worldBBox() const override { return _BBox; }
	float heightAtPosition(const CGlobalPosition &position) const override;
	const std::string &retrieverIdentifierOf(const CGlobalPosition &position) const override;
	sint32 retrieverIndexOf(const std::string &identifier) const override;
	bool instantiateRetriever(const std::string &identifier, const CDoubleVector &position,
	                          sint32 &instanceId) override;
	void removeInstance(sint32 instanceId) override;
	sint32 surfaceAttributeAt(const CGlobalPosition &position) const override;
	CGlobalPosition locatePosition(const CDoubleVector &position, double threshold) override;
	CGlobalPosition locatePosition(const CVector &position, float threshold) override;
	CGlobalPosition locatePosition(const CDoubleVector &position) override;
	CGlobalPosition locatePosition(const CVector &position) override;
	bool isInteriorInstance(const CGlobalPosition &position) const override;
	bool isUnderWater(const CGlobalPosition &position, float &waterHeight) const override;
	float distanceToBorder(const CGlobalPosition &position) const override;
	void collectChainsInBox(const CGlobalPosition &position, std::vector<TSegment> &segments) override;
	CVector worldPosition(const CGlobalPosition &position) const override;
	CDoubleVector doubleWorldPosition(const CGlobalPosition &position) const override;

private:
	/// The instance of a position that names one, else null.
	const CRetrieverInstance *instanceOf(const CGlobalPosition &position) const;
	/// Drops the entries that gatherCollisionChains added for one instance and that repeat a border already there.
	void removeDuplicateBorders(CCollisionWorkspace &workspace, size_t before, size_t added);

	CCollisionWorkspace _Workspace;
	/// One byte per surface of the largest placed retriever.
	std::vector<uint8> _SurfaceScratch;
	const TRetrieverBank *_RetrieverSet = nullptr;
	std::vector<CRetrieverInstance> _Instances;
	CQuadGrid<uint32> _InstanceCells;
	CAxisBox _BBox;
};

} // namespace KVCOLL
