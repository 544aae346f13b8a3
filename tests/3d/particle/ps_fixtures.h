// A particle kind, a zone and an integrable force small enough to show what a located does with its bindables.
#pragma once

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_force.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_particle_basic.h"
#include "kiv/3d/particle/ps_zone.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/class_registry.h"

#include <string>
#include <typeinfo>
#include <vector>

namespace KVTEST
{
using namespace KV3D;

/// Remembers, per element, the x of its position when it was created, and logs the events it hears.
class CRecorderParticle : public CPSParticle
{
public:
	std::string getClassName() override { return "CRecorderParticle"; }
	/// The particle part, then the remembered values.
	void serialize(IStream &f) override
	{
		f.serializeVersion(1);
		CPSParticle::serialize(f);
		f.serialize(Memory);
		if (f.isReading() && _Owner && Memory.getSize() != _Owner->elementCount())
			throw EInvalidDataStream(f);
	}
	bool drawsTransparent() const override { return true; }
	uint32 maxFaceCount() const override { return _Owner ? 2 * _Owner->maxElementCount() : 0; }
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override
	{
		(void)emitterLocated;
		(void)emitterIndex;
		// The located has not counted the new element yet: its index is the count.
		Memory.insert(_Owner->getPositions()[_Owner->elementCount()].x);
		Log.push_back("new");
	}
	void elementRemoved(uint32 index) override
	{
		Memory.remove(index);
		Log.push_back("del " + std::to_string(index));
	}
	void capacityChanged(uint32 capacity) override
	{
		Memory.resize(capacity);
		Log.push_back("cap " + std::to_string(capacity));
	}
	void elementBounced(uint32 index) override { Log.push_back("bounce " + std::to_string(index)); }
	void draw(bool opaque) override { Draws.push_back(opaque); }

	CPSInstanceArray<float> Memory;
	std::vector<std::string> Log;
	std::vector<bool> Draws;
};

/// A zone whose collisions are set by the test: every target element that has a planned record gets it.
class CScriptedZone : public CPSZone
{
public:
	std::string getClassName() override { return "CScriptedZone"; }
	/// The target part; a read zone counts again as a force on its targets, as every zone does.
	void serialize(IStream &f) override
	{
		CPSTargetLocatedBindable::serialize(f);
		if (f.isReading())
			for (CPSLocated *t : _Targets)
				if (t)
					t->addNonIntegrableForce();
	}
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override
	{
		(void)realEllapsedTime;
		if (pass == PassCollision)
			computeCollisions(ellapsedTime);
	}
	void elementCreated(CPSLocated *, uint32) override {}
	void elementRemoved(uint32) override {}
	void capacityChanged(uint32) override {}
	void addTarget(CPSLocated *located) override
	{
		CPSTargetLocatedBindable::addTarget(located);
		located->acquireCollisionInfo();
		located->addNonIntegrableForce();
	}
	void releaseTargetResources(CPSLocated *located) override
	{
		located->dropCollisionInfo();
		located->dropNonIntegrableForce();
	}
	void computeCollisions(float) override
	{
		for (const auto &[index, record] : Planned)
		{
			CPSCollisionRecord r = record;
			r.Zone = this;
			_Targets.front()->proposeCollision(r, index);
		}
		Planned.clear();
	}
	void drawMarks(float) override {}
	void setResponse(sint32 response) { _OnCollision = TCollisionResponse(response); }

	std::vector<std::pair<uint32, CPSCollisionRecord>> Planned;
};

/// Gravity along -z that integrates its targets in closed form: p = p0 + v0 t + g t^2 / 2 (g = (0, 0, -G)).
class CTestGravity : public CPSForce
{
public:
	explicit CTestGravity(float g = 9.8f) : G(g) {}
	std::string getClassName() override { return "CTestGravity"; }
	void step(TPSStepPass pass, float ellapsedTime, float) override
	{
		if (pass == PassMotion)
			applyToTargets(ellapsedTime);
	}
	void elementCreated(CPSLocated *, uint32) override {}
	void elementRemoved(uint32) override {}
	void capacityChanged(uint32) override {}
	void addTarget(CPSLocated *located) override
	{
		CPSTargetLocatedBindable::addTarget(located);
		located->addIntegrableForce(this);
	}
	void releaseTargetResources(CPSLocated *located) override { located->removeIntegrableForce(this); }
	void applyToTargets(float ellapsedTime) override
	{
		for (CPSLocated *t : _Targets)
			for (CVector &v : t->getSpeeds())
				v.z -= G * ellapsedTime * float(_Owner->elementCount());
	}
	bool isIntegrable() const override { return true; }
	void integrateClosedForm(float date, CPSLocated *src, uint32 startIndex, uint32 count, CVector *destPos,
	                         CVector *destSpeed, bool accumulate, uint32 posStride, uint32 speedStride) override
	{
		(void)speedStride;
		for (uint32 k = 0; k < count; ++k)
		{
			const CPSParametricRecord &r = src->getParametricInfos()[startIndex + k];
			const float t = date - r.Date;
			const CVector p = r.Pos + t * r.Speed + CVector(0, 0, -0.5f * G * t * t);
			CVector &out = *reinterpret_cast<CVector *>(reinterpret_cast<uint8 *>(destPos) + k * posStride);
			out = accumulate ? out + p : p;
		}
		(void)destSpeed;
	}
	void integratePath(float startDate, float deltaT, uint32 numStep, CPSLocated *src, uint32 index, CVector *destPos,
	                   bool accumulate, uint32 stride) override
	{
		for (uint32 k = 0; k < numStep; ++k)
		{
			auto *out = reinterpret_cast<CVector *>(reinterpret_cast<uint8 *>(destPos) + k * stride);
			integrateClosedForm(startDate + float(k) * deltaT, src, index, 1, out, nullptr, accumulate, stride, 0);
		}
	}

	float G;
};

inline void registerTestParticleClasses()
{
	static const bool done = []
	{
		register3dStreamableClasses();
		CClassRegistry::registerClass(
		    "CRecorderParticle", []() -> IClassable * { return new CRecorderParticle; },
		    typeid(CRecorderParticle).name());
		CClassRegistry::registerClass(
		    "CScriptedZone", []() -> IClassable * { return new CScriptedZone; }, typeid(CScriptedZone).name());
		return true;
	}();
	(void)done;
}

/// A system with one located of that capacity holding one recorder, all built in code.
struct CSystemFixture
{
	explicit CSystemFixture(uint32 capacity = 10)
	{
		registerTestParticleClasses();
		System = new CParticleSystem;
		Hold = System;
		Located = new CPSLocated;
		System->attach(Located);
		Located->setCapacity(capacity);
		Recorder = new CRecorderParticle;
		Located->bind(Recorder);
	}
	/// Elements at x = 0, 1, 2, ..., without speed.
	void fill(uint32 n)
	{
		for (uint32 i = 0; i < n; ++i)
			Located->createElement(CVector(float(i), 0, 0), CVector::Null, nullptr, 0);
	}
	std::vector<float> xs() const
	{
		std::vector<float> r;
		for (const CVector &p : Located->getPositions())
			r.push_back(p.x);
		return r;
	}
	std::vector<float> memory() const { return {Recorder->Memory.begin(), Recorder->Memory.end()}; }

	CParticleSystem *System = nullptr;
	CCountedPtr<CParticleSystem> Hold;
	CPSLocated *Located = nullptr;
	CRecorderParticle *Recorder = nullptr;
};

} // namespace KVTEST
