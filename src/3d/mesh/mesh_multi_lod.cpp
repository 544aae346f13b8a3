/*
 * Shows one object through slots sorted by distance, each holding a geometry that serves up to its
 * MaxDistance. build fits a straight line of triangle count over distance to each slot. During
 * load balancing, selectLod solves that line for the granted triangle budget and leaves the slot,
 * the blend partner and the counts in the instance, where render picks them up. Coarse slots are
 * drawn by a manager of the scene instead. A bit in LodFlags records each mesh it holds, and the
 * mesh has to be taken out again when its slot changes, the model is clipped or the instance dies.
 */
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/mesh/coarse_mesh_manager.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_multi_lod_instance.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/mot.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KV3D
{

// ---------------------------------------------------------------------------------------------------------------------
// Slots

CMeshMultiLod::CMeshSlot::CMeshSlot(CMeshSlot &&other) noexcept
{
	*this = std::move(other);
}

// Each slot owns its geometry, so the source is left with null and two destructors never delete
// the same object. Without the self check, a self-move would delete the geometry it is meant to
// keep.
CMeshMultiLod::CMeshSlot &CMeshMultiLod::CMeshSlot::operator=(CMeshSlot &&other) noexcept
{
	if (this != &other)
	{
		delete MeshGeom;
		MeshGeom = std::exchange(other.MeshGeom, nullptr);
		PolygonSlope = other.PolygonSlope;
		PolygonOffset = other.PolygonOffset;
		MaxDistance = other.MaxDistance;
		PolygonCountAtEnd = other.PolygonCountAtEnd;
		BlendDistance = other.BlendDistance;
		Flags = other.Flags;
	}
	return *this;
}

CMeshMultiLod::CMeshSlot::~CMeshSlot()
{
	delete MeshGeom;
}

void CMeshMultiLod::CMeshSlot::serialize(IStream &f)
{
	f.serializeVersion(0);
	if (f.isReading())
	{
		// The old geometry is freed before the pointer is overwritten by the one read, and the
		// null keeps the slot valid if reading throws.
		delete MeshGeom;
		MeshGeom = nullptr;
	}
	// The slot deletes its geometry, so a geometry that another slot already holds is refused.
	f.serializeOwnedPolyPointer(MeshGeom);
	f.serialize(PolygonSlope, PolygonOffset, MaxDistance, PolygonCountAtEnd, BlendDistance);
	f.serialize(Flags);
}

// ---------------------------------------------------------------------------------------------------------------------
// Shape

CMeshMultiLod::CMeshMultiLod() = default;
CMeshMultiLod::~CMeshMultiLod() = default;

// Takes the geometries out of the build data, whose slots are left with null pointers, so the same
// data cannot be built from twice.
void CMeshMultiLod::build(CMeshMultiLodBuildData &mbuild)
{
	_Slots.clear();
	buildFromBaseData(mbuild.BaseData);
	_IsStatic = mbuild.IsStatic;
	_Slots.resize(mbuild.LodMeshes.size());

	uint32 coarse = 0;
	for (size_t slot = 0; slot < mbuild.LodMeshes.size(); ++slot)
	{
		CMeshMultiLodBuildSlot &source = mbuild.LodMeshes[slot];
		CMeshSlot &target = _Slots[slot];
		target.MaxDistance = source.MaxDistance;
		target.BlendDistance = source.BlendDistance;
		// Flags are copied bit by bit, so a SecondCoarseMesh bit in the build data does not get
		// through; it is derived below from the order of the coarse slots.
		target.Flags = 0;
		if (source.Flags & CMeshSlot::FadeIn)
			target.Flags |= CMeshSlot::FadeIn;
		if (source.Flags & CMeshSlot::FadeOut)
			target.Flags |= CMeshSlot::FadeOut;
		if (source.Flags & CMeshSlot::Opaque)
			target.Flags |= CMeshSlot::Opaque;
		if (source.Flags & CMeshSlot::Transparent)
			target.Flags |= CMeshSlot::Transparent;
		if (source.Flags & CMeshSlot::CoarseMesh)
		{
			// An instance has ids and dates for two coarse meshes, hence the limit. In build order
			// the first gets index 0 and the second gets index 1 through SecondCoarseMesh.
			kvassertAs(coarse <= 1, "coarse<=1");
			target.Flags |= CMeshSlot::CoarseMesh;
			if (coarse == 1)
				target.Flags |= CMeshSlot::SecondCoarseMesh;
			++coarse;
		}
		kvassert(mbuild.LodMeshes[slot].MeshGeom);

		// Ownership leaves the build data before the kind is tested, so the geometry is either
		// deleted here or held by the slot. A coarse slot given another kind of geometry stays in
		// the list, empty.
		IMeshGeom *geom = std::exchange(source.MeshGeom, nullptr);
		if ((target.Flags & CMeshSlot::CoarseMesh) && !dynamic_cast<CMeshGeom *>(geom))
			delete geom;
		else
			target.MeshGeom = geom;
	}

	// A stable bubble sort: equal distances keep their build order, and with it their coarse index.
	for (size_t n = _Slots.size(); n-- > 1;)
		for (size_t j = 0; j < n; ++j)
			if (_Slots[j].MaxDistance > _Slots[j + 1].MaxDistance)
				std::swap(_Slots[j], _Slots[j + 1]);

	// A slot without geometry counts no triangle.
	const auto trianglesAt = [](const CMeshSlot &slot, float distance)
	{ return slot.MeshGeom ? slot.MeshGeom->getNumTriangles(distance) : 0.f; };
	// Needs the sorted slots, since each range starts where the previous one ends. Example: a slot
	// from 0 to 20 starts at 1000 triangles and the next slot has 400 at 20. The slope is (400 -
	// 1000) / 20 = -30 and the offset 400 + 30 * 20 = 1000, which gives 700 triangles at distance
	// 10.
	for (size_t k = 0; k < _Slots.size(); ++k)
	{
		CMeshSlot &slot = _Slots[k];
		const float startDistance = k == 0 ? 0.f : _Slots[k - 1].MaxDistance;
		const float startCount = trianglesAt(slot, startDistance);
		const float endDistance = slot.MaxDistance;
		if (k + 1 == _Slots.size())
		{
			// The last slot has no successor to descend to. A constant count, say 200, would make
			// its line flat and impossible to solve for a distance, so the end is put at half,
			// 100.
			slot.PolygonCountAtEnd = trianglesAt(slot, endDistance);
			if (slot.PolygonCountAtEnd == startCount)
				slot.PolygonCountAtEnd = startCount * 0.5f;
		}
		else
			slot.PolygonCountAtEnd = trianglesAt(_Slots[k + 1], endDistance);
		// Two slots with the same MaxDistance leave an empty range; slope 0 avoids the division by
		// zero, and the offset is then simply the end count.
		slot.PolygonSlope =
		    endDistance == startDistance ? 0.f : (slot.PolygonCountAtEnd - startCount) / (endDistance - startDistance);
		slot.PolygonOffset = slot.PolygonCountAtEnd - slot.PolygonSlope * endDistance;
	}

	updateMaxDistance();
}

void CMeshMultiLod::serialize(IStream &f)
{
	f.serializeVersion(0);
	serializeMeshBase(f);
	f.serialize(_IsStatic);
	if (f.isReading())
		_Slots.clear();
	f.serializeVector(_Slots);
	if (f.isReading())
		updateMaxDistance();
}

void CMeshMultiLod::updateMaxDistance()
{
	// Relies on the slots being sorted, so that the last one reaches farthest.
	setMaxDistance(_Slots.empty() ? -1.f : _Slots.back().MaxDistance);
}

const IMeshGeom *CMeshMultiLod::getSlotMesh(uint32 slot) const
{
	kvassertAs(slot < getNumSlotMesh(), "slot<getNumSlotMesh ()");
	// The range is tested again after the assert, so a build without asserts returns null for a
	// bad index. Null also stands for a slot without geometry.
	return slot < getNumSlotMesh() ? _Slots[slot].MeshGeom : nullptr;
}

CTransformShape *CMeshMultiLod::createInstance(CScene &scene)
{
	auto *mi = dynamic_cast<CMeshMultiLodInstance *>(scene.createModel(MeshMultiLodInstanceId));
	if (!mi)
		return nullptr;
	mi->Shape = this;
	mi->LastCoarseMatrixDates[0] = 0;
	mi->LastCoarseMatrixDates[1] = 0;
	setupInstance(mi, &scene);
	// Every slot prepares the instance, not just the first, because any of them may be selected
	// later.
	for (CMeshSlot &slot : _Slots)
		if (slot.MeshGeom)
			slot.MeshGeom->prepareInstance(mi);
	return mi;
}

bool CMeshMultiLod::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	// The first slot that has a geometry decides for the whole shape; the slots after it are not
	// tested.
	for (CMeshSlot &slot : _Slots)
		if (slot.MeshGeom)
			return slot.MeshGeom->clip(pyramid, worldMatrix);
	return true;
}

