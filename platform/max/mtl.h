/// Materials and texture maps.
///
/// A `Mtl` has a name, sub-materials (a multi/sub-object material holds one per material id) and sub-texmaps; a
/// `Texmap` has sub-texmaps, a map channel, a tiling and a UV transform. Parameters live in parameter blocks and
/// are read by name. Materials refer to their sub-materials and maps, so those live as long as they are used.
///
/// The standard material keeps its colours, amounts and maps in one block ("diffuse", "opacity", "mapEnables",
/// "maps", ...), the bitmap map its file and crop ("fileName", "apply", "clipu", ...), and its coordinates in a
/// `StdUVGen`.
#pragma once

#include "platform/max/maths.h"
#include "platform/max/param_block.h"

#include <string>
#include <vector>

// Material and map classes.
constexpr ulong DMTL_CLASS_ID = 0x00000002;
constexpr ulong DMTL2_CLASS_ID = 0x00000003;
constexpr ulong MULTI_CLASS_ID = 0x00000200;
constexpr ulong BMTEX_CLASS_ID = 0x00000240;
constexpr ulong ACUBIC_CLASS_ID = 0x00000250;
constexpr ulong STDUV_CLASS_ID = 0x00000100;
constexpr SClass_ID UVGEN_CLASS_ID = 0x0C20;

// Tiling flags of a map.
constexpr int U_WRAP = 1 << 0;
constexpr int V_WRAP = 1 << 1;
constexpr int U_MIRROR = 1 << 2;
constexpr int V_MIRROR = 1 << 3;

// Flags of a material or map (`SetMtlFlag`).
/// The viewports show the material's active map; on a map, the map shows in them.
constexpr int MTL_TEX_DISPLAY_ENABLED = 1 << 17;

// Where a bitmap map takes its alpha from.
constexpr int ALPHA_FILE = 0;
constexpr int ALPHA_RGB = 2;
constexpr int ALPHA_NONE = 3;

/// The category of the maps that combine other maps.
#define TEXMAP_CAT_COMP "Compositors"

/// Where a map is evaluated: enough of a shading point for the maps that this host runs.
class ShadeContext
{
public:
	virtual ~ShadeContext() = default;
	virtual Point3 UVW(int channel = 1) { return channel >= 0 && channel < 100 ? uvw[channel] : Point3(); }
	void SetGBufferID(int id) { gbufId = id; }

	Point3 uvw[100];
	int gbufId = 0;
	int mtlNum = 0;
};

class MtlBase : public ReferenceTarget
{
public:
	MSTR &GetName() { return _Name; }
	void SetName(const MSTR &name) { _Name = name; }
	virtual int NumSubTexmaps() { return 0; }
	virtual class Texmap *GetSubTexmap(int) { return nullptr; }
	virtual void SetSubTexmap(int, class Texmap *) {}
	virtual MSTR GetSubTexmapSlotName(int) { return MSTR(); }
	virtual void Update(TimeValue, Interval &) {}
	virtual void Reset() {}
	virtual Interval Validity(TimeValue) { return FOREVER; }
	/// The pages that show this object in the material editor (param_dlg.h); null for none.
	virtual class ParamDlg *CreateParamDlg(HWND, class IMtlParams *) { return nullptr; }
	int GetGBufID() const { return _GBufID; }
	void SetGBufID(int id) { _GBufID = id; }
	void SetMtlFlag(int mask, BOOL on = TRUE) { _MtlFlags = on ? _MtlFlags | mask : _MtlFlags & ~mask; }
	void ClearMtlFlag(int mask) { _MtlFlags &= ~mask; }
	int TestMtlFlag(int mask) const { return (_MtlFlags & mask) != 0 ? 1 : 0; }
	/// The map that the viewports show for this material. Not a reference: the map is one of the material's own.
	void SetActiveTexmap(MtlBase *map) { _ActiveTexmap = map; }
	MtlBase *GetActiveTexmap() const { return _ActiveTexmap; }

