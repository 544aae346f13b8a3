/// The painter's settings and the resources of a run. The values themselves are the painter state of the frame
/// (paint_frame.h); this is where they are read and written.
///
/// Colours and brush values live in the registry key of the sibling patch editor, read when a run starts and
/// written when it ends; the key bindings and the view values live in "keys.cfg" beside the module, read at every
/// run start (a missing or broken file stops the run before its window opens). The resources object holds what the
/// window draws and points with: the overlay's 24 icons, one preview per tile set of the bank, four cursors and
/// the in-window undo stack. It lives from the start of a run to its end.
#pragma once

#include "kiv/3d/material/texture.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"
#include "platform/windows/types.h"

#include <memory>
#include <string>
#include <vector>

namespace KV3D
{

class CTerrainTileBank;
class PaintUndoStack;

/// The registry key of the painter's colours, shared with the sibling patch editor.
constexpr const char *PainterRegistryKey = "Software\\Sorvik\\Obrim\\Plastra";

/// The custom colours of the brush and background colour dialogs; both are stored in the same sixteen registry
/// values, "Color0" to "Color15".
extern COLORREF BrushCustomColours[16];
extern COLORREF BackgroundCustomColours[16];

/// What the overlay shows of one tile set of the bank.
struct TileSetPreview
{
	/// The first tile of the 128-pixel list, or none.
	CCountedPtr<ITexture> thumbnail;
	/// The first tile of each group 1..12, or none.
	CCountedPtr<ITexture> groupThumbnails[12];
	/// One per displacement map, or none.
	CCountedPtr<ITexture> displacements[16];
	/// For group g + 1, the places in the 128-pixel list of its tiles.
	std::vector<sint> tiles128[12];
	/// The same in the 256-pixel list.
	std::vector<sint> tiles256[12];
};

// The cursors of the module's resources.
constexpr int PickCursorId = 192;
constexpr int FillCursorId = 193;
constexpr int VimbleCursorId = 194;
constexpr int GetStateCursorId = 195;

class PaintResources
{
public:
	/// Builds the icons, one preview per tile set of the bank and the undo stack, and loads the cursors.
	PaintResources(const CTerrainTileBank &bank, HINSTANCE instance);
	~PaintResources();
	PaintResources(const PaintResources &) = delete;
	PaintResources &operator=(const PaintResources &) = delete;

	std::vector<TileSetPreview> previews;
	/// For brushSize 0, 1, 2; 64 x 64.
	CCountedPtr<ITexture> brushSizeIcons[3];
	/// 128 and 256 tiles; 64 x 64.
	CCountedPtr<ITexture> tileSizeIcons[2];
	/// Groups 1..12, then group 0; 64 x 64.
	CCountedPtr<ITexture> tileGroupIcons[13];
	/// 16 x 16.
	CCountedPtr<ITexture> automaticLightingIcon;
	CCountedPtr<ITexture> lockBordersIcon;
	/// 32 x 32.
	CCountedPtr<ITexture> orientedTileSetIcon;
	/// States 0, 1, 2; 32 x 32.
	CCountedPtr<ITexture> tileStateIcons[3];
	HCURSOR pickCursor = nullptr;
	HCURSOR fillCursor = nullptr;
	HCURSOR vimbleCursor = nullptr;
	HCURSOR getStateCursor = nullptr;
	std::unique_ptr<PaintUndoStack> undoStack;
};

/// The resources of the current run, else null.
extern PaintResources *PainterResources;

/// Creates the resources for the bank and reads the colours and brush values from the registry.
void loadPainterSettings(const CTerrainTileBank &bank);
/// Deletes the resources and writes the colours and brush values to the registry.
void savePainterSettings();

/// The colour dialog for color1 and for background; true when the user chose a colour.
bool chooseBrushColor();
bool chooseBackgroundColor();

/// Reads the key codes from "keys.cfg" beside the module (nothing when the module's folder cannot be found); throws
/// the configuration file's exception when the file is missing or cannot be parsed.
void loadKeyConfig();
/// Reads the view values from the same file; a value that is missing or of the wrong size keeps what it held.
void loadViewConfig();
/// The same from a file of that path.
void loadKeyConfigFile(const std::string &path);
void loadViewConfigFile(const std::string &path);
/// The path of "keys.cfg" beside the module; empty when the module's path cannot be found.
std::string keyConfigPath();

/// Tells the user, once per run, that a painted tile is missing from the bank.
void showIncompatibleBank();
/// Lets the next showIncompatibleBank speak again; called when a run starts.
void resetIncompatibleBank();

} // namespace KV3D
