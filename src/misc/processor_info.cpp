#include "kiv/misc/processor_info.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace KVMISC
{

namespace
{

// CPUID leaf 1, EDX.
constexpr unsigned MmxBit = 1u << 23;
constexpr unsigned SseBit = 1u << 25;

unsigned featureWord()
{
#if defined(__x86_64__) || defined(__i386__)
	// __get_cpuid checks that the instruction exists (the ID flag of the flags register can be toggled) before it
	// runs it. SSE then needs no fault test: the operating systems we run on save the SSE registers.
	unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
	if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
		return edx;
#endif
	return 0;
}

} // namespace

// Function statics, so that a static initialiser of another file that asks gets the answer, not a flag that is not
// set yet.
bool CProcessorInfo::hasMMX()
{
	static const bool has = (featureWord() & MmxBit) != 0;
	return has;
}

bool CProcessorInfo::hasSSE()
{
	static const bool has = (featureWord() & SseBit) != 0;
	return has;
}

namespace
{

// Detected while the program loads, MMX first, then SSE.
[[maybe_unused]] const bool Detected = CProcessorInfo::hasMMX() | CProcessorInfo::hasSSE();

} // namespace

} // namespace KVMISC
