/*
 * Holds the settings of standard materials, bitmap textures and UV placement in parameter blocks,
 * and turns a shading point into a texture colour. The constructors have their class descriptor
 * make the block, and the accessors then read and write it by parameter ID. EvalColor fetches the
 * image, moves the point's UV through the placement transform, folds it by the tiling flags and
 * picks one pixel, to which the alpha settings are applied. Multi-materials keep their
 * sub-materials as references in a resizable list; its length is saved, so that loading can make
 * the slots before the references are filled in.
 */
#include "platform/max/mtl.h"

#include "platform/max/bitmap_file.h"
#include "platform/max/chunk_io.h"
#include "platform/max/host_class_desc.h"

#include <algorithm>
#include <cmath>

namespace
{

// Fills one table entry. Only a single value of an animatable type gets P_ANIMATABLE; a table such
// as mapAmounts gets 0 whatever its element type.
ParamDef param(ParamID id, const char *name, ParamType2 type, PB2Value def = {}, int tabSize = 0)
{
	ParamDef d;
	d.ID = id;
	d.int_name = name;
	d.type = type;
	d.def = std::move(def);
	d.tab_size = tabSize;
	d.flags = is_animatable_type(type) && !is_tab(type) ? P_ANIMATABLE : 0;
	return d;
}

// Each of these helpers fills one member of the value, so it has to match the type given beside it
// in the table: f for floats and fractions, i for flags and integers, rgb for colours.
PB2Value f(float v)
{
	PB2Value value;
	value.f = v;
	return value;
}

PB2Value i(int v)
{
	PB2Value value;
	value.i = v;
	return value;
}

PB2Value rgb(float r, float g, float b)
{
	PB2Value value;
	value.p = Point3(r, g, b);
	return value;
}

HostClassDesc uvGenDesc("UVGen", "StandardUVGen", UVGEN_CLASS_ID, Class_ID(STDUV_CLASS_ID, 0),
                        []() -> void * { return new StdUVGen; });

// Numbered from 0 in order. The same name has to be used in the table below and in the accessors,
// since the number is the only link between them.
enum UVGenParam : ParamID
{
	uv_u_offset,
	uv_v_offset,
	uv_u_tiling,
	uv_v_tiling,
	uv_w_angle,
	uv_u_tile,
	uv_v_tile,
	uv_u_mirror,
	uv_v_mirror,
	uv_map_channel,
};

// Namespace-scope objects of one source file are built in order of declaration, so uvGenDesc
// already exists when its address is handed over here. The other descriptor and block pairs keep
// the same order.
ParamBlockDesc2 uvGenBlock(0, "coordinates", &uvGenDesc, P_AUTO_CONSTRUCT, 0,
                           {
                               param(uv_u_offset, "U Offset", TYPE_FLOAT),
                               param(uv_v_offset, "V Offset", TYPE_FLOAT),
                               param(uv_u_tiling, "U Tiling", TYPE_FLOAT, f(1.0f)),
                               param(uv_v_tiling, "V Tiling", TYPE_FLOAT, f(1.0f)),
                               param(uv_w_angle, "W Angle", TYPE_ANGLE),
                               param(uv_u_tile, "U_Tile", TYPE_BOOL, i(1)),
                               param(uv_v_tile, "V_Tile", TYPE_BOOL, i(1)),
                               param(uv_u_mirror, "U_Mirror", TYPE_BOOL),
                               param(uv_v_mirror, "V_Mirror", TYPE_BOOL),
                               param(uv_map_channel, "mapChannel", TYPE_INT, i(1)),
                           });

HostClassDesc bitmapDesc("Bitmap", "Bitmaptexture", TEXMAP_CLASS_ID, Class_ID(BMTEX_CLASS_ID, 0),
                         []() -> void * { return new BitmapTex; });

enum BitmapParam : ParamID
{
	bm_filename,
	bm_apply,
	bm_crop_place,
	bm_clipu,
	bm_clipv,
	bm_clipw,
	bm_cliph,
	bm_alpha_source,
	bm_mono_output,
	bm_rgb_output,
};

ParamBlockDesc2 bitmapBlock(0, "bitmap", &bitmapDesc, P_AUTO_CONSTRUCT, 0,
                            {
                                param(bm_filename, "fileName", TYPE_FILENAME),
                                param(bm_apply, "apply", TYPE_BOOL),
                                param(bm_crop_place, "cropPlace", TYPE_INT),
                                param(bm_clipu, "clipu", TYPE_FLOAT),
                                param(bm_clipv, "clipv", TYPE_FLOAT),
                                param(bm_clipw, "clipw", TYPE_FLOAT, f(1.0f)),
                                param(bm_cliph, "cliph", TYPE_FLOAT, f(1.0f)),
                                param(bm_alpha_source, "alphaSource", TYPE_INT, i(ALPHA_FILE)),
                                param(bm_mono_output, "monoOutput", TYPE_INT),
                                param(bm_rgb_output, "RGBOutput", TYPE_INT),
                            });

// Makes a StdMat2, as StdMat::Clone and NewDefaultStdMat do, so a material has the same concrete
// type whichever way it came about.
HostClassDesc stdMatDesc("Standard", "Standardmaterial", MATERIAL_CLASS_ID, Class_ID(DMTL_CLASS_ID, 0),
                         []() -> void * { return new StdMat2; });

enum StdMatParam : ParamID
{
	std_ambient,
	std_diffuse,
	std_specular,
	std_glossiness,
	std_specular_level,
	std_self_illum_amount,
	std_self_illum_color,
	std_use_self_illum_color,
	std_opacity,
	std_opacity_type,
	std_two_sided,
	std_map_enables,
	std_maps,
	std_map_amounts,
};

// The last three entries are parallel tables: one slot number picks a map, its switch and its
// amount. Every slot starts switched on.
ParamBlockDesc2 stdMatBlock(0, "standard", &stdMatDesc, P_AUTO_CONSTRUCT, 0,
                            {
                                param(std_ambient, "ambient", TYPE_RGBA, rgb(0.588f, 0.588f, 0.588f)),
                                param(std_diffuse, "diffuse", TYPE_RGBA, rgb(0.588f, 0.588f, 0.588f)),
                                param(std_specular, "specular", TYPE_RGBA, rgb(0.9f, 0.9f, 0.9f)),
                                param(std_glossiness, "glossiness", TYPE_PCNT_FRAC, f(0.1f)),
                                param(std_specular_level, "specularLevel", TYPE_PCNT_FRAC),
                                param(std_self_illum_amount, "selfIllumAmount", TYPE_PCNT_FRAC),
                                param(std_self_illum_color, "selfIllumColor", TYPE_RGBA),
                                param(std_use_self_illum_color, "useSelfIllumColor", TYPE_BOOL),
                                param(std_opacity, "opacity", TYPE_PCNT_FRAC, f(1.0f)),
                                param(std_opacity_type, "opacityType", TYPE_INT),
                                param(std_two_sided, "twoSided", TYPE_BOOL),
                                param(std_map_enables, "mapEnables", TYPE_BOOL_TAB, i(1), STD_NUM_MAPS),
                                param(std_maps, "maps", TYPE_TEXMAP_TAB, {}, STD_NUM_MAPS),
                                param(std_map_amounts, "mapAmounts", TYPE_FLOAT_TAB, f(1.0f), STD_NUM_MAPS),
                            });

HostClassDesc multiDesc("Multi/Sub-Object", "Multimaterial", MATERIAL_CLASS_ID, Class_ID(MULTI_CLASS_ID, 0),
                        []() -> void * { return new MultiMtl; });

// Indexed by map slot, so the order has to follow the slot numbers. If STD_NUM_MAPS grew without a
// new name here, the added entries would be null pointers.
const char *const stdMapNames[STD_NUM_MAPS] = {"Ambient Color", "Diffuse Color",     "Specular Color", "Specular Level",
                                               "Glossiness",    "Self-Illumination", "Opacity",        "Filter Color",
                                               "Bump",          "Reflection",        "Refraction",     "Displacement"};

} // namespace

