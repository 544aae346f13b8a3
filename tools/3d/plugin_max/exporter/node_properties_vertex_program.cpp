// The VertexProgram page of the node-properties dialog, and the wind-tree panel that it shows for the wind-tree
// program: three levels of sliders (trunk, branches, leaves) and the two scales their values are shown in.

#include "kiv_export.h"
#include "node_properties_controls.h"
#include "resource.h"

#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include "platform/windows/resources.h"

#include <algorithm>
#include <cstdio>

using namespace NodeProperties;
using KVWIN::CDialogItem;

namespace
{

// ---- The page --------------------------------------------------------------------------------------------------

enum : int
{
	IdcVertexProgram = 1085,
	IdcMaterialNote = 1131,
	IdcVertexProgramLabel = 1132,
};
// Equals the combo box index of "Wind Tree", which is also what the record stores, so the list
// entries have to be added in the order of their values.
constexpr int WindTreeProgram = 1;

const CDialogItem PageItems[] = {
    {IdcVertexProgramLabel, WC_STATIC, "VertexProgram :", 0, 4, 6, 56, 8},
    {IdcVertexProgram, WC_COMBOBOX, "", CBS_DROPDOWNLIST, 62, 4, 80, 40},
    {IdcMaterialNote, WC_STATIC, "Can't use vp (needed by material shader)", 0, 150, 6, 126, 8},
};
const KVWIN::CDialogResource Page(IDD_VERTEX_PROGRAM_PAGE,
                                  {.caption = "", .style = WS_CHILD, .cx = 280, .cy = 226, .items = PageItems});

// Where the panel lies inside the page's client area.
constexpr int PanelInsetTop = 25;
// Margin at the left, right and bottom edges. The top uses PanelInsetTop instead, which leaves
// room for the combo box row above the panel.
constexpr int PanelInset = 2;

// Three cases are set up. When the material needs a vertex program, the list is disabled and the
// note stays visible. Otherwise the note is hidden, and the list is filled if the record holds a
// program, or left empty and disabled if the value is negative. An empty list has no selection, so
// OK then stores NoChoice.
void initPage(HWND page, CNodePropertiesParam &record)
{
	HWND list = GetDlgItem(page, IdcVertexProgram);
	if (record.MaterialNeedsVertexProgram)
	{
		enable(page, IdcVertexProgram, false);
		enable(page, IdcVertexProgramLabel, false);
	}
	else
	{
		ShowWindow(GetDlgItem(page, IdcMaterialNote), SW_HIDE);
		if (record.VertexProgram >= 0)
		{
			// "Disable" gets index 0 and "Wind Tree" index 1. CB_SETCURSEL and CB_GETCURSEL pass
			// these indices straight from and to the record, without a lookup.
			SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Disable"));
			SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Wind Tree"));
			SendMessage(list, CB_SETCURSEL, WPARAM(record.VertexProgram), 0);
		}
		else
			enable(page, IdcVertexProgram, false);
	}

	// The panel is given the same record as the page and edits its WindTree part in place, so the
	// record must live as long as both windows. WM_INITDIALOG is handled inside this call, so the
	// sliders are already set when it returns.
	HWND panel = CreateDialogParam(hInstance, MAKEINTRESOURCE(IDD_WIND_TREE_PANEL), page, windTreePanelProc,
	                               reinterpret_cast<LPARAM>(&record));
	RECT area;
	GetClientRect(page, &area);
	// For a client area of 560 by 366 pixels this gives a panel at (2, 25), 556 wide (560 - 4) and
	// 339 high (366 - 25 - 2).
	MoveWindow(panel, area.left + PanelInset, area.top + PanelInsetTop, (area.right - area.left) - 2 * PanelInset,
	           (area.bottom - area.top) - PanelInsetTop - PanelInset, FALSE);
	ShowWindow(panel, record.VertexProgram == WindTreeProgram ? SW_SHOW : SW_HIDE);
	// Kept so that the page procedure can show or hide the panel on a new selection and pass OK on
	// to it.
	record.WindTreePanel = panel;
}

// ---- The wind-tree panel ---------------------------------------------------------------------------------------

enum : int
{
	IdcSpecularLighting = 1086,
	IdcFreqScale = 1087,
	IdcDistScale = 1088,
};
// Slider positions run from 0 to 100 inclusive; shownValue relies on this range to turn a position
// into a fraction of a scale or into a bias.
constexpr int SliderMax = 100;

// Selects the formula in shownValue and tells which labels become stale when a scale changes. Rows
// marked AsBias depend on neither scale.
enum TValueScale
{
	ByFrequencyScale,
	ByDistanceScale,
	AsBias,
};

/// One row of sliders: a setting at its three levels.
struct CSliderRow
{
	const char *Label;
	// A pointer to the member array rather than to data, so this constant table serves any record:
	// (wind.*row.Positions)[level] is the stored position.
	int (CWindTreeAppData::*Positions)[CWindTreeAppData::LevelCount];
	int Sliders[CWindTreeAppData::LevelCount];
	int ValueLabels[CWindTreeAppData::LevelCount];
	TValueScale Scale;
};
// The order here is the order of the rows inside each group. The ids follow no common step (the
// Frequency sliders are 1089, 1090, 1091, its value labels 1104, 1109, 1114), so they have to be
// looked up here, not computed.
const CSliderRow Rows[] = {
    {"Frequency :", &CWindTreeAppData::Frequency, {1089, 1090, 1091}, {1104, 1109, 1114}, ByFrequencyScale},
    {"FreqWindDep :", &CWindTreeAppData::FreqWindDep, {1093, 1097, 1101}, {1107, 1112, 1117}, ByFrequencyScale},
    {"DistanceXY :", &CWindTreeAppData::DistXY, {1092, 1096, 1100}, {1105, 1110, 1115}, ByDistanceScale},
    {"DistanceZ :", &CWindTreeAppData::DistZ, {1094, 1098, 1102}, {1108, 1113, 1118}, ByDistanceScale},
    {"Distance Bias :", &CWindTreeAppData::Bias, {1095, 1099, 1103}, {1106, 1111, 1116}, AsBias},
};
const char *const LevelNames[CWindTreeAppData::LevelCount] = {"Level 0 (eg: Tree Trunk)", "Level 1 (eg: branch)",
                                                              "Level 2 (eg: leaves)"};

/// The panel's controls, built once: the two scales and the box, then a group of five sliders per level.
std::vector<CDialogItem> panelItems()
{
	std::vector<CDialogItem> items = {
	    {IDC_STATIC, WC_STATIC, "Frequency Scale :", 0, 4, 4, 60, 8},
	    {IdcFreqScale, WC_EDIT, "", ES_MULTILINE | ES_WANTRETURN | WS_BORDER, 66, 2, 40, 12},
	    {IDC_STATIC, WC_STATIC, "Distance Scale :", 0, 112, 4, 56, 8},
	    {IdcDistScale, WC_EDIT, "", ES_MULTILINE | ES_WANTRETURN | WS_BORDER, 170, 2, 40, 12},
	    {IdcSpecularLighting, WC_BUTTON, "Use VP SpecularLighting", BS_AUTOCHECKBOX, 4, 18, 120, 10},
	};
	for (int level = 0; level < CWindTreeAppData::LevelCount; ++level)
	{
		// The groups start at 30, 88 and 146 dialog units. Each is 56 high, so the last ends at
		// 202, inside the panel's height of 206.
		const short top = short(30 + level * 58);
		items.push_back({IDC_STATIC, WC_BUTTON, LevelNames[level], BS_GROUPBOX, 2, top, 272, 56});
		for (int r = 0; r < int(std::size(Rows)); ++r)
		{
			// Five rows, 9 units apart, begin 8 below the group's top: in the first group at 38,
			// 47, 56, 65 and 74. A sixth row would run over the frame.
			const short y = short(top + 8 + r * 9);
			items.push_back({IDC_STATIC, WC_STATIC, Rows[r].Label, 0, 6, y, 56, 8});
			items.push_back({Rows[r].Sliders[level], TRACKBAR_CLASS, "", TBS_HORZ | TBS_NOTICKS, 64, y, 160, 9});
			items.push_back({Rows[r].ValueLabels[level], WC_STATIC, "", 0, 228, y, 40, 8});
		}
	}
	return items;
}
// Must stay above Panel: dynamic initialisation within a source file runs from top to bottom, and
// Panel takes its items from this vector.
const std::vector<CDialogItem> PanelItems = panelItems();
const KVWIN::CDialogResource Panel(IDD_WIND_TREE_PANEL,
                                   {.caption = "", .style = WS_CHILD, .cx = 276, .cy = 206, .items = PanelItems});

// The decimal separator of snprintf follows the numeric locale, hence the switch around it; the
// two locale calls have to stay paired. Even the largest float needs only 43 characters here, so
// 64 are enough.
std::string twoDecimals(float value)
{
	char text[64];
	CSceneExporter::setEnglishNumericLocale();
	std::snprintf(text, sizeof(text), "%.2f", double(value));
	CSceneExporter::restoreNumericLocale();
	return text;
}

// A scale is the value shown at the slider's right end: position 50 with a scale of 3 shows 50 * 3
// * 0.01 = 1.50.
float shownValue(const CWindTreeAppData &wind, const CSliderRow &row, int position)
{
	switch (row.Scale)
	{
	case ByFrequencyScale: return float(position) * wind.FreqScale * 0.01f;
	case ByDistanceScale: return float(position) * wind.DistScale * 0.01f;
	case AsBias: break;
	}
	// The bias runs from -2 at position 0 through 0 at position 50 to 2 at position 100.
	return float(position) * 0.04f - 2.f;
}

// The position comes from the record, not from the slider, so a caller that handles a moved slider
// must store the new position first.
void writeLabel(HWND panel, const CWindTreeAppData &wind, const CSliderRow &row, int level)
{
	SetDlgItemText(panel, row.ValueLabels[level],
	               twoDecimals(shownValue(wind, row, (wind.*row.Positions)[level])).c_str());
}

void writeLabels(HWND panel, const CWindTreeAppData &wind, TValueScale scale)
{
	for (const CSliderRow &row : Rows)
		if (row.Scale == scale)
			for (int level = 0; level < CWindTreeAppData::LevelCount; ++level)
				writeLabel(panel, wind, row, level);
}

// Every id other than IdcFreqScale yields the distance scale, so callers must pass one of the two
// scale edits only.
float CWindTreeAppData::*scaleOf(int edit)
{
	return edit == IdcFreqScale ? &CWindTreeAppData::FreqScale : &CWindTreeAppData::DistScale;
}

/// The typed scale, joined back into one line, replaces the scale when above 0; the edit then shows the scale.
void takeScale(HWND panel, CWindTreeAppData &wind, int edit)
{
	std::string text = textOf(panel, edit);
	// The edits are multi-line, and Enter may be pressed in the middle of a number: "2", a line
	// break and "5" is read as 25.
	std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
	const float value = CSceneExporter::textToFloat(text.c_str());
	if (value > 0.f)
	{
		wind.*scaleOf(edit) = value;
		writeLabels(panel, wind, edit == IdcFreqScale ? ByFrequencyScale : ByDistanceScale);
	}
	// Runs for a refused value as well, which puts the last accepted scale back in place of what
	// was typed.
	SetDlgItemText(panel, edit, twoDecimals(wind.*scaleOf(edit)).c_str());
}

/// The row and level of a slider; false for another control.
bool findSlider(HWND panel, HWND slider, const CSliderRow *&row, int &level)
{
	// WM_HSCROLL names its trackbar by window handle and not by id, so the handles are compared.
	// On false, row and level keep the caller's values.
	for (const CSliderRow &r : Rows)
		for (int l = 0; l < CWindTreeAppData::LevelCount; ++l)
			if (GetDlgItem(panel, r.Sliders[l]) == slider)
			{
				row = &r;
				level = l;
				return true;
			}
	return false;
}

void initPanel(HWND panel, CWindTreeAppData &wind)
{
	SetDlgItemText(panel, IdcFreqScale, twoDecimals(wind.FreqScale).c_str());
	SetDlgItemText(panel, IdcDistScale, twoDecimals(wind.DistScale).c_str());
	showCheck(panel, IdcSpecularLighting, wind.SpecularLighting);
	for (const CSliderRow &row : Rows)
		for (int level = 0; level < CWindTreeAppData::LevelCount; ++level)
		{
			int &position = (wind.*row.Positions)[level];
			// The limited position is written back through the reference, so record, slider and
			// label agree from the start: a stored 130 becomes 100.
			position = std::clamp(position, 0, SliderMax);
			HWND slider = GetDlgItem(panel, row.Sliders[level]);
			// The range goes first because a trackbar limits TBM_SETPOS to its current range.
			SendMessage(slider, TBM_SETRANGE, TRUE, MAKELONG(0, SliderMax));
			SendMessage(slider, TBM_SETPOS, TRUE, position);
			writeLabel(panel, wind, row, level);
		}
}

void readPanel(HWND panel, CWindTreeAppData &wind)
{
	// The scales are read again on OK, since an edit may still hold text that takeScale has not
	// seen. A value that is not above 0 leaves the stored scale as it is.
	for (const int edit : {IdcFreqScale, IdcDistScale})
	{
		std::string text = textOf(panel, edit);
		std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
		const float value = CSceneExporter::textToFloat(text.c_str());
		if (value > 0.f)
			wind.*scaleOf(edit) = value;
	}
	wind.SpecularLighting = checkOf(panel, IdcSpecularLighting);
	for (const CSliderRow &row : Rows)
		for (int level = 0; level < CWindTreeAppData::LevelCount; ++level)
			(wind.*row.Positions)[level] =
			    std::clamp(int(SendDlgItemMessage(panel, row.Sliders[level], TBM_GETPOS, 0, 0)), 0, SliderMax);
}

} // namespace

