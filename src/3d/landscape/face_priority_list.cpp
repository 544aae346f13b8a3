#include "kiv/3d/landscape/face_priority_list.h"

#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace KV3D
{

namespace
{

/// floor(x) as an entry number; the refine floors its conversions, and an explicit floor keeps that true outside it.
uint32 floorToEntry(double x)
{
	if (!(x > 0.0))
		return 0;
	const double f = std::floor(x);
	return f >= 4294967295.0 ? std::numeric_limits<uint32>::max() : uint32(f);
}

} // namespace

void CTerrainRollingTable::init(uint32 numEntries)
{
	Roots = std::make_unique<CTerrainPriorityNode[]>(numEntries);
	Count = numEntries;
	Mask = numEntries - 1;
	Head = 0;
	Remainder = 0.f;
}

void CTerrainRollingTable::collect(uint32 n, CTerrainPriorityNode &out)
{
	if (n == 0)
		return;
	// Each entry is spliced in at out's front in turn, so the last entry passed comes out first.
	for (uint32 i = 0; i < n; ++i)
		entry(i).spliceInto(&out);
	Head = (Head + n) & Mask;
}

void CTerrainRollingTable::clear()
{
	for (uint32 i = 0; i < Count; ++i)
		Roots[i].unlinkAll();
	Head = 0;
	Remainder = 0.f;
}

void CTerrainFacePriorityList::init(float distStep, uint32 numEntries, float distMaxMod, uint32 numQuadrant)
{
	kvassertAs(distStep > 0, "distStep>0");
	kvassertAs(numEntries > 0 && isPowerOf2(numEntries), "numEntries>0 && isPowerOf2(numEntries)");
	kvassertAs(distMaxMod < 1, "distMaxMod<1");
	kvassertAs(numQuadrant == 0 || (numQuadrant >= 4 && isPowerOf2(numQuadrant)),
	           "numQuadrant==0 || (numQuadrant>=4 && isPowerOf2(numQuadrant))");
	clear();
	if (!(distStep > 0.f) || numEntries == 0 || !isPowerOf2(numEntries))
		return;
	if (numQuadrant != 0 && (numQuadrant < 4 || !isPowerOf2(numQuadrant)))
		numQuadrant = 0;

	_OODistStep = 1.f / distStep;
	_NEntries = numEntries;
	_MaxEntry = numEntries - 1;
	_EntryModStart = std::min(numEntries - 1, uint32(std::ceil(distMaxMod * float(numEntries))));
	_NumQuadrant = numQuadrant;

	_RollingTables.resize(numQuadrant + 1);
	for (uint32 j = 0; j <= numQuadrant; ++j)
	{
		_RollingTables[j].init(numEntries);
		if (j >= 1)
		{
			const float a = float(j - 1) * 2.f * std::numbers::pi_v<float> / float(numQuadrant);
			_RollingTables[j].Direction = CVector(-std::sin(a), std::cos(a), 0.f);
		}
	}

	// Candidate tables per sign case of a direction.
	const uint32 h = numQuadrant;
	_QuadrantStart[0] = 3 * h / 4;
	_QuadrantEnd[0] = h + 1;
	_QuadrantStart[1] = 0;
	_QuadrantEnd[1] = h / 4 + 1;
	_QuadrantStart[2] = 2 * h / 4;
	_QuadrantEnd[2] = 3 * h / 4 + 1;
	_QuadrantStart[3] = h / 4;
	_QuadrantEnd[3] = 2 * h / 4 + 1;
}

void CTerrainFacePriorityList::clear()
{
	for (CTerrainRollingTable &table : _RollingTables)
		table.clear();
	_RollingTables.clear();
	_OODistStep = 1.f;
	_NEntries = 0;
	_MaxEntry = 0;
	_EntryModStart = 0;
	_NumQuadrant = 0;
}

void CTerrainFacePriorityList::insert(uint32 quadrantId, float distance, CTerrainFace *face)
{
	kvassertAs(_NEntries > 0 && quadrantId < _RollingTables.size(), "_NEntries>0 && quadrantId<_RollingTables.size()");
	if (_NEntries == 0 || quadrantId >= _RollingTables.size() || !face)
		return;
	CTerrainRollingTable &table = _RollingTables[quadrantId];
	// The product is taken exactly and the sum rounded down, as the refine's rounding-down mode leaves them for the
	// floor: one a hair below an entry's edge stays in the entry before, where rounding to nearest would reach it.
	const double t = double(distance) * double(_OODistStep);
	uint32 entry = t <= 0.0 ? 0 : floorToEntry(KVMISC::sumDown(t, double(table.Remainder)));
	if (entry > _MaxEntry)
		entry = _EntryModStart + (entry - _MaxEntry) % (_NEntries - _EntryModStart);
	face->linkAfter(&table.entry(entry));
}

uint32 CTerrainFacePriorityList::selectQuadrant(const CVector &rel) const
{
	if (_NumQuadrant == 0)
		return 0;
	const uint32 signCase = (std::signbit(rel.y) ? 2u : 0u) + (std::signbit(rel.x) ? 1u : 0u);
	uint32 best = _QuadrantStart[signCase];
	float bestDot = -std::numeric_limits<float>::max();
	for (uint32 j = _QuadrantStart[signCase]; j < _QuadrantEnd[signCase]; ++j)
	{
		const float d = _RollingTables[j].Direction * rel;
		if (d > bestDot)
		{
			bestDot = d;
			best = j;
		}
	}
	return best;
}

void CTerrainFacePriorityList::shift(const CVector &delta, CTerrainPriorityNode &out)
{
	kvassertAs(_NEntries > 0, "_NEntries>0");
	out.unlinkAll();
	for (uint32 j = 0; j < _RollingTables.size(); ++j)
	{
		CTerrainRollingTable &table = _RollingTables[j];
		const float moved = j == 0 ? delta.norm() : std::max(0.f, table.Direction * delta);
		// Entry 0 is due at every refine, even without motion.
		table.entry(0).spliceInto(&out);
		table.Remainder += moved * _OODistStep;
		uint32 n = floorToEntry(table.Remainder);
		table.Remainder -= float(n);
		if (n >= _NEntries)
		{
			n = _NEntries;
			table.Remainder = 0.f;
		}
		table.collect(n, out);
	}
}

void CTerrainFacePriorityList::shiftAll(CTerrainPriorityNode &out)
{
	kvassertAs(_NEntries > 0, "_NEntries>0");
	out.unlinkAll();
	for (CTerrainRollingTable &table : _RollingTables)
	{
		table.Remainder = 0.f;
		table.collect(_NEntries, out);
	}
}

} // namespace KV3D
