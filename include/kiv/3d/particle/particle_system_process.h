/// The base of what a particle system holds in its process list and steps in passes. The located object is the only
/// process kind; the base fixes the protocol between the system and its processes.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/types.h"

namespace KVMISC
{
class CAxisBox;
}

namespace KV3D
{

using namespace KVMISC;

class CParticleSystem;
class CFontGenerator;
class CFontManager;

/// The steps a system gives its processes, in the order they run within one animation sub-step: collision, motion,
/// emission; then the render passes.
enum TPSStepPass : sint32
{
	PassEmit = 0,
	PassCollision = 1,
	PassMotion = 2,
	PassSolidRender = 3,
	PassBlendRender = 4,
	PassToolRender = 5,
};

class CParticleSystemProcess : public IStreamable
{
public:
	CParticleSystemProcess() = default;
	~CParticleSystemProcess() override = default;

	/// Version 1: the owning system through the stream's plain pointer (so a process read alone brings its system
	/// with it), then the system-basis flag.
	void serialize(IStream &f) override;

	virtual void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) = 0;
	/// False when the process adds nothing to the system's box.
	virtual bool computeBBox(CAxisBox &box) = 0;
	/// That process is going away: drop every reference to it.
	virtual void notifyBindables(CParticleSystemProcess *process) = 0;
	virtual void releaseAllRefs() = 0;
	virtual void setSystemBasis(bool systemBasis) { _SystemBasisEnabled = systemBasis; }
	[[nodiscard]] virtual bool queryParticleBindables() { return false; }
	[[nodiscard]] virtual bool queryEmitterBindables() { return false; }
	/// This process's share of the system's wanted face count.
	[[nodiscard]] virtual uint32 getMaxFaceCount() const = 0;
	[[nodiscard]] virtual bool isParametricMotionEnabled() const { return false; }
	/// Only asked of a process that answers true to isParametricMotionEnabled.
	virtual void stepParametricMotion(float date, float ellapsedTime, float realEllapsedTime);
	virtual void addTimeToAges(float ellapsedTime) = 0;

	[[nodiscard]] CParticleSystem *getOwner() const { return _Owner; }
	/// Set by the system when the process joins its list.
	void setOwner(CParticleSystem *owner) { _Owner = owner; }
	/// True: positions and speeds are in the system's basis; false: in world space.
	[[nodiscard]] bool systemBasisFlag() const { return _SystemBasisEnabled; }

	/// The tool display's text output, held by the system.
	[[nodiscard]] CFontGenerator *getFontGenerator() const;
	[[nodiscard]] CFontManager *getFontManager() const;

protected:
	CParticleSystem *_Owner = nullptr;
	bool _SystemBasisEnabled = false;
};

/// Closed-form sampling of a motion at the dates start, start + step, ...: how many of at most maxCount dates come
/// before end.
[[nodiscard]] uint32 numStepsBefore(float startDate, float step, float endDate, uint32 maxCount);
/// Writes value into the entries whose dates come before endDate (at most remaining of them, stride bytes apart),
/// advancing date and remaining past them; answers the entry after the last written.
template <class T>
uint8 *fillSteps(const T &value, float endDate, float &date, float step, uint32 &remaining, uint8 *dest, uint32 stride)
{
	const uint32 numToFill = numStepsBefore(date, step, endDate, remaining);
	[[maybe_unused]] const uint32 maxNumStep = remaining;
	kvassertAs(numToFill <= maxNumStep, "numToFill <= maxNumStep");
	const uint32 n = numToFill;
	date += step * float(n);
	remaining -= n;
	for (uint32 i = 0; i < n; ++i, dest += stride)
		*reinterpret_cast<T *>(dest) = value;
	return dest;
}

} // namespace KV3D