	/// The name; the parameters and maps are references.
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

protected:
	/// Reads the chunk that is open when it is the name's; false when it is another.
	bool loadNameChunk(ILoad *load, IOResult &result);

private:
	MSTR _Name;
	int _GBufID = 0;
	int _MtlFlags = 0;
	MtlBase *_ActiveTexmap = nullptr;
};

class Texmap;

class Mtl : public MtlBase
{
public:
	SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }

	virtual int NumSubMtls() { return 0; }
	virtual Mtl *GetSubMtl(int) { return nullptr; }
	virtual void SetSubMtl(int, Mtl *) {}
	virtual MSTR GetSubMtlSlotName(int) { return MSTR(); }

	virtual Color GetAmbient(int = 0, BOOL = FALSE) { return Color(); }
	virtual Color GetDiffuse(int = 0, BOOL = FALSE) { return Color(); }
	virtual Color GetSpecular(int = 0, BOOL = FALSE) { return Color(); }
	virtual float GetShininess(int = 0, BOOL = FALSE) { return 0.0f; }
	virtual float GetXParency(int = 0, BOOL = FALSE) { return 0.0f; }
};

/// A material's parameters are one block; the sub-texmaps are its texture-map parameters, in block order.
class Texmap : public MtlBase
{
public:
	SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }

	/// The transform that texture coordinates of the map's channel go through; identity for maps without one.
	virtual void GetUVTransform(Matrix3 &uvtrans) { uvtrans.IdentityMatrix(); }
	virtual int GetTextureTiling() { return U_WRAP | V_WRAP; }
	virtual int GetMapChannel() { return 1; }
	virtual class UVGen *GetTheUVGen() { return nullptr; }
	/// Shows the map in the viewports, or stops showing it.
	virtual void ActivateTexDisplay(BOOL on) { SetMtlFlag(MTL_TEX_DISPLAY_ENABLED, on); }

	virtual AColor EvalColor(ShadeContext &) { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
	virtual float EvalMono(ShadeContext &sc);
	virtual Point3 EvalNormalPerturb(ShadeContext &) { return Point3(); }
};

class UVGen : public MtlBase
{
public:
	SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
	virtual void GetUVTransform(Matrix3 &uvtrans) = 0;
	virtual int GetTextureTiling() = 0;
	virtual int GetMapChannel() = 0;
};

/// The standard coordinates of a map: offset, tiling and angles, wrap flags and map channel.
///
/// The UV transform turns a channel's coordinates (row vector, p * M) about the centre of the texture (0.5, 0.5)
/// anticlockwise by the W angle, scales them by the tiling about that centre, and moves them back by the offset:
/// p' = (p - c) * R(w) * S(uTiling, vTiling) + c - offset.
class StdUVGen : public UVGen
{
public:
	StdUVGen();
	~StdUVGen() override;

	Class_ID ClassID() override { return Class_ID(STDUV_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "UVGen"; }

	void SetUOffs(float f, TimeValue t);
	void SetVOffs(float f, TimeValue t);
	void SetUScl(float f, TimeValue t);
	void SetVScl(float f, TimeValue t);
	/// The W angle, in radians.
	void SetAng(float f, TimeValue t);
	void SetWAng(float f, TimeValue t) { SetAng(f, t); }
	float GetUOffs(TimeValue t);
	float GetVOffs(TimeValue t);
	float GetUScl(TimeValue t);
	float GetVScl(TimeValue t);
	float GetAng(TimeValue t);
	float GetWAng(TimeValue t) { return GetAng(t); }
	void SetTextureTiling(int tiling);
	int GetTextureTiling() override;
	void SetMapChannel(int channel);
	int GetMapChannel() override;

	void GetUVTransform(Matrix3 &uvtrans) override;
	/// The transform at a time.
	Matrix3 UVTransform(TimeValue t);

	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int) override { return _Block; }
	IParamBlock2 *GetParamBlockByID(short id) override;
	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int) override { return _Block; }
	int NumSubs() override { return 1; }
	Animatable *SubAnim(int) override { return _Block; }
	MSTR SubAnimName(int) override { return MSTR("Coordinates"); }
	RefTargetHandle Clone(RemapDir &remap) override;

