// Writes the example fountain as a particle-system shape file: a spout that throws drops upwards in a cone, gravity
// that brings them down, and drops drawn as camera-facing quads, each with a short streak behind it, whose colour runs
// from white through blue to nothing as they age. The system is run for a while before it is stored, so that the file
// opens on a fountain in full flow.
//
//     kivfountain fountain.ps
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/particle_system_shape.h"
#include "kiv/3d/particle/ps_attrib_makers.h"
#include "kiv/3d/particle/ps_emitter.h"
#include "kiv/3d/particle/ps_face_look_at.h"
#include "kiv/3d/particle/ps_force.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_ribbon_look_at.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/smart_ptr.h"

#include <cstdio>
#include <exception>

using namespace KV3D;
using namespace KVMISC;

namespace
{

constexpr uint32 DropCount = 600;
constexpr float DropLife = 1.2f;
constexpr float ThrowSpeed = 5.f;
/// Seconds of flow before the system is stored, in steps of a typical frame.
constexpr float WarmUp = 2.f;
constexpr float FrameTime = 0.04f;

CParticleSystem *buildFountain()
{
	auto *system = new CParticleSystem;
	system->setName("fountain");

	auto *spout = new CPSLocated;
	spout->setName("spout");
	system->attach(spout);
	auto *drops = new CPSLocated;
	drops->setName("drops");
	system->attach(drops);
	drops->setCapacity(DropCount);
	drops->setLastForever(false);
	drops->setInitialLife(DropLife);

	auto *emitter = new CPSEmitterConic;
	spout->bind(emitter);
	emitter->attachEmittedType(drops);
	emitter->setDirection(CVector(0, 0, 1));
	emitter->setRadius(0.25f);
	emitter->setEmissionSpeed(ThrowSpeed);
	emitter->setPeriod(0.004f);
	emitter->setGenNb(1);

	auto *gravity = new CPSGravity(9.8f);
	spout->bind(gravity);
	gravity->addTarget(drops);

	const CRGBA colors[] = {CRGBA(255, 255, 255, 255), CRGBA(120, 200, 255, 255), CRGBA(20, 60, 230, 255),
	                        CRGBA(0, 0, 40, 0)};
	auto *quads = new CPSFaceLookAt;
	drops->bind(quads);
	quads->setSize(0.04f);
	quads->setBlendMode(CPSMaterial::BlendAdd);
	quads->setColorScheme(new CPSColorGradient(colors, 4, 16));
	auto *streaks = new CPSRibbonLookAt;
	drops->bind(streaks);
	streaks->setSize(0.012f);
	streaks->setBlendMode(CPSMaterial::BlendAdd);
	streaks->setColorScheme(new CPSColorGradient(colors, 4, 16));

	// The spout, standing at the origin for ever.
	spout->createElement(CVector::Null, CVector::Null, nullptr, 0);
	return system;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: kivfountain FILE.ps\n");
		return 2;
	}
	try
	{
		register3dStreamableClasses();
		CCountedPtr<CParticleSystem> system = buildFountain();
		for (float t = 0.f; t < WarmUp; t += FrameTime)
			system->step(SystemPassAnim, FrameTime);
		CAxisBox box;
		system->computeBBox(box);

		CCountedPtr<CParticleSystemShape> shape = new CParticleSystemShape;
		shape->buildFromSystem(*system);
		shape->setStoredBBox(true, box);
		COFile file;
		if (!file.open(argv[1]))
		{
			std::fprintf(stderr, "kivfountain: cannot create %s\n", argv[1]);
			return 1;
		}
		CShapeStream stream(shape);
		stream.serialize(file);
		file.close();
	}
	catch (const std::exception &e)
	{
		std::fprintf(stderr, "kivfountain: %s\n", e.what());
		return 1;
	}
	return 0;
}
