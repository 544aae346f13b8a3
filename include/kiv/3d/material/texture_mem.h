/// A texture whose picture comes from a block of memory: raw pixels of a given size and format, or the bytes of a
/// TGA or DDS file. The block is the caller's unless the texture is told to own it. Memory textures are never
/// written to a stream.
#pragma once

#include "kiv/3d/material/texture.h"

#include <string>

namespace KV3D
{

class CTextureMem : public ITexture
{
public:
	CTextureMem() = default;
	CTextureMem(uint8 *data, uint32 length, bool deleteIt, bool isFile = true, uint32 width = 0, uint32 height = 0,
	            CBitmap::TPixelFormat texType = CBitmap::RGBA);
	CTextureMem(const CTextureMem &) = delete;
	CTextureMem &operator=(const CTextureMem &) = delete;
	/// Frees the block when the texture owns it.
	~CTextureMem() override;

	/// Replaces the block (freeing an owned one) and marks the whole picture changed. A raw block larger than its
	/// picture is cut to it.
	void setBlock(uint8 *data, uint32 length, bool deleteIt, bool isFile = true, uint32 width = 0, uint32 height = 0,
	              CBitmap::TPixelFormat texType = CBitmap::RGBA);
	[[nodiscard]] const uint8 *getBlock() const { return _Block; }
	[[nodiscard]] uint32 getBlockSize() const { return _BlockSize; }

	/// Sharing is on only with a share name.
	void setShareName(const std::string &name) { _ShareName = name; }
	void setAllowSizeReduction(bool allow) { _AllowSizeReduction = allow; }

	/// A new 1 x 1 opaque white texture over one static pixel, shared by name "#WhitePix1x1".
	static CTextureMem *createWhitePix1x1();

	[[nodiscard]] bool supportSharing() const override { return !_ShareName.empty(); }
	[[nodiscard]] std::string makeShareName() const override;
	[[nodiscard]] bool allowsSizeReduction() const override { return _AllowSizeReduction; }
	void fillBitmap() override;

	std::string getClassName() override { return "CTextureMem"; }
	/// Memory textures are not stored: asserts and writes nothing.
	void serialize(IStream &f) override;

private:
	void freeBlock();

	uint8 *_Block = nullptr;
	uint32 _BlockSize = 0;
	bool _OwnsBlock = false;
	bool _BlockIsFile = false;
	bool _AllowSizeReduction = false;
	std::string _ShareName;
	sint32 _RawFormat = CBitmap::RGBA;
	uint32 _RawWidth = 0;
	uint32 _RawHeight = 0;
};

} // namespace KV3D