protected:
	void SetReference(int, RefTargetHandle target) override { _Block = static_cast<IParamBlock2 *>(target); }

private:
	IParamBlock2 *_Block = nullptr;
};

/// Pixels of 16 bits per channel.
struct BMM_Color_64
{
	WORD r = 0, g = 0, b = 0, a = 0;
};

/// An image in memory, 16 bits per channel.
class Bitmap
{
public:
	Bitmap(int width, int height);

	int Width() const { return _Width; }
	int Height() const { return _Height; }
	/// Copies n pixels of row y from column x; 0 when the span leaves the image.
	int GetPixels(int x, int y, int n, BMM_Color_64 *out) const;
	int PutPixels(int x, int y, int n, const BMM_Color_64 *in);
	void DeleteThis() { delete this; }

private:
	int _Width = 0;
	int _Height = 0;
	std::vector<BMM_Color_64> _Pixels;
};

/// A map that shows one image file, cropped, through standard coordinates (reference 1).
///
/// Evaluated, it takes the pixel under the shading point's coordinates of its channel, after the UV transform, with
/// v = 0 at the image's bottom row; outside 0..1 a wrapped axis repeats (a mirrored one in turns), another one is
/// transparent black. The alpha comes from the image (`ALPHA_FILE`), from the colour's intensity (`ALPHA_RGB`) or is
/// 1 (`ALPHA_NONE`); the colour output may be that alpha as grey, the mono output that alpha.
class BitmapTex : public Texmap
{
public:
	BitmapTex();
	~BitmapTex() override;

	Class_ID ClassID() override { return Class_ID(BMTEX_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Bitmap"; }

	const MCHAR *GetMapName();
	void SetMapName(const MCHAR *name);
	/// The image at t: the one given with SetBitmap, else the map's file, read on first asking (Targa images);
	/// null when there is none or it cannot be read.
	Bitmap *GetBitmap(TimeValue t);
	/// The map takes the image over.
	void SetBitmap(Bitmap *bitmap);
	/// Reads the map's file again, so that a changed file shows; an image given with SetBitmap stays.
	void ReloadBitmapAndUpdate();

	void SetAlphaSource(int source);
	int GetAlphaSource();
	void SetAlphaAsMono(BOOL on);
	BOOL GetAlphaAsMono();
	void SetAlphaAsRGB(BOOL on);
	BOOL GetAlphaAsRGB();
	AColor EvalColor(ShadeContext &sc) override;
	float EvalMono(ShadeContext &sc) override;

	StdUVGen *GetUVGen() { return _UVGen; }
	UVGen *GetTheUVGen() override { return _UVGen; }
	void GetUVTransform(Matrix3 &uvtrans) override { _UVGen->GetUVTransform(uvtrans); }
	int GetTextureTiling() override { return _UVGen->GetTextureTiling(); }
	int GetMapChannel() override { return _UVGen->GetMapChannel(); }

	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int) override { return _Block; }
	IParamBlock2 *GetParamBlockByID(short id) override;
	int NumRefs() override { return 2; }
	RefTargetHandle GetReference(int i) override;
	int NumSubs() override { return 2; }
	Animatable *SubAnim(int i) override { return GetReference(i); }
	MSTR SubAnimName(int i) override { return MSTR(i == 0 ? "Parameters" : "Coordinates"); }
	RefTargetHandle Clone(RemapDir &remap) override;

protected:
	void SetReference(int i, RefTargetHandle target) override;

private:
	IParamBlock2 *_Block = nullptr;
	StdUVGen *_UVGen = nullptr;
	Bitmap *_Bitmap = nullptr;
	// The file name the image was read from; a new name reads again.
	std::string _BitmapName;
	bool _BitmapGiven = false;
};

// Map slots of the standard material, indices of its "maps" and "mapEnables" tables.
constexpr int ID_AM = 0;
constexpr int ID_DI = 1;
constexpr int ID_SP = 2;
constexpr int ID_SH = 3;
constexpr int ID_SS = 4;
constexpr int ID_SI = 5;
constexpr int ID_OP = 6;
constexpr int ID_FI = 7;
constexpr int ID_BU = 8;
constexpr int ID_RL = 9;
constexpr int ID_RR = 10;
constexpr int ID_DP = 11;
constexpr int STD_NUM_MAPS = 12;

/// The standard material: colours, shininess, opacity and twelve map slots, all parameters of one block.
class StdMat : public Mtl
{
public:
	StdMat();
	~StdMat() override;

