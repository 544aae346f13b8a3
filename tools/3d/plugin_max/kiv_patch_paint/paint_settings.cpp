// The painter's registry values, its "keys.cfg", its colour dialogs and the resources of a run.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"

#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/config_file.h"
#include "kiv/misc/debug.h"
#include "platform/max/interface.h"
#include "platform/windows/common_dialogs.h"
#include "platform/windows/message_box.h"
#include "platform/windows/module.h"
#include "platform/windows/registry.h"
#include "platform/windows/resources.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_icons.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_run.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

#include <cstdio>
#include <cstring>

namespace KV3D
{

// The dialogs edit these arrays in place through lpCustColors, and readCustomColours refreshes
// them before each opening, so what they hold between two dialogs matters only for the entries the
// registry lacks.
COLORREF BrushCustomColours[16] = {};
COLORREF BackgroundCustomColours[16] = {};
PaintResources *PainterResources = nullptr;

namespace
{

/// The undo stack keeps this many records ready in each of its vectors.
constexpr size_t UndoReserve = 500;

// The ids must stay the same as those the PaintResources constructor hands to LoadCursor, since
// the id is the only link between a drawn cursor and the handle the window uses.
const KVWIN::CCursorResource PickCursor(PickCursorId, drawPaintCursor(PickCursorId));
const KVWIN::CCursorResource FillCursor(FillCursorId, drawPaintCursor(FillCursorId));
const KVWIN::CCursorResource VimbleCursor(VimbleCursorId, drawPaintCursor(VimbleCursorId));
const KVWIN::CCursorResource GetStateCursor(GetStateCursorId, drawPaintCursor(GetStateCursorId));

/// Reads a 4-byte value; false leaves it as it was.
bool readDword(HKEY key, const char *name, uint32 &value)
{
	uint32 read = 0;
	DWORD type = 0;
	DWORD size = sizeof(read);
	// On input size is the room available, so a longer value makes the query fail, and a shorter
	// one succeeds but is caught by the size test. The registry type is fetched but not compared,
	// so any 4-byte value is accepted.
	if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&read), &size) != ERROR_SUCCESS ||
	    size != sizeof(read))
		return false;
	value = read;
	return true;
}

void readFloat(HKEY key, const char *name, float &value)
{
	uint32 bits = 0;
	// The registry has no float type, so the value travels as its bit pattern in a DWORD: 1.0f is
	// kept as 0x3F800000. Copying the bytes avoids both a numeric conversion and an aliasing cast.
	if (readDword(key, name, bits))
		std::memcpy(&value, &bits, sizeof(value));
}

void writeDword(HKEY key, const char *name, uint32 value)
{
	RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
}

void writeFloat(HKEY key, const char *name, float value)
{
	uint32 bits = 0;
	std::memcpy(&bits, &value, sizeof(bits));
	writeDword(key, name, bits);
}

