/// The landscape's dynamic lightmap: the lightmaps of every patch that dynamic point lights touch, each (OrderS + 1)
/// x (OrderT + 1) texels, packed into square blocks of `KV_DLM_BLOCK_SIZE` texels by size type. The landscape owns
/// the one texture; the patches' lighting contexts take and give back places. Written in memory, uploaded by
/// touched rectangles. The last texel stays opaque black for patches that got no place.
#pragma once

#include "kiv/3d/material/texture.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

#define KV_DLM_BLOCK_SIZE 18
#define KV_DLM_LIGHTMAP_TYPE_SIZE 16

/// One 18 x 18 block of the texture, holding lightmaps of one size.
struct CDLMSquare
{
	uint8 Width = 0;
	uint8 Height = 0;
	uint16 OriginX = 0;
	uint16 OriginY = 0;
	/// Bit i set: place i is used.
	uint64 FreeSpace = 0;
	CDLMSquare *PrevInList = nullptr;
	CDLMSquare *NextInList = nullptr;
};

class CTextureDLM : public ITexture
{
public:
	CTextureDLM(uint32 width, uint32 height);
	~CTextureDLM() override;

	[[nodiscard]] bool canPlaceLightmap(uint w, uint h) const;
	/// False when there is no room; else the texel position of the reserved place.
	bool placeLightmap(uint w, uint h, uint &x, uint &y);
	void freeLightmap(uint x, uint y);

	void copyBlock(uint x, uint y, uint w, uint h, const CRGBA *src);
	void fillBlock(uint x, uint y, uint w, uint h, uint8 value);
	void writeModulated565(uint x, uint y, uint w, uint h, const CRGBA *src, const uint16 *colours);
	void writeModulated8888(uint x, uint y, uint w, uint h, const CRGBA *src, const CRGBA *colours);
	void writeModulatedConstant(uint x, uint y, uint w, uint h, const CRGBA *src, CRGBA colour);

	void fillBitmap() override {}
	std::string getClassName() override { return "CTextureDLM"; }
	/// Not streamable.
	void serialize(IStream &f) override;

private:
	uint32 _SquaresPerRow = 0;
	std::vector<CDLMSquare> _Blocks;
	std::vector<uint32> _EmptyBlocks;
	CDLMSquare *_PartialLists[KV_DLM_LIGHTMAP_TYPE_SIZE] = {};
};

} // namespace KV3D
