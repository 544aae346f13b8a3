// Materials of imported scenes: standard materials with their colours, amounts and bitmaps, the bitmap files
// looked for from the model's folder.
#include "platform/max/assimp_import.h"

#include "platform/max/mtl.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <filesystem>

namespace assimp_import
{

namespace
{

namespace fs = std::filesystem;

// Makes a standard material the first time an index is asked for and hands out the same one from
// then on. Materials::get copies the name, colours and amounts, then goes through the Slots table
// to fill the map slots. findBitmap turns each texture name into a path, and what the file leaves
// out keeps the host's default.
bool isFile(const fs::path &path)
{
	std::error_code error;
	return fs::is_regular_file(path, error);
}

// The AI_MATKEY macros expand to key, type and index together, which is why callers seem to pass
// fewer arguments.
Color colourOf(const aiMaterial &material, const char *key, unsigned type, unsigned index, const Color &fallback)
{
	aiColor3D c;
	return material.Get(key, type, index, c) == AI_SUCCESS ? Color(c.r, c.g, c.b) : fallback;
}

struct Slot
{
	aiTextureType type;
	int slot;
};

// Where each kind of texture goes; the first of a slot's kinds that the material has fills it.
constexpr Slot Slots[] = {
    {aiTextureType_DIFFUSE, ID_DI},    {aiTextureType_BASE_COLOR, ID_DI}, {aiTextureType_AMBIENT, ID_AM},
    {aiTextureType_SPECULAR, ID_SP},   {aiTextureType_SHININESS, ID_SH},  {aiTextureType_EMISSIVE, ID_SI},
    {aiTextureType_OPACITY, ID_OP},    {aiTextureType_NORMALS, ID_BU},    {aiTextureType_HEIGHT, ID_BU},
    {aiTextureType_REFLECTION, ID_RL},
};

// Clamp and decal modes set no flag: wrap in u with clamp in v gives U_WRAP alone.
int tilingOf(aiTextureMapMode u, aiTextureMapMode v)
{
	int tiling = 0;
	if (u == aiTextureMapMode_Wrap)
		tiling |= U_WRAP;
	if (u == aiTextureMapMode_Mirror)
		tiling |= U_MIRROR;
	if (v == aiTextureMapMode_Wrap)
		tiling |= V_WRAP;
	if (v == aiTextureMapMode_Mirror)
		tiling |= V_MIRROR;
	return tiling;
}

} // namespace

std::string findBitmap(const std::string &folder, const std::string &name)
{
	std::string given = name;
	// Names written with backslashes would otherwise count as a single file name where only "/"
	// separates folders.
	std::replace(given.begin(), given.end(), '\\', '/');
	const fs::path path(given);
	if (path.is_absolute() && isFile(path))
		return path.string();
	// Joining an absolute path to a folder gives that path unchanged, so for those only the search
	// by bare name below adds a new place.
	const fs::path beside = fs::path(folder) / path;
	if (isFile(beside))
		return beside.lexically_normal().string();
	// Helps with paths from another machine: "textures/wood.png" is also looked for as "wood.png"
	// beside the model.
	const fs::path bare = fs::path(folder) / path.filename();
	if (isFile(bare))
		return bare.lexically_normal().string();
	// The bitmap map matches a name whose case differs when it reads the file.
	return path.is_absolute() ? path.string() : beside.lexically_normal().string();
}

Mtl *Materials::get(unsigned index)
{
	// Callers must accept null, which stands for an index without a material.
	if (index >= _Scene.mNumMaterials || !_Scene.mMaterials[index])
		return nullptr;
	if (_Made.size() < _Scene.mNumMaterials)
		_Made.resize(_Scene.mNumMaterials, nullptr);
	// Nodes that use the same index share one material.
	if (_Made[index])
		return _Made[index];

	const aiMaterial &material = *_Scene.mMaterials[index];
	StdMat2 *mtl = NewDefaultStdMat();
	aiString name;
	if (material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0)
		mtl->SetName(MSTR(name.C_Str()));
	else
		mtl->SetName(MSTR("Material #" + std::to_string(index + 1)));

	// Passing the new material's own colour as the fallback keeps the default where the file names
	// none.
	mtl->SetDiffuse(colourOf(material, AI_MATKEY_COLOR_DIFFUSE, mtl->GetDiffuse(0)), 0);
	mtl->SetAmbient(colourOf(material, AI_MATKEY_COLOR_AMBIENT, mtl->GetAmbient(0)), 0);
	mtl->SetSpecular(colourOf(material, AI_MATKEY_COLOR_SPECULAR, mtl->GetSpecular(0)), 0);
	float value = 0.0f;
	// Phong exponents run to about 100 where glossiness runs to 1.
	if (material.Get(AI_MATKEY_SHININESS, value) == AI_SUCCESS)
		mtl->SetShininess(std::clamp(value / 100.0f, 0.0f, 1.0f), 0);
	if (material.Get(AI_MATKEY_SHININESS_STRENGTH, value) == AI_SUCCESS)
		mtl->SetShinStr(std::max(value, 0.0f), 0);
	if (material.Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS)
		mtl->SetOpacity(std::clamp(value, 0.0f, 1.0f), 0);
	const Color emissive = colourOf(material, AI_MATKEY_COLOR_EMISSIVE, Color());
	// The brightest component sets the amount: (0.2, 0.5, 0.1) gives 0.5. Black leaves the
	// default.
	if (const float glow = std::max({emissive.r, emissive.g, emissive.b}); glow > 0.0f)
		mtl->SetSelfIllum(std::min(glow, 1.0f), 0);
	int twoSided = 0;
	if (material.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS)
		mtl->SetTwoSided(twoSided != 0);

	// The order of Slots decides: a diffuse texture keeps a base colour one out, but if the
	// diffuse one is skipped below, the base colour can still fill the slot.
	for (const Slot &slot : Slots)
	{
		if (mtl->GetSubTexmap(slot.slot) || material.GetTextureCount(slot.type) == 0)
			continue;
		aiString file;
		unsigned uvIndex = 0;
		// Wrap holds when the material names no modes.
		aiTextureMapMode modes[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
		if (material.GetTexture(slot.type, 0, &file, nullptr, &uvIndex, nullptr, nullptr, modes) != AI_SUCCESS ||
		    file.length == 0)
			continue;
		// A texture held inside the model file has no file of its own to show.
		if (file.data[0] == '*' || _Scene.GetEmbeddedTexture(file.C_Str()))
			continue;
		BitmapTex *map = NewDefaultBitmapTex();
		const std::string found = findBitmap(_Folder, file.C_Str());
		map->SetMapName(found.c_str());
		map->SetName(MSTR(std::filesystem::path(found).filename().string()));
		// Map channel 0 holds vertex colours, so UV set 0 goes to channel 1; the cap keeps the
		// channel at 99 or below.
		map->GetUVGen()->SetMapChannel(int(std::min(uvIndex, 98u)) + 1);
		map->GetUVGen()->SetTextureTiling(tilingOf(modes[0], modes[1]));
		mtl->SetSubTexmap(slot.slot, map);
		mtl->EnableMap(slot.slot, TRUE);
	}
	return _Made[index] = mtl;
}

} // namespace assimp_import