void CMeshMultiLod::getAABBox(CAxisBox &box) const
{
	// Uses the same slot as clip. Without any geometry the caller's box is left as it was.
	for (const CMeshSlot &slot : _Slots)
		if (slot.MeshGeom)
		{
			const CAxisBoxExt &bounds = slot.MeshGeom->getBoundingBox();
			box.Center = bounds.Center;
			box.HalfSize = bounds.HalfSize;
			return;
		}
}

float CMeshMultiLod::getNumTriangles(float distance)
{
	if (_Slots.empty())
		return 0.f;
	// A distance equal to a slot's MaxDistance still belongs to that slot. Past the last
	// MaxDistance the last slot's line is simply extended.
	size_t i = 0;
	while (i + 1 < _Slots.size() && _Slots[i].MaxDistance < distance)
		++i;
	const CMeshSlot &slot = _Slots[i];
	if (!slot.MeshGeom)
		return 0.f;
	return distance * slot.PolygonSlope + slot.PolygonOffset;
}

IMeshGeom *CMeshMultiLod::getGroupRenderGeom(CTransformShape *instance, float &factor)
{
	// Set before the first return, so a refusal also leaves a defined factor. Null means the
	// instance cannot be drawn as one geometry in a block, for instance while its main slot fades
	// or when the manager draws it.
	factor = 0.f;
	auto *mi = dynamic_cast<CMeshMultiLodInstance *>(instance);
	if (!mi || (mi->LodFlags & CMeshMultiLodInstance::MainSlotFading) || mi->MainSlot >= _Slots.size())
		return nullptr;
	// A coarse mesh still in a manager is taken out by render, which a block draw would skip.
	if (mi->LodFlags & (CMeshMultiLodInstance::CoarseMesh0Held | CMeshMultiLodInstance::CoarseMesh1Held))
		return nullptr;
	const CMeshSlot &slot = _Slots[mi->MainSlot];
	if ((slot.Flags & CMeshSlot::CoarseMesh) || !slot.MeshGeom || !slot.MeshGeom->canRenderInMeshBlock())
		return nullptr;
	factor = mi->MainPolygonCount;
	return slot.MeshGeom;
}

