// Host materials become engine materials, and host texture maps engine textures. Beside each material the
// routing record tells the mesh build which map channel feeds which texture coordinate set.

#include "material_routing.h"
#include "scene_exporter.h"

#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_cube.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_multi_file.h"
#include "kiv/misc/debug.h"
#include "platform/max/color.h"
#include "platform/max/inode.h"
#include "platform/max/mtl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace KV3D;
using namespace KVMISC;

namespace
{

// Class identities decide how a material or map is read. A map of a class that makeTexture doesn't
// recognise gives no engine texture, but its channel and matrix are still read.
const Class_ID OwnMaterialClassId(0x64C75FEC, 0x222B9EB9);
const Class_ID BitmapClassId(0x240, 0);
const Class_ID MultiBitmapClassId(0x5A8003F9, 0x043E0955);
const Class_ID CubeMapClassId(0x250, 0);
const Class_ID SubMapCubeClassId(0x280, 0);
const Class_ID StandardMaterialClassId(2, 0);
const Class_ID StandardMaterial2ClassId(3, 0);

/// The cube face that file i of a six-file cube map goes to.
constexpr uint CubeFaceOfFile[CTextureCube::NumFaces] = {4, 5, 1, 0, 3, 2};

// Host parameter type codes.
constexpr int TypeFloat = 0;
// The code passed to getParamByName must fit the variable behind the untyped pointer: TypeInt and
// TypeBool go with an int, TypeFloat and TypePercent with a float, and the tables with a vector.
constexpr int TypeInt = 1;
constexpr int TypeColor = 2;
constexpr int TypeBool = 4;
constexpr int TypePercent = 6;
constexpr int TypeString = 8;
constexpr int TypeTexmap = 15;
constexpr int TypeBoolTable = 2052;
constexpr int TypeStringTable = 2056;

// Slots of the standard material's maps.
constexpr int DiffuseSlot = 1;
// The slot numbers index both the "mapEnables" table and the material's sub-maps, so a map and its
// switch share one number.
constexpr int SpecularSlot = 2;
constexpr int OpacitySlot = 6;

/// Reads material parameters by name, each with the default it keeps when the parameter is missing.
class CParams
{
public:
	// Keeps a reference to the owner, so the reader must not outlive the material or map it was
	// made for.
	CParams(Animatable &owner, TimeValue time) : _Owner(owner), _Time(time) {}

	int getInt(const std::string &name, int value) const { return read(name, TypeInt, value); }
	bool getBool(const std::string &name, bool value, bool atTimeZero = false) const
	{
		// The parameter is read into an int, as TypeBool needs, and then converted. With
		// atTimeZero the value comes from time 0, so an animated switch doesn't depend on the
		// export time.
		int v = value ? 1 : 0;
		CSceneExporter::getParamByName(&_Owner, name.c_str(), TypeBool, &v, atTimeZero ? 0 : _Time);
		return v != 0;
	}
	float getFloat(const std::string &name, float value) const { return read(name, TypeFloat, value); }
	float getPercent(const std::string &name, float value) const { return read(name, TypePercent, value); }
	Color getColor(const std::string &name, Color value = Color()) const { return read(name, TypeColor, value); }
	Texmap *getMap(const std::string &name) const { return read(name, TypeTexmap, static_cast<Texmap *>(nullptr)); }
	std::string getString(const std::string &name, bool &found) const
	{
		std::string value;
		found = CSceneExporter::getParamByName(&_Owner, name.c_str(), TypeString, &value, _Time);
		return value;
	}
	/// Whether the parameter was found, for the few that must be.
	bool getFloat(const std::string &name, float &value, bool) const
	{
		// The unnamed bool argument carries no value; it only tells this overload apart from the
		// one that returns the float.
		return CSceneExporter::getParamByName(&_Owner, name.c_str(), TypeFloat, &value, _Time);
	}

private:
	template <class T>
	T read(const std::string &name, int type, T value) const
	{
		// The result is ignored on purpose: a missing parameter leaves the default that the caller
		// passed in, and that is returned.
		CSceneExporter::getParamByName(&_Owner, name.c_str(), type, &value, _Time);
		return value;
	}

