/*
 * Builds rollup pages from parameter block descriptors and keeps their controls and the block's
 * values in step. Creating the dialogs for a class makes one page per block flagged P_AUTO_UI;
 * each page reads its block to fill the controls and writes user changes back through the dialog
 * procedure. A shared list of open pages lets a descriptor refresh every page that shows it. Pages
 * keep plain pointers to the block and the editor interface, so the interface must outlive them,
 * and the block must live until another is set.
 */
#include "platform/max/param_dlg.h"

#include "platform/max/class_desc.h"
#include "platform/max/custom_controls.h"
#include "platform/max/mtl.h"
#include "platform/max/param_block.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/resources.h"
#include "platform/windows/rollup.h"
#include "platform/windows/window.h"

#include <algorithm>
#include <cmath>
#include <vector>

MaterialEditor::MaterialEditor() : _Pages(std::make_unique<KVWIN::CRollupWindow>()) {}

// Defined here because destroying the unique_ptr needs the complete type from rollup.h.
MaterialEditor::~MaterialEditor() = default;

HWND MaterialEditor::AddRollupPage(HINSTANCE instance, const TCHAR *dlgTemplate, DLGPROC proc, const TCHAR *title,
                                   LPARAM param, DWORD flags, int category)
{
	// Only bit 0 of the flags is looked at: 3 opens the page rolled up, 2 opens it unrolled.
	constexpr DWORD Closed = 1;
	return _Pages->addPage(instance, dlgTemplate, proc, title, param, (flags & Closed) != 0, category);
}

void MaterialEditor::DeleteRollupPage(HWND page)
{
	_Pages->deletePage(page);
}

namespace
{

/// One open page: a block's controls, bound to its parameters.
class CAutoPage
{
public:
	CAutoPage(ParamBlockDesc2 *desc, IParamBlock2 *block, IMtlParams *imp) : _Desc(desc), _Block(block), _Imp(imp)
	{
		pages().push_back(this);
		const char *title = nullptr;
		if (!desc->title || !LoadString(desc->cd ? desc->cd->HInstance() : nullptr, UINT(desc->title),
		                                reinterpret_cast<LPSTR>(&title), 0))
			title = desc->int_name.c_str();
		// Passing this as the dialog parameter lets WM_INITDIALOG find the page object, even if
		// that message arrives before the call has returned the window.
		_Page = imp->AddRollupPage(desc->cd ? desc->cd->HInstance() : nullptr, MAKEINTRESOURCE(desc->dlg_template),
		                           proc, title, reinterpret_cast<LPARAM>(this));
	}
	~CAutoPage()
	{
		// Leaves the shared list before the window goes, so a refresh can no longer reach this
		// page.
		pages().erase(std::find(pages().begin(), pages().end(), this));
		if (_Page)
			_Imp->DeleteRollupPage(_Page);
	}
	CAutoPage(const CAutoPage &) = delete;
	CAutoPage &operator=(const CAutoPage &) = delete;

	static std::vector<CAutoPage *> &pages()
	{
		static std::vector<CAutoPage *> open;
		return open;
	}

	ParamBlockDesc2 *desc() const { return _Desc; }
	HWND window() const { return _Page; }
	void setBlock(IParamBlock2 *block)
	{
		// With a null block the controls keep what they last showed, and changes the user makes
		// are ignored.
		_Block = block;
		show(-1);
	}

