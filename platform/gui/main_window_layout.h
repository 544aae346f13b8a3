/// Where the main window puts its parts, in pixels from the top-left corner of its client area. The window has a
/// fixed size, so that each part is always in the same place:
///
///     [Open] [Save] [Undo] [Redo]  what the last command did
///     node list       | the modifier list, which puts the chosen modifier on the selected node
///                     | one button per utility, by name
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

/// The command panel's column is as wide as a rollup page: 108 dialog units of 6/4 pixels.
constexpr int PanelWidth = 162;

constexpr int ListLeft = Margin;
constexpr int ListTop = ButtonTop + ButtonHeight + Margin;
constexpr int ListWidth = Width - 3 * Margin - PanelWidth;
constexpr int ListHeight = ScriptTop - Margin - ListTop;

/// The modifier list, then the utility buttons, one a row, then the rollups below them.
constexpr int PanelLeft = ListLeft + ListWidth + Margin;
constexpr int UtilityHeight = 24;
constexpr int UtilityPitch = UtilityHeight + 4;
constexpr int ModifierListTop = ListTop;
constexpr int ModifierListHeight = UtilityHeight;
constexpr int UtilityTop = ModifierListTop + UtilityPitch + Margin;

/// The top of the rollups, under count utility buttons.
constexpr int rollupTop(int utilityCount)
{
	return UtilityTop + utilityCount * UtilityPitch + Margin;
}

} // namespace KVGUI::MainWindowLayout