// The plain average of the three colour channels, without alpha: (0.9, 0.3, 0.0) gives 0.4.
// BitmapTex replaces it to be able to answer with alpha instead.
float Texmap::EvalMono(ShadeContext &sc)
{
	const AColor c = EvalColor(sc);
	return (c.r + c.g + c.b) * (1.0f / 3.0f);
}

StdUVGen::StdUVGen()
{
	uvGenDesc.MakeAutoParamBlocks(this);
}

StdUVGen::~StdUVGen()
{
	DeleteAllRefsFromMe();
}

void StdUVGen::SetUOffs(float v, TimeValue t)
{
	_Block->SetValue(uv_u_offset, t, v);
}
void StdUVGen::SetVOffs(float v, TimeValue t)
{
	_Block->SetValue(uv_v_offset, t, v);
}
void StdUVGen::SetUScl(float v, TimeValue t)
{
	_Block->SetValue(uv_u_tiling, t, v);
}
void StdUVGen::SetVScl(float v, TimeValue t)
{
	_Block->SetValue(uv_v_tiling, t, v);
}
// In radians: UVTransform hands what GetAng returns straight to std::cos and std::sin.
void StdUVGen::SetAng(float v, TimeValue t)
{
	_Block->SetValue(uv_w_angle, t, v);
}
float StdUVGen::GetUOffs(TimeValue t)
{
	return _Block->GetFloat(uv_u_offset, t);
}
float StdUVGen::GetVOffs(TimeValue t)
{
	return _Block->GetFloat(uv_v_offset, t);
}
float StdUVGen::GetUScl(TimeValue t)
{
	return _Block->GetFloat(uv_u_tiling, t);
}
float StdUVGen::GetVScl(TimeValue t)
{
	return _Block->GetFloat(uv_v_tiling, t);
}
float StdUVGen::GetAng(TimeValue t)
{
	return _Block->GetFloat(uv_w_angle, t);
}