	/// Shows the parameter's value (every parameter's for -1) in its control.
	void show(ParamID id)
	{
		if (!_Page || !_Block)
			return;
		const TimeValue t = _Imp->GetTime();
		for (const ParamDef &def : _Desc->paramdefs)
		{
			// Parameters without control ids have nothing to show, and skipping them keeps the
			// ids[0] lookup below valid.
			if ((id != -1 && def.ID != id) || def.ui.ids.empty())
				continue;
			HWND control = GetDlgItem(_Page, def.ui.ids[0]);
			switch (def.ui.controlType)
			{
			case TYPE_COLORSWATCH:
				if (IColorSwatch *swatch = GetIColorSwatch(control))
				{
					swatch->SetColor(_Block->GetColor(def.ID, t));
					ReleaseIColorSwatch(swatch);
				}
				break;
			case TYPE_TEXMAPBUTTON:
				if (ICustButton *button = GetICustButton(control))
				{
					Texmap *map = _Block->GetTexmap(def.ID, t);
					MSTR name;
					if (map)
					{
						// An unnamed map shows its class name instead, so the button is not left
						// blank while a map is set.
						name = map->GetName();
						if (std::string(name).empty())
							map->GetClassName(name);
					}
					button->SetText(map ? std::string(name).c_str() : "None");
					ReleaseICustButton(button);
				}
				break;
			case TYPE_SINGLECHEKBOX:
				CheckDlgButton(_Page, def.ui.ids[0], _Block->GetInt(def.ID, t) ? BST_CHECKED : BST_UNCHECKED);
				break;
			case TYPE_RADIO:
			{
				const int chosen = _Block->GetInt(def.ID, t);
				// The value is an index into the ids: with ids 1001, 1002, 1003 a value of 1
				// checks 1002. A value outside the list leaves the buttons as they are.
				if (chosen >= 0 && size_t(chosen) < def.ui.ids.size())
					CheckRadioButton(_Page, def.ui.ids.front(), def.ui.ids.back(), def.ui.ids[size_t(chosen)]);
				break;
			}
			case TYPE_SPINNER:
				// A spinner lists its edit field first and the spinner itself second, so a single
				// id is not enough.
				if (def.ui.ids.size() > 1)
					if (ISpinnerControl *spinner = GetISpinner(GetDlgItem(_Page, def.ui.ids[1])))
					{
						// Only TYPE_INT goes through the integer overload; the other types are
						// shown as floats.
						if (base_type(def.type) == TYPE_INT)
							spinner->SetValue(_Block->GetInt(def.ID, t), FALSE);
						else
							spinner->SetValue(_Block->GetFloat(def.ID, t), FALSE);
						ReleaseISpinner(spinner);
					}
				break;
			default: break;
			}
		}
	}

private:
	/// What the user changed in control id goes into its parameter.
	void changed(int id, UINT message)
	{
		if (!_Block)
			return;
		const TimeValue t = _Imp->GetTime();
		for (const ParamDef &def : _Desc->paramdefs)
		{
			// The whole id list is searched, because a radio group or a spinner owns several
			// controls. The first parameter that lists the id takes the message and the search
			// ends there, so ids should not be shared between parameters.
			const auto at = std::find(def.ui.ids.begin(), def.ui.ids.end(), id);
			if (at == def.ui.ids.end())
				continue;
			HWND control = GetDlgItem(_Page, id);
			if (def.ui.controlType == TYPE_COLORSWATCH && message == CC_COLOR_CHANGE)
			{
				if (IColorSwatch *swatch = GetIColorSwatch(control))
				{
					_Block->SetValue(def.ID, t, swatch->GetAColor());
					ReleaseIColorSwatch(swatch);
				}
			}
			else if (def.ui.controlType == TYPE_SINGLECHEKBOX && message == WM_COMMAND)
				_Block->SetValue(def.ID, t, IsDlgButtonChecked(_Page, id) == BST_CHECKED ? 1 : 0);
			else if (def.ui.controlType == TYPE_RADIO && message == WM_COMMAND)
				_Block->SetValue(def.ID, t, int(at - def.ui.ids.begin()));
			else if (def.ui.controlType == TYPE_SPINNER && message == CC_SPINNER_CHANGE)
			{
				if (ISpinnerControl *spinner = GetISpinner(control))
				{
					if (base_type(def.type) == TYPE_INT)
						_Block->SetValue(def.ID, t, spinner->GetIVal());
					else
						_Block->SetValue(def.ID, t, spinner->GetFVal());
					ReleaseISpinner(spinner);
				}
			}
			return;
		}
	}

