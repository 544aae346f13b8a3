/*
 * Runs the cpuid instruction for one function number, after asking the processor how far that
 * number's range goes.
 */
#include "platform/windows/processor.h"

namespace
{

void cpuidInstruction(unsigned function, unsigned &a, unsigned &b, unsigned &c, unsigned &d)
{
#if defined(__x86_64__) || defined(__i386__)
	__asm__ __volatile__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "0"(function), "2"(0u));
#else
	(void)function;
	a = b = c = d = 0;
#endif
}

} // namespace

void __cpuid(int info[4], int function)
{
	info[0] = info[1] = info[2] = info[3] = 0;
	// A function beyond the highest of its range (basic or extended) answers zeros.
	const unsigned asked = unsigned(function);
	unsigned highest = 0, b = 0, c = 0, d = 0;
	// Keeping the top bit alone picks the range's first function, whose EAX is its highest:
	// 0x80000004 is checked against the answer to 0x80000000.
	cpuidInstruction(asked & 0x80000000u, highest, b, c, d);
	if (highest == 0 || asked > highest)
		return;
	unsigned a = 0;
	cpuidInstruction(asked, a, b, c, d);
	info[0] = int(a);
	info[1] = int(b);
	info[2] = int(c);
	info[3] = int(d);
}