// Sets all four switches, so a flag left out of tiling is turned off: U_WRAP | V_MIRROR stores 1,
// 0, 0, 1. GetTextureTiling builds the same bits back from them.
void StdUVGen::SetTextureTiling(int tiling)
{
	_Block->SetValue(uv_u_tile, 0, (tiling & U_WRAP) ? 1 : 0);
	_Block->SetValue(uv_v_tile, 0, (tiling & V_WRAP) ? 1 : 0);
	_Block->SetValue(uv_u_mirror, 0, (tiling & U_MIRROR) ? 1 : 0);
	_Block->SetValue(uv_v_mirror, 0, (tiling & V_MIRROR) ? 1 : 0);
}

int StdUVGen::GetTextureTiling()
{
	return (_Block->GetInt(uv_u_tile) ? U_WRAP : 0) | (_Block->GetInt(uv_v_tile) ? V_WRAP : 0) |
	       (_Block->GetInt(uv_u_mirror) ? U_MIRROR : 0) | (_Block->GetInt(uv_v_mirror) ? V_MIRROR : 0);
}

void StdUVGen::SetMapChannel(int channel)
{
	_Block->SetValue(uv_map_channel, 0, channel);
}

int StdUVGen::GetMapChannel()
{
	return _Block->GetInt(uv_map_channel);
}

// Scales and turns about the middle of the tile, then subtracts the offset, which is therefore not
// multiplied by the tiling. With U tiling 2, no angle and no offset, u = 0.5 stays 0.5 and u = 1
// becomes 1.5; a U offset of 0.25 alone makes u = 0.25 read the image at 0.
Matrix3 StdUVGen::UVTransform(TimeValue t)
{
	const float angle = GetAng(t);
	const float su = GetUScl(t);
	const float sv = GetVScl(t);
	const float c = std::cos(angle);
	const float s = std::sin(angle);
	// (p - centre) * R * S, with R turning (1, 0) towards (0, 1).
	Matrix3 m;
	m.SetRow(0, Point3(c * su, s * sv, 0.0f));
	m.SetRow(1, Point3(-s * su, c * sv, 0.0f));
	m.SetRow(2, Point3(0.0f, 0.0f, 1.0f));
	const Point3 centre(0.5f, 0.5f, 0.0f);
	// VectorTransform applies only the first three rows, so it can be used before row 3 is set
	// from its result.
	const Point3 turned = m.VectorTransform(-centre);
	m.SetRow(3, turned + centre - Point3(GetUOffs(t), GetVOffs(t), 0.0f));
	m.ValidateFlags();
	return m;
}

// Gives the placement at time 0; UVTransform takes any other time.
void StdUVGen::GetUVTransform(Matrix3 &uvtrans)
{
	uvtrans = UVTransform(0);
}

IParamBlock2 *StdUVGen::GetParamBlockByID(short id)
{
	return _Block && _Block->ID() == id ? _Block : nullptr;
}

