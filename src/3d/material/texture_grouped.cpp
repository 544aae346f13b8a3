/*
 * Stacks textures of equal size and format in one picture and gives each its own UV rectangle.
 * setSubTextures checks the set, measures the first texture and computes the rectangles;
 * fillBitmap later copies the pictures one below another. Both round the total height up to a
 * power of two, and they must do it alike or the rectangles miss their pixels. Reading a group
 * that has entries goes through setSubTextures too.
 */
#include "kiv/3d/material/texture_grouped.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/path.h"

namespace KV3D
{

namespace
{

/// The smallest power of two not below v, 0 for 0.
uint32 powerOf2NotBelow(uint32 v)
{
	return v == 0 ? 0 : roundUpToPowerOf2(v);
}

} // namespace

CTextureGrouped::CTextureGrouped()
{
	setFilters(Linear, LinearMipMapOff);
}

// Needs at least one entry, since the first is read before the loop. A null entry makes the set
// incompatible.
bool CTextureGrouped::areCompatible(ITexture **textures, uint32 count)
{
	bool compatible = textures[0] != nullptr;
	uint32 width = 0, height = 0;
	TPixelFormat format = RGBA;
	if (compatible)
	{
		textures[0]->ensurePicture();
		width = textures[0]->getWidth();
		height = textures[0]->getHeight();
		format = textures[0]->getPixelFormat();
	}
	// Every entry is generated, also after the first that differs.
	for (uint32 i = 1; i < count; ++i)
	{
		if (!textures[i])
		{
			compatible = false;
			continue;
		}
		textures[i]->ensurePicture();
		compatible = compatible && textures[i]->getWidth() == width && textures[i]->getHeight() == height &&
		             textures[i]->getPixelFormat() == format;
	}
	for (uint32 i = 0; i < count; ++i)
		releaseIfAllowed(textures[i]);
	if (compatible)
		return true;

	kvwarning("=======================================================");
	kvwarning("CTextureGrouped : found incompatible textures, that differs by size or format :");
	for (uint32 i = 0; i < count; ++i)
	{
		if (textures[i])
			kvwarning("%s", textures[i]->supportSharing() ? textures[i]->makeShareName().c_str() : "");
		else
			kvwarning("NULL Texture found");
	}
	kvwarning("=======================================================");
	return false;
}

void CTextureGrouped::subTextureSize(ITexture &first, uint32 &width, uint32 &height)
{
	width = height = 0;
	// For a plain file texture the size is read from the file, without loading the picture. The
	// class name is compared as well because dynamic_cast alone would also accept derived classes.
	auto *file = first.getClassName() == "CTextureFile" ? dynamic_cast<CTextureFile *>(&first) : nullptr;
	if (!file)
	{
		first.ensurePicture();
		width = first.getWidth();
		height = first.getHeight();
		releaseIfAllowed(&first);
		return;
	}
	// The size stays 0 by 0 here and after a failed read, which gives the rectangles no height.
	if (file->getFileName().empty())
		return;
	try
	{
		const std::string path = CPath::lookup(file->getFileName(), true, true, true);
		CBitmap::loadSize(path, width, height);
		if (width == 0 || height == 0)
		{
			kvinfo("Unable to get size of texture : %s", file->getFileName().c_str());
			width = height = 0;
		}
	}
	catch (const EPathNotFound &e)
	{
		kvinfo("%s", e.what());
		width = height = 0;
	}
	catch (const EStream &e)
	{
		kvinfo("unable to load size from a bitmap ! name = %s", file->getFileName().c_str());
		kvinfo("reason = %s", e.what());
		width = height = 0;
	}
}

void CTextureGrouped::setSubTextures(ITexture **textures, uint32 nbTex)
{
	kvassertAs(nbTex > 0, "nbTex > 0");
	if (nbTex == 0)
		return;
	const uint32 count = nbTex;
	// One bad entry replaces them all, in the caller's own array. The old textures are not freed
	// here, so the caller must keep track of them itself.
	if (!areCompatible(textures, count))
		for (uint32 i = 0; i < count; ++i)
			textures[i] = new CTextureFile("DummyTex");

	uint32 width = 0, height = 0;
	subTextureSize(*textures[0], width, height);
	const uint32 total = height * count;
	const uint32 p = powerOf2NotBelow(total);
	// Three textures 64 high make 192, rounded up to 256, so each takes 192 / 256 / 3 = 0.25 in V.
	// The second then runs from 0.25 to 0.5, and the part above 0.75 belongs to none.
	_SubTexExtent = CUV(1.f, p ? float(total) / float(p) / float(count) : 0.f);

	_SubTexRects.clear();
	_Textures.clear();
	float v = 0.f;
	const float dv = _SubTexExtent.V;
	for (uint32 i = 0; i < count; ++i)
	{
		_Textures.emplace_back(textures[i]);
		CSubTexRect rect;
		rect.uv0 = CUV(0.f, v);
		rect.uv1 = CUV(1.f, v);
		rect.uv2 = CUV(1.f, v + dv);
		rect.uv3 = CUV(0.f, v + dv);
		_SubTexRects.push_back(rect);
		v += dv;
	}
	_NbTex = count;
	markDirty();
	kvassertAs(_NbTex == _Textures.size(), "_NbTex == _Textures.size()");
}

void CTextureGrouped::releasePicture()
{
	ITexture::releasePicture();
	for (const auto &texture : _Textures)
		releaseIfAllowed(texture);
}

bool CTextureGrouped::supportSharing() const
{
	for (const auto &texture : _Textures)
		if (!texture || !texture->supportSharing())
			return false;
	return true;
}

std::string CTextureGrouped::makeShareName() const
{
	kvassert(supportSharing());
	std::string name = "groupedTex:";
	for (const auto &texture : _Textures)
	{
		if (texture)
			name += texture->makeShareName();
		// The separator keeps sub-names apart: without it "ab" and "c" would give the same name as
		// "a" and "bc".
		name += '|';
	}
	return name;
}

void CTextureGrouped::fillBitmap()
{
	kvassertAs(_NbTex == _Textures.size(), "_NbTex == _Textures.size()");
	if (_Textures.empty() || !_Textures[0])
	{
		makePlaceholder();
		return;
	}
	ITexture &first = *_Textures[0];
	first.ensurePicture();
	const uint32 width = first.getWidth();
	const uint32 height = first.getHeight();
	const TPixelFormat format = first.getPixelFormat();
	resizeBuffer(width, powerOf2NotBelow(height * uint32(_Textures.size())), format);

	for (size_t i = 0; i < _Textures.size(); ++i)
	{
		ITexture *texture = _Textures[i];
		if (texture)
			texture->ensurePicture();
		// Checked again because a sub-texture's picture may have changed since setSubTextures. One
		// mismatch turns the whole group into the placeholder.
		if (!texture || texture->getWidth() != width || texture->getHeight() != height ||
		    texture->getPixelFormat() != format)
		{
			makePlaceholder();
			// Leaves the loop without returning, so that the sub-textures are still released
			// below.
			break;
		}
		// With a height of 64, the third texture starts at row 128.
		blit(texture, 0, sint32(i * height));
	}
	for (const auto &texture : _Textures)
		releaseIfAllowed(texture);
}

void CTextureGrouped::serialize(IStream &f)
{
	// The settings of the base class are not part of this data, so wrap modes and filters stay as
	// the object has them.
	f.serializeVersion(1);
	// Read into a local, so that _NbTex still matches _Textures if reading a texture throws.
	uint32 count = _NbTex;
	f.serialize(count);
	if (!f.isReading())
	{
		for (auto &texture : _Textures)
			serializeTexturePointer(f, texture, this);
		return;
	}

	// The textures read are held while the rest is read, so that a failure frees them.
	std::vector<CCountedPtr<ITexture>> read;
	for (uint32 i = 0; i < count; ++i)
		serializeTexturePointer(f, read.emplace_back(), this);
	// A group without sub-textures is left empty: its picture is the placeholder.
	if (count > 0)
	{
		// setSubTextures may overwrite entries of this array, while read still holds the textures
		// that were there.
		std::vector<ITexture *> textures(read.begin(), read.end());
		setSubTextures(textures.data(), count);
	}
	else
	{
		_Textures.clear();
		_SubTexRects.clear();
		_NbTex = 0;
	}
	markDirty();
}

} // namespace KV3D
