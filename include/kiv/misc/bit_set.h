/// A resizable set of bits kept in 32-bit words: the touch flags of animatable objects and scene models.
/// Bit i is bit (i mod 32) of word i / 32. A bit number outside the set is a programming error: it asserts.
#pragma once

#include "kiv/misc/types.h"

#include <vector>

namespace KVMISC
{

class CBitSet
{
public:
	CBitSet() = default;

	void set(sint32 bitNumber, bool value);
	[[nodiscard]] bool get(sint32 bitNumber) const;

	/// Clears every bit; the size stays.
	void clearAll();
	/// Removes every bit: size 0.
	void clear();
	/// Resizes to numBits bits, all clear.
	void resizeCleared(uint32 numBits);
	/// Resizes to numBits bits: existing bits keep their value, added bits take value.
	void resize(uint32 numBits, bool value = false);

	[[nodiscard]] uint32 size() const { return NumBits; }
	/// The valid bits of the last word.
	[[nodiscard]] uint32 getLastWordMask() const { return _MaskLast; }
	[[nodiscard]] const std::vector<uint32> &getWords() const { return _Words; }

	uint32 NumBits = 0;

private:
	void resizeWords(uint32 numBits);
	void checkRange(sint32 bitNumber) const;

	std::vector<uint32> _Words;
	uint32 _MaskLast = 0;
};

} // namespace KVMISC
