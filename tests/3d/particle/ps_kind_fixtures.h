// A system drawn into a recording driver, and makers whose values name the element they were taken for, for the
// tests of the particle kinds.
#pragma once

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_attrib_makers.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/mem_stream.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace KVTEST
{
using namespace KV3D;

/// Gives element e the value Of(e), in every fill as in valueFor, under any LOD step.
template <class T>
class CElementMaker : public CPSAttribMaker<T>
{
public:
	explicit CElementMaker(std::function<T(uint32)> of, T maxValue = T()) : Of(std::move(of)), Max(maxValue) {}
	std::string getClassName() override
	{
		if constexpr (std::is_same_v<T, float>)
			return "CElementFloatMaker";
		else if constexpr (std::is_same_v<T, CPlaneBasis>)
			return "CElementBasisMaker";
		else
			return "CElementColorMaker";
	}
	void serialize(IStream &f) override { CPSAttribMaker<T>::serialize(f); }
	CPSAttribMakerBase *duplicate() const override { return new CElementMaker(Of, Max); }
	T valueFor(const CPSLocated *, uint32 index) override { return Of(index); }
	T maxValue() const override { return Max; }
	void *fill(CPSLocated *, uint32 start, void *dest, uint32 stride, uint32 count, bool, uint32 step) override
	{
		write(start, dest, stride, count, 1, step);
		return dest;
	}
	void fill4(CPSLocated *, uint32 start, void *dest, uint32 stride, uint32 count, uint32 step) override
	{
		write(start, dest, stride, count, 4, step);
	}
	void fillN(CPSLocated *, uint32 start, void *dest, uint32 stride, uint32 count, uint32 copies, uint32 step) override
	{
		write(start, dest, stride, count, copies, step);
	}

	std::function<T(uint32)> Of;
	T Max;

private:
	void write(uint32 start, void *dest, uint32 stride, uint32 count, uint32 copies, uint32 step) const
	{
		auto *out = static_cast<uint8 *>(dest);
		for (uint32 k = 0; k < count; ++k)
		{
			const T value = Of(uint32((uint64(start + k) * step) >> 16));
			for (uint32 c = 0; c < copies; ++c, out += stride)
				*reinterpret_cast<T *>(out) = value;
		}
	}
};

/// A colour that names an element.
inline CRGBA elementColor(uint32 e)
{
	return CRGBA(uint8(e), uint8(e >> 8), uint8(3 * e), 255);
}

inline float elementSize(uint32 e)
{
	return 1.f + 0.5f * float(e);
}

/// A basis that names an element: its axes turn with the element's index.
inline CPlaneBasis elementBasis(uint32 e)
{
	const float a = 0.25f * float(e);
	return CPlaneBasis(CVector(std::cos(a), std::sin(a), 0), CVector(0, 0, 1));
}

/// A memory that remembers, for each new element, the value of the element that emitted it.
template <class TMemory, class T>
TMemory *memoryOfEmitters(std::function<T(uint32)> of)
{
	CMemStream out(false);
	out.serializeVersion(1);
	out.serializeVersion(1);
	float cycles = 1.f;
	out.serialize(cycles);
	CPSAttribMaker<T> *scheme = new CElementMaker<T>(std::move(of));
	serializeAttribMaker(out, scheme);
	delete scheme;
	CPSInstanceArray<T> none;
	none.serialize(out);
	T def{};
	out.serialize(def);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	auto *memory = new TMemory;
	memory->serialize(in);
	return memory;
}

inline void registerKindTestClasses()
{
	static const bool done = []
	{
		register3dStreamableClasses();
		CClassRegistry::registerClass(
		    "CElementColorMaker", []() -> IClassable * { return new CElementMaker<CRGBA>(elementColor); },
		    typeid(CElementMaker<CRGBA>).name());
		CClassRegistry::registerClass(
		    "CElementFloatMaker", []() -> IClassable * { return new CElementMaker<float>(elementSize); },
		    typeid(CElementMaker<float>).name());
		CClassRegistry::registerClass(
		    "CElementBasisMaker", []() -> IClassable * { return new CElementMaker<CPlaneBasis>(elementBasis); },
		    typeid(CElementMaker<CPlaneBasis>).name());
		return true;
	}();
	(void)done;
}

/// One located in a system that draws into a recording driver. The camera sits at the origin and looks along +y:
/// the view axes are I = (1, 0, 0), J = (0, 1, 0), K = (0, 0, 1).
struct CKindFixture
{
	explicit CKindFixture(uint32 capacity = 64)
	{
		registerKindTestClasses();
		System = new CParticleSystem;
		Hold = System;
		System->setDriver(&Driver);
		Located = new CPSLocated;
		System->attach(Located);
		Located->setCapacity(capacity);
	}
	/// The located takes the kind.
	template <class T>
	T *bind(T *kind)
	{
		Located->bind(kind);
		return kind;
	}
	void add(const CVector &position, const CVector &speed = CVector::Null)
	{
		Located->createElement(position, speed, nullptr, 0);
	}
	/// Elements at (i, 0, 0).
	void addRow(uint32 n)
	{
		for (uint32 i = 0; i < n; ++i)
			add(CVector(float(i), 0, 0));
	}
	/// Puts the system at that share of its LOD distance (256, so that the shares of the tests are exact), with
	/// automatic LOD from the start fraction.
	void setLodDistance(float share, float start, uint8 exponent, bool spread)
	{
		System->setMaxViewDist(256.f);
		System->setAutoLod(true, start, exponent, spread);
		CMatrix camera;
		camera.setTranslation(CVector(0, -share * 256.f, 0));
		System->setViewMatrix(camera.inverted());
		System->step(SystemPassAnim, 0.f);
	}

	CRecordingDriver Driver;
	CParticleSystem *System = nullptr;
	CCountedPtr<CParticleSystem> Hold;
	CPSLocated *Located = nullptr;
};

/// The bytes written by serialize, and an object of type T read back from bytes.
template <class T>
std::vector<uint8> streamed(T &object)
{
	CMemStream out(false);
	object.serialize(out);
	return {out.getBuffer(), out.getBuffer() + out.getLength()};
}
template <class T>
void readFrom(T &object, const std::vector<uint8> &bytes)
{
	CMemStream in(true);
	in.fill(bytes.data(), uint32(bytes.size()));
	object.serialize(in);
}

/// The bytes of a system built in code around the bindable: one located of three elements holding it.
inline std::vector<uint8> systemBytesAround(CPSLocatedBindable *bindable)
{
	CKindFixture f(8);
	f.Located->bind(bindable);
	f.addRow(3);
	CMemStream out(false);
	CParticleSystem *system = f.System;
	out.serializePtr(system);
	return {out.getBuffer(), out.getBuffer() + out.getLength()};
}

/// Reads a system as a shape's image holds it, and deletes it.
inline bool readSystemAndDelete(IStream &s)
{
	CParticleSystem *system = nullptr;
	try
	{
		s.serializePtr(system);
	}
	catch (...)
	{
		delete system;
		throw;
	}
	delete system;
	return true;
}

/// The environment word of stage 1 when it multiplies the previous stage by its constant colour, colour and alpha
/// alike, programmed call by call on a fresh material.
inline uint32 constantModulationEnvWord()
{
	CMaterial m;
	m.setStageColorOperator(1, CMaterial::EnvModulate);
	m.setStageAlphaOperator(1, CMaterial::EnvModulate);
	m.setStageColorArg0(1, CMaterial::PrevStage, CMaterial::SrcColor);
	m.setStageColorArg1(1, CMaterial::StageConstant, CMaterial::SrcColor);
	m.setStageAlphaArg0(1, CMaterial::PrevStage, CMaterial::SrcAlpha);
	m.setStageAlphaArg1(1, CMaterial::StageConstant, CMaterial::SrcAlpha);
	return m.getStageEnvWord(1);
}

inline void expectNear(const CVector &a, const CVector &b, const std::string &what, float tolerance = 1e-5f)
{
	EXPECT_NEAR(a.x, b.x, tolerance) << what;
	EXPECT_NEAR(a.y, b.y, tolerance) << what;
	EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

} // namespace KVTEST
