/// Where the main window puts its parts, in pixels from the top-left corner of its client area. The window has a
/// fixed size, so that each part is always in the same place:
///
///     [Open] [Save] [Undo] [Redo]  what the last command did
///     node list       | one button per utility, by name
///                     | the command panel's rollups (utility and modifier pages)
///     script line
#pragma once

namespace KVGUI::MainWindowLayout
{

constexpr int Margin = 8;
constexpr int Width = 560;
constexpr int Height = 760;

/// Open, Save, Undo and Redo, from the left.
constexpr int ButtonTop = Margin;
constexpr int ButtonWidth = 80;
constexpr int ButtonHeight = 26;
constexpr int ButtonPitch = ButtonWidth + Margin;
constexpr int StatusLeft = Margin + 4 * ButtonPitch;

constexpr int ScriptHeight = 26;
constexpr int ScriptTop = Height - Margin - ScriptHeight;

constexpr int ListLeft = Margin;
constexpr int ListTop = ButtonTop + ButtonHeight + Margin;
constexpr int ListWidth = 352;
constexpr int ListHeight = ScriptTop - Margin - ListTop;

/// The utility buttons, one a row, then the rollups below them.
constexpr int PanelLeft = ListLeft + ListWidth + Margin;
constexpr int PanelWidth = Width - Margin - PanelLeft;
constexpr int UtilityTop = ListTop;
constexpr int UtilityHeight = 24;
constexpr int UtilityPitch = UtilityHeight + 4;

/// The top of the rollups, under count utility buttons.
constexpr int rollupTop(int utilityCount)
{
	return UtilityTop + utilityCount * UtilityPitch + Margin;
}

} // namespace KVGUI::MainWindowLayout