// Without the key the array keeps what it held, and with it each slot is replaced on its own, so a
// partly filled key gives a mix of stored and held colours.
void readCustomColours(COLORREF (&colours)[16])
{
	HKEY key = nullptr;
	if (RegOpenKeyEx(HKEY_CURRENT_USER, PainterRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
		return;
	for (int i = 0; i < 16; i++)
	{
		char name[24];
		std::snprintf(name, sizeof(name), "Color%d", i);
		// Starts from the held colour, although readDword would leave the variable alone on
		// failure anyway; the slot is written only after a successful read.
		uint32 value = colours[i];
		if (readDword(key, name, value))
			colours[i] = value;
	}
	RegCloseKey(key);
}

void writeCustomColours(const COLORREF (&colours)[16])
{
	HKEY key = nullptr;
	DWORD disposition = 0;
	// Opens the key when it exists and creates it otherwise, so the first save on a machine needs
	// no separate setup.
	if (RegCreateKeyEx(HKEY_CURRENT_USER, PainterRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
	                   &disposition) != ERROR_SUCCESS)
		return;
	for (int i = 0; i < 16; i++)
	{
		char name[24];
		std::snprintf(name, sizeof(name), "Color%d", i);
		writeDword(key, name, colours[i]);
	}
	RegCloseKey(key);
}

bool chooseColour(uint32 &colour, COLORREF (&custom)[16])
{
	// Both dialogs share one set of stored values, so reading them again here lets a custom colour
	// saved by one dialog show up in the other.
	readCustomColours(custom);
	CHOOSECOLOR cc;
	cc.hwndOwner = GetCOREInterface()->GetMAXHWnd();
	cc.rgbResult = colour;
	cc.lpCustColors = custom;
	// CC_RGBINIT makes the dialog start on rgbResult, which is why the current colour is put there
	// first.
	cc.Flags = CC_ANYCOLOR | CC_FULLOPEN | CC_RGBINIT;
	// Cancelling returns before anything is stored: the caller's colour and the registry keep
	// their values, and custom colours edited in the dialog are not saved.
	if (!ChooseColor(&cc))
		return false;
	colour = cc.rgbResult;
	writeCustomColours(custom);
	return true;
}

CCountedPtr<ITexture> fileTexture(const std::string &name, bool allowReduction = true)
{
	auto *texture = new CTextureFile(name);
	texture->setAllowSizeReduction(allowReduction);
	return CCountedPtr<ITexture>(texture);
}

// Fills one preview from the tile set's lists. Tile numbers outside the bank are skipped, so a set
// naming missing tiles still gives a usable preview with fewer entries.
void buildPreview(TileSetPreview &preview, const CTileSet &set, const CTerrainTileBank &bank)
{
	// The group lists are the ones the variant choice draws from (groupTilePositions): both take a tile whose
	// diffuse name joined to the bank's path is not empty.
	auto diffuseOf = [&](sint32 tile) -> std::string
	{
		if (tile < 0 || tile >= bank.getTileCount())
			return {};
		return bank._AbsPath + bank._TileVector[size_t(tile)]._BitmapName[CBankTile::Diffuse];
	};
	if (!set._Tile128.empty())
		if (const std::string name = diffuseOf(set._Tile128[0]); !name.empty())
			preview.thumbnail = fileTexture(name);
	for (sint g = 0; g < 12; g++)
	{
		// Groups 1 to 12 occupy bits 4 to 15 of the tile's flags. A tile with flags 0x30 has bits
		// 4 and 5 set and so is listed for both g = 0 and g = 1.
		const uint32 bit = 1u << (4 + g);
		const auto collect = [&](const std::vector<sint32> &list, std::vector<sint> &positions)
		{
			for (size_t i = 0; i < list.size(); i++)
			{
				const sint32 tile = list[i];
				if (tile < 0 || tile >= bank.getTileCount() || !(bank._TileVector[size_t(tile)]._Flags & bit))
					continue;
				const std::string name = diffuseOf(tile);
				if (name.empty())
					continue;
				// The 128-pixel list is collected first, so its tile wins, and one from the
				// 256-pixel list is used only when the group has no usable tile there.
				if (!preview.groupThumbnails[g])
					preview.groupThumbnails[g] = fileTexture(name);
				// Stores the place in the list, not the tile number: if only the first and third
				// tiles of a list belong to the group, the result is 0 and 2.
				positions.push_back(sint(i));
			}
		};
		collect(set._Tile128, preview.tiles128[g]);
		collect(set._Tile256, preview.tiles256[g]);
	}
	for (uint j = 0; j < CTileSet::CountDisplace; j++)
	{
		// The name is tested before the bank's path is put in front of it, because the joined
		// string would no longer equal EmptyName.
		const std::string &name = bank.displacementMapFileName(set._DisplacementBitmap[j]);
		if (!name.empty() && name != CTileDisplacementMap::EmptyName)
			preview.displacements[j] = fileTexture(bank._AbsPath + name, false);
	}
}

} // namespace

// The resources.

PaintResources::PaintResources(const CTerrainTileBank &bank, HINSTANCE instance)
    : undoStack(std::make_unique<PaintUndoStack>())
{
	// Reserving up front spares the vectors from reallocating during a stroke until one of them
	// passes UndoReserve records.
	undoStack->Pending.reserve(UndoReserve);
	undoStack->Work.reserve(UndoReserve);
	for (TPaintChangeList &step : undoStack->UndoSteps)
		step.reserve(UndoReserve);
	for (TPaintChangeList &step : undoStack->RedoSteps)
		step.reserve(UndoReserve);
	makePaintIcons(*this);
	// One entry per tile set, in the bank's order, so a tile set's number is also its index in
	// previews.
	previews.resize(size_t(bank.getTileSetCount()));
	for (sint s = 0; s < bank.getTileSetCount(); s++)
		buildPreview(previews[size_t(s)], bank._TileSetVector[size_t(s)], bank);
	pickCursor = LoadCursor(instance, MAKEINTRESOURCE(PickCursorId));
	fillCursor = LoadCursor(instance, MAKEINTRESOURCE(FillCursorId));
	vimbleCursor = LoadCursor(instance, MAKEINTRESOURCE(VimbleCursorId));
	getStateCursor = LoadCursor(instance, MAKEINTRESOURCE(GetStateCursorId));
}

// Defined here because the header only forward-declares PaintUndoStack, and destroying the
// unique_ptr needs the complete type.
PaintResources::~PaintResources() = default;

// The registry.

void loadPainterSettings(const CTerrainTileBank &bank)
{
	// Comes before the registry is opened, so a run without a stored key still gets its resources.
	// The pointer is overwritten without deleting an earlier object, so each call must be paired
	// with savePainterSettings before the next.
	PainterResources = new PaintResources(bank, painterInstance());
	HKEY key = nullptr;
	if (RegOpenKeyEx(HKEY_CURRENT_USER, PainterRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
		return;
	// A value missing from the key leaves its variable as it is, which is the initial value or the
	// one left by an earlier run.
	readDword(key, "Background", background);
	readDword(key, "Color1", color1);
	readDword(key, "Color2", color2);
	readFloat(key, "Opa1", opacity1);
	readFloat(key, "Opa2", opacity2);
	readFloat(key, "Hard1", hardness1);
	readFloat(key, "Hard2", hardness2);
	RegCloseKey(key);
}

void savePainterSettings()
{
	// Freed before the registry is touched, so a key that cannot be opened does not keep the
	// resources alive. Pointers into them must not be used after this call.
	delete PainterResources;
	PainterResources = nullptr;
	HKEY key = nullptr;
	DWORD disposition = 0;
	if (RegCreateKeyEx(HKEY_CURRENT_USER, PainterRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
	                   &disposition) != ERROR_SUCCESS)
		return;
	writeDword(key, "Background", background);
	writeDword(key, "Color1", color1);
	writeDword(key, "Color2", color2);
	writeFloat(key, "Opa1", opacity1);
	writeFloat(key, "Opa2", opacity2);
	writeFloat(key, "Hard1", hardness1);
	writeFloat(key, "Hard2", hardness2);
	RegCloseKey(key);
}

bool chooseBrushColor()
{
	return chooseColour(color1, BrushCustomColours);
}

bool chooseBackgroundColor()
{
	return chooseColour(background, BackgroundCustomColours);
}

// "keys.cfg".

std::string keyConfigPath()
{
	const std::string folder = painterFolder();
	// No separator is inserted, so the folder has to end with one.
	return folder.empty() ? std::string() : folder + "keys.cfg";
}

void loadKeyConfigFile(const std::string &path)
{
	KVMISC::CConfigFile config;
	// Stands outside the try blocks on purpose: a failure to load the whole file reaches the
	// caller, while a single bad key below does not.
	config.load(path);
	for (uint i = 0; i < PainterKeyCount; i++)
	{
		try
		{
			PainterKeys[i] = config.getVar(PainterKeyNames[i]).asInt();
		}
		catch (const KVMISC::EConfigFile &)
		{
			// Not set: the default stays.
		}
	}
}

void loadViewConfigFile(const std::string &path)
{
	KVMISC::CConfigFile config;
	config.load(path);
	// Builds the complete vector or colour before assigning it, so a component that throws the
	// configuration exception leaves the old value whole.
	const auto three = [&](const char *name, auto assign)
	{
		try
		{
			const KVMISC::CConfigVar &var = config.getVar(name);
			if (var.size() == 3)
				assign(var);
		}
		catch (const KVMISC::EConfigFile &)
		{
		}
	};
	three("LightDirection",
	      [&](const KVMISC::CConfigVar &v) { LightDirection = CVector(v.asFloat(0), v.asFloat(1), v.asFloat(2)); });
	// Components are cut to 8 bits, so they are expected in 0..255; 256 would become 0. Alpha is
	// fixed at 255.
	const auto colour = [](const KVMISC::CConfigVar &v)
	{ return CRGBA(uint8(v.asInt(0)), uint8(v.asInt(1)), uint8(v.asInt(2)), 255); };
	three("LightDiffuse", [&](const KVMISC::CConfigVar &v) { LightDiffuse = colour(v); });
	three("LightAmbiant", [&](const KVMISC::CConfigVar &v) { LightAmbiant = colour(v); });
	// Each scalar has its own try block, so a missing LightMultiply does not stop ZoomSpeed from
	// being read.
	for (const auto &[name, value] : {std::pair{"LightMultiply", &LightMultiply}, std::pair{"ZoomSpeed", &ZoomSpeed}})
	{
		try
		{
			*value = config.getVar(name).asFloat();
		}
		catch (const KVMISC::EConfigFile &)
		{
		}
	}
}

void loadKeyConfig()
{
	const std::string path = keyConfigPath();
	if (!path.empty())
		loadKeyConfigFile(path);
}

void loadViewConfig()
{
	const std::string path = keyConfigPath();
	if (!path.empty())
		loadViewConfigFile(path);
}

} // namespace KV3D
