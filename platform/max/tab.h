/// The host's growable array of plain values, with its counting spelling (`Count`, `Append`, `Delete`).
#pragma once

#include <algorithm>
#include <vector>

template <typename T>
class Tab
{
public:
	int Count() const { return int(_Items.size()); }
	void SetCount(int n) { _Items.resize(n > 0 ? size_t(n) : 0); }
	void ZeroCount() { _Items.clear(); }
	void Resize(int n) { _Items.reserve(n > 0 ? size_t(n) : 0); }
	void Shrink() { _Items.shrink_to_fit(); }
	T &operator[](int i) { return _Items[size_t(i)]; }
	const T &operator[](int i) const { return _Items[size_t(i)]; }
	T *Addr(int i) { return _Items.data() + i; }
	/// Appends n items; returns the index of the first.
	int Append(int n, const T *items, int = 0)
	{
		const int at = Count();
		_Items.insert(_Items.end(), items, items + n);
		return at;
	}
	int Insert(int at, int n, const T *items)
	{
		_Items.insert(_Items.begin() + at, items, items + n);
		return at;
	}
	/// Removes n items from start; returns the count left.
	int Delete(int start, int n)
	{
		_Items.erase(_Items.begin() + start, _Items.begin() + std::min(Count(), start + n));
		return Count();
	}
	void Sort(int (*compare)(const void *, const void *))
	{
		std::stable_sort(_Items.begin(), _Items.end(),
		                 [compare](const T &a, const T &b) { return compare(&a, &b) < 0; });
	}
	auto begin() { return _Items.begin(); }
	auto end() { return _Items.end(); }
	auto begin() const { return _Items.begin(); }
	auto end() const { return _Items.end(); }

private:
	std::vector<T> _Items;
};