// ---------------------------------------------------------------------------------------------------------------------
// Level of detail

void CMeshMultiLod::selectLod(CMeshMultiLodInstance &mi, float polygonBudget) const
{
	// Everything is reset first, so a way out that selects no slot leaves nothing from the last
	// frame to draw.
	mi.setPassFlags(false, false);
	mi.MainSlot = CMeshMultiLodInstance::NoSlot;
	mi.BlendSlot = CMeshMultiLodInstance::NoSlot;
	// A shape without slots draws nothing.
	if (_Slots.empty())
		return;

	const size_t count = _Slots.size();
	size_t main = 0;
	// Goes on while the budget is below what the slot still costs at its far end. With end counts
	// 400 and 100, a budget of 250 passes slot 0 and stops at slot 1. The last slot takes whatever
	// is smaller.
	while (main + 1 < count && polygonBudget < _Slots[main].PolygonCountAtEnd)
		++main;
	mi.MainSlot = uint32(main);

	// Solves the slot's line for the distance: with slope -30 and offset 1000, a budget of 700
	// gives (700 - 1000) / -30 = 10. This is the distance the budget stands for, not the real one
	// to the camera.
	const CMeshSlot &slot = _Slots[main];
	// A flat triangle model gives no distance: take the end of the slot's range.
	const float distance =
	    slot.PolygonSlope == 0.f ? slot.MaxDistance : (polygonBudget - slot.PolygonOffset) / slot.PolygonSlope;
	// The geometry's own count at that distance is kept, as the line only approximates it.
	if (slot.MeshGeom)
		mi.MainPolygonCount = slot.MeshGeom->getNumTriangles(distance);

	const CMeshSlot *next = main + 1 < count ? &_Slots[main + 1] : nullptr;
	// The blend zone ends at MaxDistance and takes its width from the slot that comes in; the last
	// slot uses its own.
	const float blendStart = slot.MaxDistance - (next ? next->BlendDistance : slot.BlendDistance);

	const auto takeSlotPassFlags = [&]()
	{
		// Overwrites both pass flags. The fading bit survives from frame to frame, so a slot that
		// no longer fades has to clear it here.
		mi.setPassFlags((slot.Flags & CMeshSlot::Transparent) != 0, (slot.Flags & CMeshSlot::Opaque) != 0);
		mi.LodFlags &= ~CMeshMultiLodInstance::MainSlotFading;
	};

	if (blendStart < distance)
	{
		// The factor is the share of the main slot. With MaxDistance 20 and a blend width of 5,
		// distance 18 gives (20 - 18) / 5 = 0.4, and render gives the next slot the other 0.6. In
		// the last slot a very small budget can lead past MaxDistance, where the negative result
		// is clamped to 0.
		mi.BlendFactor = (slot.MaxDistance - distance) / (slot.MaxDistance - blendStart);
		if (mi.BlendFactor < 0.f)
			mi.BlendFactor = 0.f;
		// clang-format off
		const CMeshMultiLodInstance *model = &mi;
		// Holds because this branch is entered only past blendStart.
		kvassertAs(model->BlendFactor<=1, "model->BlendFactor<=1");
		// clang-format on

		if (slot.MeshGeom)
		{
			if (slot.Flags & CMeshSlot::FadeOut)
			{
				// Only the transparent pass is requested here, and render relies on that: it draws
				// a fading slot with all its materials in that one pass.
				mi.setTransparent();
				mi.LodFlags |= CMeshMultiLodInstance::MainSlotFading;
			}
			else
				takeSlotPassFlags();
		}
		else
			mi.MainSlot = CMeshMultiLodInstance::NoSlot;

		// Must follow the main slot's choice, whose setPassFlags would otherwise wipe out the
		// transparent pass requested here.
		if (next && next->MeshGeom && (next->Flags & CMeshSlot::FadeIn))
		{
			mi.BlendPolygonCount = next->MeshGeom->getNumTriangles(distance);
			mi.BlendSlot = uint32(main + 1);
			mi.setTransparent();
		}
	}
	else if (slot.MeshGeom)
		takeSlotPassFlags();
	else
		mi.MainSlot = CMeshMultiLodInstance::NoSlot;
}

