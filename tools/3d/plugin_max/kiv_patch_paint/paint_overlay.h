/// The painter's flat overlay, drawn over the rendered view at the end of every frame: in the select sub-mode a
/// chooser of tile sets or displacement maps over the whole window, otherwise a column of icons showing the mode,
/// the brush and the options.
///
/// The window is a grid of 8 columns by 6 rows in window units (0 to 1, y upwards); cell c lies at
/// ((c mod 8) / 8, (c div 8) / 6). The painting listener maps a chooser click to the same grid.
#pragma once

#include "kiv/misc/types.h"

namespace KV3D
{

using namespace KVMISC;

class CLandscapeModel;
class IDriver;
class PaintPatchMod;
class VertexColorPainter;

inline constexpr sint OverlayColumns = 8;
inline constexpr sint OverlayRows = 6;
inline constexpr float OverlayCellWidth = 0.125f;
inline constexpr float OverlayCellHeight = 0.16666667f;

/// The chooser cell under a window point (x, y in 0..1, y upwards).
[[nodiscard]] sint overlayCellAt(float x, float y);

/// Draws the overlay for the sub-mode and mode with the painter resources' icons and previews.
void drawInterface(sint subMode, sint mode, PaintPatchMod *modifier, IDriver &driver, CLandscapeModel &landscape,
                   VertexColorPainter &colorBrush);

} // namespace KV3D
