// The painter's module-wide state: modes, brush settings, key bindings and view values.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"

namespace KV3D
{

// The position in this list is the key's index in PainterKeyDefaults and PainterKeys too, so an
// insertion must be made at the same place in all three. Entry 2, "Fill0", for example, pairs with
// 0x74.
const char *const PainterKeyNames[PainterKeyCount] = {
    "Select",
    "Pick",
    "Fill0",
    "Fill1",
    "Fill2",
    "Fill3",
    "ModeTile",
    "ModeColor",
    "ModeDisplace",
    "ToggleColor",
    "SizeUp",
    "SizeDown",
    "ToggleTileSize",
    "GroupUp",
    "GroupDown",
    "BackgroundColor",
    "ToggleArrows",
    "HardnessUp",
    "HardnessDown",
    "OpacityUp",
    "OpacityDown",
    "Vimble",
    "AutomaticLighting",
    "SelectColorBrush",
    "ToggleColorBrushMode",
    "LockBorders",
    "ZoomIn",
    "ZoomOut",
    "GetState",
};

const sint32 PainterKeyDefaults[PainterKeyCount] = {
    0x20, 0x50, 0x74, 0x75, 0x76, 0x77, 0x70, 0x71, 0x72, 0x58, 0x2D, 0x2E, 0x57, 0x46, 0x56,
    0x42, 0x43, 0x21, 0x22, 0x24, 0x23, 0x7A, 0x41, 0x53, 0x51, 0x4C, 0x31, 0x32, 0x49,
};

// Starts equal to the defaults because loadKeyConfigFile replaces only the entries the file sets.
sint32 PainterKeys[PainterKeyCount] = {
    0x20, 0x50, 0x74, 0x75, 0x76, 0x77, 0x70, 0x71, 0x72, 0x58, 0x2D, 0x2E, 0x57, 0x46, 0x56,
    0x42, 0x43, 0x21, 0x22, 0x24, 0x23, 0x7A, 0x41, 0x53, 0x51, 0x4C, 0x31, 0x32, 0x49,
};

sint paintMode = PaintModeTile;
sint paintSubMode = PaintSubModeNone;
sint fillRotation = 0;
sint brushSize = 0;
sint colorBrushSize = 0;
bool tile256 = true;
sint tileGroup = 0;
// Tile sets are numbered from 0, so -1 names none of them and must be checked before it is used as
// an index.
sint currentTileSet = -1;
sint displaceTileSet = -1;
sint currentDisplace = 0;
// Colours are kept in COLORREF order, red in the lowest byte, as the colour dialog and the
// registry use them.
uint32 color1 = 0xFFFFFF;
uint32 color2 = 0x000000;
float opacity1 = 1.f;
float opacity2 = 1.f;
float hardness1 = 1.f;
float hardness2 = 1.f;
uint32 background = 0x808080;
bool showArrows = false;
bool automaticLighting = false;
bool lockBorders = false;
bool vimble = false;

CVector LightDirection(1.f, 1.f, -1.f);
CRGBA LightDiffuse(255, 255, 255, 255);
CRGBA LightAmbiant(0, 0, 0, 255);
float LightMultiply = 1.f;
float ZoomSpeed = 300.f;

CRGBA colorRefToRGBA(uint32 colorRef)
{
	// Red comes from the low byte: 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF. The top byte
	// is ignored and the result is opaque.
	return CRGBA(uint8(colorRef & 0xFF), uint8((colorRef >> 8) & 0xFF), uint8((colorRef >> 16) & 0xFF), 255);
}

} // namespace KV3D