	Animatable &_Owner;
	TimeValue _Time;
};

/// The colour with alpha from an opacity of 0 to 1.
CRGBA colorWithOpacity(const Color &color, float opacity)
{
	CRGBA result;
	CSceneExporter::colorToRGBA(result, color);
	// Rounds to the nearest step: an opacity of 0.5 gives 128. The clamp is needed even at 1,
	// where the sum is 255.5, and it keeps values outside 0 to 1 from leaving the byte's range.
	result.A = uint8(std::clamp(opacity * 255.f + 0.5f, 0.f, 255.f));
	return result;
}

CRGBA toRGBA(const Color &color)
{
	CRGBA result;
	CSceneExporter::colorToRGBA(result, color);
	return result;
}

/// Diffuse and opacity: the colour of an unlit material, or the diffuse colour and opacity of a lit one.
void setDiffuseAndOpacity(CMaterial &material, const CRGBA &color)
{
	if (!material.isLighted())
	{
		material.setColor(color);
		// Only red, green and blue are replaced, so the diffuse alpha keeps its earlier value
		// while the opacity travels in the material's colour.
		CRGBA diffuse = material.getDiffuse();
		diffuse.R = color.R, diffuse.G = color.G, diffuse.B = color.B;
		material.setDiffuse(diffuse);
	}
	else
		material.setDiffuse(color);
}

float shininessOfGlossiness(float glossiness)
{
	// Maps glossiness exponentially to the specular exponent: 0 gives 4, 0.5 gives 128 and 1 gives
	// 4096.
	return 4.f * std::pow(2.f, 10.f * glossiness);
}

Color scaled(const Color &c, float f)
{
	return Color(c.r * f, c.g * f, c.b * f);
}

} // namespace

// Appends the node's materials and describes them in maxBaseBuild. The engine list is indexed from
// FirstMaterial, the info list from 0: with three materials already present, a multi-material of
// two slots fills materials 3 and 4 and info entries 0 and 1.
void CSceneExporter::makeMaterials(std::vector<CMaterial> &materials, CMaxMeshBaseBuild &maxBaseBuild, INode *node,
                                   TimeValue time)
{
	maxBaseBuild.FirstMaterial = uint32(materials.size());
	Mtl *material = node ? node->GetMtl() : nullptr;
	if (!material)
	{
		CMaterial &defaultMaterial = materials.emplace_back();
		defaultMaterial.resetToLighted();
		defaultMaterial.setLighting(true, CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255),
		                            CRGBA(0, 0, 0, 255), 10.f);
		maxBaseBuild.MaterialInfo.assign(1, CMaxMaterialInfo());
		maxBaseBuild.MaterialInfo[0].MaterialName = "Default";
		maxBaseBuild.NumMaterials = 1;
		return;
	}

	const int subCount = material->NumSubMtls();
	// A material without sub-materials is exported as its own single entry.
	const int count = subCount > 0 ? subCount : 1;
	materials.resize(materials.size() + size_t(count));
	maxBaseBuild.MaterialInfo.assign(size_t(count), CMaxMaterialInfo());
	maxBaseBuild.NumMaterials = uint32(count);
	for (int j = 0; j < count; ++j)
	{
		// This reference stays valid because the list was resized to its final length before the
		// loop; nothing may append to the list inside it.
		CMaterial &engineMaterial = materials[maxBaseBuild.FirstMaterial + uint32(j)];
		CMaxMaterialInfo &info = maxBaseBuild.MaterialInfo[size_t(j)];
		Mtl *sub = subCount > 0 ? material->GetSubMtl(j) : material;
		kvassertAs(sub, "pSub");
		if (!sub)
		{
			// An empty slot of a multi-material gets the default material, as a node without one does.
			std::vector<CMaterial> defaults;
			// The recursive call fills separate containers. Passing the outer ones would append to
			// the list being filled and overwrite FirstMaterial and the info entries.
			CMaxMeshBaseBuild defaultBuild;
			makeMaterials(defaults, defaultBuild, nullptr, time);
			engineMaterial = defaults.front();
			info = defaultBuild.MaterialInfo.front();
			continue;
		}
		makeMaterial(engineMaterial, info, *sub, time);
		// The needs of the slots are merged, since one mesh build serves them all: a single slot
		// that uses vertex colour or a texture set makes the whole mesh carry it.
		maxBaseBuild.NeedVertexColor |= info.AlphaVertex || info.ColorVertex;
		maxBaseBuild.MappingChannelMask |= info.MappingChannelMask;
	}
}