INT_PTR vertexProgramPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG: initPage(page, bindParam(page, lParam)); return TRUE;
	case WM_COMMAND:
	{
		CNodePropertiesParam &record = param(page);
		switch (LOWORD(wParam))
		{
		case IDOK:
			record.VertexProgram = int(SendDlgItemMessage(page, IdcVertexProgram, CB_GETCURSEL, 0, 0));
			// CB_GETCURSEL returns CB_ERR, which is -1, when nothing is selected, as with the
			// lists that initPage leaves empty.
			if (record.VertexProgram < 0)
				record.VertexProgram = NoChoice;
			// SendMessage returns only after the panel has handled OK, so the wind settings are in
			// the record by then. This happens for a hidden panel too, as its controls still
			// exist.
			SendMessage(record.WindTreePanel, WM_COMMAND, IDOK, 0);
			return TRUE;
		case IDCANCEL: EndDialog(page, IDCANCEL); return TRUE;
		case IdcVertexProgram:
			if (HIWORD(wParam) == CBN_SELCHANGE)
			{
				// The record follows the selection at once, without waiting for OK.
				record.VertexProgram = int(SendDlgItemMessage(page, IdcVertexProgram, CB_GETCURSEL, 0, 0));
				ShowWindow(record.WindTreePanel, record.VertexProgram == WindTreeProgram ? SW_SHOW : SW_HIDE);
			}
			return TRUE;
		}
		return FALSE;
	}
	}
	return FALSE;
}

