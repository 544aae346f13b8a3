// One frame of the painter's live view: keys, camera, render, overlay, present.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/kivu.h"
#include "kiv/3d/landscape/landscape_model.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/event_3d_mouse_listener.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/event_listener.h"
#include "platform/windows/clock.h"
#include "platform/windows/common_dialogs.h"
#include "platform/windows/resources.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_overlay.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_run.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_screenshot.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace KV3D
{

namespace
{

// Turns the keyboard state into painter modes, brush settings and a camera step, then draws the
// frame with them. paintFrame calls handlePainterKeys first, because the sub-mode found there
// decides whether the scene is rendered at all. The camera step comes from the time since
// LastFrameTime and is stored in both the scene's camera and the mouse listener, whose matrix is
// the start of the next step. The terrain switches change shared settings first and then rebuild
// the painted zones through paintedZones and rebuildTileMaterials.
constexpr uint32 KeyLeft = 0x25;
constexpr uint32 KeyUp = 0x26;
constexpr uint32 KeyRight = 0x27;
constexpr uint32 KeyDown = 0x28;

/// 80 degrees a second.
constexpr float TurnSpeed = 1.3962634f;
// World units per second: a frame of 20 ms walks the camera about 0.17 units.
constexpr float WalkSpeed = 8.33f;
// Five steps cover the whole range from 0 to 1.
constexpr float OptionStep = 0.2f;
/// The bitmap every tile shows while the arrows are on.
const char *const ArrowBitmap = "arrow.tga";

/// The millisecond clock at the last rendered frame; frames in the select sub-mode leave it. Kept in whole
/// milliseconds: seconds since start-up in a float lose the frame's few milliseconds after a day or so.
bool FrameTimeValid = false;
DWORD LastFrameTime = 0;

bool held(CEventListenerAsync &keys, TPainterKey key)
{
	return keys.isKeyDown(uint32(PainterKeys[key]));
}

// The query itself consumes the push, so callers put it first in a condition; behind an && it
// could be skipped and the push would stay pending.
bool pushed(CEventListenerAsync &keys, TPainterKey key)
{
	return keys.isKeyPushed(uint32(PainterKeys[key]));
}

void stepOption(float &value, float step)
{
	// The clamp also absorbs rounding and uneven starts: 0.9 plus a step of 0.2 ends at exactly 1.
	value = std::clamp(value + step, 0.f, 1.f);
}

/// The zone of every painted object whose zone was built.
std::vector<CTerrainZone *> paintedZones(CTerrain &terrain, const EPM_PaintParams &params)
{
	// The mesh's index serves as its zone id, so the order of params.meshes must match the ids of
	// the zones. A null mesh list gives an empty result.
	std::vector<CTerrainZone *> zones;
	const size_t count = params.meshes ? params.meshes->size() : 0;
	for (size_t i = 0; i < count; ++i)
		if (CTerrainZone *zone = terrain.findZone(uint16(i)))
			zones.push_back(zone);
	return zones;
}

/// Rebuilds the tile materials of every patch of the zones, their tiles and colours unchanged.
void rebuildTileMaterials(const std::vector<CTerrainZone *> &zones, bool refreshGeometry)
{
	for (CTerrainZone *zone : zones)
		for (sint p = 0; p < sint(zone->getNumPatchs()); ++p)
		{
			zone->changePatchTilesAndColors(p, nullptr, nullptr);
			// The lighting switch asks for this; the arrow switch changes bitmaps and flags, not
			// geometry.
			if (refreshGeometry)
				zone->refreshPatchGeometry(p);
		}
}

void toggleArrows(CTerrain &terrain, const EPM_PaintParams &params)
{
	// Held by reference, so that the assignment below replaces the terrain's own bank. PaintBank
	// supplies the bitmap names and flags that the arrow branch overwrites.
	CTerrainTileBank &bank = terrain.getTileBank();
	if (showArrows)
		bank = PaintBank;
	else
		for (CBankTile &tile : bank._TileVector)
		{
			// The arrow goes into the additive slot alone, which is why paintFrame sets
			// _AdditiveEnabled before it renders.
			tile._BitmapName[CBankTile::Additive] = ArrowBitmap;
			tile._Flags &= ~CBankTile::FreeFlag;
		}
	// Every tile reloads with its (new) bitmaps when it is next drawn.
	terrain.releaseTileRange(0, uint16(std::min(bank.getTileCount(), sint(CTerrain::NumTileIds - 1))));
	// Flipped after the branch above, which needs the old value to know which way to switch.
	showArrows = !showArrows;
	rebuildTileMaterials(paintedZones(terrain, params), false);
}

void toggleAutomaticLighting(CTerrain &terrain, const EPM_PaintParams &params)
{
	automaticLighting = !automaticLighting;
	// The terrain must have the new setting before the patches are rebuilt, or they would be
	// rebuilt under the old one.
	terrain.enableAutomaticLighting(automaticLighting);
	rebuildTileMaterials(paintedZones(terrain, params), true);
}

bool hasBrushImage(const VertexColorPainter &colorBrush)
{
	return colorBrush.brushImage.getWidth() != 0 && colorBrush.brushImage.getHeight() != 0;
}

void selectColorBrush(IDriver &driver, VertexColorPainter &colorBrush)
{
	constexpr DWORD PathSize = 65535;
	std::string path(PathSize, '\0');
	// The dialog reads pairs of strings up to an empty one: the written nul ends the pattern and
	// the literal's own nul ends the list.
	static const char Filter[] = "Targa Files (*.tga)\0*.tga\0";
	OPENFILENAME dialog;
	dialog.hwndOwner = static_cast<HWND>(driver.getDisplay());
	dialog.lpstrFilter = Filter;
	dialog.lpstrFile = path.data();
	dialog.nMaxFile = PathSize;
	dialog.lpstrDefExt = "*.tga";
	dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
	if (!GetOpenFileName(&dialog))
		return;
	// The string still has all 65535 characters here; cutting at the first nul leaves just the
	// chosen path.
	path.resize(path.find('\0'));
	// A cancelled dialog or a failed load leaves brushMode as it was.
	if (colorBrush.loadBrush(path, dialog.hwndOwner))
		colorBrush.brushMode = hasBrushImage(colorBrush);
}

void chooseCursor()
{
	// Stays null without resources or a special mode, and the standard arrow is then shown. A
	// sub-mode with its own cursor takes precedence over the Vimble key.
	HCURSOR cursor = nullptr;
	if (PainterResources)
	{
		if (paintSubMode == PaintSubModeGetState)
			cursor = PainterResources->getStateCursor;
		else if (paintSubMode == PaintSubModePick)
			cursor = PainterResources->pickCursor;
		else if (paintSubMode == PaintSubModeFill)
			cursor = PainterResources->fillCursor;
		else if (vimble)
			cursor = PainterResources->vimbleCursor;
	}
	SetCursor(cursor ? cursor : LoadCursor(nullptr, IDC_ARROW));
}

} // namespace

// The sub-mode is rebuilt from the held keys in each call, so releasing a key ends it in the next
// frame, while pushes change lasting state. The pushes act in sequence: a mode key and a size key
// pushed together resize the brush of the new mode.
void handlePainterKeys(CEventListenerAsync &keys, CTerrain &terrain, const EPM_PaintParams &params, IDriver &driver,
                       VertexColorPainter &colorBrush)
{
	// The last held key wins, fills last.
	paintSubMode = PaintSubModeNone;
	if (held(keys, KeySelect))
		paintSubMode = PaintSubModeSelect;
	if (held(keys, KeyPick))
		paintSubMode = PaintSubModePick;
	if (held(keys, KeyGetState))
		paintSubMode = PaintSubModeGetState;
	// With several fill keys down the highest index wins; with none, fillRotation keeps its last
	// value.
	for (sint i = 0; i < 4; ++i)
		if (held(keys, TPainterKey(KeyFill0 + i)))
		{
			paintSubMode = PaintSubModeFill;
			fillRotation = i;
		}

	// Every push is consumed, so that none waits for a mode in which it would count.
	if (pushed(keys, KeySelect) && paintMode == PaintModeColor)
		chooseBrushColor();
	if (pushed(keys, KeyModeTile))
		paintMode = PaintModeTile;
	if (pushed(keys, KeyModeColor))
		paintMode = PaintModeColor;
	if (pushed(keys, KeyModeDisplace))
		paintMode = PaintModeDisplace;
	if (pushed(keys, KeyToggleColor) && paintMode == PaintModeColor)
	{
		std::swap(color1, color2);
		std::swap(opacity1, opacity2);
		std::swap(hardness1, hardness2);
	}
	// Tile and displace modes share brushSize, which must stay within 0..2 because it indexes
	// PaintBrushRadius.
	sint &size = paintMode == PaintModeColor ? colorBrushSize : brushSize;
	const sint maxSize = paintMode == PaintModeColor ? 10 : 2;
	if (pushed(keys, KeySizeDown))
		size = std::max(size - 1, 0);
	if (pushed(keys, KeySizeUp))
		size = std::min(size + 1, maxSize);
	if (pushed(keys, KeyToggleTileSize))
		tile256 = !tile256;
	// The cycle has 13 stops, 0 to 12 inclusive: up from 12 gives 0, and down from 0 gives 12.
	if (pushed(keys, KeyGroupUp))
		tileGroup = tileGroup == PaintTileGroupCount ? 0 : tileGroup + 1;
	if (pushed(keys, KeyGroupDown))
		tileGroup = tileGroup == 0 ? PaintTileGroupCount : tileGroup - 1;
	if (pushed(keys, KeyBackgroundColor))
		chooseBackgroundColor();
	if (pushed(keys, KeyToggleArrows))
		toggleArrows(terrain, params);
	if (pushed(keys, KeyAutomaticLighting))
		toggleAutomaticLighting(terrain, params);
	if (pushed(keys, KeyLockBorders))
		lockBorders = !lockBorders;
	if (pushed(keys, KeySelectColorBrush))
		selectColorBrush(driver, colorBrush);
	// Without a loaded image the result is false whatever the mode was.
	if (pushed(keys, KeyToggleColorBrushMode))
		colorBrush.brushMode = hasBrushImage(colorBrush) && !colorBrush.brushMode;
	// The four option keys change the first set of values; the colour toggle swaps the second set
	// into reach.
	if (pushed(keys, KeyHardnessUp))
		stepOption(hardness1, OptionStep);
	if (pushed(keys, KeyHardnessDown))
		stepOption(hardness1, -OptionStep);
	if (pushed(keys, KeyOpacityUp))
		stepOption(opacity1, OptionStep);
	if (pushed(keys, KeyOpacityDown))
		stepOption(opacity1, -OptionStep);
	// Must precede chooseCursor, which reads it.
	vimble = held(keys, KeyVimble);
	chooseCursor();
}

CMatrix cameraMotion(CEventListenerAsync &keys, float dt)
{
	float turn = 0.f;
	if (keys.isKeyDown(KeyLeft))
		turn += TurnSpeed * dt;
	if (keys.isKeyDown(KeyRight))
		turn -= TurnSpeed * dt;
	CMatrix motion;
	motion.setRotationEuler(CVector(0.f, 0.f, turn), CMatrix::ZXY);

	// The step is rotated by this frame's turn, so turning and walking together follow the new
	// heading.
	const CVector step = motion.transformVector(CVector(0.f, WalkSpeed * dt, 0.f));
	CVector move(0.f, 0.f, 0.f);
	if (keys.isKeyDown(KeyUp))
		move += step;
	if (keys.isKeyDown(KeyDown))
		move -= step;
	float zoom = 0.f;
	if (held(keys, KeyZoomIn))
		zoom -= ZoomSpeed * dt;
	if (held(keys, KeyZoomOut))
		zoom += ZoomSpeed * dt;
	// A negative zoom moves forward along J: with ZoomSpeed 10 and dt 0.1, zooming in gives -1 and
	// so one unit ahead. Both keys together cancel out.
	move -= motion.getAxisJ() * zoom;
	motion.setTranslation(move);
	return motion;
}

void paintFrame(CScene &scene, CEventListenerAsync &keys, CEvent3dMouseListener &mouseListener,
                CLandscapeModel &landscape, IDriver &driver, EPM_PaintParams &params, VertexColorPainter &colorBrush)
{
	handlePainterKeys(keys, landscape.Landscape, params, driver, colorBrush);

	const CRGBA clear = colorRefToRGBA(background);
	driver.clearColorBuffer(clear);
	driver.clearDepthBuffer(1.f);

	// In the select sub-mode only the chooser is drawn, and the time it is held counts in the next frame's step.
	if (paintSubMode != PaintSubModeSelect)
	{
		// One reading serves both the step and LastFrameTime, so time spent rendering counts in
		// the next step.
		const DWORD now = timeGetTime();
		if (!FrameTimeValid)
		{
			// Makes the very first step zero.
			LastFrameTime = now;
			FrameTimeValid = true;
		}
		// Unsigned, so that the clock's wrap after 49.7 days still gives the step.
		const float dt = float(DWORD(now - LastFrameTime)) * 0.001f;

		// Multiplying on the right applies the motion in the camera's own frame rather than the
		// world's.
		const CMatrix view = mouseListener.getViewMatrix() * cameraMotion(keys, dt);
		if (CCamera *camera = scene.getCam())
			camera->setMatrix(view);
		mouseListener.setViewMatrix(view);

		landscape._AdditiveEnabled = true;
		scene.render();
		CTerrain &terrain = landscape.Landscape;
		if (terrain._RefineNeeded)
		{
			// Cleared before refining, so that a request raised during the call would survive
			// until the next frame.
			terrain._RefineNeeded = false;
			terrain.refineAllZones(view.getPos());
		}
		LastFrameTime = now;
	}

	drawInterface(paintSubMode, paintMode, params.mod, driver, landscape, colorBrush);
	// Taken between the overlay and the swap, while the finished picture is still in the buffer
	// being drawn.
	keepPainterScreenshot(driver);
	driver.swapBuffers();
}

} // namespace KV3D
