/*
 * Sets up the vegetation system and manages its clip blocks, sort blocks and groups. Blocks and
 * groups come from pools and nest: a clip block holds sort blocks, which hold groups, and they
 * must be freed from the inside out. A group is prepared by counting its instances into a reserve
 * and then allocating its arrays once, before any instance is added. Vertices live in four shared
 * allocators, hard and software for the lit and the unlit layout, and moveGroupPass carries a pass
 * from one kind to the other.
 */
#include "kiv/3d/vegetation/vegetation_manager.h"

#include "kiv/3d/driver/vertex_program.h"
#include "kiv/3d/light/point_light.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/vegetation/vegetable_blend_layer_model.h"
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace KV3D
{

namespace
{

/// The J axis turned about Z by k eighths of a turn.
CVector quadrantDirection(uint k)
{
	// For k = 0 this gives (0, 1, 0) and for k = 2 it gives (-1, 0, 0), so the angle grows
	// counterclockwise seen from above.
	const float angle = float(k) * std::numbers::pi_v<float> / 4.f;
	return CVector(-std::sin(angle), std::cos(angle), 0.f);
}

} // namespace

// appendInstance projects triangle centres on these directions, so the depths stored in existing
// groups are valid only while the directions stay the same.
CVector CVegetationManager::QuadrantDirections[KV3D_VEGETABLE_NUM_QUADRANT] = {
    quadrantDirection(0), quadrantDirection(1), quadrantDirection(2), quadrantDirection(3),
    quadrantDirection(4), quadrantDirection(5), quadrantDirection(6), quadrantDirection(7)};

// ---------------------------------------------------------------------------------------------------------------------
// Blocks and groups

void CVegetationPointLights::computeColors()
{
	for (uint i = 0; i < LightCount && i < 2; ++i)
	{
		// An empty light slot counts as black. The weight is in 256ths: a channel of 200 with
		// weight 128 becomes 100.
		const CRGBA color = Lights[i] ? Lights[i]->getDiffuse() : CRGBA::Black;
		const uint32 w = LightWeights[i];
		LightColors[i] = CRGBA(uint8((color.R * w) >> 8), uint8((color.G * w) >> 8), uint8((color.B * w) >> 8),
		                       uint8((color.A * w) >> 8));
	}
}

bool CVegetationGroup::isEmpty() const
{
	// Only written data counts; a group whose arrays are reserved but still unfilled is empty.
	for (const CVegetationPass &pass : Passes)
		if (pass.NVertices != 0 || pass.TriangleCount != 0)
			return false;
	return true;
}

void CVegetationGroup::linkBeforeInRing(CVegetationGroup *igNext)
{
	kvassert(igNext);
	if (!igNext || igNext == this)
		return;
	// The group leaves its old place first, so one that is already linked is moved rather than
	// linked twice. Starting from the ring A, B, linking C before A gives A, B, C.
	unlinkFromRing();
	_ULNext = igNext;
	_ULPrec = igNext->_ULPrec;
	_ULPrec->_ULNext = this;
	igNext->_ULPrec = this;
}

void CVegetationGroup::unlinkFromRing()
{
	_ULPrec->_ULNext = _ULNext;
	_ULNext->_ULPrec = _ULPrec;
	// A group outside the ring points to itself in both directions. That makes a second unlink
	// harmless and lets freeGroup recognise a group that was alone.
	_ULPrec = this;
	_ULNext = this;
}

void CVegetationClipBlock::extendBox(const CVector &pos)
{
	// The first point must start the box, because extending an unset box would also take in
	// whatever position it held before.
	if (_BoxEmpty)
	{
		_Box = CAxisBox(pos, CVector::Null);
		_BoxEmpty = false;
	}
	else
		_Box.extend(pos);
}

void CVegetationClipBlock::extendBoxAndSphere(const CVector &pos)
{
	extendBox(pos);
	updateSphere();
}

void CVegetationClipBlock::updateSphere()
{
	// The sphere encloses the box: its radius is the length of the half diagonal, so half sizes of
	// 3, 4 and 0 give 5.
	_SphereCenter = _Box.Center;
	_SphereRadius = _Box.HalfSize.norm();
}

bool CVegetationClipBlock::isVisible(const std::vector<CPlane> &pyramid) const
{
	if (_BoxEmpty)
		return false;
	// The planes face outwards and need unit normals, since the product is compared with a length.
	// A block is dropped only when its sphere lies wholly outside one plane, so some blocks near
	// the corners are kept although they are out of view.
	for (const CPlane &plane : pyramid)
		if (plane * _SphereCenter > _SphereRadius)
			return false;
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// Construction

CVegetationManager::CVegetationManager(uint32 maxHardUnlit, uint32 maxHardLit, uint32 blendLayerCount,
                                       float blendLayerDistance)
{
	// The limits apply to the hard allocators. The software ones get 0, and appendInstance never
	// asks them for their hard capacity.
	_HardAllocator[CVegetationVBAllocator::Lit].setType(CVegetationVBAllocator::Lit, maxHardLit);
	_HardAllocator[CVegetationVBAllocator::Unlit].setType(CVegetationVBAllocator::Unlit, maxHardUnlit);
	_SoftAllocator[CVegetationVBAllocator::Lit].setType(CVegetationVBAllocator::Lit, 0);
	_SoftAllocator[CVegetationVBAllocator::Unlit].setType(CVegetationVBAllocator::Unlit, 0);

	for (uint pass = 0; pass < KV3D_VEGETABLE_NRDRPASS; ++pass)
		buildVertexProgram(pass);

	_Material.resetToUnlit();
	_Material.setAlphaTest(true);
	_Material.setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendInvSrcAlpha);

	// These light values serve until setSunLight replaces them. The direction has unit length
	// because the lighting code uses its product with a normal as a cosine.
	_LightDirection = CVector(0.f, 1.f, -1.f).normalized();
	_AmbientColor = CRGBA(64, 64, 64, 255);
	_DiffuseColor = CRGBA(150, 150, 150, 255);
	_RenderedFaces = 0;

	_WindDir = CVector(1.f, 0.f, 0.f);
	_WindRate = 1.f;
	_WindStrength = 1.f;
	_WindBendFloor = 0.f;
	_WindClock = _WindLastClock = _WindPhase = 0.0;
	// The 64 entries cover one full turn, so entry 16 is the cosine of 90 degrees and entry 64
	// would equal entry 0 again.
	for (uint i = 0; i < 64; ++i)
		_CosineTable[i] = float(std::cos(double(i) * 2.0 * std::numbers::pi / 64.0));

	// At least one layer is kept even when 0 is asked for, so the layer arrays are never empty.
	_BlendLayerCount = std::max(blendLayerCount, 1u);
	_BlendLayerDistance = blendLayerDistance;
	_Scene = nullptr;
	_ZSortModelLayers.assign(_BlendLayerCount, nullptr);
	_ZSortModelLayersUW.assign(_BlendLayerCount, nullptr);
}

CVegetationManager::~CVegetationManager()
{
	for (std::unique_ptr<CVertexProgram> &program : _VertexProgram)
		program.reset();
	// The layer models are deleted through the scene; without a scene there is nothing to delete
	// them with.
	if (_Scene)
	{
		for (CVegetableBlendLayerModel *&model : _ZSortModelLayers)
		{
			if (model)
				_Scene->deleteModel(model);
			model = nullptr;
		}
		for (CVegetableBlendLayerModel *&model : _ZSortModelLayersUW)
		{
			if (model)
				_Scene->deleteModel(model);
			model = nullptr;
		}
	}
	// The manager owns the shapes in this map. Lit instance records keep plain pointers to shapes,
	// so no relighting may follow.
	for (auto &[name, shape] : _ShapesByName)
		delete shape;
	_ShapesByName.clear();
	for (CVegetationVBAllocator &allocator : _HardAllocator)
		allocator.reset();
	for (CVegetationVBAllocator &allocator : _SoftAllocator)
		allocator.reset();
}

// ---------------------------------------------------------------------------------------------------------------------
// Passes

bool CVegetationManager::isTwoSidedPass(uint rdrPass)
{
	kvassertAs(rdrPass < KV3D_VEGETABLE_NRDRPASS, "rdrPass<KV3D_VEGETABLE_NRDRPASS");
	// Passes 0 and 2 draw one side only. The numbers must agree with those that passForShape hands
	// out.
	return rdrPass == 1 || rdrPass == 3 || rdrPass == 4;
}

uint CVegetationManager::passForShape(const CVegetableGeometry &shape, TVegetationWater water, bool &lit,
                                      bool &twoSided, bool &zSorted, bool &destLit, bool &precomputeLighting)
{
	// Vegetables lit by the vertex program go to pass 0, or to 1 when two-sided. Those unlit or
	// lit on the processor go to 2, to 3 when two-sided, or to 4 when they are also blended and
	// sorted. A blended one that crosses the water surface is not sorted and falls back to 3.
	lit = shape.isLighted();
	twoSided = shape.isDoubleSided();
	zSorted = shape.isAlphaBlended() && water != CrossingSurface;
	destLit = lit && !shape.hasPrecomputedLighting();
	precomputeLighting = lit && shape.hasPrecomputedLighting();
	if (destLit)
		return twoSided ? 1 : 0;
	return twoSided ? (zSorted ? 4 : 3) : 2;
}

CVegetationVBAllocator &CVegetationManager::selectAllocator(uint pass, bool hard)
{
	// The first two passes use the layout with normals and the other three the one without, so a
	// pass may change between hard and software but never between layouts.
	if (pass == 0 || pass == 1)
		return hard ? _HardAllocator[CVegetationVBAllocator::Lit] : _SoftAllocator[CVegetationVBAllocator::Lit];
	if (pass >= 2 && pass <= 4)
		return hard ? _HardAllocator[CVegetationVBAllocator::Unlit] : _SoftAllocator[CVegetationVBAllocator::Unlit];
	kvstop;
	return _SoftAllocator[CVegetationVBAllocator::Lit];
}

// ---------------------------------------------------------------------------------------------------------------------
// Blocks and groups

CVegetationClipBlock *CVegetationManager::newClipBlock()
{
	CVegetationClipBlock *clipBlock = _ClipBlockPool.allocate();
	// A new block has no groups and so starts in the idle list; newGroup moves it to the active
	// one.
	_IdleClipBlocks.insertFront(clipBlock);
	return clipBlock;
}

void CVegetationManager::freeClipBlock(CVegetationClipBlock *clipBlock)
{
	if (!clipBlock)
		return;
	// A block without sort blocks has no groups either and is therefore in the idle list, which is
	// where the removal below expects it.
	kvassertAs(clipBlock->_SortBlockList.size() == 0, "clipBlock->_SortBlockList.size() == 0");
	_IdleClipBlocks.remove(clipBlock);
	_ClipBlockPool.free(clipBlock);
}

CVegetationSortBlock *CVegetationManager::newSortBlock(CVegetationClipBlock *clipBlock, const CVector &center,
                                                       float radius)
{
	kvassert(clipBlock);
	if (!clipBlock)
		return nullptr;
	CVegetationSortBlock *sortBlock = _SortBlockPool.allocate();
	sortBlock->_Parent = clipBlock;
	sortBlock->_CenterPos = center;
	sortBlock->_BoundRadius = radius;
	clipBlock->_SortBlockList.insertFront(sortBlock);
	return sortBlock;
}

void CVegetationManager::freeSortBlock(CVegetationSortBlock *sortBlock)
{
	if (!sortBlock)
		return;
	kvassertAs(sortBlock->_InstanceGroupList.size() == 0, "sortBlock->_InstanceGroupList.size() == 0");
	// The removal goes through the parent, so a sort block has to be freed before its clip block.
	sortBlock->_Parent->_SortBlockList.remove(sortBlock);
	_SortBlockPool.free(sortBlock);
}

CVegetationGroup *CVegetationManager::newGroup(CVegetationSortBlock *sortBlock)
{
	kvassert(sortBlock);
	if (!sortBlock)
		return nullptr;
	CVegetationGroup *group = _GroupPool.allocate();
	group->_SortOwner = sortBlock;
	group->_ClipHolder = sortBlock->_Parent;
	CVegetationClipBlock *clipBlock = sortBlock->_Parent;
	// The first group makes the clip block active. The list change depends on the count, so the
	// test must come before the increment.
	if (clipBlock->_GroupCount == 0)
	{
		_IdleClipBlocks.remove(clipBlock);
		_ActiveClipBlocks.insertFront(clipBlock);
	}
	++clipBlock->_GroupCount;
	sortBlock->_InstanceGroupList.insertFront(group);
	// All blended passes in a sort block share one buffer kind, so the new group takes over the
	// block's current one.
	group->Passes[4].UsesHardBuffer = sortBlock->ZSortHardMode;
	return group;
}

void CVegetationManager::freeGroup(CVegetationGroup *group)
{
	if (!group)
		return;
	// The refresh must not keep pointing at a freed group. The root moves to the next one, or to
	// null if this was the last, and the cursor returns to the first pass and instance. This has
	// to precede the unlinking, which makes the group its own neighbour.
	if (group == _ULRootIg)
	{
		_ULRootIg = group->_ULNext != group ? group->_ULNext : nullptr;
		_ULPass = 0;
		_ULInstance = 0;
	}
	// The total drives the refresh budget, so the share of this group has to go with it.
	_ULTotalVertices -= group->_ULVertexCount;
	group->unlinkFromRing();

	for (uint rdrPass = 0; rdrPass < KV3D_VEGETABLE_NRDRPASS; ++rdrPass)
	{
		CVegetationPass &vegetRdrPass = group->Passes[rdrPass];
		// Ids have meaning only in the allocator that issued them, so the current buffer kind of
		// each pass decides where they are returned.
		CVegetationVBAllocator &allocator = selectAllocator(rdrPass, vegetRdrPass.UsesHardBuffer);
		const uint32 numVertices = vegetRdrPass.Vertices.size();
		kvassertAs((uint)numVertices == vegetRdrPass.NVertices, "(uint)numVertices == vegetRdrPass.NVertices");
		// Entries past NVertices were reserved but never filled, and freeing them would release
		// ids that the group does not own.
		for (uint32 i = 0; i < vegetRdrPass.NVertices && i < numVertices; ++i)
			allocator.freeVertex(vegetRdrPass.Vertices[i]);
		vegetRdrPass.Vertices.clear();
	}

	CVegetationSortBlock *sortBlock = group->_SortOwner;
	CVegetationClipBlock *clipBlock = group->_ClipHolder;
	// The block's merged triangle lists still name vertices that were just freed.
	if (group->_HasZSortedInstances)
		sortBlock->_NeedsRebuild = true;
	sortBlock->_InstanceGroupList.remove(group);
	_GroupPool.free(group);

	// The clip block was fetched before the group went back to the pool; from here on the group
	// itself must not be read.
	--clipBlock->_GroupCount;
	if (clipBlock->_GroupCount == 0)
	{
		_ActiveClipBlocks.remove(clipBlock);
		_IdleClipBlocks.insertFront(clipBlock);
	}
}

void CVegetationManager::countGroupInstances(CVegetationGroupReserve &reserve, const CVegetableGeometry &shape,
                                             TVegetationWater water, uint count)
{
	bool lit, twoSided, zSorted, destLit, precomputeLighting;
	// Using the same choice as appendInstance keeps the reserve in the pass that will be filled,
	// provided the water state is the same in both calls.
	const uint rdrPass = passForShape(shape, water, lit, twoSided, zSorted, destLit, precomputeLighting);
	CVegetationGroupReserve::CPassReserve &passReserve = reserve.Passes[rdrPass];
	passReserve.VertexCount += shape.VB.getNumVertices() * count;
	// The result adds to what is already counted. Ten instances of a shape with 8 vertices and 36
	// indices add 80 vertices and 360 / 3 = 120 triangles.
	passReserve.TriangleCount += uint32(shape.getTriangleIndices().size() * count) / 3;
	if (lit)
		passReserve.LitInstanceCount += count;
}

void CVegetationManager::allocateGroupArrays(CVegetationGroup *ig, const CVegetationGroupReserve &reserve)
{
	bool filled = false;
	for (const CVegetationPass &vegetRdrPass : ig->Passes)
	{
		kvassertAs(vegetRdrPass.TriangleIndices.size() == 0, "vegetRdrPass.TriangleIndices.size()==0");
		kvassertAs(vegetRdrPass.TriangleLocalIndices.size() == 0, "vegetRdrPass.TriangleLocalIndices.size()==0");
		kvassertAs(vegetRdrPass.Vertices.size() == 0, "vegetRdrPass.Vertices.size()==0");
		kvassertAs(vegetRdrPass.LightedInstances.size() == 0, "vegetRdrPass.LightedInstances.size()==0");
		filled = filled || vegetRdrPass.TriangleIndices.size() || vegetRdrPass.TriangleLocalIndices.size() ||
		         vegetRdrPass.Vertices.size() || vegetRdrPass.LightedInstances.size();
	}
	kvassertAs(ig->_TriangleQuadrantOrderArray.size() == 0, "ig->_TriangleQuadrantOrderArray.size()==0");
	kvassertAs(ig->_TriangleQuadrantOrderNumTriangles == 0, "ig->_TriangleQuadrantOrderNumTriangles==0");
	// Re-sizing a filled group would orphan the vertices its arrays name.
	if (filled || ig->_TriangleQuadrantOrderArray.size() || ig->_TriangleQuadrantOrderNumTriangles)
		return;

	for (uint rdrPass = 0; rdrPass < KV3D_VEGETABLE_NRDRPASS; ++rdrPass)
	{
		CVegetationPass &vegetRdrPass = ig->Passes[rdrPass];
		const CVegetationGroupReserve::CPassReserve &passReserve = reserve.Passes[rdrPass];
		vegetRdrPass.TriangleIndices.resize(passReserve.TriangleCount * 3);
		vegetRdrPass.TriangleLocalIndices.resize(passReserve.TriangleCount * 3);
		vegetRdrPass.Vertices.resize(passReserve.VertexCount);
		vegetRdrPass.LightedInstances.resize(passReserve.LitInstanceCount);
		// Every record starts in its default state here; appendInstance then fills them one after
		// another.
		for (CVegetationLitInstance &instance : vegetRdrPass.LightedInstances)
			new (&instance) CVegetationLitInstance();
	}
	const uint32 zSortedTriangles = reserve.Passes[4].TriangleCount;
	ig->_TriangleQuadrantOrderArray.resize(KV3D_VEGETABLE_NUM_QUADRANT * zSortedTriangles);
	// One array is cut into equal runs, one for each quadrant: with 100 sorted triangles, quadrant
	// 3 starts at entry 300.
	for (uint q = 0; q < KV3D_VEGETABLE_NUM_QUADRANT; ++q)
		ig->_QuadrantOrderStart[q] = ig->_TriangleQuadrantOrderArray.getPtr() + q * zSortedTriangles;
}

void CVegetationManager::moveGroupPass(CVegetationGroup *group, uint rdrPass)
{
	// The target is always the opposite kind of buffer, so a second call would move the pass back.
	CVegetationPass &vegetRdrPass = group->Passes[rdrPass];
	CVegetationVBAllocator &srcAllocator = selectAllocator(rdrPass, vegetRdrPass.UsesHardBuffer);
	CVegetationVBAllocator &dstAllocator = selectAllocator(rdrPass, !vegetRdrPass.UsesHardBuffer);
	const uint32 vbSize = srcAllocator.getSoftwareVertexBuffer().getVertexSize();
	// The vertices are copied as raw bytes, which requires the same layout on both sides.
	kvassertAs(vbSize == dstAllocator.getSoftwareVertexBuffer().getVertexSize(),
	           "vbSize == dstAllocator.getSoftwareVertexBuffer().getVertexSize()");
	for (uint32 i = 0; i < vegetRdrPass.NVertices; ++i)
	{
		const uint32 newId = dstAllocator.allocVertex();
		const uint32 oldId = vegetRdrPass.Vertices[i];
		// The copy has to come before the old vertex is freed, as its id may be given out again
		// after that.
		std::memcpy(dstAllocator.vertexPointer(newId), srcAllocator.vertexPointer(oldId), vbSize);
		srcAllocator.freeVertex(oldId);
		vegetRdrPass.Vertices[i] = newId;
		dstAllocator.flushVertex(newId);
	}
	kvassertAs(vegetRdrPass.TriangleIndices.size() == vegetRdrPass.TriangleLocalIndices.size(),
	           "vegetRdrPass.TriangleIndices.size() == vegetRdrPass.TriangleLocalIndices.size()");
	// Only the indices written so far are rebuilt; the rest of the reserve has no valid local
	// index yet. A local index of 5 becomes the new id in Vertices[5].
	const uint32 written = std::min(vegetRdrPass.TriangleCount * 3, vegetRdrPass.TriangleLocalIndices.size());
	for (uint32 k = 0; k < written; ++k)
		vegetRdrPass.TriangleIndices[k] = vegetRdrPass.Vertices[vegetRdrPass.TriangleLocalIndices[k]];
	// The flag changes last, because both allocators above were chosen from its old value.
	vegetRdrPass.UsesHardBuffer = !vegetRdrPass.UsesHardBuffer;
}

// ---------------------------------------------------------------------------------------------------------------------
// Driver, buffers, light

void CVegetationManager::bindDriver(IDriver *driver)
{
	for (CVegetationVBAllocator &allocator : _HardAllocator)
		allocator.bindDriver(driver);
	for (CVegetationVBAllocator &allocator : _SoftAllocator)
		allocator.bindDriver(driver);
}

void CVegetationManager::lockAllocators()
{
	// All four are locked together, since a single appendInstance call can move vertices from a
	// hard buffer to a software one.
	for (CVegetationVBAllocator &allocator : _HardAllocator)
		allocator.lockBuffer();
	for (CVegetationVBAllocator &allocator : _SoftAllocator)
		allocator.lockBuffer();
}

void CVegetationManager::unlockAllocators()
{
	for (CVegetationVBAllocator &allocator : _HardAllocator)
		allocator.unlockBuffer();
	for (CVegetationVBAllocator &allocator : _SoftAllocator)
		allocator.unlockBuffer();
}

void CVegetationManager::setSunLight(CRGBA ambient, CRGBA diffuse, const CVector &direction)
{
	// Colours already in the buffers stay as they are. Lit instances take up the new sun when
	// refreshLighting reaches them, while unlit ones have no record and keep the sun of the moment
	// they were added.
	_AmbientColor = ambient;
	_DiffuseColor = diffuse;
	// The direction is stored without normalizing, so it should be passed with unit length for
	// correct brightness.
	_LightDirection = direction;
}

} // namespace KV3D