void CMeshMultiLod::setMRMDistances(float finest, float middle, float coarsest)
{
	if (_Slots.empty())
		return;
	// Only the finest slot is adjusted, and only if its geometry is progressive.
	if (auto *geom = dynamic_cast<CMeshMRMGeom *>(_Slots[0].MeshGeom))
		geom->setDistanceSetup(finest, middle, coarsest);
}

// ---------------------------------------------------------------------------------------------------------------------
// Drawing

namespace
{

/// Render flags of the slots.
constexpr uint32 BlendSlotFlags = CMeshGeom::DrawOpaqueMaterials | CMeshGeom::DrawTransparentMaterials |
                                  CMeshGeom::UseGlobalAlpha | CMeshGeom::GlobalAlphaNoZWrite;
// Unlike the slot that fades in, this one writes depth. The incoming slot is drawn first and
// leaves no depth behind, so it cannot hide the outgoing one.
constexpr uint32 FadingSlotFlags =
    CMeshGeom::DrawOpaqueMaterials | CMeshGeom::DrawTransparentMaterials | CMeshGeom::UseGlobalAlpha;

/// What setupCoarseBlend changes and restoreCoarseBlend puts back.
struct CSavedCoarseBlend
{
	CRGBA Color;
	CMaterial::TBlendFactor SrcBlend = CMaterial::BlendSrcAlpha;
	CMaterial::TBlendFactor DstBlend = CMaterial::BlendInvSrcAlpha;
};
// One copy serves all instances, so each setup must be followed by its restore before the next
// setup.
CSavedCoarseBlend SavedCoarseBlend;

/// The coarse index of a coarse slot, and its bit in the instance's LodFlags.
uint32 coarseIndexOf(const CMeshMultiLod::CMeshSlot &slot)
{
	return (slot.Flags & CMeshMultiLod::CMeshSlot::SecondCoarseMesh) ? 1 : 0;
}

uint32 coarseHeldBit(uint32 coarseIndex)
{
	// Gives 2 for index 0 and 4 for index 1, which must stay equal to CoarseMesh0Held and
	// CoarseMesh1Held.
	return 2u << coarseIndex;
}

} // namespace