	static INT_PTR proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
	{
		if (message == WM_INITDIALOG)
		{
			auto *page = reinterpret_cast<CAutoPage *>(lParam);
			// Stored before the first show, so that later messages to this window can find their
			// page.
			SetWindowLongPtr(window, GWLP_USERDATA, lParam);
			// The constructor may still be waiting for AddRollupPage here, and show does nothing
			// while _Page is null.
			page->_Page = window;
			page->show(-1);
			return TRUE;
		}
		auto *page = reinterpret_cast<CAutoPage *>(GetWindowLongPtr(window, GWLP_USERDATA));
		// Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when no page is
		// stored yet.
		if (!page)
			return FALSE;
		switch (message)
		{
		case WM_COMMAND:
			// Other notifications, such as text changes in an edit field, are swallowed without
			// touching the block.
			if (HIWORD(wParam) == BN_CLICKED)
				page->changed(LOWORD(wParam), WM_COMMAND);
			return TRUE;
		case CC_COLOR_CHANGE: page->changed(int(LOWORD(wParam)), CC_COLOR_CHANGE); return TRUE;
		case CC_SPINNER_CHANGE: page->changed(int(LOWORD(wParam)), CC_SPINNER_CHANGE); return TRUE;
		default: return FALSE;
		}
	}

	ParamBlockDesc2 *_Desc;
	IParamBlock2 *_Block;
	IMtlParams *_Imp;
	HWND _Page = nullptr;
};

class CAutoMParamDlg : public IAutoMParamDlg
{
public:
	CAutoMParamDlg(ClassDesc2 *cd, IMtlParams *imp, ReferenceTarget *thing) : _Class(cd), _Thing(thing)
	{
		for (int b = 0; b < cd->NumParamBlockDescs(); ++b)
		{
			ParamBlockDesc2 *desc = cd->GetParamBlockDesc(b);
			// The block is looked up by the descriptor's id, not by its position in the class.
			if (desc && (desc->flags & P_AUTO_UI))
				_Pages.push_back(std::make_unique<CAutoPage>(desc, thing->GetParamBlockByID(desc->ID), imp));
		}
	}

	Class_ID ClassID() override { return _Class->ClassID(); }
	void SetThing(ReferenceTarget *thing) override
	{
		_Thing = thing;
		for (auto &page : _Pages)
			page->setBlock(thing ? thing->GetParamBlockByID(page->desc()->ID) : nullptr);
	}
	ReferenceTarget *GetThing() override { return _Thing; }
	// The time passed in is not used: each page asks the editor interface for the current time
	// when it shows its values.
	void SetTime(TimeValue) override { ReloadDialog(); }
	void ReloadDialog() override
	{
		for (auto &page : _Pages)
			page->show(-1);
	}
	// Destroying the dialog destroys its pages, which remove their rollups through the editor
	// interface.
	void DeleteThis() override { delete this; }
	int NumDlgs() override { return int(_Pages.size()); }

private:
	ClassDesc2 *_Class;
	ReferenceTarget *_Thing;
	std::vector<std::unique_ptr<CAutoPage>> _Pages;
};

} // namespace

IAutoMParamDlg *ClassDesc2::CreateParamDlgs(HWND, IMtlParams *imp, ReferenceTarget *obj)
{
	if (!imp || !obj)
		return nullptr;
	auto *dlg = new CAutoMParamDlg(this, imp, obj);
	// A class without automatic pages yields null rather than an empty dialog, so callers must
	// check the result.
	if (dlg->NumDlgs() == 0)
	{
		delete dlg;
		return nullptr;
	}
	return dlg;
}

void ParamBlockDesc2::InvalidateUI(ParamID id)
{
	// Pages are matched by descriptor, not by block, so pages of several objects of one class are
	// all refreshed, each from its own block.
	for (CAutoPage *page : CAutoPage::pages())
		if (page->desc() == this)
			page->show(id);
}
