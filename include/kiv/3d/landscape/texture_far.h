/// A far texture: the low-resolution, already lit pictures of up to 16 patches of one size, in a 4 x 4 grid of
/// slots. The landscape creates one per slot size as patches need them, places each patch that goes far into a free
/// slot and gets the uv scale and bias its far vertices address. Pixels are made on demand, when the driver uploads
/// the texture, and only for touched slots. The far textures in use form a ring that the landscape walks to relight
/// them over time. The texture points at the patches and at the far bank; it owns neither.
#pragma once

#include "kiv/3d/material/texture.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CTerrainPatch;
class CTerrainFarBank;

#define KV_NUM_FAR_PATCHES_BY_EDGE 4
#define KV_NUM_FAR_PATCHES_BY_TEXTURE 16

class CTextureFar : public ITexture
{
public:
	CTextureFar();
	~CTextureFar() override;

	/// 16 free slots of slotWidth x slotHeight texels.
	void configure(uint32 slotWidth, uint32 slotHeight);
	void setFarBank(const CTerrainFarBank *bank) { _Bank = bank; }
	/// Puts patch into the first free slot; true when the texture is now full.
	bool placePatch(CTerrainPatch *patch, float &farUVScaleX, float &farUVScaleY, float &farUBias, float &farVBias,
	                bool &rotated);
	/// True when the texture is now empty.
	bool freePatchSlot(CTerrainPatch *patch);
	/// The slot's texel count, 0 for a free slot.
	uint32 markSlotDirty(uint slot);
	void drawSlot(uint x, uint y);

	void insertInFarRing(CTextureFar *textNext);
	void removeFromFarRing();
	[[nodiscard]] CTextureFar *getNextInRing() const { return _ULNext; }
	[[nodiscard]] uint32 getPatchCount() const { return _PatchCount; }

	void fillBitmap() override;
	std::string getClassName() override { return "CTextureFar"; }
	/// Far textures are never written.
	void serialize(IStream &f) override;

private:
	std::vector<CTerrainPatch *> _Slots = std::vector<CTerrainPatch *>(KV_NUM_FAR_PATCHES_BY_TEXTURE, nullptr);
	uint32 _PatchCount = 0;
	const CTerrainFarBank *_Bank = nullptr;
	uint32 _FullWidth = 0;
	uint32 _FullHeight = 0;
	CTextureFar *_ULPrec = this;
	CTextureFar *_ULNext = this;
};

} // namespace KV3D