CCoarseMeshManager *CMeshMultiLod::getCoarseMeshManager(const CMeshMultiLodInstance &instance) const
{
	const CScene *scene = instance.getOwnerScene();
	if (!scene)
		return nullptr;
	// A mesh must leave the same manager it was added to, so _IsStatic must not change while an
	// instance holds one.
	return _IsStatic ? scene->getStaticCoarseMeshManager() : scene->getDynamicCoarseMeshManager();
}

void CMeshMultiLod::setupCoarseBlend(CMaterial &material, IDriver *driver, CRGBA color, float alpha, bool noZWrite)
{
	// Halves go to even, as in every other conversion outside a fast-floor bracket.
	const uint8 alphaByte = uint8(std::nearbyint(std::clamp(alpha, 0.f, 1.f) * 255.f));
	if (noZWrite)
		material.setZWrite(false);
	material.setBlend(true);
	// Saved before either branch changes them.
	SavedCoarseBlend.Color = material.getColor();
	SavedCoarseBlend.SrcBlend = material.getSrcBlend();
	SavedCoarseBlend.DstBlend = material.getDstBlend();
	if (driver->hasBlendConstantColor())
	{
		// Here the fade comes from the driver's constant colour, so the material's alpha stays at
		// 255 and the alpha test needs no change.
		material.setColor(CRGBA(color.R, color.G, color.B, 255));
		driver->setConstantBlendColor(CRGBA(0, 0, 0, alphaByte));
		material.setBlendFunc(CMaterial::BlendConstantAlpha, CMaterial::BlendInvConstantAlpha);
	}
	else
	{
		material.setColor(CRGBA(color.R, color.G, color.B, alphaByte));
		material.setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendInvSrcAlpha);
		// The material's alpha now carries the fade, so the threshold shrinks with it: at alpha
		// 0.4 it becomes 0.2. A fixed 0.5 would reject everything at that alpha.
		material.setAlphaTestThreshold(alpha * 0.5f);
	}
}

