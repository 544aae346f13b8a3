// The world: placing, filing and linking instances, and the position queries.
#include "kiv/collision/global_retriever.h"

#include "kiv/collision/local_retriever.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"

#include <algorithm>
#include <cmath>

namespace KVCOLL
{

namespace
{

constexpr uint32 InstanceGridCells = 128;
constexpr float InstanceGridCellSize = 160.f;
/// Half the side of the box in which a located position looks for instances.
constexpr float LocateReach = 0.5f;
constexpr int MaxInsureRetries = 100;
constexpr float PositionGrid = 1024.f;
constexpr double NoThreshold = 1e10;
/// Half the side of the box of collectChainsInBox, and its half height.
constexpr float ChainBoxReach = 15.f;
constexpr float ChainBoxDepth = 100.f;
constexpr float SelectionMargin = 0.01f;

} // namespace

// Linking needs a bank, since makeLinks dereferences it, while retrieverIndexOf accepts a null one
// and then finds nothing.
CGlobalRetriever::CGlobalRetriever(const TRetrieverBank *bank) : _RetrieverSet(bank) {}

CGlobalRetriever::~CGlobalRetriever()
{
	_InstanceCells.clear();
}

// Files every slot under its index in _Instances, which is the number instancesInBox reads back.
// placeInstance files a new instance by itself, so this serves to rebuild the grid as a whole.
void CGlobalRetriever::initInstanceGrid()
{
	_InstanceCells.clear();
	_InstanceCells.create(InstanceGridCells, InstanceGridCellSize);
	for (size_t i = 0; i < _Instances.size(); ++i)
	{
		const CAxisBox &box = _Instances[i].getBBox();
		_InstanceCells.insert(box.getMin(), box.getMax(), static_cast<uint32>(i));
	}
}

// Takes the first free slot or appends one, makes the instance there, then grows the world box and
// files the instance in the grid. The returned reference should not be held across another call,
// which can grow _Instances.
CRetrieverInstance &CGlobalRetriever::placeInstance(sint32 retrieverId, uint8 orientation, const CVector &origin)
{
	// An instance id of -1 marks a free slot. Reusing it leaves the indexes of the other instances
	// unchanged, which matters because the grid and the border links name instances by index.
	auto free = std::find_if(_Instances.begin(), _Instances.end(),
	                         [](const CRetrieverInstance &instance) { return instance.getInstanceId() == -1; });
	if (free == _Instances.end())
		free = _Instances.emplace(_Instances.end());
	// Computed after the possible growth, from the iterator emplace returned; the slot becomes the
	// instance's id.
	const sint32 slot = static_cast<sint32>(free - _Instances.begin());
	CRetrieverInstance &instance = *free;

	const CLocalRetriever &retriever = getRetriever(retrieverId);
	if (_SurfaceScratch.size() < retriever.getSurfaces().size())
		_SurfaceScratch.resize(retriever.getSurfaces().size(), 0);
	instance.make(slot, retrieverId, retriever, orientation, origin);

	// An instance whose box has neither width nor depth stays out of the world box and the grid,
	// so box searches do not find it. Both must be zero: half sizes of 0 and 5 still count as an
	// area.
	const CAxisBox &box = instance.getBBox();
	if (box.HalfSize.x == 0.f && box.HalfSize.y == 0.f)
		return instance;
	// A zero half size means that no box has been taken yet. The first one replaces it, because
	// extending it would keep its own centre inside the world as well.
	if (_BBox.HalfSize == CVector())
		_BBox = box;
	else
	{
		_BBox.extend(box.getMin());
		_BBox.extend(box.getMax());
	}
	// The edge quad has to exist before makeLinks runs, which links its cells for interiors.
	if (retriever.getKind() == CLocalRetriever::Interior)
		instance.buildEdgeQuad(*this);
	_InstanceCells.insert(box.getMin(), box.getMax(), static_cast<uint32>(instance.getInstanceId()));
	return instance;
}

// Finds the retriever by name, places it unrotated and links it to its neighbours. On a false
// return instanceId is -1.
bool CGlobalRetriever::instantiateRetriever(const std::string &identifier, const CDoubleVector &position,
                                            sint32 &instanceId)
{
	const sint32 index = retrieverIndexOf(identifier);
	instanceId = -1;
	if (index < 0)
		return false;
	const CRetrieverInstance &instance = placeInstance(index, 0, position.asVector());
	// The ids stored in the instance tell whether make took effect; without them there is nothing
	// to link.
	if (instance.getInstanceId() == -1 || instance.getRetrieverId() != index)
		return false;
	makeLinks(instance.getInstanceId());
	instanceId = instance.getInstanceId();
	return true;
}

// Replaces workspace.SelectedInstances with the instances whose boxes meet a box in world
// coordinates: the grid gives a rough choice, the intersection test the exact one.
void CGlobalRetriever::instancesInBox(const CAxisBox &box, CCollisionWorkspace &workspace)
{
	// The grid's cell ranges end before the cell line that a box touches: widened a little, a box reaches the cells of
	// the instances that only touch it, which the exact test below then keeps.
	const CVector margin(SelectionMargin, SelectionMargin, 0.f);
	// The grid keeps the selection inside itself, where begin and end walk it, so calls with
	// different workspaces still share this state.
	_InstanceCells.select(box.getMin() - margin, box.getMax() + margin);
	workspace.SelectedInstances.clear();
	for (auto it = _InstanceCells.begin(); it != _InstanceCells.end(); ++it)
	{
		const uint32 id = *it;
		if (id < _Instances.size() && _Instances[id].getBBox().intersect(box))
			workspace.SelectedInstances.push_back(static_cast<sint32>(id));
	}
}

// Links the instance with each one whose box meets its own, in both directions, so the neighbours
// change too. It uses the shared _Workspace, whose earlier selection is lost.
void CGlobalRetriever::makeLinks(sint32 instanceId)
{
	CRetrieverInstance &p = _Instances[static_cast<size_t>(instanceId)];
	instancesInBox(p.getBBox(), _Workspace);
	for (const sint32 id : _Workspace.SelectedInstances)
	{
		CRetrieverInstance &q = _Instances[static_cast<size_t>(id)];
		// The search box is p's own, so p normally turns up in its own selection.
		if (q.getInstanceId() == p.getInstanceId())
			continue;
		// Caught per pair, so that one failing pair does not keep the remaining neighbours from
		// being linked.
		try
		{
			p.link(q, *_RetrieverSet);
			q.link(p, *_RetrieverSet);
		}
		catch (const Exception &e)
		{
			kvwarning("in KVCOLL::CGlobalRetriever::makeLinks()");
			kvwarning("caught an exception during linkage of %d and %d: %s", p.getInstanceId(), q.getInstanceId(),
			          e.what());
		}
	}
	if (getRetriever(p.getRetrieverId()).getKind() == CLocalRetriever::Interior)
		p.linkEdgeQuadCells(*this);
}

void CGlobalRetriever::unlinkAll()
{
	for (CRetrieverInstance &instance : _Instances)
		instance.unlink(_Instances);
}

// Clearing is a separate pass because makeLinks also writes into neighbours: clearing inside the
// second loop would wipe links made by an earlier instance. Two touching instances are linked
// twice, once from each side, so link has to bear repetition.
void CGlobalRetriever::linkAll()
{
	// The world surfaces outside an interior's outline come only from its edge quad's build: they are kept.
	for (CRetrieverInstance &instance : _Instances)
		instance.clearChainLinks();
	for (size_t i = 0; i < _Instances.size(); ++i)
		if (_Instances[i].getInstanceId() >= 0)
			makeLinks(static_cast<sint32>(i));
}

void CGlobalRetriever::removeInstance(sint32 instanceId)
{
	if (instanceId < 0 || static_cast<size_t>(instanceId) >= _Instances.size() ||
	    _Instances[static_cast<size_t>(instanceId)].getInstanceId() < 0)
	{
		kvwarning("CGlobalRetriever::removeInstance(): Can't unlink instance %d, doesn't exist", instanceId);
		return;
	}
	_Instances[static_cast<size_t>(instanceId)].unlink(_Instances);
}

// Gathers candidate surfaces from the instances near the point, takes the closest, and turns the
// point into that instance's local coordinates. Outside the world box, or without a candidate, the
// result keeps its default instance and surface and holds the world position unchanged.
CGlobalPosition CGlobalRetriever::locatePosition(const CDoubleVector &position, double)
{
	CGlobalPosition result;
	result.LocalSpot.Position = position.asVector();
	if (!_BBox.include(result.LocalSpot.Position))
		return result;

	instancesInBox(CAxisBox(position.asVector(), CVector(LocateReach, LocateReach, LocateReach)), _Workspace);
	_Workspace.Candidates.clear();
	for (const sint32 id : _Workspace.SelectedInstances)
	{
		const CRetrieverInstance &instance = _Instances[static_cast<size_t>(id)];
		// Candidates of all selected instances pile up in one list, which is why it is cleared
		// before the loop.
		instance.findSurfaceAt(position, getRetriever(instance.getRetrieverId()), _Workspace);
	}
	if (_Workspace.Candidates.empty())
		return result;

	auto &candidates = _Workspace.Candidates;
	// The sort is not stable, so between candidates at equal distance either may win.
	std::sort(candidates.begin(), candidates.end(),
	          [](const CPositionCandidate &a, const CPositionCandidate &b) { return a.Distance < b.Distance; });
	const CPositionCandidate best = candidates.front();
	const CRetrieverInstance &instance = _Instances[best.Instance];
	const CLocalRetriever &retriever = getRetriever(instance.getRetrieverId());
	result.InstanceIndex = best.Instance;
	result.LocalSpot.SurfaceId = best.Surface;
	CVector &local = result.LocalSpot.Position;
	local = instance.getLocalPosition(position);
	// Rounds down to multiples of 1/1024: 3.7 becomes 3788/1024 = 3.69921875, and -0.3 becomes
	// -308/1024. This comes before the insuring step, since the shift can carry a point across a
	// close chain.
	local.x = std::floor(local.x * PositionGrid) / PositionGrid;
	local.y = std::floor(local.y * PositionGrid) / PositionGrid;

	if (best.NearChain)
	{
		int tries = 0;
		// A true return means the position was corrected and must be tested again; the limit keeps
		// the loop from running on forever. At the limit the position is returned as it stands,
		// with a warning.
		while (tries < MaxInsureRetries && retriever.insurePosition(result.LocalSpot))
		{
			++tries;
			kvinfo("Collision: insured position inside surface (%d,%d)", result.InstanceIndex,
			       result.LocalSpot.SurfaceId);
		}
		if (tries == MaxInsureRetries)
			kvwarning("Collision: couldn't insure position (%.f,%.f) within the surface (surf=%d,inst=%d) after 100 "
			          "retries",
			          local.x, local.y, result.LocalSpot.SurfaceId, result.InstanceIndex);
	}
	// Last, because the ground is looked up for the final x, y and surface.
	instance.snapToGround(result.LocalSpot, retriever);
	return result;
}

CGlobalPosition CGlobalRetriever::locatePosition(const CVector &position, float threshold)
{
	return locatePosition(CDoubleVector(position), double(threshold));
}

CGlobalPosition CGlobalRetriever::locatePosition(const CDoubleVector &position)
{
	return locatePosition(position, NoThreshold);
}

CGlobalPosition CGlobalRetriever::locatePosition(const CVector &position)
{
	return locatePosition(position, static_cast<float>(NoThreshold));
}

// Null for an index below zero or past the end; the queries below build their fallback answers on
// it.
const CRetrieverInstance *CGlobalRetriever::instanceOf(const CGlobalPosition &position) const
{
	if (position.InstanceIndex < 0 || static_cast<size_t>(position.InstanceIndex) >= _Instances.size())
		return nullptr;
	return &_Instances[static_cast<size_t>(position.InstanceIndex)];
}

float CGlobalRetriever::heightAtPosition(const CGlobalPosition &position) const
{
	const CRetrieverInstance *instance = instanceOf(position);
	if (!instance || position.LocalSpot.SurfaceId == -1)
		return position.LocalSpot.Position.z;
	return getRetriever(instance->getRetrieverId()).getHeight(position.LocalSpot);
}

const std::string &CGlobalRetriever::retrieverIdentifierOf(const CGlobalPosition &position) const
{
	// Static because the method returns a reference, which must not point to a local string.
	static const std::string none;
	const CRetrieverInstance *instance = instanceOf(position);
	return instance ? getRetriever(instance->getRetrieverId()).getIdentifier() : none;
}

// A linear search in which the first of several equal identifiers wins; -1 means not found.
sint32 CGlobalRetriever::retrieverIndexOf(const std::string &identifier) const
{
	if (!_RetrieverSet)
		return -1;
	for (size_t i = 0; i < _RetrieverSet->size(); ++i)
		if ((*_RetrieverSet)[i].getIdentifier() == identifier)
			return static_cast<sint32>(i);
	return -1;
}

sint32 CGlobalRetriever::surfaceAttributeAt(const CGlobalPosition &position) const
{
	const CRetrieverInstance *instance = instanceOf(position);
	if (!instance || position.LocalSpot.SurfaceId < 0)
		return -1;
	const auto &surfaces = getRetriever(instance->getRetrieverId()).getSurfaces();
	if (static_cast<size_t>(position.LocalSpot.SurfaceId) >= surfaces.size())
		return -1;
	return surfaces[static_cast<size_t>(position.LocalSpot.SurfaceId)]._MaterialId;
}

bool CGlobalRetriever::isInteriorInstance(const CGlobalPosition &position) const
{
	const CRetrieverInstance *instance = instanceOf(position);
	return instance && instance->getType() == CRetrieverInstance::Interior;
}

// waterHeight is written for any valid surface, even when the answer is false, and left untouched
// when there is no instance or surface.
bool CGlobalRetriever::isUnderWater(const CGlobalPosition &position, float &waterHeight) const
{
	const CRetrieverInstance *instance = instanceOf(position);
	if (!instance)
		return false;
	const auto &surfaces = getRetriever(instance->getRetrieverId()).getSurfaces();
	// Positions come from locatePosition; one on no surface is under no water.
	if (position.LocalSpot.SurfaceId < 0 || static_cast<size_t>(position.LocalSpot.SurfaceId) >= surfaces.size())
		return false;
	const CRetrieverSurface &surface = surfaces[static_cast<size_t>(position.LocalSpot.SurfaceId)];
	waterHeight = surface._WaterLevel;
	return (surface._StateBits & CRetrieverSurface::UnderWaterBit) != 0;
}

float CGlobalRetriever::distanceToBorder(const CGlobalPosition &position) const
{
	const CRetrieverInstance *instance = instanceOf(position);
	if (!instance)
		return 0.f;
	return getRetriever(instance->getRetrieverId()).distanceToChains(position.LocalSpot);
}

void CGlobalRetriever::collectChainsInBox(const CGlobalPosition &position, std::vector<TSegment> &segments)
{
	segments.clear();
	const CRetrieverInstance *instance = instanceOf(position);
	if (!instance)
		return;
	const CLocalRetriever &retriever = getRetriever(instance->getRetrieverId());
	const CVector &p = position.LocalSpot.Position;
	retriever.getChainGrid().select(CAxisBox(p, CVector(ChainBoxReach, ChainBoxReach, ChainBoxDepth)), _Workspace);
	const CVector &origin = instance->getOrigin();
	// All segments lie flat at the height of the position, since the packed points used here
	// supply only x and y.
	const float z = origin.z + p.z;
	for (const CChainSelection &sel : _Workspace.ChainSelection)
	{
		const auto &points = retriever.getSubChains()[sel.SubChain]._Points;
		// Segment k joins points k and k + 1, so the last point starts none: four points give at
		// most three segments. Packed coordinates are 1/128 units, so 256 becomes 2.0 before the
		// origin is added.
		for (size_t k = sel.First; k < sel.End && k + 1 < points.size(); ++k)
			segments.emplace_back(CVector(points[k].x / 128.f + origin.x, points[k].y / 128.f + origin.y, z),
			                      CVector(points[k + 1].x / 128.f + origin.x, points[k + 1].y / 128.f + origin.y, z));
	}
}

// Without an instance the stored position is returned as it is, which suits a failed
// locatePosition, where it is still the world position.
CVector CGlobalRetriever::worldPosition(const CGlobalPosition &position) const
{
	const CRetrieverInstance *instance = instanceOf(position);
	return instance ? instance->getGlobalPosition(position.LocalSpot.Position) : position.LocalSpot.Position;
}

CDoubleVector CGlobalRetriever::doubleWorldPosition(const CGlobalPosition &position) const
{
	const CRetrieverInstance *instance = instanceOf(position);
	return instance ? instance->getDoubleGlobalPosition(position.LocalSpot.Position)
	                : CDoubleVector(position.LocalSpot.Position);
}

} // namespace KVCOLL
