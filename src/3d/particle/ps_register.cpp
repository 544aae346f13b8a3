#include "kiv/3d/particle/particle_system_shape.h"
#include "kiv/3d/particle/ps_attrib_makers.h"
#include "kiv/3d/particle/ps_emitter.h"
#include "kiv/3d/particle/ps_force.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_particle_basic.h"
#include "kiv/3d/particle/ps_sound.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/3d/particle/ps_zone.h"
#include "kiv/misc/class_registry.h"

#include <typeinfo>

namespace KV3D
{

namespace
{

template <class T>
IClassable *create()
{
	return new T;
}

template <class T>
void registerOne(const char *name)
{
	CClassRegistry::registerClass(name, &create<T>, typeid(T).name());
}

} // namespace

void registerParticleClasses()
{
	// In this order: the located, the shape, then the particle kinds, forces, emitters, zones and attribute makers,
	// each group through its own registration as its classes are built.
	registerOne<CPSLocated>("CPSLocated");
	registerOne<CParticleSystemShape>("CParticleSystemShape");
	registerOne<CPSSound>("CPSSound");
	registerForceClasses();
	registerEmitterClasses();
	registerZoneClasses();

	registerPSAttribMakers();
	CPSToolkit::initCosSinTables();
	CPSRotated2DParticle::buildAngleTable();
}

} // namespace KV3D
