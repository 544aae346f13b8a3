// A page of tile lightmaps: 10 x 10 slots on a square texture, handed out from a stack of free ids.
#include "kiv/3d/landscape/texture_near.h"

#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"

#include <cstring>

namespace KV3D
{

CTextureNear::CTextureNear(uint32 size)
{
	kvassertAs(size >= KV_TILE_LIGHTMAP_SIZE, "size>=KV_TILE_LIGHTMAP_SIZE");
	kvassertAs(KVMISC::isPowerOf2(size), "KVMISC::isPowerOf2(size)");
	setReleasable(false);
	resizeBuffer(size, size, RGBA);
	setTransferFormat(1);
	setFilters(Linear, LinearMipMapOff);

	const uint32 perRow = size / KV_TILE_LIGHTMAP_SIZE;
	const uint32 count = perRow * perRow;
	_FreeSlotIds.resize(count);
	// The ids go on in rising order and come off the end, so a fresh page of 100 slots hands out
	// 99 first and 0 last.
	for (uint32 id = 0; id < count; ++id)
		_FreeSlotIds[id] = id;
	_AvailableTiles.assign(count, true);
}

CTextureNear::~CTextureNear() = default;

uint32 CTextureNear::takeSlot(const CRGBA *lightmap)
{
	kvassertAs(getNbAvailableTiles() > 0, "getNbAvailableTiles()>0");
	if (_FreeSlotIds.empty())
		return 0;
	const uint32 id = _FreeSlotIds.back();
	_FreeSlotIds.pop_back();
	// The flag must change together with the stack, because giveBackSlot tells a slot in use from
	// a free one by this flag alone.
	_AvailableTiles[id] = false;
	writeSlot(id, lightmap);
	return id;
}

void CTextureNear::giveBackSlot(uint32 id)
{
	if (id >= _AvailableTiles.size())
	{
		kvassert(id < _AvailableTiles.size());
		return;
	}
	kvassert(!_AvailableTiles[id]);
	// A slot given back twice would be handed out twice.
	if (_AvailableTiles[id])
		return;
	_AvailableTiles[id] = true;
	// The id lands on top, so the next takeSlot reuses it; its old texels stay until writeSlot
	// covers them.
	_FreeSlotIds.push_back(id);
}

void CTextureNear::writeSlot(uint32 id, const CRGBA *lightmap)
{
	kvassert(id < _AvailableTiles.size());
	if (id >= _AvailableTiles.size())
		return;
	const uint32 width = getWidth();
	const uint32 perRow = width / KV_TILE_LIGHTMAP_SIZE;
	// Ids run along a row before going down: with ten slots per row, id 37 is column 7 of row 3.
	const uint32 x0 = (id % perRow) * KV_TILE_LIGHTMAP_SIZE;
	const uint32 y0 = (id / perRow) * KV_TILE_LIGHTMAP_SIZE;
	CRGBA *texels = reinterpret_cast<CRGBA *>(getPixels().data());
	// Rows are copied one at a time because the lightmap is packed tightly while a row of the page
	// is width texels long.
	for (uint32 y = 0; y < KV_TILE_LIGHTMAP_SIZE; ++y)
		std::memcpy(static_cast<void *>(texels + (y0 + y) * width + x0), lightmap + y * KV_TILE_LIGHTMAP_SIZE,
		            KV_TILE_LIGHTMAP_SIZE * sizeof(CRGBA));
	touchRegion(CIntRect(sint32(x0), sint32(y0), KV_TILE_LIGHTMAP_SIZE, KV_TILE_LIGHTMAP_SIZE));
}

void CTextureNear::serialize(IStream &f)
{
	(void)f;
	kvstop;
}

} // namespace KV3D