// Fills the engine material and its routing record. Materials of foreign classes take the first
// branch and return there; the system's own class is steered by its shader type. In both, the
// position in RemapChannel is the texture set that the entry feeds.
void CSceneExporter::makeMaterial(CMaterial &material, CMaxMaterialInfo &info, Mtl &mtl, TimeValue time)
{
	const CParams params(mtl, time);
	if (mtl.ClassID() != OwnMaterialClassId)
	{
		// ---- Any other material, through the standard material's parameter names.
		material.resetToLighted();
		std::vector<bool> enables;
		getParamByName(&mtl, "mapEnables", TypeBoolTable, &enables, time);
		// A slot counts only when its switch exists and is on, so a material without a
		// "mapEnables" table yields no maps.
		const auto slotMap = [&](int slot) -> Texmap *
		{ return size_t(slot) < enables.size() && enables[size_t(slot)] ? mtl.GetSubTexmap(slot) : nullptr; };
		Texmap *diffuseMap = slotMap(DiffuseSlot);
		Texmap *opacityMap = slotMap(OpacitySlot);
		Texmap *specularMap = slotMap(SpecularSlot);

		const bool forceZWrite = params.getBool("bForceZWrite", false);
		const bool forceNoZWrite = params.getBool("bForceNoZWrite", false);
		const bool alphaTest = params.getBool("bAlphaTest", true);
		const bool lightMap = params.getBool("bLightMap", false);
		// A specular map takes precedence over the lightmap switch. It selects the same shader
		// kind as type 5 of the own material, which likewise has a cube map in stage 1.
		material.setShaderType(specularMap ? CMaterial::TShaderKind(4)
		                                   : (lightMap ? CMaterial::LightMap : CMaterial::Normal));
		material.setStainedGlassWindow(params.getBool("bStainedGlassWindow", false));
		material.setAlphaTest(false);
		material.setBlend(false);
		// Called from several places below, whichever finds a reason for transparency; repeated
		// calls give the same state. Alpha testing writes depth unless that is forbidden, while
		// blending writes none unless it is forced.
		const auto transparency = [&]
		{
			if (alphaTest)
			{
				material.setAlphaTest(true);
				material.setZWrite(!forceNoZWrite);
			}
			else
			{
				material.setBlend(true);
				material.setZWrite(forceZWrite);
			}
		};

		if (diffuseMap && (diffuseMap->ClassID() == BitmapClassId || diffuseMap->ClassID() == MultiBitmapClassId))
		{
			CMaxRemapChannel remap;
			ITexture *texture = makeTexture(*diffuseMap, remap, time, false);
			// A map without an explicit channel gets a default record, so that entry 0 exists and
			// the lightmap entry can take position 1.
			info.RemapChannel.assign(1, remap.Channel >= 0 ? remap : CMaxRemapChannel());
			material.setStageTexture(0, texture);
			if (opacityMap)
				transparency();
			if (remap.Channel >= 0)
				info.MappingChannelMask |= 1;
			if (lightMap)
			{
				// Set 1 starts as a copy of the diffuse routing, then reads channel 2 and keeps
				// the diffuse channel as the alternative. Mask bit 1 declares the set, as bit 0
				// does for the diffuse coordinates.
				CMaxRemapChannel second = info.RemapChannel.front();
				second.Channel = 2;
				second.AltChannel = info.RemapChannel.front().Channel;
				info.RemapChannel.push_back(second);
				info.MappingChannelMask |= 2;
			}
		}

		if (specularMap)
		{
			auto *cube = new CTextureCube;
			// Clamping keeps filtering at a face's border from picking up texels of its opposite
			// edge.
			cube->setWrapS(ITexture::WrapClamp);
			cube->setWrapT(ITexture::WrapClamp);
			cube->setFilters(1, 3);
			if (specularMap->ClassID() == CubeMapClassId)
			{
				std::vector<std::string> files;
				getParamByName(&mtl, "bitmapName", TypeStringTable, &files, time);
				for (size_t i = 0; i < files.size() && i < CTextureCube::NumFaces; ++i)
				{
					std::string file;
					convertTexturePath(file, files[i].c_str(), _KeepTexturePaths);
					cube->setFace(CubeFaceOfFile[i], new CTextureFile(file));
				}
			}
			else if (specularMap->ClassID() == SubMapCubeClassId)
			{
				// Sub-maps keep their own index as the face number, unlike the file list above,
				// which goes through CubeFaceOfFile. A slot that holds no bitmap leaves its face
				// unset.
				const int faces = std::min(specularMap->NumSubTexmaps(), int(CTextureCube::NumFaces));
				for (int i = 0; i < faces; ++i)
				{
					Texmap *sub = specularMap->GetSubTexmap(i);
					if (sub && sub->ClassID() == BitmapClassId)
					{
						// The routing of a face is thrown away, since these faces add no entry to
						// RemapChannel.
						CMaxRemapChannel unused;
						cube->setFace(uint(i), makeTexture(*sub, unused, time, false));
					}
				}
			}
			else if (specularMap->ClassID() == BitmapClassId)
			{
				CMaxRemapChannel unused;
				cube->setFace(0, makeTexture(*specularMap, unused, time, false));
			}
			material.setStageTexture(1, cube);
		}

		const int opacityType = params.getInt("opacityType", 0);
		// Opacity type 0 gives the same factor pair that the own material uses for its forced
		// standard blending.
		material.setBlendFunc(CMaterial::TBlendFactor(2), CMaterial::TBlendFactor(opacityType == 0 ? 3 : 0));
		material.setZFunc(5);
		material.setZBias(0.f);

		// Only these classes have their colours read; others keep the lighting that resetToLighted
		// gave them.
		if (mtl.ClassID() == StandardMaterialClassId || mtl.ClassID() == StandardMaterial2ClassId)
		{
			const Color diffuse = params.getColor("diffuse");
			const float opacity = params.getPercent("opacity", 1.f);
			const CRGBA color = colorWithOpacity(diffuse, opacity);
			// The margin below 1 keeps a nearly full opacity, such as 0.995, opaque and out of the
			// transparent path.
			if (opacity < 0.99f)
				transparency();
			const CRGBA emissive = params.getBool("useSelfIllumColor", false)
			                           ? toRGBA(params.getColor("selfIllumColor"))
			                           : toRGBA(scaled(diffuse, params.getPercent("selfIllumAmount", 0.f)));
			const CRGBA ambient = toRGBA(params.getColor("ambient"));
			const CRGBA specular = toRGBA(scaled(params.getColor("specular"), params.getPercent("specularLevel", 0.f)));
			const float shininess = shininessOfGlossiness(params.getPercent("glossiness", 0.f));
			material.setLighting(true, emissive, ambient, color, specular, shininess);
			material.setColor(color);
			material.setDoubleSided(params.getBool("twoSided", false));
		}

		// Has to follow the standard material's block, whose setLighting call would switch the
		// light on again. Lightmap materials are left out because computeLightmaps makes them
		// unlit itself.
		if (!lightMap && params.getBool("bUnlighted", false, true))
		{
			const CRGBA black(0, 0, 0, 255);
			material.setLighting(false, black, black, black, black, 10.f);
		}
		if (params.getBool("bAlphaVertex", false))
		{
			info.AlphaVertex = true;
			// Alpha from the vertices shows only when the material tests or blends, so one of the
			// two is switched on here.
			transparency();
			info.AlphaVertexChannel = params.getInt("iAlphaVertexChannel", 0);
		}
		if (params.getBool("bColorVertex", false))
		{
			info.ColorVertex = true;
			// Asks for the lighting state, so it must run after the step that may have made the
			// material unlit.
			material.setLightedVertexColor(material.isLighted());
		}
		info.MaterialName = toStdString(mtl.GetName());
		return;
	}

	// ---- The system's own material.
	int type = params.getInt("iShaderType", 0);
	// Without exported lighting there are no lightmaps to show, so the lightmap type falls back to
	// the normal shader. Later tests of the type then see 1, which also opens the texture
	// environments.
	if (type == 4 && !_Options.ExportLighting)
		type = 1;
	const bool unlighted = type == 4 || params.getBool("bUnlighted", false, true);
	if (unlighted)
		material.resetToUnlit();
	else
		material.resetToLighted();
	// Types count from 1 and shader kinds from 0, so type 5 gives kind 4. Type 6 shares kind 0
	// with type 1 and differs by its forced blending. Any other number keeps the kind set by the
	// reset above.
	if (type >= 1 && type <= 8)
		material.setShaderType(CMaterial::TShaderKind(type == 6 ? 0 : type - 1));
	else
		kvassertMessage(false, "unknown shader type %d of material %s", type, mtl.GetName().str().c_str());

	material.setStainedGlassWindow(params.getBool("bStainedGlassWindow", false));
	const bool alphaBlend = params.getBool("bAlphaBlend", false);
	material.setBlend(alphaBlend);
	const int srcFunc = params.getInt("iBlendSrcFunc", 1);
	// A missing destination setting takes the value of the source setting. Both are 1-based list
	// positions, hence the subtraction of one below.
	const int dstFunc = params.getInt("iBlendDestFunc", srcFunc);
	// The shader that blends by design, and lightmaps, always blend in the standard way.
	const bool forcedBlend = type == 6 || type == 4;
	if (forcedBlend)
		material.setBlendFunc(CMaterial::TBlendFactor(2), CMaterial::TBlendFactor(3));
	else
		material.setBlendFunc(CMaterial::TBlendFactor(srcFunc - 1), CMaterial::TBlendFactor(dstFunc - 1));
	const bool alphaTest = params.getBool("bAlphaTest", false);
	material.setAlphaTest(alphaTest);
	const bool alphaVertex = !forcedBlend && params.getBool("bAlphaVertex", false);
	// Vertex alpha is requested only when blending or testing can make use of it.
	info.AlphaVertex = (alphaBlend || alphaTest) && alphaVertex;
	info.AlphaVertexChannel = params.getInt("iAlphaVertexChannel", 0);
	material.setZBias(params.getFloat("fZBias", 0.f));
	// Blended surfaces write no depth unless forced to, so that what lies behind them can still be
	// drawn; others write it unless that is forbidden.
	if (alphaBlend)
		material.setZWrite(params.getBool("bForceZWrite", false));
	else
		material.setZWrite(!params.getBool("bForceNoZWrite", false));
	const bool colorVertex = params.getBool("bColorVertex", false);
	material.setLightedVertexColor(material.isLighted() && colorVertex);
	info.ColorVertex = colorVertex;

	const Color diffuse = params.getColor("diffuse");
	setDiffuseAndOpacity(material, colorWithOpacity(diffuse, params.getPercent("opacity", 1.f)));
	if (params.getBool("useSelfIllumColor", false))
		material.setEmissive(toRGBA(params.getColor("selfIllumColor")));
	else
		material.setEmissive(toRGBA(scaled(diffuse, params.getPercent("selfIllumAmount", 0.f))));
	material.setAmbient(toRGBA(params.getColor("ambient")));
	{
		// The level is clamped so that the scaled components still fit a byte. With a level of
		// 0.5, a component of 200 becomes 100; alpha is scaled as well.
		const float level = std::clamp(params.getPercent("specularLevel", 0.f), 0.f, 1.f);
		const CRGBA c = toRGBA(params.getColor("specular"));
		const auto times = [level](uint8 v) { return uint8(float(v) / 255.f * level * 255.f); };
		material.setSpecular(CRGBA(times(c.R), times(c.G), times(c.B), times(c.A)));
	}
	material.setShininess(shininessOfGlossiness(params.getPercent("glossiness", 0.f)));
	if (type == 3)
		material.setUserColorConstant(toRGBA(params.getColor("cUserColor")));
	material.setDoubleSided(params.getBool("twoSided", false));
	const bool exportTextureMatrix = params.getBool("bExportTextureMatrix", false, true);
	info.TextureMatrixEnabled = exportTextureMatrix;

	// Texture stages.
	info.RemapChannel.clear();
	// Types 3 and 4 read one stage here, type 5 reads two, and the rest read as many as the driver
	// has. The lightmap of type 4 gets its routing entry after the loop.
	const int stageCount = type == 3 || type == 4 ? 1 : (type == 5 ? 2 : int(IDRV_MAT_MAXTEXTURES));
	for (int i = 0; i < stageCount; ++i)
	{
		const auto slotName = [i](const char *format)
		{
			// Parameter names count from 1, so stage 0 reads "bEnableSlot_1" and "tTexture_1".
			char name[32];
			std::snprintf(name, sizeof(name), format, i + 1);
			return std::string(name);
		};
		if (!params.getBool(slotName("bEnableSlot_%d"), false))
			continue;
		Texmap *map = params.getMap(slotName("tTexture_%d"));
		if (!map)
			continue;
		CMaxRemapChannel remap;
		// The second stage of type 5 is a reflection cube: its coordinates are generated, whatever
		// the stage's own switch says.
		const bool cube = i == 1 && type == 5;
		ITexture *texture = makeTexture(*map, remap, time, cube);
		if (params.getBool(slotName("bTexGen_%d"), false) || cube)
			remap.Channel = CMaxRemapChannel::Generated;
		// Entry k fills texture set k, the set that bit k of the vertex format declares: skipped stages
		// before this one keep their sets, empty.
		if (info.RemapChannel.size() < size_t(i))
			info.RemapChannel.resize(size_t(i));
		// With stages 0 and 2 enabled, the list has one entry when stage 2 arrives; it is widened
		// to two, and this entry lands at index 2.
		info.RemapChannel.push_back(remap);
		// Only sets fed from a map channel are declared; generated coordinates need no data in the
		// vertices.
		if (remap.Channel >= 0)
			info.MappingChannelMask |= 1u << i;
		material.setStageTexture(uint8(i), texture);
		material.setTexCoordGen(uint(i), remap.Channel < 0);
		if (exportTextureMatrix)
		{
			CMatrix matrix;
			// The matrix was filled by makeTexture, so this must come after that call.
			textureMatrixToEngine(remap.UVMatrix, matrix);
			material.setUserTexMatEnabled(uint(i), true);
			material.setUserTexMatrix(uint(i), matrix);
		}
	}
	if (type == 4)
	{
		// Copies the first stage's routing, then replaces the channel by the lightmap's own. With
		// a texture in stage 0 the entry lands at index 1, the set that computeLightmaps fills.
		// The texture's channel is kept as the alternative.
		CMaxRemapChannel lightmap;
		if (!info.RemapChannel.empty())
			lightmap = info.RemapChannel.front();
		lightmap.Channel = params.getInt("iLightMapChannel", 0);
		lightmap.AltChannel = info.RemapChannel.empty() ? lightmap.AltChannel : info.RemapChannel.front().Channel;
		info.RemapChannel.push_back(lightmap);
	}

	// Texture environments of the normal shader with its two programmable stages.
	if (type == 1)
	{
		for (uint s = 0; s < 2; ++s)
		{
			const std::string suffix = s == 0 ? "_1" : "_2";
			const auto get = [&](const char *name, int value = 0) { return params.getInt(name + suffix, value); };
			// The settings are positions in 1-based lists; 0 is no choice and keeps the stage's default.
			const auto environment = [&](const std::string &kind, auto setOperator, auto setArg0, auto setArg1)
			{
				// Joins kind, setting and stage to one name: "Rgb", "Operation" and the first
				// stage read "iRgbOperation_1".
				const auto setting = [&](const char *name) { return get(("i" + kind + name).c_str()); };
				const int operation = setting("Operation");
				// Operations 1 to 4 map to operators 0 to 3. From 5 on the blend source decides:
				// source 1 gives operator 4, source 2 gives 5.
				if (operation > 0)
					(material.*setOperator)(
					    s, CMaterial::TEnvOperator(operation < 5 ? operation - 1 : setting("BlendSource") + 3));
				const int arg0 = setting("Arg0"), arg0Operand = setting("Arg0Operand");
				// An argument needs both its source and its operand; if one of them is not chosen,
				// the stage keeps its default for both.
				if (arg0 > 0 && arg0Operand > 0)
					(material.*setArg0)(s, CMaterial::TEnvSource(arg0 - 1), CMaterial::TEnvOperand(arg0Operand - 1));
				// The list of argument 1 has no texture entry: its position is the source itself.
				const int arg1 = setting("Arg1"), arg1Operand = setting("Arg1Operand");
				if (arg1 > 0 && arg1Operand > 0)
					(material.*setArg1)(s, CMaterial::TEnvSource(arg1), CMaterial::TEnvOperand(arg1Operand - 1));
			};
			// Colour and alpha are read by the same code; the member pointers decide which half of
			// the stage receives the result.
			environment("Rgb", &CMaterial::setStageColorOperator, &CMaterial::setStageColorArg0,
			            &CMaterial::setStageColorArg1);
			environment("Alpha", &CMaterial::setStageAlphaOperator, &CMaterial::setStageAlphaArg0,
			            &CMaterial::setStageAlphaArg1);
			CRGBA constant = toRGBA(params.getColor("cConstant" + suffix));
			// Alpha has its own parameter, clamped before the cast so that a number outside 0 to
			// 255 doesn't wrap around.
			constant.A = uint8(std::clamp(get("iConstantAlpha", 255), 0, 255));
			material.setStageConstantColor(s, constant);
			const int textureShader = get("iTextureShader");
			// 0 and 1 leave texture addressing off. Higher positions start at mode 0, so position
			// 2 gives mode 0 and position 3 gives mode 1.
			if (textureShader > 1)
			{
				material.setTexAddressingEnabled(true);
				material.setStageAddressingMode(uint8(s), CMaterial::TAddressingMode(textureShader - 2));
			}
		}
	}
	info.MaterialName = toStdString(mtl.GetName());
}