RefTargetHandle StdUVGen::Clone(RemapDir &remap)
{
	auto *copy = new StdUVGen;
	// The constructor has already made a default block; the clone of this object's block takes its
	// place.
	copy->ReplaceReference(0, remap.CloneRef(_Block));
	remap.AddEntry(this, copy);
	return copy;
}

// A negative size becomes 0 and gives an empty image. Both factors are widened before the product,
// since 65536 by 65536 would overflow an int.
Bitmap::Bitmap(int width, int height)
    : _Width(std::max(width, 0)), _Height(std::max(height, 0)), _Pixels(size_t(_Width) * size_t(_Height))
{
}

// Copies a run of n pixels within one row, all or nothing: with width 4, x = 3 and n = 2 is
// refused, as 5 > 4, and out stays untouched. The caller provides room for n pixels.
int Bitmap::GetPixels(int x, int y, int n, BMM_Color_64 *out) const
{
	if (x < 0 || y < 0 || n < 0 || y >= _Height || x + n > _Width)
		return 0;
	std::copy_n(_Pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(_Width) + size_t(x)), n, out);
	return 1;
}

int Bitmap::PutPixels(int x, int y, int n, const BMM_Color_64 *in)
{
	if (x < 0 || y < 0 || n < 0 || y >= _Height || x + n > _Width)
		return 0;
	std::copy_n(in, n, _Pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(_Width) + size_t(x)));
	return 1;
}

BitmapTex::BitmapTex()
{
	bitmapDesc.MakeAutoParamBlocks(this);
	// Reference 1 is the UV generator, reference 0 the parameter block; GetReference, SetReference
	// and Clone rely on this numbering.
	ReplaceReference(1, new StdUVGen);
}

BitmapTex::~BitmapTex()
{
	DeleteAllRefsFromMe();
	// The bitmap is owned outright and is no reference, so releasing the references does not free
	// it.
	delete _Bitmap;
}

const MCHAR *BitmapTex::GetMapName()
{
	const MCHAR *name = _Block->GetStr(bm_filename);
	// GetBitmap builds a std::string from the result, which must not be done from a null pointer.
	return name ? name : "";
}

// Loads nothing itself: GetBitmap sees that the name differs from the one it last loaded. A bitmap
// given through SetBitmap stays in use regardless of the name.
void BitmapTex::SetMapName(const MCHAR *name)
{
	_Block->SetValue(bm_filename, 0, name);
}

// Takes ownership of bitmap and deletes the one held before, so pointers from earlier GetBitmap
// calls end here. Null goes back to the file: the next GetBitmap loads it by name.
void BitmapTex::SetBitmap(Bitmap *bitmap)
{
	delete _Bitmap;
	_Bitmap = bitmap;
	_BitmapGiven = bitmap != nullptr;
}

// Returns the given bitmap, or else the file's, loaded on first use and kept until the name
// changes. The map keeps ownership. While there is no bitmap, each call tries the load again, so a
// file that turns up later is found.
Bitmap *BitmapTex::GetBitmap(TimeValue)
{
	if (_BitmapGiven)
		return _Bitmap;
	const std::string name = GetMapName();
	if (name != _BitmapName || !_Bitmap)
	{
		delete _Bitmap;
		_Bitmap = LoadBitmapFile(name.c_str());
		_BitmapName = name;
	}
	return _Bitmap;
}

void BitmapTex::ReloadBitmapAndUpdate()
{
	if (_BitmapGiven)
		return;
	delete _Bitmap;
	// With the pointer cleared, GetBitmap loads again even though the name is the same.
	_Bitmap = nullptr;
	GetBitmap(0);
}

void BitmapTex::SetAlphaSource(int source)
{
	_Block->SetValue(bm_alpha_source, 0, source);
}
int BitmapTex::GetAlphaSource()
{
	return _Block->GetInt(bm_alpha_source);
}
void BitmapTex::SetAlphaAsMono(BOOL on)
{
	_Block->SetValue(bm_mono_output, 0, on ? 1 : 0);
}
BOOL BitmapTex::GetAlphaAsMono()
{
	return _Block->GetInt(bm_mono_output);
}
void BitmapTex::SetAlphaAsRGB(BOOL on)
{
	_Block->SetValue(bm_rgb_output, 0, on ? 1 : 0);
}
BOOL BitmapTex::GetAlphaAsRGB()
{
	return _Block->GetInt(bm_rgb_output);
}

