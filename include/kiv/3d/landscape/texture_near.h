/// A page of tile lightmaps: a square texture cut into slots of `KV_TILE_LIGHTMAP_SIZE` x `KV_TILE_LIGHTMAP_SIZE`
/// texels, each holding the lightmap of one tess block. The landscape owns the pages and hands slots out; a slot is
/// written in memory and uploaded by its touched rectangle.
#pragma once

#include "kiv/3d/material/texture.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

#define KV_TILE_LIGHTMAP_SIZE 10

class CTextureNear : public ITexture
{
public:
	explicit CTextureNear(uint32 size);
	~CTextureNear() override;

	[[nodiscard]] uint32 getNbAvailableTiles() const { return static_cast<uint32>(_FreeSlotIds.size()); }
	/// Stores a 10 x 10 lightmap in a free slot and returns the slot.
	uint32 takeSlot(const CRGBA *lightmap);
	void giveBackSlot(uint32 id);
	void writeSlot(uint32 id, const CRGBA *lightmap);

	void fillBitmap() override {}
	std::string getClassName() override { return "CTextureNear"; }
	/// Not streamable.
	void serialize(IStream &f) override;

private:
	std::vector<uint32> _FreeSlotIds;
	std::vector<bool> _AvailableTiles;
};

} // namespace KV3D