void CMeshMultiLod::restoreCoarseBlend(CMaterial &material, IDriver *driver, bool noZWrite)
{
	material.setColor(SavedCoarseBlend.Color);
	material.setBlendFunc(SavedCoarseBlend.SrcBlend, SavedCoarseBlend.DstBlend);
	// Depth writing, blending and the threshold return to fixed values rather than saved ones, so
	// the manager's material must have depth writing on, blending off and threshold 0.5 outside
	// this pair of calls.
	if (noZWrite)
		material.setZWrite(true);
	material.setBlend(false);
	if (!driver->hasBlendConstantColor())
		material.setAlphaTestThreshold(0.5f);
}

void CMeshMultiLod::renderSlot(uint32 slotIndex, IDriver *driver, CMeshMultiLodInstance &instance, float polygonCount,
                               uint32 renderFlags, float alpha, CCoarseMeshManager *manager)
{
	CMeshSlot &slot = _Slots[slotIndex];
	if (!slot.MeshGeom)
		return;
	if (!(slot.Flags & CMeshSlot::CoarseMesh))
	{
		slot.MeshGeom->render(driver, &instance, polygonCount, renderFlags, alpha);
		return;
	}

	// A coarse slot is drawn by itself only while it blends with its neighbour, with the manager's material.
	auto *geom = dynamic_cast<CMeshGeom *>(slot.MeshGeom);
	// Both flag sets used for blending include the opaque materials, so a blending coarse slot
	// passes this test and is drawn in full by one call.
	if (!geom || !manager || !(renderFlags & CMeshGeom::DrawOpaqueMaterials))
		return;
	const bool noZWrite = (renderFlags & CMeshGeom::GlobalAlphaNoZWrite) != 0;
	CMaterial &material = manager->getMaterial();
	setupCoarseBlend(material, driver, instance.computeCoarseMeshColor(), alpha, noZWrite);
	geom->renderWithMaterial(driver, instance.getWorldMatrix(), material);
	restoreCoarseBlend(material, driver, noZWrite);
}

void CMeshMultiLod::renderCoarseSlot(uint32 slotIndex, CMeshMultiLodInstance &instance, CCoarseMeshManager *manager)
{
	if (!manager)
		return;
	const CMeshSlot &slotRef = _Slots[slotIndex];
	kvassertAs(slotRef.Flags & CMeshSlot::CoarseMesh, "slotRef.Flags&CMeshSlot::CoarseMesh");
	// Only a plain geometry can be a coarse mesh; a stream may bring another kind under the flag.
	const auto *geom = dynamic_cast<const CMeshGeom *>(slotRef.MeshGeom);
	if (!geom)
		return;
	// The index selects the instance's id, dates and held bit for this mesh.
	const uint32 k = coarseIndexOf(slotRef);

	if (!(instance.LodFlags & coarseHeldBit(k)))
	{
		instance.CoarseMeshIds[k] = manager->addCoarseMesh(*geom);
		// These dates make the checks below send matrix and colour to the new entry at once. For
		// the colour, at pass 0 with an update interval of 30, -256 is below -30.
		instance.LastCoarseMatrixDates[k] = 0;
		instance.LastCoarseWorldDates[k] = -1;
		instance.LastCoarseLightingDates[k] = -256;
		// A mesh the manager cannot take is not drawn; the next render tries again.
		if (instance.CoarseMeshIds[k] == CCoarseMeshManager::InvalidId)
			return;
		// Set only once the manager has accepted the mesh, so a set bit means a valid id to remove
		// later.
		instance.LodFlags |= coarseHeldBit(k);
	}

	// The manager draws at the origin, so it gets the world matrix: a model under a moving father moves too.
	const IBaseHrcObs *hrcObs = instance.getHrcObs();
	// Without a hierarchy observer the date is -1, never later than the stored one, so only the
	// model's own matrix triggers an update.
	const sint64 worldDate = hrcObs ? hrcObs->WorldDate : -1;
	if (instance.LastCoarseMatrixDates[k] < instance.getMatrixDate() || instance.needCompute() ||
	    instance.LastCoarseWorldDates[k] < worldDate)
	{
		// Comes before the date is read, so that the stored date belongs to the matrix being sent.
		instance.updateMatrix();
		instance.LastCoarseMatrixDates[k] = instance.getMatrixDate();
		instance.LastCoarseWorldDates[k] = worldDate;
		manager->setCoarseMeshMatrix(instance.CoarseMeshIds[k], *geom,
		                             hrcObs ? instance.getWorldMatrix() : instance.getMatrix());
	}

	if (const CScene *scene = instance.getOwnerScene())
	{
		const CHrcTrav *hrcTrav = scene->getHrcTrav();
		const sint64 date = hrcTrav ? sint64(hrcTrav->getPassCounter()) : 0;
		// Spreads out the colour updates. With an interval of 10 and a last update at pass 100,
		// pass 110 does nothing and pass 111 sends a new colour.
		if (instance.LastCoarseLightingDates[k] < date - sint64(scene->getCoarseMeshLightingUpdate()))
		{
			instance.LastCoarseLightingDates[k] = date;
			manager->setCoarseMeshColor(instance.CoarseMeshIds[k], *geom, instance.computeCoarseMeshColor());
		}
	}
}