INT_PTR windTreePanelProc(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG: initPanel(panel, bindParam(panel, lParam).WindTree); return TRUE;
	case WM_HSCROLL:
	{
		CWindTreeAppData &wind = param(panel).WindTree;
		const CSliderRow *row = nullptr;
		int level = 0;
		if (!findSlider(panel, reinterpret_cast<HWND>(lParam), row, level))
			return FALSE;
		const int code = LOWORD(wParam);
		int &position = (wind.*row->Positions)[level];
		// Only these two codes carry the position in the high word; for the others, such as arrow
		// keys or a click on the channel, the trackbar is asked. The high word is unsigned, so it
		// needs just the upper limit.
		if (code == TB_THUMBTRACK || code == TB_THUMBPOSITION)
			position = std::min(int(HIWORD(wParam)), SliderMax);
		else
			position = std::clamp(int(SendMessage(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0)), 0, SliderMax);
		writeLabel(panel, wind, *row, level);
		return TRUE;
	}
	case WM_COMMAND:
	{
		CWindTreeAppData &wind = param(panel).WindTree;
		const int id = LOWORD(wParam);
		if (id == IDOK)
		{
			readPanel(panel, wind);
			return TRUE;
		}
		if (id != IdcFreqScale && id != IdcDistScale)
			return FALSE;
		switch (HIWORD(wParam))
		{
		// Selects the whole text, so that typing replaces the old scale.
		case EN_SETFOCUS: SendDlgItemMessage(panel, id, EM_SETSEL, 0, -1); return TRUE;
		case EN_KILLFOCUS: takeScale(panel, wind, id); return TRUE;
		// ES_WANTRETURN makes Enter insert a line break instead of pressing a default button. The
		// second line is thus the signal to take the value while the focus stays in the edit.
		case EN_CHANGE:
			// Enter was pressed in the edit.
			if (SendDlgItemMessage(panel, id, EM_GETLINECOUNT, 0, 0) >= 2)
				takeScale(panel, wind, id);
			return TRUE;
		}
		return FALSE;
	}
	}
	return FALSE;
}
