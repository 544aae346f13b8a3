/// Parameter pages of materials and maps: what the material editor shows of the object it edits.
///
/// The editor gives a material or map an `IMtlParams`, where it adds its pages, and asks it for a `ParamDlg`
/// (`MtlBase::CreateParamDlg`). A class whose block descriptions ask for an automatic user interface (P_AUTO_UI)
/// lets its descriptor make the pages (`ClassDesc2::CreateParamDlgs`): one page per such block, from the block's
/// dialog template, whose controls follow the parameters' p_ui (colour swatches, map buttons, check boxes, radio
/// buttons, spinners). Changing a control sets its parameter at the editor's time; `ParamBlockDesc2::InvalidateUI`
/// shows a parameter's value again in every open page of the block.
#pragma once

#include "platform/max/class_id.h"
#include "platform/max/interval.h"
#include "platform/max/max_types.h"
#include "platform/windows/types.h"

#include <memory>

class ReferenceTarget;

namespace KVWIN
{
class CRollupWindow;
}

class IMtlParams
{
public:
	virtual ~IMtlParams() = default;
	/// Adds a page made from the module's dialog template; its procedure gets WM_INITDIALOG with param.
	virtual HWND AddRollupPage(HINSTANCE instance, const TCHAR *dlgTemplate, DLGPROC proc, const TCHAR *title,
	                           LPARAM param = 0, DWORD flags = 0, int category = 4000) = 0;
	virtual void DeleteRollupPage(HWND page) = 0;
	/// The time at which the editor shows and sets values.
	virtual TimeValue GetTime() = 0;
};

/// The material editor's column of pages.
class MaterialEditor : public IMtlParams
{
public:
	MaterialEditor();
	~MaterialEditor() override;

	HWND AddRollupPage(HINSTANCE instance, const TCHAR *dlgTemplate, DLGPROC proc, const TCHAR *title, LPARAM param = 0,
	                   DWORD flags = 0, int category = 4000) override;
	void DeleteRollupPage(HWND page) override;
	TimeValue GetTime() override { return _Time; }
	void SetTime(TimeValue t) { _Time = t; }
	KVWIN::CRollupWindow &pages() { return *_Pages; }

private:
	std::unique_ptr<KVWIN::CRollupWindow> _Pages;
	TimeValue _Time = 0;
};

/// The pages that show one material or map; the editor deletes it when it stops editing the object.
class ParamDlg
{
public:
	virtual ~ParamDlg() = default;
	virtual Class_ID ClassID() = 0;
	/// Shows another object of the same class in the same pages.
	virtual void SetThing(ReferenceTarget *thing) = 0;
	virtual ReferenceTarget *GetThing() = 0;
	virtual void SetTime(TimeValue t) = 0;
	/// Shows every value again.
	virtual void ReloadDialog() = 0;
	/// Removes the pages and deletes the object.
	virtual void DeleteThis() = 0;
};

/// The pages that a descriptor made for its automatic blocks.
class IAutoMParamDlg : public ParamDlg
{
public:
	/// The number of pages, one per block shown.
	virtual int NumDlgs() = 0;
};