void CMeshMultiLod::render(IDriver *driver, CTransformShape *instance, bool opaquePass)
{
	auto *mi = dynamic_cast<CMeshMultiLodInstance *>(instance);
	if (!mi)
		return;
	CCoarseMeshManager *manager = getCoarseMeshManager(*mi);

	// The slot that fades in is drawn before the one that fades out.
	if (mi->BlendSlot < _Slots.size() && !opaquePass)
		renderSlot(mi->BlendSlot, driver, *mi, mi->BlendPolygonCount, BlendSlotFlags, 1.f - mi->BlendFactor, manager);

	const bool fading = (mi->LodFlags & CMeshMultiLodInstance::MainSlotFading) != 0;
	const bool hasMain = mi->MainSlot < _Slots.size();
	if (hasMain && !fading)
	{
		if (_Slots[mi->MainSlot].Flags & CMeshSlot::CoarseMesh)
		{
			// Only brings the manager's entry up to date; doing it in one pass avoids repeating
			// the work in the transparent one.
			if (opaquePass)
				renderCoarseSlot(mi->MainSlot, *mi, manager);
		}
		else
			renderSlot(mi->MainSlot, driver, *mi, mi->MainPolygonCount,
			           opaquePass ? CMeshGeom::DrawOpaqueMaterials | CMeshGeom::OpaquePass
			                      : CMeshGeom::DrawTransparentMaterials,
			           1.f, manager);
	}
	else if (hasMain)
	{
		// clang-format off
		const bool passOpaque = opaquePass;
		// Follows from selectLod, which requests only the transparent pass for a fading slot.
		kvassertAs(passOpaque==false, "passOpaque==false");
		// clang-format on
		renderSlot(mi->MainSlot, driver, *mi, mi->MainPolygonCount, FadingSlotFlags, mi->BlendFactor, manager);
	}

	// A coarse mesh whose slot is no longer drawn by the manager leaves it.
	if (!manager)
		return;
	// A fading main slot is released as well: renderSlot has just drawn it with its blend, and the
	// manager would draw it a second time, solid.
	for (uint32 i = 0; i < _Slots.size(); ++i)
	{
		const CMeshSlot &slot = _Slots[i];
		if (!(slot.Flags & CMeshSlot::CoarseMesh) || (i == mi->MainSlot && !fading))
			continue;
		const uint32 k = coarseIndexOf(slot);
		if (mi->LodFlags & coarseHeldBit(k))
		{
			manager->removeCoarseMesh(mi->CoarseMeshIds[k]);
			mi->LodFlags &= ~coarseHeldBit(k);
		}
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Instance

void CMeshMultiLodInstance::registerBasic()
{
	// The balancing observer selects the slots, and the clip observer takes coarse meshes out of
	// the manager when the model is clipped.
	CMOT::registerModel(MeshMultiLodInstanceId, MeshBaseInstanceId, CMeshMultiLodInstance::creator);
	CMOT::registerObs(LoadBalancingTravId, MeshMultiLodInstanceId, CMeshMultiLodBalancingObs::creator);
	CMOT::registerObs(ClipTravId, MeshMultiLodInstanceId, CMeshMultiLodClipObs::creator);
}

CMeshMultiLodInstance::~CMeshMultiLodInstance()
{
	// Done here, while Shape is still held, because the manager is found through it.
	removeCoarseMeshes();
}

void CMeshMultiLodInstance::setMRMDistances(float finest, float middle, float coarsest)
{
	if (auto *shape = dynamic_cast<CMeshMultiLod *>(Shape.getPtr()))
		shape->setMRMDistances(finest, middle, coarsest);
}

CRGBA CMeshMultiLodInstance::computeCoarseMeshColor() const
{
	const CScene *scene = getOwnerScene();
	kvassert(scene);
	if (!scene)
		return CRGBA(255, 255, 255, 255);
	const CRGBA diffuse = scene->getSunDiffuse();
	const CRGBA ambient = scene->getSunAmbient();
	// Halved, so full sun adds about half the diffuse colour. A contribution of 255 becomes 127;
	// diffuse 200 gives (200 * 127) >> 8 = 99, and ambient 50 brings it to 149. The sum can exceed
	// 255, hence the clamp before the cast to a byte.
	const uint32 sun = getLightContribution().SunContribution / 2;
	const auto lit = [sun](uint8 diffuseByte, uint8 ambientByte)
	{ return uint8(std::min<uint32>(255, ((diffuseByte * sun) >> 8) + ambientByte)); };
	return CRGBA(lit(diffuse.R, ambient.R), lit(diffuse.G, ambient.G), lit(diffuse.B, ambient.B), 255);
}

void CMeshMultiLodInstance::removeCoarseMeshes()
{
	// The usual case of nothing held ends here, without looking for the manager.
	if (!(LodFlags & (CoarseMesh0Held | CoarseMesh1Held)))
		return;
	const auto *shape = dynamic_cast<const CMeshMultiLod *>(Shape.getPtr());
	CCoarseMeshManager *manager = shape ? shape->getCoarseMeshManager(*this) : nullptr;
	if (!manager)
		return;
	if (LodFlags & CoarseMesh0Held)
	{
		manager->removeCoarseMesh(CoarseMeshIds[0]);
		LodFlags &= ~CoarseMesh0Held;
	}
	if (LodFlags & CoarseMesh1Held)
	{
		manager->removeCoarseMesh(CoarseMeshIds[1]);
		LodFlags &= ~CoarseMesh1Held;
	}
}

void CMeshMultiLodBalancingObs::traverse(IObs *caller)
{
	CTransformShapeLoadBalancingObs::traverse(caller);
	// The slot is chosen once per traversal, in pass 1, from the triangle count the balancing has
	// assigned to this model.
	if (static_cast<CLoadBalancingTrav *>(Trav)->getLoadPass() != 1)
		return;
	auto *instance = static_cast<CMeshMultiLodInstance *>(Model);
	if (const auto *shape = dynamic_cast<const CMeshMultiLod *>(instance->Shape.getPtr()))
		shape->selectLod(*instance, instance->_NumTrianglesAfterLoadBalancing);
}

bool CMeshMultiLodClipObs::clip(IBaseClipObs *caller)
{
	if (CTransformShapeClipObs::clip(caller))
		return true;
	// A model that is not rendered never reaches the cleanup in render, and the manager would go
	// on drawing its coarse mesh.
	if (ClippedByDistance)
		static_cast<CMeshMultiLodInstance *>(Model)->removeCoarseMeshes();
	return false;
}

void CMeshMultiLodClipObs::forceClipNotify(bool reason)
{
	// Same cleanup for a clip imposed from outside.
	if (reason)
		static_cast<CMeshMultiLodInstance *>(Model)->removeCoarseMeshes();
	CTransformShapeClipObs::forceClipNotify(reason);
}

} // namespace KV3D
