/*
 * Fills a texture's picture from an image file. fillBitmap hands over to readBitmapFile, which
 * looks up the path, loads the image and, for RGBA pictures, applies an optional mask from a
 * second file named with _usercolor. A path that is not found ends in the placeholder and a
 * warning, not in an error for the caller.
 */
#include "kiv/3d/material/texture_file.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/file.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/path.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// rock.tga -> rock_usercolor.tga; a file name without extension just takes the suffix.
std::string companionName(const std::string &fileName)
{
	std::string name = CFile::getFilename(fileName);
	const std::string extension = CFile::getExtension(fileName);
	if (extension.empty())
		return name + "_usercolor";
	// The dot goes too: rock.tga has 8 characters, and taking off 3 for the extension and 1 for
	// the dot leaves rock.
	name.resize(name.size() - extension.size() - 1);
	return name + "_usercolor." + extension;
}

void openPicture(CIFile &file, const std::string &path, const std::string &nameForError, bool async)
{
	file.setCacheFileOnOpen(async);
	file.setAsyncLoading(async);
	// Throws what readBitmapFile catches, so a file that does not open ends like a path that is
	// not found.
	if (!file.open(path))
		throw EPathNotFound(nameForError);
}

/// Pixels that the companion masks out (alpha 0) turn to black, with an alpha of one minus their luminance.
void applyUserColor(ITexture &dest, const std::string &fileName, const std::string &texturePath, bool async)
{
	const std::string companion = CPath::lookup(companionName(fileName), false, false, true);
	// The companion is optional; without one the picture stays as loaded.
	if (companion.empty())
		return;
	CIFile file;
	openPicture(file, companion, companion, async);
	CBitmap mask;
	mask.setGreyAsAlpha(true);
	mask.loadImage(file);
	// Pixels are matched by index alone, so a mask of another size would hit the wrong ones.
	if (mask.getWidth() != dest.getWidth() || mask.getHeight() != dest.getHeight())
	{
		kvinfo("User color texture is not the same size than the texture. (Tex : %s, Usercolor : %s)",
		       texturePath.c_str(), companion.c_str());
		return;
	}
	if (!mask.convertToAlpha())
	{
		kvinfo("Can't convert the usercolor texture %s in alpha mode", companion.c_str());
		return;
	}
	std::vector<uint8> &pixels = dest.getPixels(0);
	const std::vector<uint8> &alpha = mask.getPixels(0);
	const size_t count = std::min(size_t(dest.getWidth()) * dest.getHeight(), alpha.size());
	for (size_t i = 0; i < count && 4 * i + 3 < pixels.size(); ++i)
	{
		if (alpha[i] != 0)
			continue;
		uint8 *p = &pixels[4 * i];
		// Must be computed before the colour is set to black below. Pure green has luminance 0.56,
		// so u is 0.44 and the alpha becomes 112; white ends at alpha 0 and black at 255.
		const float luminance = 0.3f * (p[0] / 255.f) + 0.56f * (p[1] / 255.f) + 0.14f * (p[2] / 255.f);
		const float u = 1.f - luminance;
		const float scaled = u * 255.f + 0.5f;
		p[0] = p[1] = p[2] = 0;
		p[3] = u <= 0.f ? 0 : uint8(std::clamp(scaled, 0.f, 255.f));
	}
}

} // namespace

CTextureFile::CTextureFile(const std::string &fileName) : _FileName(fileName)
{
	markDirty();
}

// The base copies settings but no pixels and marks the copy dirty, so the copy reads the file
// again when its picture is needed.
CTextureFile::CTextureFile(const CTextureFile &other)
    : ITexture(other), _FileName(other._FileName), _AllowSizeReduction(other._AllowSizeReduction),
      _AsyncRead(other._AsyncRead)
{
}

CTextureFile &CTextureFile::operator=(const CTextureFile &other)
{
	ITexture::operator=(other);
	_FileName = other._FileName;
	_AllowSizeReduction = other._AllowSizeReduction;
	_AsyncRead = other._AsyncRead;
	return *this;
}

void CTextureFile::setFileName(const std::string &fileName)
{
	_FileName = fileName;
	markDirty();
}

void CTextureFile::fillBitmap()
{
	readBitmapFile(*this, _FileName, _AsyncRead);
}

void CTextureFile::readBitmapFile(ITexture &dest, const std::string &fileName, bool asyncLoading)
{
	// Only EPathNotFound is handled here; any other exception that gets this far goes on to the
	// caller.
	try
	{
		const std::string path = CPath::lookup(fileName, true, true, true);
		CIFile file;
		openPicture(file, path, fileName, asyncLoading);
		// A file that opens but holds no picture this reader takes leaves an empty picture.
		dest.resetToEmpty(CBitmap::RGBA);
		dest.loadImage(file);
		file.close();
		// The mask code writes four bytes per pixel, so pictures in other formats are left alone.
		if (dest.getPixelFormat() == CBitmap::RGBA)
			applyUserColor(dest, fileName, path, asyncLoading);
	}
	catch (const EPathNotFound &e)
	{
		dest.makePlaceholder();
		kvwarning("Missing textureFile: %s (%s)", fileName.c_str(), e.what());
	}
}

void CTextureFile::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	serializeTextureBase(f);
	f.serialize(_FileName);
	// Version 0 data lacks the flag, so reading sets it instead of keeping an earlier value.
	if (version >= 1)
		f.serialize(_AllowSizeReduction);
	else if (f.isReading())
		_AllowSizeReduction = true;
	if (f.isReading())
		markDirty();
}

} // namespace KV3D