// Creates the engine texture for a host map and fills its routing. Returns null for a class it
// doesn't recognise, although remap still receives the channel and matrix. With cube set, a bitmap
// is spread over the faces of a cube texture.
ITexture *CSceneExporter::makeTexture(Texmap &map, CMaxRemapChannel &remap, TimeValue time, bool cube)
{
	const CParams params(map, time);
	ITexture *texture = nullptr;
	const Class_ID id = map.ClassID();
	if (id == BitmapClassId || id == MultiBitmapClassId)
	{
		// Read before asserting: an assertion site once ignored no longer evaluates its condition.
		const auto expectFound = [](bool found) { kvassertAs(found, "bRes"); };
		int apply = 0;
		expectFound(getParamByName(&map, "apply", TypeBool, &apply, time));
		// The crop rectangle is read only when cropping is applied; otherwise remap keeps the clip
		// values it came with.
		if (apply != 0)
		{
			expectFound(params.getFloat("clipu", remap.ClipU, true));
			expectFound(params.getFloat("clipv", remap.ClipV, true));
			expectFound(params.getFloat("clipw", remap.ClipW, true));
			expectFound(params.getFloat("cliph", remap.ClipH, true));
		}
		std::vector<std::string> names;
		if (id == MultiBitmapClassId)
		{
			for (int i = 1; i <= 8; ++i)
			{
				bool found = false;
				names.push_back(params.getString("bitmap" + std::to_string(i) + "FileName", found));
				expectFound(found);
			}
			// Only empty names at the end are dropped. With "a", an empty name and "c" the list
			// keeps three entries, so "c" remains variant 2 and variant 1 is left without a name.
			while (!names.empty() && names.back().empty())
				names.pop_back();
		}
		const auto makeOne = [&]() -> ITexture *
		{
			if (id == MultiBitmapClassId)
			{
				auto *multi = new CTextureMultiFile(uint32(names.size()));
				for (uint32 i = 0; i < names.size(); ++i)
					if (!names[i].empty())
					{
						std::string file;
						convertTexturePath(file, names[i].c_str(), _KeepTexturePaths);
						multi->setVariantName(i, file.c_str());
					}
				return multi;
			}
			// The cast holds because this lambda runs only for the two bitmap classes, and the
			// multi-bitmap case has returned above.
			const MCHAR *mapName = static_cast<BitmapTex &>(map).GetMapName();
			std::string file;
			convertTexturePath(file, mapName ? mapName : "", _KeepTexturePaths);
			return new CTextureFile(file);
		};
		if (cube)
		{
			auto *cubeTexture = new CTextureCube;
			// The same image goes on all the faces, but each face gets a texture object of its
			// own.
			for (uint d = 0; d < CTextureCube::NumFaces; ++d)
				cubeTexture->setFace(CubeFaceOfFile[d], makeOne());
			texture = cubeTexture;
		}
		else
			texture = makeOne();
	}
	else if (id == CubeMapClassId)
	{
		std::vector<std::string> files;
		getParamByName(&map, "bitmapName", TypeStringTable, &files, time);
		auto *cubeTexture = new CTextureCube;
		// Files beyond the number of faces are ignored, and with fewer files the remaining faces
		// stay unset.
		for (size_t i = 0; i < files.size() && i < CTextureCube::NumFaces; ++i)
		{
			std::string file;
			convertTexturePath(file, files[i].c_str(), _KeepTexturePaths);
			cubeTexture->setFace(CubeFaceOfFile[i], new CTextureFile(file));
		}
		texture = cubeTexture;
	}

	// Runs for unrecognised map classes too, because the caller decides by the channel whether the
	// stage reads coordinates from the mesh.
	remap.Channel = getTexmapUVChannel(map, remap.UVMatrix, time);
	if (texture)
	{
		// Only clamping is set explicitly; a direction that tiles keeps the texture's initial wrap
		// mode.
		const int tiling = map.GetTextureTiling();
		if (!(tiling & U_WRAP))
			texture->setWrapS(ITexture::WrapClamp);
		if (!(tiling & V_WRAP))
			texture->setWrapT(ITexture::WrapClamp);
	}
	return texture;
}