namespace
{

/// The coordinate in 0..1 that a wrapped or mirrored axis folds c into; false outside 0..1 on an axis that does
/// neither.
bool foldCoordinate(float &c, bool wrap, bool mirror)
{
	// Tested before wrap, so mirror wins when an axis has both flags.
	if (mirror)
	{
		// Every other repeat runs backwards.
		const float period = c - 2.0f * std::floor(c * 0.5f);
		// period lies in 0..2 and its second half is reflected: 1.25 gives 0.75, and -0.25 gives
		// period 1.75 and so 0.25.
		c = period <= 1.0f ? period : 2.0f - period;
		return true;
	}
	if (wrap)
	{
		// std::floor rounds down for negatives too, so -0.25 becomes 0.75. Exactly 1 becomes 0 and
		// reads the opposite edge.
		c -= std::floor(c);
		return true;
	}
	return c >= 0.0f && c <= 1.0f;
}

} // namespace

AColor BitmapTex::EvalColor(ShadeContext &sc)
{
	Bitmap *image = GetBitmap(0);
	const int source = GetAlphaSource();
	// Where there is no image to show, the colour is black and transparent, except under
	// ALPHA_NONE, which makes the map opaque everywhere.
	const float opaque = source == ALPHA_NONE ? 1.0f : 0.0f;
	if (!image || image->Width() == 0 || image->Height() == 0)
		return AColor(0.0f, 0.0f, 0.0f, opaque);
	Matrix3 transform;
	GetUVTransform(transform);
	const Point3 uv = transform.PointTransform(sc.UVW(GetMapChannel()));
	float u = uv.x, v = uv.y;
	const int tiling = GetTextureTiling();
	if (!foldCoordinate(u, (tiling & U_WRAP) != 0, (tiling & U_MIRROR) != 0) ||
	    !foldCoordinate(v, (tiling & V_WRAP) != 0, (tiling & V_MIRROR) != 0))
		return AColor(0.0f, 0.0f, 0.0f, opaque);
	// Row 0 is the image's top, v = 0 its bottom.
	const int x = std::min(int(u * float(image->Width())), image->Width() - 1);
	// A coordinate of exactly 1 would land one past the last pixel, hence the limit. With height
	// 4, v = 0.3 gives 0.7 * 4 = 2.8 and so row 2, while v = 0 gives 4, limited to 3. The folding
	// rules out negative values.
	const int y = std::min(int((1.0f - v) * float(image->Height())), image->Height() - 1);
	BMM_Color_64 pixel;
	// x and y lie inside the image by now, so the call cannot refuse and pixel is filled.
	image->GetPixels(x, y, 1, &pixel);
	constexpr float Full = 65535.0f;
	AColor c(float(pixel.r) / Full, float(pixel.g) / Full, float(pixel.b) / Full, float(pixel.a) / Full);
	if (source == ALPHA_RGB)
		c.a = (c.r + c.g + c.b) * (1.0f / 3.0f);
	else if (source == ALPHA_NONE)
		c.a = 1.0f;
	// Comes after the alpha source is settled, since it spreads the final alpha: under ALPHA_NONE
	// the result is plain white.
	if (GetAlphaAsRGB())
		c.r = c.g = c.b = c.a;
	return c;
}

float BitmapTex::EvalMono(ShadeContext &sc)
{
	const AColor c = EvalColor(sc);
	return GetAlphaAsMono() ? c.a : (c.r + c.g + c.b) * (1.0f / 3.0f);
}

IParamBlock2 *BitmapTex::GetParamBlockByID(short id)
{
	return _Block && _Block->ID() == id ? _Block : nullptr;
}

RefTargetHandle BitmapTex::GetReference(int i)
{
	// The cast gives both branches a common pointer type, which the conditional needs.
	return i == 0 ? static_cast<RefTargetHandle>(_Block) : i == 1 ? _UVGen : nullptr;
}

void BitmapTex::SetReference(int i, RefTargetHandle target)
{
	if (i == 0)
		_Block = static_cast<IParamBlock2 *>(target);
	else if (i == 1)
		_UVGen = static_cast<StdUVGen *>(target);
}