	Class_ID ClassID() override { return Class_ID(DMTL_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Standard"; }

	void SetAmbient(Color c, TimeValue t);
	void SetDiffuse(Color c, TimeValue t);
	void SetSpecular(Color c, TimeValue t);
	void SetShininess(float v, TimeValue t);
	void SetShinStr(float v, TimeValue t);
	void SetOpacity(float v, TimeValue t);
	void SetSelfIllum(float v, TimeValue t);
	void SetTwoSided(BOOL on);
	Color GetAmbient(TimeValue t);
	Color GetDiffuse(TimeValue t);
	Color GetSpecular(TimeValue t);
	float GetShininess(TimeValue t);
	float GetShinStr(TimeValue t);
	float GetOpacity(TimeValue t);
	float GetSelfIllum(TimeValue t);
	BOOL GetTwoSided();
	Color GetAmbient(int, BOOL) override { return GetAmbient(0); }
	Color GetDiffuse(int, BOOL) override { return GetDiffuse(0); }
	Color GetSpecular(int, BOOL) override { return GetSpecular(0); }
	float GetShininess(int, BOOL) override { return GetShininess(0); }
	float GetXParency(int, BOOL) override { return 1.0f - GetOpacity(0); }

	void EnableMap(int slot, BOOL on);
	BOOL MapEnabled(int slot);

	int NumSubTexmaps() override { return STD_NUM_MAPS; }
	Texmap *GetSubTexmap(int i) override;
	void SetSubTexmap(int i, Texmap *map) override;
	MSTR GetSubTexmapSlotName(int i) override;

	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int) override { return _Block; }
	IParamBlock2 *GetParamBlockByID(short id) override;
	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int) override { return _Block; }
	int NumSubs() override { return 1; }
	Animatable *SubAnim(int) override { return _Block; }
	MSTR SubAnimName(int) override { return MSTR("Parameters"); }
	RefTargetHandle Clone(RemapDir &remap) override;

protected:
	void SetReference(int, RefTargetHandle target) override { _Block = static_cast<IParamBlock2 *>(target); }

private:
	IParamBlock2 *_Block = nullptr;
};

class StdMat2 : public StdMat
{
};

/// One material per material id: face id i takes sub-material i modulo their count.
class MultiMtl : public Mtl
{
public:
	MultiMtl() = default;
	~MultiMtl() override;

	Class_ID ClassID() override { return Class_ID(MULTI_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Multi/Sub-Object"; }

	void SetNumSubMtls(int n);
	int NumSubMtls() override { return int(_Subs.size()); }
	Mtl *GetSubMtl(int i) override;
	void SetSubMtl(int i, Mtl *m) override;
	MSTR GetSubMtlSlotName(int i) override;

	int NumRefs() override { return NumSubMtls(); }
	RefTargetHandle GetReference(int i) override { return GetSubMtl(i); }
	int NumSubs() override { return NumSubMtls(); }
	Animatable *SubAnim(int i) override { return GetSubMtl(i); }
	MSTR SubAnimName(int i) override { return GetSubMtlSlotName(i); }
	RefTargetHandle Clone(RemapDir &remap) override;
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

protected:
	void SetReference(int i, RefTargetHandle target) override;

private:
	std::vector<Mtl *> _Subs;
};

StdMat2 *NewDefaultStdMat();
BitmapTex *NewDefaultBitmapTex();
MultiMtl *NewDefaultMultiMtl();
