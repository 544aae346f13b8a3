// The landscape's dynamic lightmap: square blocks of 18 x 18 texels, each holding lightmaps of one size. Blocks are
// empty (on a stack), partly used (in the free list of their size type) or full (in no list).
#include "kiv/3d/landscape/texture_dlm.h"

#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"

#include <cstring>

namespace KV3D
{

namespace
{

/// log2 of 3, 5, 9 or 17 minus one.
uint sideIndex(uint side)
{
	// Any side other than 3, 5 or 9 falls to 4, so callers check validSide separately.
	switch (side)
	{
	case 3: return 1;
	case 5: return 2;
	case 9: return 3;
	default: return 4;
	}
}

/// The size type of a lightmap of w x h texels, 0 to 15.
uint lightmapType(uint width, uint height)
{
	kvassertAs(width == 3 || width == 5 || width == 9 || width == 17, "width==3 || width==5 || width==9 || width==17");
	kvassertAs(height == 3 || height == 5 || height == 9 || height == 17,
	           "height==3 || height==5 || height==9 || height==17");
	// The indices start at 1, and subtracting 5 brings the smallest type to 0. For 5 x 9 this is 2
	// + 12 - 5 = 9, and for 17 x 17 it is 4 + 16 - 5 = 15.
	const uint id = sideIndex(width) + 4 * sideIndex(height) - 5;
	kvassertAs(id < KV_DLM_LIGHTMAP_TYPE_SIZE, "id<KV_DLM_LIGHTMAP_TYPE_SIZE");
	return id;
}

bool validSide(uint side)
{
	return side == 3 || side == 5 || side == 9 || side == 17;
}

// Sides 3, 5, 9 and 17 give 6, 3, 2 and 1 places in 18 texels. The block must have been given its
// size, or this divides by zero.
uint placesPerRow(const CDLMSquare &block)
{
	return KV_DLM_BLOCK_SIZE / block.Width;
}

// At most 36 places, for 3 x 3, so one bit per place fits in 64 bits.
uint placesPerBlock(const CDLMSquare &block)
{
	return placesPerRow(block) * (KV_DLM_BLOCK_SIZE / block.Height);
}

void pushFront(CDLMSquare *&head, CDLMSquare *block)
{
	block->PrevInList = nullptr;
	block->NextInList = head;
	if (head)
		head->PrevInList = block;
	head = block;
}

// The head moves only when the block is first in the list. Clearing both links leaves the block
// ready for pushFront.
void unlink(CDLMSquare *&head, CDLMSquare *block)
{
	if (block->PrevInList)
		block->PrevInList->NextInList = block->NextInList;
	else if (head == block)
		head = block->NextInList;
	if (block->NextInList)
		block->NextInList->PrevInList = block->PrevInList;
	block->PrevInList = nullptr;
	block->NextInList = nullptr;
}

uint64 fullMask(uint places)
{
	// Shifting a 64-bit value by 64 is undefined, hence the separate case. Six places give 63.
	return places >= 64 ? ~uint64(0) : (uint64(1) << places) - 1;
}

} // namespace

CTextureDLM::CTextureDLM(uint32 width, uint32 height)
{
	kvassertAs(width >= KV_DLM_BLOCK_SIZE, "width>=KV_DLM_BLOCK_SIZE");
	kvassertAs(height >= KV_DLM_BLOCK_SIZE, "height>=KV_DLM_BLOCK_SIZE");
	kvassertAs(KVMISC::isPowerOf2(width), "KVMISC::isPowerOf2(width)");
	kvassertAs(KVMISC::isPowerOf2(height), "KVMISC::isPowerOf2(height)");
	setReleasable(false);
	resizeBuffer(width, height, RGBA);
	setTransferFormat(1);
	setFilters(Linear, LinearMipMapOff);
	setWrapS(WrapClamp);
	setWrapT(WrapClamp);

	// Blocks do not fill a power of two exactly: a width of 256 gives 14 blocks and leaves 4
	// texels unused at the right. The same happens at the bottom.
	_SquaresPerRow = width / KV_DLM_BLOCK_SIZE;
	const uint32 nBlocks = _SquaresPerRow * (height / KV_DLM_BLOCK_SIZE);
	kvassertAs(nBlocks >= KV_DLM_LIGHTMAP_TYPE_SIZE, "nBlocks>=KV_DLM_LIGHTMAP_TYPE_SIZE");
	// The partial lists hold pointers into this vector, so it must not be resized once lightmaps
	// are placed.
	_Blocks.resize(nBlocks);
	_EmptyBlocks.resize(nBlocks);
	for (uint32 id = 0; id < nBlocks; ++id)
	{
		_Blocks[id].OriginX = uint16((id % _SquaresPerRow) * KV_DLM_BLOCK_SIZE);
		_Blocks[id].OriginY = uint16((id / _SquaresPerRow) * KV_DLM_BLOCK_SIZE);
		_EmptyBlocks[id] = id;
	}

	// Patches that got no place address this texel; no block covers it.
	if (width && height)
		reinterpret_cast<CRGBA *>(getPixels().data())[width * height - 1] = CRGBA(0, 0, 0, 255);
}

CTextureDLM::~CTextureDLM() = default;

bool CTextureDLM::canPlaceLightmap(uint w, uint h) const
{
	const uint type = lightmapType(w, h);
	if (!validSide(w) || !validSide(h))
		return false;
	// A partly used block of another size does not help, since a block keeps one size until it is
	// empty.
	return _PartialLists[type] != nullptr || !_EmptyBlocks.empty();
}

// Writes x and y only on success. The caller must keep them, because freeLightmap finds the place
// from them alone.
bool CTextureDLM::placeLightmap(uint w, uint h, uint &x, uint &y)
{
	if (!canPlaceLightmap(w, h))
		return false;
	const uint type = sideIndex(w) + 4 * sideIndex(h) - 5;
	CDLMSquare *&head = _PartialLists[type];
	if (!head)
	{
		kvassertAs(_EmptyBlocks.size() > 0, "_EmptyBlocks.size()>0");
		CDLMSquare *block = &_Blocks[_EmptyBlocks.back()];
		_EmptyBlocks.pop_back();
		kvassertAs(block->FreeSpace == 0, "block->FreeSpace==0");
		// An empty block may still carry the size of its last use, which is replaced here.
		block->Width = uint8(w);
		block->Height = uint8(h);
		pushFront(head, block);
	}

	CDLMSquare *block = head;
	const uint nLMapPerBlock = placesPerBlock(*block);
	kvassertAs(nLMapPerBlock <= 64, "nLMapPerBlock<=64");
	uint i = 0;
	// A set bit in FreeSpace means the place is taken, despite the name. This finds the lowest
	// clear one.
	while (i < nLMapPerBlock && (block->FreeSpace & (uint64(1) << i)))
		++i;
	kvassertAs(i < nLMapPerBlock, "i<nLMapPerBlock");
	if (i >= nLMapPerBlock)
		return false;
	block->FreeSpace |= uint64(1) << i;
	// Places run row by row. In a 5 x 9 block at (18, 0), place 4 with 3 per row lands at x = 18 +
	// 5 = 23 and y = 9.
	x = block->OriginX + w * (i % placesPerRow(*block));
	y = block->OriginY + h * (i / placesPerRow(*block));
	// Keeps full blocks out of the list, so its head always has room. A 17 x 17 block holds one
	// place and leaves as soon as it has entered.
	if (block->FreeSpace == fullMask(nLMapPerBlock))
		unlink(head, block);
	return true;
}

void CTextureDLM::freeLightmap(uint x, uint y)
{
	// Reverses placeLightmap: with the block at (18, 0) and size 5 x 9, the point (23, 9) gives
	// offsets 5 and 9, column 1, row 1 and so place 4 again.
	const uint blockId = (y / KV_DLM_BLOCK_SIZE) * _SquaresPerRow + x / KV_DLM_BLOCK_SIZE;
	kvassertAs(blockId < _Blocks.size(), "blockId<_Blocks.size()");
	if (blockId >= _Blocks.size())
		return;
	CDLMSquare *block = &_Blocks[blockId];
	if (!block->Width || !block->Height)
	{
		kvassert(block->Width && block->Height);
		return;
	}
	x -= block->OriginX;
	y -= block->OriginY;
	const uint bitX = x / block->Width;
	const uint bitY = y / block->Height;
	kvassertAs(x == bitX * block->Width, "x == bitX*block->Width");
	kvassertAs(y == bitY * block->Height, "y == bitY*block->Height");
	const uint i = bitX + bitY * placesPerRow(*block);
	const uint64 mask = i < 64 ? uint64(1) << i : 0;
	kvassertAs(block->FreeSpace & mask, "block->FreeSpace & mask");
	// Freeing a place that is not taken changes nothing.
	if (!(block->FreeSpace & mask))
		return;

	const uint places = placesPerBlock(*block);
	// Must be taken before the bit is cleared, as it tells whether the block is in a list.
	const bool wasFull = block->FreeSpace == fullMask(places);
	block->FreeSpace &= ~mask;
	CDLMSquare *&head = _PartialLists[lightmapType(block->Width, block->Height)];
	if (wasFull)
	{
		// A full block is in no list: back to its type's list, or onto the empty stack when it held one place.
		if (block->FreeSpace == 0)
			_EmptyBlocks.push_back(blockId);
		else
			pushFront(head, block);
	}
	else if (block->FreeSpace == 0)
	{
		// An emptied block leaves its size's list, so that the next placement may give it any
		// size.
		unlink(head, block);
		_EmptyBlocks.push_back(blockId);
	}
}

// The source is tightly packed, w texels per row. Nothing is clipped, so the rectangle must lie
// inside the texture.
void CTextureDLM::copyBlock(uint x, uint y, uint w, uint h, const CRGBA *src)
{
	const uint32 width = getWidth();
	CRGBA *texels = reinterpret_cast<CRGBA *>(getPixels().data());
	for (uint j = 0; j < h; ++j)
		std::memcpy(static_cast<void *>(texels + (y + j) * width + x), src + j * w, w * sizeof(CRGBA));
	touchRegion(CIntRect(sint32(x), sint32(y), sint32(w), sint32(h)));
}

void CTextureDLM::fillBlock(uint x, uint y, uint w, uint h, uint8 value)
{
	const uint32 width = getWidth();
	uint8 *bytes = getPixels().data();
	// The same byte goes into all four channels, alpha included.
	for (uint j = 0; j < h; ++j)
		std::memset(bytes + (size_t(y + j) * width + x) * sizeof(CRGBA), value, w * sizeof(CRGBA));
	touchRegion(CIntRect(sint32(x), sint32(y), sint32(w), sint32(h)));
}

void CTextureDLM::writeModulated565(uint x, uint y, uint w, uint h, const CRGBA *src, const uint16 *colours)
{
	const uint32 width = getWidth();
	CRGBA *texels = reinterpret_cast<CRGBA *>(getPixels().data());
	for (uint j = 0; j < h; ++j)
	{
		CRGBA *dst = texels + (y + j) * width + x;
		for (uint i = 0; i < w; ++i, ++src, ++colours, ++dst)
		{
			const uint c = *colours;
			// Each channel is scaled by its own bit depth, 5, 6 and 5 bits, so full white dims
			// slightly: 31 * 255 >> 5 is 247, and green gives 63 * 255 >> 6 = 251. Alpha keeps its
			// old value.
			dst->R = uint8(((c >> 11) * src->R) >> 5);
			dst->G = uint8((((c >> 5) & 0x3F) * src->G) >> 6);
			dst->B = uint8(((c & 0x1F) * src->B) >> 5);
		}
	}
	touchRegion(CIntRect(sint32(x), sint32(y), sint32(w), sint32(h)));
}

void CTextureDLM::writeModulated8888(uint x, uint y, uint w, uint h, const CRGBA *src, const CRGBA *colours)
{
	const uint32 width = getWidth();
	CRGBA *texels = reinterpret_cast<CRGBA *>(getPixels().data());
	for (uint j = 0; j < h; ++j)
	{
		CRGBA *dst = texels + (y + j) * width + x;
		for (uint i = 0; i < w; ++i, ++src, ++colours, ++dst)
		{
			// Dividing by 256 instead of 255 keeps this to a shift: 255 times 255 gives 254. Alpha
			// is left alone here too.
			dst->R = uint8((src->R * colours->R) >> 8);
			dst->G = uint8((src->G * colours->G) >> 8);
			dst->B = uint8((src->B * colours->B) >> 8);
		}
	}
	touchRegion(CIntRect(sint32(x), sint32(y), sint32(w), sint32(h)));
}

// Same arithmetic as writeModulated8888, with one colour for the whole rectangle: 128 under 255
// gives 127.
void CTextureDLM::writeModulatedConstant(uint x, uint y, uint w, uint h, const CRGBA *src, CRGBA colour)
{
	const uint32 width = getWidth();
	CRGBA *texels = reinterpret_cast<CRGBA *>(getPixels().data());
	for (uint j = 0; j < h; ++j)
	{
		CRGBA *dst = texels + (y + j) * width + x;
		for (uint i = 0; i < w; ++i, ++src, ++dst)
		{
			dst->R = uint8((src->R * colour.R) >> 8);
			dst->G = uint8((src->G * colour.G) >> 8);
			dst->B = uint8((src->B * colour.B) >> 8);
		}
	}
	touchRegion(CIntRect(sint32(x), sint32(y), sint32(w), sint32(h)));
}

void CTextureDLM::serialize(IStream &f)
{
	(void)f;
	kvstop;
}

} // namespace KV3D