bool CSceneExporter::isWaterNode(INode *node, TimeValue time)
{
	Mtl *material = node ? node->GetMtl() : nullptr;
	// A multi-material never counts as water, even if one of its sub-materials has the switch on.
	if (!material || material->NumSubMtls() != 0)
		return false;
	return CParams(*material, time).getBool("bWater", false);
}

// Searches sub-materials depth first and stops at the first per-pixel type, so with several the
// lowest slot wins. The shader argument is written only when the answer is true.
bool CSceneExporter::getPerPixelShader(Mtl &mtl, TimeValue time, int &shader)
{
	if (mtl.NumSubMtls() > 0)
	{
		for (int i = 0; i < mtl.NumSubMtls(); ++i)
		{
			// Empty slots of a multi-material have no shader.
			Mtl *sub = mtl.GetSubMtl(i);
			if (sub && getPerPixelShader(*sub, time, shader))
				return true;
		}
		return false;
	}
	const int type = CParams(mtl, time).getInt("iShaderType", 0);
	if (type == 7 || type == 8)
	{
		shader = type == 7 ? CMaterial::PixelLit : CMaterial::PixelLitNoSpecular;
		return true;
	}
	return false;
}

bool CSceneExporter::hasPerPixelLightingMaterial(INode *node, TimeValue time, int &shader)
{
	Mtl *material = node ? node->GetMtl() : nullptr;
	return material && getPerPixelShader(*material, time, shader);
}

int CSceneExporter::getTexmapUVChannel(Texmap &map, Matrix3 &uvMatrix, TimeValue)
{
	// Reset first, so that nothing of an earlier matrix remains if the map leaves the transform
	// alone.
	uvMatrix.IdentityMatrix();
	map.GetUVTransform(uvMatrix);
	return map.GetMapChannel();
}

// Gives the path unchanged or only its file name; a null path counts as empty. Without keepPath,
// "c:\tex/rock.tga" becomes "rock.tga", and a path that ends in a separator gives an empty name.
void CSceneExporter::convertTexturePath(std::string &out, const char *path, bool keepPath)
{
	const std::string text = path ? path : "";
	if (keepPath)
	{
		out = text;
		return;
	}
	// Host paths mix both separators and may name a drive without one ("d:rock.tga"): whatever comes last of
	// them ends the folder.
	const std::string::size_type folderEnd = text.find_last_of("/\\:");
	out = folderEnd == std::string::npos ? text : text.substr(folderEnd + 1);
}
