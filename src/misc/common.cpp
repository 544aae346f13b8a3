#include "kiv/misc/common.h"

#include "kiv/misc/debug.h"

#include "platform/windows/clock.h"

#include <atomic>

namespace KVMISC
{

namespace
{

char lowered(char c)
{
	return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The generator of the C library on the engine's first platform: the same seed gives the same numbers there
// and here.
constexpr uint32 RandMultiplier = 214013;
constexpr uint32 RandIncrement = 2531011;
std::atomic<uint32> RandState{1};

} // namespace

std::string toLowerCase(const std::string &text)
{
	std::string result(text);
	return makeLowerCase(result);
}

std::string &makeLowerCase(std::string &text)
{
	for (std::size_t i = text.size(); i-- > 0;)
		text[i] = lowered(text[i]);
	return text;
}

sint64 textToSint64(const char *ident, sint64 base)
{
	kvassertAs(ident != NULL, "ident != NULL");
	if (!ident)
		return 0;
	const char *c = ident;
	bool negative = false;
	if (*c == '+')
		++c;
	if (*c == '-')
	{
		negative = true;
		++c;
	}
	uint64 value = 0;
	for (;; ++c)
	{
		uint64 digit;
		if (*c >= '0' && *c <= '9')
			digit = uint64(*c - '0');
		else if (base > 10 && *c >= 'a' && *c <= 'z')
			digit = uint64(*c - 'a' + 10);
		else if (base > 10 && *c >= 'A' && *c <= 'Z')
			digit = uint64(*c - 'A' + 10);
		else
			break;
		// Unsigned arithmetic wraps where the signed one would overflow.
		value = value * uint64(base) + digit;
	}
	return negative ? sint64(uint64(0) - value) : sint64(value);
}

uint32 roundUpToPowerOf2(uint32 v)
{
	// Above 2^31 no power of two fits in 32 bits: the answer is 0 rather than a doubling that never ends.
	if (v > 0x80000000u)
		return 0;
	uint32 power = 1;
	while (power < v)
		power <<= 1;
	return power;
}

uint32 ceilLog2(uint32 v)
{
	uint32 e = 0;
	while (e < 32 && (uint64(1) << e) < v)
		++e;
	return e;
}

bool isPowerOf2(sint32 v)
{
	return v >= 0 && (v & (v - 1)) == 0;
}

void sleepMs(uint32 ms)
{
	Sleep(ms);
}

sint32 kvrand()
{
	uint32 state = RandState.load(std::memory_order_relaxed);
	uint32 next;
	do
		next = state * RandMultiplier + RandIncrement;
	while (!RandState.compare_exchange_weak(state, next, std::memory_order_relaxed));
	return sint32((next >> 16) & 0x7FFF);
}

void kvsrand(uint32 seed)
{
	RandState.store(seed, std::memory_order_relaxed);
}

CValueSmoother::CValueSmoother(uint32 n)
{
	kvassertAs(n != 0, "n!=0");
	init(n);
}

void CValueSmoother::init(uint32 n)
{
	kvassertAs(n != 0, "n!=0");
	_Values.clear();
	_Values.resize(n, 0.0f);
	_CurrentIndex = 0;
	_NumFilled = 0;
	_Sum = 0.f;
}

void CValueSmoother::addValue(float value)
{
	if (_Values.empty())
		return;
	_Sum = _Sum - _Values[_CurrentIndex] + value;
	_Values[_CurrentIndex] = value;
	_CurrentIndex = (_CurrentIndex + 1) % uint32(_Values.size());
	if (_NumFilled < _Values.size())
		++_NumFilled;
}

} // namespace KVMISC
