/*
 * Registers the particle classes by name with a function that creates each one, then builds the
 * tables and vertex buffers that their instances share. registerParticleClasses is the entry point
 * and has to run before a particle class is created by name or a quad is drawn.
 */
#include "kiv/3d/particle/particle_system_shape.h"
#include "kiv/3d/particle/ps_attrib_makers.h"
#include "kiv/3d/particle/ps_dot.h"
#include "kiv/3d/particle/ps_emitter.h"
#include "kiv/3d/particle/ps_face.h"
#include "kiv/3d/particle/ps_face_look_at.h"
#include "kiv/3d/particle/ps_fan_light.h"
#include "kiv/3d/particle/ps_force.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_mesh.h"
#include "kiv/3d/particle/ps_particle_basic.h"
#include "kiv/3d/particle/ps_quad.h"
#include "kiv/3d/particle/ps_ribbon.h"
#include "kiv/3d/particle/ps_ribbon_look_at.h"
#include "kiv/3d/particle/ps_shockwave.h"
#include "kiv/3d/particle/ps_sound.h"
#include "kiv/3d/particle/ps_tail_dot.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/3d/particle/ps_zone.h"
#include "kiv/misc/class_registry.h"

#include <typeinfo>

namespace KV3D
{

namespace
{

// Needs T to be constructible without arguments; classes created with arguments get a function of
// their own below.
template <class T>
IClassable *create()
{
	return new T;
}

template <class T>
void registerOne(const char *name)
{
	// The name given by typeid depends on the compiler, so the explicit name is passed beside it.
	CClassRegistry::registerClass(name, &create<T>, typeid(T).name());
}

IClassable *createFanLight()
{
	return new CPSFanLight(7);
}

IClassable *createShockWave()
{
	return new CPSShockWave(9, 0.8f, nullptr);
}

/// The particle kinds, in their registration order.
void registerParticleKindClasses()
{
	// Registered by hand, because registerOne would use create, which passes no arguments.
	CClassRegistry::registerClass("CPSFanLight", &createFanLight, typeid(CPSFanLight).name());
	registerOne<CPSTailDot>("CPSTailDot");
	registerOne<CPSRibbon>("CPSRibbon");
	registerOne<CPSRibbonLookAt>("CPSRibbonLookAt");
	CClassRegistry::registerClass("CPSShockWave", &createShockWave, typeid(CPSShockWave).name());
	registerOne<CPSFace>("CPSFace");
	registerOne<CPSMesh>("CPSMesh");
	registerOne<CPSConstraintMesh>("CPSConstraintMesh");
	registerOne<CPSDot>("CPSDot");
	registerOne<CPSFaceLookAt>("CPSFaceLookAt");
}

} // namespace

void registerParticleClasses()
{
	// In this order: the located, the shape, then the particle kinds, forces, emitters, zones and attribute makers,
	// each group through its own registration as its classes are built.
	registerOne<CPSLocated>("CPSLocated");
	registerOne<CParticleSystemShape>("CParticleSystemShape");
	registerOne<CPSSound>("CPSSound");
	registerParticleKindClasses();
	registerForceClasses();
	registerEmitterClasses();
	registerZoneClasses();

	registerPSAttribMakers();
	// From here on shared data is built rather than classes registered.
	CPSToolkit::initCosSinTables();
	CPSRotated2DParticle::buildAngleTable();
	CPSDot::createVertexBuffers();
	// Fills the table that CPSQuad::selectVertexBuffer reads; without it that lookup has no buffer
	// to return and quads are not drawn.
	CPSQuad::createVertexBuffers();
	CPSFanLight::buildRandomPhaseTab();
	CPSConstraintMesh::initPrerotatedVertices();
}

} // namespace KV3D
