/// One frame of the painter's live view, and the painter's modes, brush settings and key bindings that the frame
/// changes and the painting listener, the overlay and the painting operations read.
///
/// The state is module-wide: it lives as long as the plug-in is loaded, so a second paint run starts with the modes,
/// sizes, group and tile set the first one ended with. The colours, opacities, hardnesses and background are
/// reloaded from the registry at every run start, the key codes and view values from "keys.cfg".
#pragma once

#include "kiv/misc/matrix.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

namespace KVMISC
{
class CEventListenerAsync;
}

namespace KV3D
{

using namespace KVMISC;

class CEvent3dMouseListener;
class CLandscapeModel;
class CScene;
class CTerrain;
class IDriver;
class VertexColorPainter;
struct EPM_PaintParams;

/// What a left click paints.
enum TPaintMode : sint
{
	PaintModeTile = 0,
	PaintModeColor = 1,
	PaintModeDisplace = 2,
};

/// What a left click does, from the keys held in this frame.
enum TPaintSubMode : sint
{
	PaintSubModeNone = 0,
	PaintSubModeSelect = 1,
	PaintSubModePick = 2,
	PaintSubModeFill = 3,
	PaintSubModeGetState = 4,
};

/// The painter's key actions, in the order of the key table and of "keys.cfg".
enum TPainterKey : uint
{
	KeySelect,
	KeyPick,
	KeyFill0,
	KeyFill1,
	KeyFill2,
	KeyFill3,
	KeyModeTile,
	KeyModeColor,
	KeyModeDisplace,
	KeyToggleColor,
	KeySizeUp,
	KeySizeDown,
	KeyToggleTileSize,
	KeyGroupUp,
	KeyGroupDown,
	KeyBackgroundColor,
	KeyToggleArrows,
	KeyHardnessUp,
	KeyHardnessDown,
	KeyOpacityUp,
	KeyOpacityDown,
	KeyVimble,
	KeyAutomaticLighting,
	KeySelectColorBrush,
	KeyToggleColorBrushMode,
	KeyLockBorders,
	KeyZoomIn,
	KeyZoomOut,
	KeyGetState,
	PainterKeyCount
};

/// The variable names of the actions in "keys.cfg".
extern const char *const PainterKeyNames[PainterKeyCount];
/// The engine key codes (the Windows virtual-key codes) of the actions when "keys.cfg" does not set them.
extern const sint32 PainterKeyDefaults[PainterKeyCount];
/// The key code of each action now; starts as the defaults.
extern sint32 PainterKeys[PainterKeyCount];

/// The tile brush radius, in tile steps, of each brushSize.
inline constexpr sint PaintBrushRadius[3] = {0, 4, 8};
/// The number of tile groups besides group 0 (any tile of the set).
inline constexpr sint PaintTileGroupCount = 12;

// The painter state. Colours are Windows colour references 0x00BBGGRR.
extern sint paintMode;
/// Recomputed every frame.
extern sint paintSubMode;
/// 0..3: which fill key is held.
extern sint fillRotation;
/// 0..2, into PaintBrushRadius (tile and displace modes).
extern sint brushSize;
/// 0..10 (colour mode).
extern sint colorBrushSize;
/// Paint with the tile set's 256-pixel tiles (its second tile list), else its 128-pixel tiles.
extern bool tile256;
/// 0 any tile of the set, 1..12 only tiles of that group.
extern sint tileGroup;
/// The tile-set index painted in tile mode, -1 for none.
extern sint currentTileSet;
/// The tile set whose displacement maps displace mode offers, -1 for none.
extern sint displaceTileSet;
/// 0..15: the displacement map painted in displace mode.
extern sint currentDisplace;
extern uint32 color1;
extern uint32 color2;
extern float opacity1;
extern float opacity2;
extern float hardness1;
extern float hardness2;
/// The clear colour of the view.
extern uint32 background;
/// Every tile shown with the arrow texture.
extern bool showArrows;
extern bool automaticLighting;
/// Tiles on a locked border are not changed.
extern bool lockBorders;
/// The Vimble key is held: a painted tile does not propagate transitions to its neighbours.
extern bool vimble;

// The view values of "keys.cfg".
/// The landscape's automatic-lighting direction.
extern CVector LightDirection;
/// The static light's colours (alpha 255) and multiplier.
extern CRGBA LightDiffuse;
extern CRGBA LightAmbiant;
extern float LightMultiply;
/// Camera speed of the zoom keys, in world units per second.
extern float ZoomSpeed;

/// The engine colour (R, G, B, 255) of a colour reference.
[[nodiscard]] CRGBA colorRefToRGBA(uint32 colorRef);

/// The key part of a frame: the sub-mode from the keys held, then the pushed keys in table order (dialogs, the
/// arrow and lighting switches of the terrain, the colour brush), then the Vimble key and the cursor.
void handlePainterKeys(CEventListenerAsync &keys, CTerrain &terrain, const EPM_PaintParams &params, IDriver &driver,
                       VertexColorPainter &colorBrush);
/// The camera's move over dt seconds, in its own frame: the arrows turn it about Z and walk it, the zoom keys move
/// it along its view.
[[nodiscard]] CMatrix cameraMotion(CEventListenerAsync &keys, float dt);

/// One iteration of the frame loop: reads the keys, updates the modes and brush settings, moves the camera, renders
/// the scene with the landscape (not in the select sub-mode), draws the overlay and presents the frame.
void paintFrame(CScene &scene, CEventListenerAsync &keys, CEvent3dMouseListener &mouseListener,
                CLandscapeModel &landscape, IDriver &driver, EPM_PaintParams &params, VertexColorPainter &colorBrush);

} // namespace KV3D
