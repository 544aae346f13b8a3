/// Small helpers that the whole engine calls: text to number, power-of-two arithmetic, lower-casing, a sleep, the
/// value store of smoothers, and the one pseudo-random generator of the system.
#pragma once

#include "kiv/misc/types.h"

#include <string>
#include <vector>

namespace KVMISC
{

/// A copy in which only the letters A to Z are lowered; every other byte stays as it is.
std::string toLowerCase(const std::string &text);
/// The same in place; answers the string.
std::string &makeLowerCase(std::string &text);

/// Reads an optional sign and then digits (0-9, and a-z / A-Z as 10 to 35 when base is above 10) up to the first
/// other character. A digit is not checked against the base, and overflow wraps. A null or empty text gives 0.
sint64 textToSint64(const char *ident, sint64 base = 10);

/// The smallest power of two not below v; 1 for 0 and 1. v must not exceed 2^31 (above, the answer is 0).
uint32 roundUpToPowerOf2(uint32 v);
/// The smallest e with 2^e not below v; 0 for 0 and 1.
uint32 ceilLog2(uint32 v);
/// True when v has exactly one bit set, and for 0; false for every negative value.
bool isPowerOf2(sint32 v);

/// Suspends the calling thread for that many milliseconds.
void sleepMs(uint32 ms);

/// The process's pseudo-random generator, standing for the C library's: answers 0..KvRandMax, and the same
/// sequence after the same seed (1 at start). Shared by all threads.
constexpr sint32 KvRandMax = 32767;
sint32 kvrand();
void kvsrand(uint32 seed);

/// The running mean of the last n values added: a fixed number of floats, all 0 after init.
class CValueSmoother
{
public:
	explicit CValueSmoother(uint32 n);
	void init(uint32 n);
	const std::vector<float> &getValues() const { return _Values; }

	/// Takes the place of the oldest value.
	void addValue(float value);
	/// The mean of the values added since init, at most n of them; 0 before the first.
	[[nodiscard]] float getSmoothValue() const { return _NumFilled ? _Sum / float(_NumFilled) : 0.f; }

private:
	std::vector<float> _Values;
	uint32 _CurrentIndex = 0;
	uint32 _NumFilled = 0;
	float _Sum = 0.f;
};

} // namespace KVMISC
