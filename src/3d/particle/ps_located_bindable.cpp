/*
 * Gives the objects bound to a located their link to it, and through it to the system, driver and
 * matrices. A bindable can carry an external id, which the system maps back to it, so changes of
 * id go through the system as well as the member. Targeting bindables also keep a list of other
 * locateds, and each target lists the bindable as a destruction observer in return. Both sides of
 * that link must be undone together, after the resources taken from the target are released.
 */
#include "kiv/3d/particle/ps_located_bindable.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_read_check.h"

#include <algorithm>

namespace KV3D
{

// ---------------------------------------------------------------------------------------------------------------------
// CPSLocatedBindable

void CPSLocatedBindable::serialize(IStream &f)
{
	if (f.isReading())
		CPSReadCheck::noteBindable(this);
	// Fields are read only from the version that introduced them; with an older stream the members
	// keep the values they had.
	const uint32 version = f.serializeVersion(4);
	f.serializePtr(_Owner);
	if (version >= 2)
		f.serializeEnum(_LodFilter);
	if (version >= 3)
		f.serialize(_BindableName);
	if (version >= 4)
	{
		// Read into a local first: if _ExternalId already held the new value, setExternalId would
		// find nothing to change and skip the registration.
		uint32 id = _ExternalId;
		f.serialize(id);
		if (f.isReading())
		{
			// The map entry needs an owner inside a system; a stream that gives none is refused by the system's
			// checks once it is read, so the id is only kept here.
			if (_Owner && _Owner->getOwner())
				setExternalId(id);
			else
				_ExternalId = id;
		}
	}
}

CPSLocatedBindable::~CPSLocatedBindable()
{
	if (_ExternalId != 0 && _Owner && _Owner->getOwner())
		_Owner->getOwner()->unregisterBindableExternalId(this);
}

// Only leaves the located's observer list, so a caller that walks this list must work on a copy or
// stop after the call.
void CPSLocatedBindable::targetRemoved(CPSLocated *located)
{
	located->removeDestructionObserver(this);
}

void CPSLocatedBindable::setOwner(CPSLocated *located)
{
	if (!located)
	{
		releaseAllRefs();
		if (_Owner)
		{
			// The elements stay in the located, so its count does not fall; n counts the calls
			// instead. Removing index 0 each time empties the bindable's own data, and it has to
			// happen while _Owner is still set.
			for (uint32 n = _Owner->elementCount(); n > 0; --n)
				elementRemoved(0);
		}
	}
	_Owner = located;
}

void CPSLocatedBindable::setExternalId(uint32 id)
{
	if (id == _ExternalId)
		return;
	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	if (_Owner && _Owner->getOwner())
	{
		CParticleSystem *system = _Owner->getOwner();
		// The old entry is withdrawn while _ExternalId still holds the old id. An id of 0 means no
		// entry in the map.
		system->unregisterBindableExternalId(this);
		if (id != 0)
			system->registerBindableExternalId(id, this);
	}
	_ExternalId = id;
}

IDriver *CPSLocatedBindable::getDriver() const
{
	kvassert(_Owner);
	kvassert(_Owner->getDriver());
	return _Owner->getDriver();
}

void CPSLocatedBindable::applyModelMatrix() const
{
	kvassert(_Owner);
	_Owner->applyModelMatrix();
}

CMatrix CPSLocatedBindable::localToWorldMatrix() const
{
	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	return _Owner->systemBasisFlag() ? _Owner->getOwner()->getSysMat() : CMatrix();
}

const CMatrix &CPSLocatedBindable::systemMatrix() const
{
	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	return _Owner->getOwner()->getSysMat();
}

const CMatrix &CPSLocatedBindable::viewMatrix() const
{
	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	return _Owner->getOwner()->getViewMat();
}

CFontGenerator *CPSLocatedBindable::getFontGenerator() const
{
	kvassert(_Owner);
	return _Owner->getFontGenerator();
}

CFontManager *CPSLocatedBindable::getFontManager() const
{
	kvassert(_Owner);
	return _Owner->getFontManager();
}

void CPSLocatedBindable::drawElementIcons(const CVector *segments, uint32 segmentCount, float scale)
{
	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	const uint32 size = _Owner->elementCount();
	if (size == 0)
		return;
	IDriver &driver = *getDriver();
	_Owner->applyModelMatrix();
	const CVector i = _Owner->computeViewI();
	const CVector k = _Owner->computeViewK();
	const CParticleSystem &system = *_Owner->getOwner();
	// Without a highlighted bindable, the highlight counts for whichever bindable of the located
	// is drawn.
	const bool highlightedHere = system.getHighlightedLocated() == _Owner &&
	                             (!system.getHighlightedBindable() || system.getHighlightedBindable() == this);

	// One material of the element's colour, and one segment list emptied for each element.
	static CMaterial material;
	static bool materialReady = false;
	if (!materialReady)
	{
		material.resetToUnlit();
		materialReady = true;
	}
	static std::vector<CPSToolkit::TSegment> lines;
	const CPSInstanceArray<CVector> &positions = _Owner->getPositions();
	for (uint32 e = 0; e < size; ++e)
	{
		const bool highlighted = highlightedHere && system.getHighlightedIndex() == e;
		material.setColor(highlighted ? CRGBA(255, 0, 0, 255) : CRGBA(127, 127, 127, 255));
		lines.clear();
		for (uint32 s = 0; s < segmentCount; ++s)
		{
			const CVector &a = segments[2 * s];
			const CVector &b = segments[2 * s + 1];
			// With scale 2, the point (1, 0.5) lands at the element's position plus 2 * i plus 1 *
			// k. Both axes are in the located's basis, as the positions are.
			lines.emplace_back(positions[e] + scale * (a.x * i + a.y * k), positions[e] + scale * (b.x * i + b.y * k));
		}
		CPSToolkit::drawSegments(lines, material, driver);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// CPSTargetLocatedBindable

void CPSTargetLocatedBindable::serialize(IStream &f)
{
	if (f.isReading())
		CPSReadCheck::noteBindable(this);
	f.serializeVersion(1);
	f.serializePtr(_Owner);
	f.serialize(_BindableName);
	f.serializePolyPointerVector(_Targets);
}

// Leaves _Targets filled, because the destructor still needs it to leave the observer lists. It
// must run before the deletion, since the destructor releases no target resources.
void CPSTargetLocatedBindable::prepareForDeletion()
{
	for (CPSLocated *target : _Targets)
		releaseTargetResources(target);
}

CPSTargetLocatedBindable::~CPSTargetLocatedBindable()
{
	for (CPSLocated *target : _Targets)
		target->removeDestructionObserver(this);
}

void CPSTargetLocatedBindable::targetRemoved(CPSLocated *located)
{
	auto it = std::find(_Targets.begin(), _Targets.end(), located);
	kvassertAs(it != _Targets.end(), "it != _Targets.end()");
	if (it == _Targets.end())
		return;
	// Resources are released while the target is still listed; the base call then removes the
	// other side of the link.
	releaseTargetResources(located);
	_Targets.erase(it);
	CPSLocatedBindable::targetRemoved(located);
}

void CPSTargetLocatedBindable::dropReferencesTo(CParticleSystemProcess *other)
{
	CParticleSystemProcess *process = other;
	// A process that is not among the targets is no error here: a located passes the call to its
	// bindables whether they target the process or not.
	auto it = std::find(_Targets.begin(), _Targets.end(), process);
	if (it == _Targets.end())
		return;
	CPSLocated *target = *it;
	releaseTargetResources(target);
	target->removeDestructionObserver(this);
	_Targets.erase(it);
	kvassertAs(std::find(_Targets.begin(), _Targets.end(), other) == _Targets.end(),
	           "std::find(_Targets.begin(), _Targets.end(), other) == _Targets.end()");
}

void CPSTargetLocatedBindable::releaseAllRefs()
{
	for (CPSLocated *target : _Targets)
	{
		releaseTargetResources(target);
		target->removeDestructionObserver(this);
	}
	// Emptied only after the loop, which walks this vector; the destructor then finds no target to
	// leave a second time.
	_Targets.clear();
}

void CPSTargetLocatedBindable::addTarget(CPSLocated *located)
{
	[[maybe_unused]] CPSLocated *ptr = located;
	kvassertAs(std::find(_Targets.begin(), _Targets.end(), ptr) == _Targets.end(),
	           "std::find(_Targets.begin(), _Targets.end(), ptr) == _Targets.end()");
	// A target is listed once and observed once. A duplicate would leave an entry behind, since
	// removeDestructionObserver erases a single one.
	if (!located || std::find(_Targets.begin(), _Targets.end(), located) != _Targets.end())
		return;
	_Targets.push_back(located);
	located->addDestructionObserver(this);
}

} // namespace KV3D