// Block and UV generator are cloned in place of the constructor's own. The pixels are not copied:
// a bitmap given through SetBitmap stays with this map.
RefTargetHandle BitmapTex::Clone(RemapDir &remap)
{
	auto *copy = new BitmapTex;
	copy->SetName(GetName());
	copy->ReplaceReference(0, remap.CloneRef(_Block));
	copy->ReplaceReference(1, remap.CloneRef(_UVGen));
	remap.AddEntry(this, copy);
	return copy;
}

StdMat::StdMat()
{
	stdMatDesc.MakeAutoParamBlocks(this);
}

StdMat::~StdMat()
{
	DeleteAllRefsFromMe();
}

void StdMat::SetAmbient(Color c, TimeValue t)
{
	_Block->SetValue(std_ambient, t, c);
}
void StdMat::SetDiffuse(Color c, TimeValue t)
{
	_Block->SetValue(std_diffuse, t, c);
}
void StdMat::SetSpecular(Color c, TimeValue t)
{
	_Block->SetValue(std_specular, t, c);
}
void StdMat::SetShininess(float v, TimeValue t)
{
	_Block->SetValue(std_glossiness, t, v);
}
void StdMat::SetShinStr(float v, TimeValue t)
{
	_Block->SetValue(std_specular_level, t, v);
}
void StdMat::SetOpacity(float v, TimeValue t)
{
	_Block->SetValue(std_opacity, t, v);
}
void StdMat::SetSelfIllum(float v, TimeValue t)
{
	_Block->SetValue(std_self_illum_amount, t, v);
}
void StdMat::SetTwoSided(BOOL on)
{
	_Block->SetValue(std_two_sided, 0, on ? 1 : 0);
}
Color StdMat::GetAmbient(TimeValue t)
{
	return _Block->GetColor(std_ambient, t);
}
Color StdMat::GetDiffuse(TimeValue t)
{
	return _Block->GetColor(std_diffuse, t);
}
Color StdMat::GetSpecular(TimeValue t)
{
	return _Block->GetColor(std_specular, t);
}
float StdMat::GetShininess(TimeValue t)
{
	return _Block->GetFloat(std_glossiness, t);
}
float StdMat::GetShinStr(TimeValue t)
{
	return _Block->GetFloat(std_specular_level, t);
}
float StdMat::GetOpacity(TimeValue t)
{
	return _Block->GetFloat(std_opacity, t);
}
float StdMat::GetSelfIllum(TimeValue t)
{
	return _Block->GetFloat(std_self_illum_amount, t);
}
BOOL StdMat::GetTwoSided()
{
	return _Block->GetInt(std_two_sided);
}

// The time is fixed at 0; slot goes last, as the index into the table parameter.
void StdMat::EnableMap(int slot, BOOL on)
{
	_Block->SetValue(std_map_enables, 0, on ? 1 : 0, slot);
}

BOOL StdMat::MapEnabled(int slot)
{
	return _Block->GetInt(std_map_enables, 0, slot);
}

Texmap *StdMat::GetSubTexmap(int i)
{
	return _Block->GetTexmap(std_maps, 0, i);
}

void StdMat::SetSubTexmap(int i, Texmap *map)
{
	_Block->SetValue(std_maps, 0, map, i);
}

MSTR StdMat::GetSubTexmapSlotName(int i)
{
	// The names are a plain array, so the range is checked here; a slot outside it gets an empty
	// name.
	return MSTR(i >= 0 && i < STD_NUM_MAPS ? stdMapNames[i] : "");
}

IParamBlock2 *StdMat::GetParamBlockByID(short id)
{
	return _Block && _Block->ID() == id ? _Block : nullptr;
}

RefTargetHandle StdMat::Clone(RemapDir &remap)
{
	auto *copy = new StdMat2;
	copy->SetName(GetName());
	copy->ReplaceReference(0, remap.CloneRef(_Block));
	remap.AddEntry(this, copy);
	return copy;
}

MultiMtl::~MultiMtl()
{
	DeleteAllRefsFromMe();
}

