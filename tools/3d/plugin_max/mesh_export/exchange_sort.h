/// The exchange sort whose order the lightmap layout keeps, computed without its quadratic cost.
///
/// The sort walks every position p and every later position q, and swaps the two whenever the key at p is below
/// the key at q. One pass therefore follows a chain of ever larger keys from p and rotates it: each link moves to
/// the next link's position and the last lands on p. Finding each link is a search for the first later position
/// with a larger key, which a max tree over the positions answers in logarithmic time, so the cost follows the
/// number of swaps instead of the number of pairs. Equal keys keep exactly the order the plain sort gives them.
#pragma once

#include "kiv/misc/types.h"

#include <limits>
#include <vector>

template <class T, class TKey>
void exchangeSortDescending(std::vector<T> &items, TKey keyOf)
{
	const std::size_t n = items.size();
	if (n < 2)
		return;
	constexpr KVMISC::sint64 Done = std::numeric_limits<KVMISC::sint64>::min();
	std::size_t leaves = 1;
	while (leaves < n)
		leaves *= 2;
	std::vector<KVMISC::sint64> tree(2 * leaves, Done);
	const auto set = [&](std::size_t i, KVMISC::sint64 key)
	{
		std::size_t node = leaves + i;
		tree[node] = key;
		for (node /= 2; node >= 1; node /= 2)
			tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
	};
	for (std::size_t i = 0; i < n; ++i)
		tree[leaves + i] = KVMISC::sint64(keyOf(items[i]));
	for (std::size_t node = leaves - 1; node >= 1; --node)
		tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);

	// The first position after `after` whose key exceeds `key`, or n.
	const auto firstAbove = [&](std::size_t after, KVMISC::sint64 key) -> std::size_t
	{
		std::size_t node = leaves + after + 1;
		if (after + 1 >= leaves)
			return n;
		// Climb until a right-hand subtree holds a larger key, then descend into it.
		while (true)
		{
			if (tree[node] > key)
				break;
			while (node & 1)
			{
				node /= 2;
				if (node <= 1)
					return n;
			}
			++node;
		}
		while (node < leaves)
			node = tree[2 * node] > key ? 2 * node : 2 * node + 1;
		const std::size_t i = node - leaves;
		return i < n ? i : n;
	};

	for (std::size_t p = 0; p + 1 < n; ++p)
	{
		KVMISC::sint64 current = tree[leaves + p];
		set(p, Done);
		std::size_t cursor = p;
		for (std::size_t q = firstAbove(cursor, current); q < n; q = firstAbove(cursor, current))
		{
			std::swap(items[p], items[q]);
			const KVMISC::sint64 key = tree[leaves + q];
			set(q, current);
			current = key;
			cursor = q;
		}
	}
}
