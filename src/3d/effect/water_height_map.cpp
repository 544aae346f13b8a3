/*
 * Simulates waves on a square grid of heights that follows a user position. Three buffers take
 * turns as current, next and previous state: propagate computes the next heights from the other
 * two, filter smooths them, and swapBuffers rotates the roles. animate spreads this work over the
 * frames of one propagation step and then emits random waves. The buffers are twice as wide as the
 * window, so a move costs no copying until the window crosses into another block of _Size cells.
 * Positions from setUserPos take effect only when a step ends, in updateUserPos.
 */
#include "kiv/3d/effect/water_height_map.h"

#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace KV3D
{

namespace
{

constexpr uint MaxWavesPerCall = 10;

sint32 floorDiv(sint32 a, sint32 b)
{
	// Rounds down rather than toward zero, so cell -5 with blocks of 32 lies in block -1, not 0. A
	// double holds 32-bit values exactly.
	return sint32(std::floor(double(a) / double(b)));
}

// Positions are reduced with the unsigned remainder of their stored bits: for the sizes the pools use (powers of two)
// this equals the floor remainder, also below zero.
sint32 windowOffset(sint32 pos, uint32 size)
{
	return sint32(uint32(pos) % size);
}

} // namespace

void CWaterHeightMap::setSize(uint32 size)
{
	kvassertAs(size > 4, "size > 4");
	_Size = size;
	// Each buffer is 2 x 2 blocks of size cells a side, so a window starting anywhere in the first
	// block fits.
	for (std::vector<float> &map : _Maps)
		map.assign(4 * size_t(size) * size, 0.f);
}

void CWaterHeightMap::setDamping(float damping)
{
	kvassertAs(damping >= 0 && damping < 1, "damping >= 0 && damping < 1");
	_Damping = damping;
}

void CWaterHeightMap::setWaves(float intensity, float period, uint32 radius, bool border)
{
	_WaveIntensity = intensity;
	_WavePeriod = period;
	_WaveRadius = radius;
	_BorderWaves = border;
}

void CWaterHeightMap::setUserPos(sint32 x, sint32 y)
{
	// Only recorded here: moving in the middle of a step would leave rows already computed at the
	// old offset.
	_NewX = x;
	_NewY = y;
}

void CWaterHeightMap::getBufferPos(sint32 &x, sint32 &y) const
{
	x = _CurrX;
	y = _CurrY;
}

sint64 CWaterHeightMap::cellIndex(sint32 x, sint32 y) const
{
	if (_Size == 0)
		return -1;
	const sint64 side = 2 * sint64(_Size);
	// The buffer's first cell is the block origin, the position minus its offset. With size 32 and
	// _CurrX 40 the offset is 8 and the origin 32, so x = 45 gives dx = 13. Cells outside the
	// window but inside the buffer are accepted too.
	const sint64 dx = sint64(x) - (sint64(_CurrX) - windowOffset(_CurrX, _Size));
	const sint64 dy = sint64(y) - (sint64(_CurrY) - windowOffset(_CurrY, _Size));
	if (dx < 0 || dy < 0 || dx >= side || dy >= side)
		return -1;
	return dy * side + dx;
}

const float *CWaterHeightMap::getPointer(uint relative) const
{
	return _Maps[bufferIndex(relative)].data();
}

float *CWaterHeightMap::getPointer(uint relative)
{
	return _Maps[bufferIndex(relative)].data();
}

float CWaterHeightMap::getBufferRatio() const
{
	return _PropagationTime != 0.f ? _PropagationElapsed / _PropagationTime : 0.f;
}

float CWaterHeightMap::getCell(uint relative, sint32 x, sint32 y) const
{
	const sint64 index = cellIndex(x, y);
	return index < 0 ? 0.f : _Maps[bufferIndex(relative)][size_t(index)];
}

void CWaterHeightMap::animate(float dt)
{
	if (dt < 0.f)
		dt = 0.f;
	// However long the frame, at most one step is made; a step in progress is then computed again
	// from its first row.
	if (dt > _PropagationTime)
	{
		animatePart(0.f, _PropagationTime);
		swapBuffers();
		_PropagationElapsed = 0.f;
	}
	else
	{
		const float t = _PropagationElapsed + dt;
		if (t < _PropagationTime)
		{
			animatePart(_PropagationElapsed, t);
			_PropagationElapsed = t;
		}
		else
		{
			// The time beyond the end of the step is dropped.
			animatePart(_PropagationElapsed, _PropagationTime);
			swapBuffers();
			_PropagationElapsed = 0.f;
		}
	}
	makeWaves(dt);
}

void CWaterHeightMap::animatePart(float startTime, float endTime)
{
	const float p = _PropagationTime;
	const float s = float(_Size);
	const auto row = [](float f) { return uint32(std::max(f, 0.f)); };
	// The first half of the step propagates, the second filters, each over rows in proportion to
	// time. With 64 rows and a step of 1, the time from 0.375 to 0.75 asks for propagation of rows
	// 48 to 63 and filtering of rows 0 to 31. Consecutive calls meet, since one call's end is the
	// next one's start.
	if (endTime < 0.5f * p)
	{
		propagate(row(2 * s * startTime / p), row(2 * s * endTime / p));
	}
	else if (startTime < 0.5f * p)
	{
		propagate(row(2 * s * startTime / p), _Size);
		filter(0, row(2 * s * (endTime / p - 0.5f)));
	}
	else
	{
		filter(row(2 * s * (startTime / p - 0.5f)), row(2 * s * (endTime / p - 0.5f)));
	}
}

void CWaterHeightMap::clearBorders(uint index)
{
	const size_t side = 2 * size_t(_Size);
	const size_t offX = size_t(windowOffset(_CurrX, _Size));
	const size_t offY = size_t(windowOffset(_CurrY, _Size));
	float *map = _Maps[index].data();
	const size_t last = _Size - 1;
	for (size_t k = 0; k < _Size; ++k)
	{
		map[offY * side + offX + k] = 0.f;
		map[(offY + last) * side + offX + k] = 0.f;
		map[(offY + k) * side + offX] = 0.f;
		map[(offY + k) * side + offX + last] = 0.f;
	}
}

void CWaterHeightMap::propagate(uint32 start, uint32 end)
{
	kvassertAs(_Size != 0, "_Size != 0");
	if (_Size == 0)
		return;
	// The outermost rows and columns are not computed, so the four neighbours read below stay
	// within the window.
	start = std::max<uint32>(start, 1);
	end = std::min<uint32>(end, _Size - 1);
	clearBorders(0);
	clearBorders(1);
	const size_t side = 2 * size_t(_Size);
	const size_t offX = size_t(windowOffset(_CurrX, _Size));
	const size_t offY = size_t(windowOffset(_CurrY, _Size));
	const float *cur = getPointer(0);
	const float *prev = getPointer(2);
	float *next = getPointer(1);
	for (size_t y = start; y < end; ++y)
	{
		const size_t rowStart = (offY + y) * side + offX;
		for (size_t x = 1; x + 1 < _Size; ++x)
		{
			const size_t i = rowStart + x;
			// A discrete wave step: flat water at height 1 in both buffers gives 4 * 0.5 - 1 = 1,
			// and damping then pulls it toward 0.
			next[i] = _Damping * ((cur[i + 1] + cur[i - 1] + cur[i + side] + cur[i - side]) * 0.5f - prev[i]);
		}
	}
}

void CWaterHeightMap::filter(uint32 start, uint32 end)
{
	if (_Size == 0)
		return;
	start = std::max<uint32>(start, 1);
	end = std::min<uint32>(end, _Size - 1);
	const size_t side = 2 * size_t(_Size);
	const size_t offX = size_t(windowOffset(_CurrX, _Size));
	const size_t offY = size_t(windowOffset(_CurrY, _Size));
	const float w = _FilterWeight;
	const float sum = w + 4.f;
	float *v = getPointer(1);
	// In place: the left and upper neighbours are already smoothed.
	for (size_t y = start; y < end; ++y)
	{
		const size_t rowStart = (offY + y) * side + offX;
		for (size_t x = 1; x + 1 < _Size; ++x)
		{
			const size_t i = rowStart + x;
			// Dividing by the sum of the weights keeps a flat surface unchanged; with a weight of
			// 4, a lone peak of 1 drops to 0.5.
			v[i] = (w * v[i] + v[i + side] + v[i - 1] + v[i - side] + v[i + 1]) / sum;
		}
	}
}

void CWaterHeightMap::swapBuffers()
{
	updateUserPos();
	_CurrMap = uint8((_CurrMap + 1) % 3);
}

void CWaterHeightMap::updateUserPos()
{
	kvassertAs(_Size != 0, "_Size != 0");
	if (_Size == 0 || (_NewX == _CurrX && _NewY == _CurrY))
		return;
	const sint32 s = sint32(_Size);
	// The windows overlap only if both moves are shorter than a window; the differences are 64-bit
	// because two far apart 32-bit positions could overflow.
	const sint64 moveX = sint64(_NewX) - _CurrX;
	const sint64 moveY = sint64(_NewY) - _CurrY;
	if (std::abs(moveX) < s && std::abs(moveY) < s)
	{
		const sint32 bx = floorDiv(_CurrX, s), by = floorDiv(_CurrY, s);
		const sint32 nx = floorDiv(_NewX, s), ny = floorDiv(_NewY, s);
		const sint32 minX = std::min(_CurrX, _NewX), maxX = std::max(_CurrX, _NewX);
		const sint32 minY = std::min(_CurrY, _NewY), maxY = std::max(_CurrY, _NewY);
		// With a size of 32, going from 30 to 34 enters block 1, so ox is -32: the 28 shared cells
		// move from buffer column 34 to 2. Columns 30 to 33 are new and are cleared below.
		if (nx != bx || ny != by)
		{
			// The overlap keeps its world cells: it moves by one block within the buffers.
			const sint32 ox = nx == bx ? 0 : (nx < bx ? s : -s);
			const sint32 oy = ny == by ? 0 : (ny < by ? s : -s);
			const sint32 sx = maxX - bx * s, sy = maxY - by * s;
			for (uint k = 0; k < 3; ++k)
				moveBuffer(k, uint32(sx + ox), uint32(sy + oy), uint32(sx), uint32(sy), uint32(minX + s - maxX),
				           uint32(minY + s - maxY));
		}
		// The cells that enter the window, relative to the new block.
		const sint32 baseX = nx * s, baseY = ny * s;
		// The side strip covers only the rows both windows share; the strip above or below spans
		// the full width and so takes in the corner.
		const sint32 sharedY0 = maxY - baseY, sharedHeight = minY + s - maxY;
		if (_NewX < _CurrX)
			clearArea(_NewX - baseX, sharedY0, _CurrX - _NewX, sharedHeight);
		else if (_NewX > _CurrX)
			clearArea(_CurrX + s - baseX, sharedY0, _NewX - _CurrX, sharedHeight);
		if (_NewY < _CurrY)
			clearArea(_NewX - baseX, _NewY - baseY, s, _CurrY - _NewY);
		else if (_NewY > _CurrY)
			clearArea(_NewX - baseX, _CurrY + s - baseY, s, _NewY - _CurrY);
	}
	else
	{
		// No overlap: every cell of the new window enters, and the buffers may hold what earlier moves left there.
		clearArea(windowOffset(_NewX, _Size), windowOffset(_NewY, _Size), s, s);
	}
	_CurrX = _NewX;
	_CurrY = _NewY;
}

void CWaterHeightMap::moveBuffer(uint index, uint32 dX, uint32 dY, uint32 sX, uint32 sY, uint32 width, uint32 height)
{
	if (width == 0 || height == 0)
		return;
	kvassertAs(dX <= (2 * _Size), "dX <= (2 * _Size)");
	kvassertAs(dY <= (2 * _Size), "dY <= (2 * _Size)");
	kvassertAs(sX <= (2 * _Size), "sX <= (2 * _Size)");
	kvassertAs(sY <= (2 * _Size), "sY <= (2 * _Size)");
	kvassertAs(dX + width <= 2 * _Size, "dX + width <= 2 * _Size");
	kvassertAs(sX + width <= 2 * _Size, "sX + width <= 2 * _Size");
	kvassertAs(dY + height <= 2 * _Size, "dY + height <= 2 * _Size");
	kvassertAs(sY + height <= 2 * _Size, "sY + height <= 2 * _Size");
	const uint64 side = 2 * uint64(_Size);
	// Tested again in 64 bits, where the sums cannot wrap as they can in the 32-bit assertions.
	if (dX + uint64(width) > side || sX + uint64(width) > side || dY + uint64(height) > side ||
	    sY + uint64(height) > side)
		return;
	float *map = _Maps[index].data();
	const auto copyRow = [&](uint32 row)
	{
		// memmove copies forward or backward as the overlap needs.
		std::memmove(map + size_t(dY + row) * side + dX, map + size_t(sY + row) * side + sX,
		             size_t(width) * sizeof(float));
	};
	// When moving to higher rows the last goes first, or a row would be overwritten before it is
	// copied.
	if (sY < dY)
		for (uint32 row = height; row-- > 0;)
			copyRow(row);
	else
		for (uint32 row = 0; row < height; ++row)
			copyRow(row);
}

void CWaterHeightMap::clearZone(uint index, sint32 x, sint32 y, sint32 width, sint32 height)
{
	kvassertAs(_Size > 1, "_Size > 1");
	kvassertAs(width >= 0, "width >= 0");
	kvassertAs(height >= 0, "height >= 0");
	const sint32 side = 2 * sint32(_Size);
	// The part before the buffer is cut off: x = -3 with width 10 becomes x = 0 with width 7.
	if (x < 0)
	{
		width += x;
		x = 0;
	}
	if (y < 0)
	{
		height += y;
		y = 0;
	}
	width = std::min(width, side - x);
	height = std::min(height, side - y);
	if (width <= 0 || height <= 0)
		return;
	float *map = _Maps[index].data();
	for (sint32 row = y; row < y + height; ++row)
		std::fill_n(map + size_t(row) * side + x, width, 0.f);
}

void CWaterHeightMap::clearArea(sint32 x, sint32 y, sint32 width, sint32 height)
{
	for (uint k = 0; k < 3; ++k)
		clearZone(k, x, y, width, height);
}

void CWaterHeightMap::makeWaves(float dt)
{
	if (!_WavesEnabled || _Size == 0)
		return;
	uint count = 0;
	if (_WavePeriod == 0.f)
	{
		count = 1;
	}
	else
	{
		_EmitTime += dt;
		if (_EmitTime > _WavePeriod)
		{
			// The whole periods are taken off as a float, and limited before the cast: a count past the integers
			// still leaves only the fraction of a period.
			const float periods = std::trunc(_EmitTime / _WavePeriod);
			// With a period of 1, a time of 2.5 gives two waves and keeps 0.5.
			_EmitTime -= periods * _WavePeriod;
			count = periods >= float(MaxWavesPerCall) ? MaxWavesPerCall : uint(periods);
		}
	}
	const sint32 s = sint32(_Size);
	const sint32 radius = sint32(_WaveRadius);
	if (!_BorderWaves)
	{
		if (_WaveIntensity == 0.f)
			return;
		for (uint k = 0; k < count; ++k)
		{
			// Waves are placed around the latest requested position, which the buffers may not
			// have reached; perturbate skips cells outside them.
			const sint32 y = kvrand() % s + _NewY;
			const sint32 x = kvrand() % s + _NewX;
			perturbate(x, y, radius, _WaveIntensity);
		}
		return;
	}
	const sint32 edge = kvrand() & 3;
	for (uint k = 0; k < count; ++k)
	{
		const sint32 r = kvrand() % s;
		switch (edge)
		{
		case 0: perturbate(_NewX + r, _NewY, radius, _WaveIntensity); break;
		case 1: perturbate(_NewX + r, _NewY + s - 1, radius, _WaveIntensity); break;
		case 2: perturbate(_NewX + s - 1, _NewY + r, radius, _WaveIntensity); break;
		default: perturbate(_NewX, _NewY + r, radius, _WaveIntensity); break;
		}
	}
}

void CWaterHeightMap::perturbate(sint32 x, sint32 y, sint32 radius, float intensity)
{
	kvassertAs(_Size != 0, "_Size != 0");
	kvassertAs(radius > 0, "radius > 0");
	if (_Size == 0 || radius <= 0)
		return;
	float *next = getPointer(1);
	const float r = float(radius);
	for (sint32 j = 1 - radius; j < radius; ++j)
		for (sint32 i = 1 - radius; i < radius; ++i)
		{
			const sint64 index = cellIndex(x + i, y + j);
			if (index < 0)
				continue;
			const float d = std::sqrt(float(i * i + j * j));
			const float q = (r - d) / r;
			next[size_t(index)] = q < r ? intensity * std::cos(q * std::numbers::pi_v<float> * 0.5f) : 0.f;
		}
}

sint32 CWaterHeightMap::truncatedCell(float cells)
{
	constexpr float Limit = 1e9f;
	// NaN is the only value unequal to itself. Converting it or a number beyond the integer range
	// would be undefined, hence the 0 and the limit.
	if (cells != cells)
		return 0;
	return sint32(std::clamp(cells, -Limit, Limit));
}

void CWaterHeightMap::perturbate(const CVectorXY &pos, float strength, float radius)
{
	const float invUnit = 1.f / _UnitSize;
	perturbate(truncatedCell(pos.x * invUnit), truncatedCell(pos.y * invUnit), sint32(radius), strength);
}

void CWaterHeightMap::perturbatePoint(sint32 x, sint32 y, float intensity)
{
	const sint64 index = cellIndex(x, y);
	if (index >= 0)
		getPointer(1)[size_t(index)] = intensity;
}

void CWaterHeightMap::perturbatePoint(const CVectorXY &pos, float strength)
{
	const float invUnit = 1.f / _UnitSize;
	perturbatePoint(truncatedCell(pos.x * invUnit), truncatedCell(pos.y * invUnit), strength);
}

float CWaterHeightMap::getHeight(const CVectorXY &pos) const
{
	if (_Size == 0)
		return 0.f;
	const float invUnit = 1.f / _UnitSize;
	const float fx = pos.x * invUnit;
	const float fy = pos.y * invUnit;
	const float floorX = std::floor(fx), floorY = std::floor(fy);
	// The range is checked with the same floor as the indexing, so that a point just below the window's corner is
	// outside it rather than one row before the buffer.
	const double relX = double(floorX) - _CurrX, relY = double(floorY) - _CurrY;
	// The last row and column are left out because the interpolation also reads x0 + 1 and y0 + 1.
	if (relX < 0 || relY < 0 || relX >= double(_Size - 1) || relY >= double(_Size - 1))
		return 0.f;
	const sint32 x0 = sint32(floorX), y0 = sint32(floorY);
	const float dx = fx - floorX, dy = fy - floorY;
	const float ratio = getBufferRatio();
	// Fades from the previous state to the current one as the step goes on, so the surface does
	// not jump at a swap.
	const auto h = [&](sint32 x, sint32 y) { return ratio * getCell(0, x, y) + (1.f - ratio) * getCell(2, x, y); };
	return (1.f - dx) * ((1.f - dy) * h(x0, y0) + dy * h(x0, y0 + 1)) +
	       dx * ((1.f - dy) * h(x0 + 1, y0) + dy * h(x0 + 1, y0 + 1));
}

} // namespace KV3D
