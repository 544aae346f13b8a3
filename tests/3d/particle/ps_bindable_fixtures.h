// Small makers and a two-located system for the tests of forces, emitters, zones and sounds.
#pragma once

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/stream.h"

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace KVTEST
{
using namespace KV3D;

/// Gives Value to every element, and logs its fills and element events. With Memory set it asks for the events.
template <class T>
class CTestMaker : public CPSAttribMaker<T>
{
public:
	explicit CTestMaker(T value = T(), bool memory = false) : Value(value) { this->_ElementEvents = memory; }
	std::string getClassName() override { return "CTestMaker"; }
	void serialize(IStream &f) override
	{
		f.serializeVersion(1);
		f.serialize(Value, this->_ElementEvents);
	}
	CPSAttribMakerBase *duplicate() const override { return new CTestMaker(Value, this->_ElementEvents); }
	T valueFor(const CPSLocated *, uint32 index) override
	{
		Asked.push_back(index);
		return Value;
	}
	void *fill(CPSLocated *, uint32 startIndex, void *dest, uint32 stride, uint32 count, bool, uint32) override
	{
		Fills.emplace_back(startIndex, count);
		for (uint32 i = 0; i < count; ++i)
			*reinterpret_cast<T *>(static_cast<uint8 *>(dest) + i * stride) = Value;
		return dest;
	}
	void fill4(CPSLocated *, uint32, void *, uint32, uint32, uint32) override {}
	void fillN(CPSLocated *, uint32, void *, uint32, uint32, uint32, uint32) override {}
	void onNewElement(CPSLocated *, uint32) override { ++NewElements; }
	void onDeleteElement(uint32) override { ++Deleted; }
	void onResize(uint32 capacity, uint32) override { Capacity = capacity; }

	T Value;
	std::vector<uint32> Asked;
	std::vector<std::pair<uint32, uint32>> Fills;
	uint32 NewElements = 0, Deleted = 0, Capacity = 0;
};

inline void registerBindableTestClasses()
{
	static const bool done = []
	{
		register3dStreamableClasses();
		CClassRegistry::registerClass(
		    "CTestMaker", []() -> IClassable * { return new CTestMaker<float>; }, typeid(CTestMaker<float>).name());
		return true;
	}();
	(void)done;
}

/// A system of two locateds built in code: the source (owner of forces, emitters, zones) and the target.
struct CTwoLocated
{
	explicit CTwoLocated(uint32 capacity = 100)
	{
		registerBindableTestClasses();
		System = new CParticleSystem;
		Hold = System;
		Source = new CPSLocated;
		Target = new CPSLocated;
		System->attach(Source);
		System->attach(Target);
		Source->setCapacity(capacity);
		Target->setCapacity(capacity);
	}
	void add(CPSLocated *l, const CVector &pos, const CVector &speed = CVector::Null)
	{
		l->createElement(pos, speed, nullptr, 0);
	}

	CParticleSystem *System = nullptr;
	CCountedPtr<CParticleSystem> Hold;
	CPSLocated *Source = nullptr;
	CPSLocated *Target = nullptr;
};

/// The system written through the plain pointer, as a shape holds it.
inline std::vector<uint8> writeSystem(CParticleSystem *system)
{
	CMemStream out(false);
	out.serializePtr(system);
	return {out.getBuffer(), out.getBuffer() + out.getLength()};
}

inline CCountedPtr<CParticleSystem> readSystemBytes(const std::vector<uint8> &bytes)
{
	CMemStream in(true);
	in.fill(bytes.data(), uint32(bytes.size()));
	CParticleSystem *system = nullptr;
	try
	{
		in.serializePtr(system);
	}
	catch (...)
	{
		delete system;
		throw;
	}
	return system;
}

inline bool readsAndDeletes(IStream &s)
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

} // namespace KVTEST
