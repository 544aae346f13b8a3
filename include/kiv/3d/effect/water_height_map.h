/// The height map of a water pool: a square grid of floats that carries a damped wave equation, advanced a little
/// every frame, disturbed by random waves and by wave makers, and sampled by the water renderer and by game code.
///
/// The map covers a moving window of size x size cells that follows a user position. It is stored in three buffers
/// of (2 size)^2 floats each, so that the window can slide without copying the whole grid every frame: world cell
/// (x, y) lives at ((y - baseY) 2 size + (x - baseX)) with baseX = currX - (currX mod size). Of the three buffers,
/// the current one holds the latest complete state, the one before it the previous state, and the one after it the
/// state being computed, which disturbances write into. One propagation step is spread over the frames of the
/// propagation time: the first half propagates the window band by band, the second half smooths it.
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/vector_xy.h"

#include <string>
#include <vector>

namespace KV3D
{
using namespace KVMISC;

/// What game code sees of a height map.
class UWaterHeightMap
{
public:
	virtual ~UWaterHeightMap() = default;
	/// World size of one cell.
	[[nodiscard]] virtual float getUnitSize() const = 0;
	/// Sets a ring of cells around a world position; radius in world units.
	virtual void perturbate(const CVectorXY &pos, float strength, float radius) = 0;
	virtual void perturbatePoint(const CVectorXY &pos, float strength) = 0;
	/// The bilinear height at a world position, blended between the last two states; 0 outside the window.
	[[nodiscard]] virtual float getHeight(const CVectorXY &pos) const = 0;
};

class CWaterHeightMap : public UWaterHeightMap
{
public:
	/// Clears the three buffers; size must be above 4.
	void setSize(uint32 size);
	[[nodiscard]] uint32 getSize() const { return _Size; }
	/// In [0, 1).
	void setDamping(float damping);
	[[nodiscard]] float getDamping() const { return _Damping; }
	void setWaves(float intensity, float period, uint32 radius, bool border);
	[[nodiscard]] float getWaveIntensity() const { return _WaveIntensity; }
	[[nodiscard]] float getWavePeriod() const { return _WavePeriod; }
	[[nodiscard]] uint32 getWaveImpulsionRadius() const { return _WaveRadius; }
	[[nodiscard]] bool getBorderWaves() const { return _BorderWaves; }
	[[nodiscard]] float getUnitSize() const override { return _UnitSize; }
	[[nodiscard]] float getFilterWeight() const { return _FilterWeight; }
	[[nodiscard]] bool getWavesEnabled() const { return _WavesEnabled; }
	[[nodiscard]] const std::string &getName() const { return _Name; }
	[[nodiscard]] float getPropagationTime() const { return _PropagationTime; }

	/// The window corner wanted; the window moves there at the next buffer swap.
	void setUserPos(sint32 x, sint32 y);
	/// The window corner the buffers hold now.
	void getBufferPos(sint32 &x, sint32 &y) const;

	/// Advances the wave equation by dt seconds; a frame never does more than one full step.
	void animate(float dt);
	/// A coordinate in cells truncated toward zero, held within +-1e9 first: a far position lands outside any window.
	[[nodiscard]] static sint32 truncatedCell(float cells);
	/// Integer world cells; the cells in [1 - radius, radius) around (x, y) are set, not added to.
	void perturbate(sint32 x, sint32 y, sint32 radius, float intensity);
	void perturbate(const CVectorXY &pos, float strength, float radius) override;
	void perturbatePoint(sint32 x, sint32 y, float intensity);
	void perturbatePoint(const CVectorXY &pos, float strength) override;
	[[nodiscard]] float getHeight(const CVectorXY &pos) const override;

	/// Buffer 0 .. 2 relative to the current one: 0 the latest state, 2 the previous one, 1 the one being computed.
	[[nodiscard]] const float *getPointer(uint relative) const;
	[[nodiscard]] float *getPointer(uint relative);
	/// How far the current step has gone, in [0, 1): the weight of the latest state against the previous one.
	[[nodiscard]] float getBufferRatio() const;
	/// The value of world cell (x, y) in a buffer relative to the current one; 0 outside the buffer.
	[[nodiscard]] float getCell(uint relative, sint32 x, sint32 y) const;

	/// The frame in which the renderer last animated the map.
	uint64 _LastAnimationDate = ~uint64(0);
	std::string _Name;
	bool _WavesEnabled = false;
	float _FilterWeight = 4.f;
	float _UnitSize = 0.6f;

private:
	void animatePart(float startTime, float endTime);
	void propagate(uint32 start, uint32 end);
	void filter(uint32 start, uint32 end);
	void swapBuffers();
	void updateUserPos();
	void makeWaves(float dt);
	void moveBuffer(uint index, uint32 dX, uint32 dY, uint32 sX, uint32 sY, uint32 width, uint32 height);
	void clearZone(uint index, sint32 x, sint32 y, sint32 width, sint32 height);
	void clearArea(sint32 x, sint32 y, sint32 width, sint32 height);
	void clearBorders(uint index);
	/// The element of world cell (x, y) in the buffers, or -1 outside them.
	[[nodiscard]] sint64 cellIndex(sint32 x, sint32 y) const;
	[[nodiscard]] uint bufferIndex(uint relative) const { return (_CurrMap + relative) % 3; }

	float _Damping = 0.97f;
	float _WaveIntensity = 0.f;
	float _WavePeriod = 0.f;
	uint32 _WaveRadius = 3;
	bool _BorderWaves = true;
	float _EmitTime = 0.f;
	float _PropagationElapsed = 0.f;
	float _PropagationTime = 0.1f;
	sint32 _CurrX = 0, _CurrY = 0;
	sint32 _NewX = 0, _NewY = 0;
	std::vector<float> _Maps[3];
	uint8 _CurrMap = 0;
	uint32 _Size = 0;
};

} // namespace KV3D
