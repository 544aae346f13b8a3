/// A list of file names of which one, the selected variant, is loaded as a file texture is. An index past the list
/// falls back to the first name, and an empty name to the first too; with no usable name the picture is the
/// placeholder.
#pragma once

#include "kiv/3d/material/texture.h"

#include <string>
#include <vector>

namespace KV3D
{

class CTextureMultiFile : public ITexture
{
public:
	/// numFiles empty names.
	explicit CTextureMultiFile(uint32 numFiles = 0);

	[[nodiscard]] uint32 getNumFileName() const { return uint32(_VariantNames.size()); }
	void setVariantName(uint32 index, const char *name);
	/// The name the rule picks for index, or an empty name when none is usable.
	[[nodiscard]] const std::string &getVariantName(uint32 index) const;
	[[nodiscard]] uint32 getSelectedVariant() const { return _SelectedVariant; }

	[[nodiscard]] bool supportSharing() const override { return true; }
	[[nodiscard]] std::string makeShareName() const override { return getVariantName(_SelectedVariant); }
	void selectVariant(uint index) override;
	[[nodiscard]] bool hasVariants() const override { return true; }
	/// A new file texture of that variant, with this texture's parameters.
	[[nodiscard]] ITexture *makeVariantCopy(uint index) override;
	void fillBitmap() override;

	std::string getClassName() override { return "CTextureMultiFile"; }
	void serialize(IStream &f) override;

private:
	/// The index of the name used for index i, or -1 when there is none.
	[[nodiscard]] sint32 usableVariant(uint32 index) const;

	uint32 _SelectedVariant = 0;
	std::vector<std::string> _VariantNames;
};

} // namespace KV3D
