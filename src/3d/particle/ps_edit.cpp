/*
 * Picks the colour of an element's edit mark: red when the system highlights this located and
 * index, grey otherwise. A highlighted bindable narrows the match to itself; with none set, any
 * bindable of that located matches.
 */
#include "kiv/3d/particle/ps_edit.h"

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"

namespace KV3D
{

CRGBA psMarkColor(const CPSLocatedBindable &bindable, uint32 index)
{
	const CPSLocated *owner = bindable.getOwner();
	const CParticleSystem *system = owner ? owner->getOwner() : nullptr;
	const bool highlighted = system && system->getHighlightedLocated() == owner &&
	                         system->getHighlightedIndex() == index &&
	                         (!system->getHighlightedBindable() || system->getHighlightedBindable() == &bindable);
	return highlighted ? CRGBA(255, 0, 0, 255) : CRGBA(127, 127, 127, 255);
}

} // namespace KV3D
