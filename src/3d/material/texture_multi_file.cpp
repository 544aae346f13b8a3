/*
 * Lets one texture stand for several image files, of which the selected one is loaded. Changing
 * the selection or the selected name marks the texture dirty, and fillBitmap resolves the
 * selection through usableVariant before it reads a file or makes a placeholder.
 */
#include "kiv/3d/material/texture_multi_file.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

CTextureMultiFile::CTextureMultiFile(uint32 numFiles) : _VariantNames(numFiles) {}

// With the names "a", empty and "c", index 2 gives 2, while 1 (empty) and 7 (out of range) both
// give 0. The result is -1 when variant 0 has no name to fall back on.
sint32 CTextureMultiFile::usableVariant(uint32 index) const
{
	if (_VariantNames.empty())
		return -1;
	const uint32 j = index < _VariantNames.size() ? index : 0;
	if (!_VariantNames[j].empty())
		return sint32(j);
	if (j != 0 && !_VariantNames[0].empty())
		return 0;
	return -1;
}

void CTextureMultiFile::setVariantName(uint32 index, const char *name)
{
	kvassert(index < _VariantNames.size());
	if (index >= _VariantNames.size())
		return;
	_VariantNames[index] = name ? name : "";
	if (index == _SelectedVariant)
		markDirty();
}

const std::string &CTextureMultiFile::getVariantName(uint32 index) const
{
	// Static, because the function returns a reference that must outlive the call.
	static const std::string none;
	const sint32 variant = usableVariant(index);
	return variant < 0 ? none : _VariantNames[size_t(variant)];
}

void CTextureMultiFile::selectVariant(uint index)
{
	if (index == _SelectedVariant)
		return;
	_SelectedVariant = index;
	markDirty();
}

ITexture *CTextureMultiFile::makeVariantCopy(uint index)
{
	auto *copy = new CTextureFile(getVariantName(index));
	copy->ITexture::operator=(*this);
	return copy;
}

void CTextureMultiFile::fillBitmap()
{
	const sint32 variant = usableVariant(_SelectedVariant);
	if (variant < 0)
	{
		makePlaceholder();
		return;
	}
	CTextureFile::readBitmapFile(*this, _VariantNames[size_t(variant)], false);
}

void CTextureMultiFile::serialize(IStream &f)
{
	f.serializeVersion(0);
	serializeTextureBase(f);
	f.serializeVector(_VariantNames);
	f.serialize(_SelectedVariant);
	if (f.isReading())
		markDirty();
}

} // namespace KV3D
