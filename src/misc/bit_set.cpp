#include "kiv/misc/bit_set.h"

#include "kiv/misc/debug.h"

#include <algorithm>

namespace KVMISC
{

void CBitSet::checkRange(sint32 bitNumber) const
{
	// Signed, so that the check reads as the condition it reports.
	const sint32 NumBits = sint32(this->NumBits);
	kvassertAs(bitNumber >= 0 && bitNumber < NumBits, "bitNumber>=0 && bitNumber<NumBits");
}

void CBitSet::set(sint32 bitNumber, bool value)
{
	checkRange(bitNumber);
	// Bit numbers come from the program's own code; past the assertion an outside bit is left alone.
	if (bitNumber < 0 || (uint32)bitNumber >= NumBits)
		return;
	const uint32 mask = 1u << (bitNumber & 31);
	if (value)
		_Words[bitNumber >> 5] |= mask;
	else
		_Words[bitNumber >> 5] &= ~mask;
}

bool CBitSet::get(sint32 bitNumber) const
{
	checkRange(bitNumber);
	if (bitNumber < 0 || (uint32)bitNumber >= NumBits)
		return false;
	return (_Words[bitNumber >> 5] >> (bitNumber & 31)) & 1;
}

void CBitSet::clearAll()
{
	std::fill(_Words.begin(), _Words.end(), 0u);
}

void CBitSet::clear()
{
	_Words.clear();
	_Words.shrink_to_fit();
	NumBits = 0;
	_MaskLast = 0;
}

void CBitSet::resizeWords(uint32 numBits)
{
	if (numBits == 0)
		clear();
	NumBits = numBits;
	_Words.resize((numBits + 31) / 32, 0u);
	const uint32 rest = numBits & 31;
	_MaskLast = rest ? (1u << rest) - 1 : 0xFFFFFFFFu;
	if (numBits == 0)
		_MaskLast = 0;
}

void CBitSet::resizeCleared(uint32 numBits)
{
	resizeWords(numBits);
	clearAll();
}

void CBitSet::resize(uint32 numBits, bool value)
{
	const uint32 oldBits = NumBits;
	resizeWords(numBits);
	for (uint32 i = oldBits; i < numBits; ++i)
		set((sint32)i, value);
}

} // namespace KVMISC
