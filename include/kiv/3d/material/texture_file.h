/// The texture whose picture is a TGA or DDS file found through the path lookup: the texture of bitmap maps. An RGBA
/// picture with a "_usercolor" companion file beside it is masked for the user-colour shader where the companion is
/// 0. A missing file gives the 32 x 32 placeholder and a warning, so that an export goes on.
#pragma once

#include "kiv/3d/material/texture.h"

#include <string>

namespace KV3D
{

class CTextureFile : public ITexture
{
public:
	CTextureFile() = default;
	/// Marked dirty: the first ensurePicture reads the file.
	explicit CTextureFile(const std::string &fileName);
	CTextureFile(const CTextureFile &other);
	CTextureFile &operator=(const CTextureFile &other);

	void setFileName(const std::string &fileName);
	[[nodiscard]] std::string getFileName() const { return _FileName; }
	void setAllowSizeReduction(bool allow) { _AllowSizeReduction = allow; }
	/// Read the file through the file stream's cache and paced loading.
	void setAsyncRead(bool async) { _AsyncRead = async; }

	[[nodiscard]] bool supportSharing() const override { return true; }
	[[nodiscard]] std::string makeShareName() const override { return _FileName; }
	[[nodiscard]] bool allowsSizeReduction() const override { return _AllowSizeReduction; }
	void fillBitmap() override;

	/// Loads a file into any texture's picture, with the user-colour companion; the placeholder when the file cannot
	/// be found or opened. A file that opens but is not a picture leaves an empty picture; a damaged one throws.
	static void readBitmapFile(ITexture &dest, const std::string &fileName, bool asyncLoading);

	std::string getClassName() override { return "CTextureFile"; }
	void serialize(IStream &f) override;

private:
	std::string _FileName;
	bool _AllowSizeReduction = true;
	bool _AsyncRead = false;
};

/// A texture without a picture of its own.
class CTextureBlank : public ITexture
{
public:
	void fillBitmap() override {}
	std::string getClassName() override { return "CTextureBlank"; }
	void serialize(IStream &f) override { serializeTextureBase(f); }
};

} // namespace KV3D
