/*
 * Feeds a texture from a block of memory that holds either a complete image file or raw pixels.
 * setBlock records the block and marks the texture dirty; fillBitmap reads the block through the
 * stored pointer, so a block that the texture does not own must stay valid until it is replaced.
 */
#include "kiv/3d/material/texture_mem.h"

#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/mem_stream.h"

#include <algorithm>
#include <cstring>

namespace KV3D
{

CTextureMem::CTextureMem(uint8 *data, uint32 length, bool deleteIt, bool isFile, uint32 width, uint32 height,
                         CBitmap::TPixelFormat texType)
{
	setBlock(data, length, deleteIt, isFile, width, height, texType);
}

CTextureMem::~CTextureMem()
{
	freeBlock();
}

void CTextureMem::freeBlock()
{
	if (_OwnsBlock)
		delete[] _Block;
	_Block = nullptr;
	_OwnsBlock = false;
}

void CTextureMem::setBlock(uint8 *data, uint32 length, bool deleteIt, bool isFile, uint32 width, uint32 height,
                           CBitmap::TPixelFormat texType)
{
	// Setting the same pointer again keeps the memory, so the size, format or ownership of a block
	// can be changed in place.
	if (data != _Block)
		freeBlock();
	_Block = data;
	_BlockSize = length;
	_OwnsBlock = deleteIt;
	_BlockIsFile = isFile;
	_RawWidth = width;
	_RawHeight = height;
	_RawFormat = texType;
	// A new block is a new picture: the old one must not be sent again.
	markDirty();
}

std::string CTextureMem::makeShareName() const
{
	kvassert(!_ShareName.empty());
	return _ShareName;
}

CTextureMem *CTextureMem::createWhitePix1x1()
{
	// Static storage and deleteIt false go together: the white textures share these four bytes,
	// and freeBlock must not delete them.
	static uint8 whitePixel[4] = {255, 255, 255, 255};
	auto *texture = new CTextureMem(whitePixel, 4, false, false, 1, 1, CBitmap::RGBA);
	texture->setShareName("#WhitePix1x1");
	return texture;
}

void CTextureMem::fillBitmap()
{
	if (!_Block)
	{
		makePlaceholder();
		return;
	}
	if (_BlockIsFile)
	{
		CMemStream stream(true);
		stream.fill(_Block, _BlockSize);
		loadImage(stream);
		return;
	}
	const auto format = CBitmap::TPixelFormat(_RawFormat);
	resizeBuffer(_RawWidth, _RawHeight, format);
	std::vector<uint8> &level = getPixels(0);
	// The smaller size bounds the copy: a long block is cut, and a short one leaves the tail of
	// the level as resizeBuffer left it.
	std::memcpy(level.data(), _Block, std::min<size_t>(_BlockSize, level.size()));
	if (format == RGBA && isPowerOf2(sint32(_RawWidth)) && isPowerOf2(sint32(_RawHeight)))
		generateMipMaps();
}

void CTextureMem::serialize(IStream &f)
{
	(void)f;
	kvstop;
}

} // namespace KV3D
