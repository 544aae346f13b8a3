// A system drawn into a recording driver, and makers that derive each element's value from its position, so that a
// value follows its element when the located moves elements around.
#pragma once

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_particle_basic.h"
#include "tests/3d/particle/ps_bindable_fixtures.h"
#include "tests/support/recording_driver.h"

#include <functional>

namespace KVTEST
{
using namespace KV3D;

/// value(position of the element) for every element; writes through fill and fillN as the makers do, reading
/// element (startIndex * step + k * step) >> 16.
template <class T>
class CPositionMaker : public CPSAttribMaker<T>
{
public:
	using TRule = std::function<T(const CVector &)>;
	explicit CPositionMaker(TRule rule) : Rule(std::move(rule)) {}
	std::string getClassName() override { return "CPositionMaker"; }
	void serialize(IStream &f) override { CPSAttribMaker<T>::serialize(f); }
	CPSAttribMakerBase *duplicate() const override { return new CPositionMaker(Rule); }
	T valueFor(const CPSLocated *loc, uint32 index) override { return Rule(loc->getPositions()[index]); }
	void *fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, bool,
	           uint32 sourceStep) override
	{
		fillN(loc, startIndex, dest, stride, count, 1, sourceStep);
		return dest;
	}
	void fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 sourceStep) override
	{
		fillN(loc, startIndex, dest, stride, count, 4, sourceStep);
	}
	void fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 copies,
	           uint32 sourceStep) override
	{
		auto *out = static_cast<uint8 *>(dest);
		for (uint32 k = 0; k < count; ++k)
		{
			const uint32 element = (startIndex * sourceStep + k * sourceStep) >> 16;
			const T value = Rule(loc->getPositions()[element]);
			for (uint32 c = 0; c < copies; ++c, out += stride)
				*reinterpret_cast<T *>(out) = value;
		}
	}

	TRule Rule;
};

/// One located of that capacity in a system that draws into a recording driver; the camera at the origin looks
/// along +y, and the sub-steps are off so that every motion pass is one step.
struct CDrawnSystem
{
	explicit CDrawnSystem(uint32 capacity = 64)
	{
		registerBindableTestClasses();
		System = new CParticleSystem;
		Hold = System;
		System->setDriver(&Driver);
		System->enableSubStepping(false);
		Located = new CPSLocated;
		System->attach(Located);
		Located->setCapacity(capacity);
	}
	/// Puts the camera that far from the system along -y: beyond the LOD distance (300) the LOD ratio is 0.
	void setCameraDistance(float distance)
	{
		CMatrix camera;
		camera.setTranslation(CVector(0, -distance, 0));
		System->setViewMatrix(camera.inverted());
	}
	void add(const CVector &position, const CVector &speed = CVector::Null)
	{
		Located->createElement(position, speed, nullptr, 0);
	}
	void animate(float dt, uint32 steps = 1)
	{
		for (uint32 i = 0; i < steps; ++i)
			System->step(SystemPassAnim, dt);
	}
	/// The blend pass, into a cleared record.
	void drawBlend()
	{
		Driver.clearRecords();
		System->step(SystemPassBlendRender, 0.f);
	}

	CRecordingDriver Driver;
	CParticleSystem *System = nullptr;
	CCountedPtr<CParticleSystem> Hold;
	CPSLocated *Located = nullptr;
};

} // namespace KVTEST
