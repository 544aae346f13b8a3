/// Which of two classes every tile layer of a zone lies in, for mirroring the zone. A tile's texture looks right
/// mirrored only when the texture is symmetric in the direction the mirror flips it; the class follows from how the
/// patch's tile grid lies against the world grid of zones, and is carried from patch to patch over connected runs of
/// tiles of one tile set with matching orientation. Mirroring then adds a half turn to the tiles of one class.
///
/// Computed once per zone conversion, before the descriptions are mirrored or turned, and read by the mirroring.
/// One 16-bit word per tile holds all five state slots and the oriented corner flag.
#pragma once

#include "kiv/misc/types.h"

#include <string>
#include <vector>

namespace KVMISC
{
class CMatrix;
}

namespace KV3D
{

using namespace KVMISC;

class CPatchDesc;
class CTerrainTileBank;

class CZoneSymmetrisation
{
public:
	enum TState : uint
	{
		StateUnset = 0,
		StateStraight = 1,
		StateCrossed = 2
	};
	/// State slots 0..2 are the tile layers; 3 is the border state, 4 the oriented border state.
	static constexpr uint BorderSlot = 3;
	static constexpr uint OrientedBorderSlot = 4;
	static constexpr uint SlotCount = 5;

	/// False with a line in errorReport for every invalid patch (a corner on both grid lines, or both border classes
	/// on one patch), and with "Error during propagation. Topology invalid." when a run meets a tile the bank does not
	/// hold, which stops the build.
	bool build(const std::vector<CPatchDesc> &patchInfo, float snapCell, float weldThreshold,
	           const CTerrainTileBank &bank, std::vector<std::string> &errorReport, const CMatrix &toOriginalSpace);

	[[nodiscard]] TState readTileState(uint patch, uint tile, uint layer) const;
	/// The states were built for that tile of that patch.
	[[nodiscard]] bool holdsTile(uint patch, uint tile) const
	{
		return patch < _TilesLayers.size() && tile < _TilesLayers[patch].size();
	}
	/// The border state and the oriented border state of a tile, which the painter's transitions read.
	[[nodiscard]] TState getBorderState(uint patch, uint tile) const { return readTileState(patch, tile, BorderSlot); }
	[[nodiscard]] TState getOrientedBorderState(uint patch, uint tile) const
	{
		return readTileState(patch, tile, OrientedBorderSlot);
	}
	void writeTileState(uint patch, uint tile, uint layer, TState state);
	[[nodiscard]] bool isOrientedCorner(uint patch, uint tile) const;
	void setOrientedCorner(uint patch, uint tile, bool corner);

	/// Moves value onto the nearest grid line when it lies within weldThreshold of one, the lower line on a tie.
	static bool snapToGrid(float &value, float snapCell, float weldThreshold);

	bool markBorderState(const CPatchDesc &patchDesc, uint patch, float snapCell, float weldThreshold, TState &state,
	                     const CMatrix &toOriginalSpace, const CTerrainTileBank &bank);
	bool markOrientedBorderState(const CPatchDesc &patchDesc, uint patch, float snapCell, float weldThreshold,
	                             const CMatrix &toOriginalSpace, const CTerrainTileBank &bank);
	/// Carries the state of each layer of tile (s, t) over its run. With forceStraight, an unset layer starts a run
	/// in StateStraight; without, unset layers are left for later. False for a tile the bank does not hold.
	bool propagateTileState(uint patch, uint s, uint t, const std::vector<CPatchDesc> &patchInfo,
	                        const CTerrainTileBank &bank, bool forceStraight);

private:
	/// One word per tile of each patch, tile s + t * OrderS.
	std::vector<std::vector<uint16>> _TilesLayers;
};

} // namespace KV3D
