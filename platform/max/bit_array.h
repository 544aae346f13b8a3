/// A resizable array of bits, as the host keeps selections and flag sets.
#pragma once

#include <cstddef>
#include <vector>

// Indexes aren't checked: Set, Clear and the subscript need 0 <= i < GetSize(). Negative sizes
// count as 0.
class BitArray
{
public:
	BitArray() = default;
	explicit BitArray(int size) : _Bits(size_t(size > 0 ? size : 0), false) {}

	void SetSize(int size, int keep = 0)
	{
		// Without keep every bit ends up clear. With keep, growing from 4 to 6 leaves bits 0 to 3
		// as they were and adds 4 and 5 clear.
		if (!keep)
			_Bits.clear();
		_Bits.resize(size_t(size > 0 ? size : 0), false);
	}
	int GetSize() const { return int(_Bits.size()); }

	void Set(int i) { _Bits[size_t(i)] = true; }
	void Set(int i, int value) { _Bits[size_t(i)] = value != 0; }
	void Clear(int i) { _Bits[size_t(i)] = false; }
	void SetAll() { _Bits.assign(_Bits.size(), true); }
	void ClearAll() { _Bits.assign(_Bits.size(), false); }
	int operator[](int i) const { return _Bits[size_t(i)] ? 1 : 0; }

	int NumberSet() const
	{
		int count = 0;
		for (bool bit : _Bits)
			count += bit ? 1 : 0;
		return count;
	}
	bool IsEmpty() const { return NumberSet() == 0; }

	bool operator==(const BitArray &other) const = default;

private:
	std::vector<bool> _Bits;
};