void MultiMtl::SetNumSubMtls(int n)
{
	n = std::max(n, 0);
	// The references past the new end are released while their slots still exist, because
	// SetReference ignores an index beyond the list. Going from 5 to 3 clears 3 and 4 and then
	// shrinks; growing adds null slots.
	for (int i = n; i < NumSubMtls(); ++i)
		ReplaceReference(i, nullptr);
	_Subs.resize(size_t(n), nullptr);
	NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

Mtl *MultiMtl::GetSubMtl(int i)
{
	return i >= 0 && i < NumSubMtls() ? _Subs[size_t(i)] : nullptr;
}

void MultiMtl::SetSubMtl(int i, Mtl *m)
{
	if (i < 0)
		return;
	// The slot has to exist before the reference is set. Setting index 4 on a list of 2 makes it 5
	// long, with 2 and 3 empty.
	if (i >= NumSubMtls())
		SetNumSubMtls(i + 1);
	ReplaceReference(i, m);
}

MSTR MultiMtl::GetSubMtlSlotName(int i)
{
	Mtl *sub = GetSubMtl(i);
	return sub ? sub->GetName() : MSTR();
}

void MultiMtl::SetReference(int i, RefTargetHandle target)
{
	if (i >= 0 && i < NumSubMtls())
		_Subs[size_t(i)] = static_cast<Mtl *>(target);
}

RefTargetHandle MultiMtl::Clone(RemapDir &remap)
{
	auto *copy = new MultiMtl;
	copy->SetName(GetName());
	// Sized first, so that each cloned sub-material finds its slot; the empty ones are null
	// already and are skipped.
	copy->SetNumSubMtls(NumSubMtls());
	for (int i = 0; i < NumSubMtls(); ++i)
		if (_Subs[size_t(i)])
			copy->ReplaceReference(i, remap.CloneRef(_Subs[size_t(i)]));
	remap.AddEntry(this, copy);
	return copy;
}

StdMat2 *NewDefaultStdMat()
{
	return new StdMat2;
}

BitmapTex *NewDefaultBitmapTex()
{
	return new BitmapTex;
}

MultiMtl *NewDefaultMultiMtl()
{
	return new MultiMtl;
}

namespace
{

// Save and Load have to agree on these IDs: a chunk with another ID is passed over when loading.
constexpr USHORT NameChunk = 0x4000;
constexpr USHORT SubCountChunk = 0x4010;

} // namespace

IOResult MtlBase::Save(ISave *save)
{
	save->BeginChunk(NameChunk);
	save->WriteCString(_Name);
	save->EndChunk();
	return IO_OK;
}

// Answers two things: the return value says whether the current chunk was the name, result whether
// reading it worked. For another chunk result is left as it was, so callers set it to IO_OK first.
// The old name stays when the read fails.
bool MtlBase::loadNameChunk(ILoad *load, IOResult &result)
{
	if (load->CurChunkID() != NameChunk)
		return false;
	char *name = nullptr;
	result = load->ReadCStringChunk(&name);
	if (result == IO_OK)
		_Name = name;
	return true;
}

IOResult MtlBase::Load(ILoad *load)
{
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		IOResult read = IO_OK;
		loadNameChunk(load, read);
		// Closed before the error is acted on, so a failed read does not leave the chunk open.
		load->CloseChunk();
		if (read != IO_OK)
			return IO_ERROR;
	}
	// OpenChunk also stops the loop with something other than IO_OK when the chunks run out; only
	// IO_ERROR counts as failure.
	return result == IO_ERROR ? IO_ERROR : IO_OK;
}

IOResult MultiMtl::Save(ISave *save)
{
	MtlBase::Save(save);
	save->BeginChunk(SubCountChunk);
	// Only the number of slots is written here, empty ones included, so that each sub-material
	// keeps its index.
	writeValue(save, NumSubMtls());
	save->EndChunk();
	return IO_OK;
}

// Runs its own loop instead of calling MtlBase::Load, which would read through to the last chunk
// and pass over the count.
IOResult MultiMtl::Load(ILoad *load)
{
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		IOResult read = IO_OK;
		if (!loadNameChunk(load, read) && load->CurChunkID() == SubCountChunk)
		{
			int count = 0;
			// The references that follow fill the slots; a count no file could hold is damage.
			if (!readValue(load, count) || count < 0 || count > 0xFFFF)
				read = IO_ERROR;
			else
				SetNumSubMtls(count);
		}
		load->CloseChunk();
		if (read != IO_OK)
			return IO_ERROR;
	}
	return result == IO_ERROR ? IO_ERROR : IO_OK;
}
