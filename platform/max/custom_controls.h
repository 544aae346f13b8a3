/// The host's custom controls: a button that can stay pressed, an edit that tells its dialog when Enter is
/// pressed, a spinner that holds a number (shown in an edit linked to it) and a colour swatch that opens the colour
/// chooser. They are window classes, registered by InitCustomControls, that dialog templates name like any
/// control; a dialog procedure reaches one through the interface that GetICustButton, GetICustEdit, GetISpinner or
/// GetIColorSwatch makes for its window, and gives it back with the matching Release call. The state lives in the
/// window: interfaces are views, and several may be out at once.
#pragma once

#include "platform/max/color.h"
#include "platform/max/edit_type.h"
#include "platform/windows/messages.h"
#include "platform/windows/types.h"

#define CUSTBUTTONWINDOWCLASS "CustButton"
#define CUSTEDITWINDOWCLASS "CustEdit"
#define SPINNERWINDOWCLASS "SpinnerControl"
#define COLORSWATCHWINDOWCLASS "ColorSwatch"

// What the controls tell their dialog. A custom button sends WM_COMMAND with BN_CLICKED like a button.
/// LOWORD(wParam) is the spinner's id, HIWORD(wParam) TRUE while the user drags; lParam is the spinner's window.
#define CC_SPINNER_CHANGE (WM_USER + 0x600)
#define CC_SPINNER_BUTTONDOWN (WM_USER + 0x601)
/// HIWORD(wParam) is TRUE when the change was accepted, FALSE when it was cancelled.
#define CC_SPINNER_BUTTONUP (WM_USER + 0x602)
/// wParam is the swatch's id, lParam its window.
#define CC_COLOR_CHANGE (WM_USER + 0x603)
/// wParam is the edit's id, lParam its window.
#define WM_CUSTEDIT_ENTER (WM_USER + 0x685)

/// Button kinds: a push button springs back, a check button stays pressed until clicked again.
#define CBT_PUSH 0
#define CBT_CHECK 1

/// Registers the four classes; later calls do nothing.
void InitCustomControls(HINSTANCE instance);

class ICustomControl
{
public:
	explicit ICustomControl(HWND window) : _Window(window) {}
	virtual ~ICustomControl() = default;
	HWND GetHwnd() const { return _Window; }
	void Enable(BOOL enable = TRUE);
	void Disable() { Enable(FALSE); }
	BOOL IsEnabled() const;

protected:
	HWND _Window = nullptr;
};

class ICustButton : public ICustomControl
{
public:
	using ICustomControl::ICustomControl;
	void SetText(const char *text);
	void GetText(char *text, int size) const;
	void SetType(int type);
	int GetType() const;
	void SetCheck(BOOL checked);
	BOOL IsChecked() const;
	void SetHighlightColor(COLORREF colour);
	COLORREF GetHighlightColor() const;
	void SetTooltip(BOOL on, const char *text);
};

class ICustEdit : public ICustomControl
{
public:
	using ICustomControl::ICustomControl;
	void GetText(char *text, int size) const;
	void SetText(const char *text);
	void SetText(int value);
	/// The value with the given number of decimals, as "%.*f".
	void SetText(float value, int precision = 3);
	/// The text as a number; valid (when given) is FALSE for a text that is not one.
	int GetInt(BOOL *valid = nullptr) const;
	float GetFloat(BOOL *valid = nullptr) const;
	/// With Enter wanted, Enter is kept for GotReturn instead of only ending the edit.
	void WantReturn(BOOL want);
	BOOL GotReturn();
};

class ISpinnerControl : public ICustomControl
{
public:
	using ICustomControl::ICustomControl;
	/// The value is kept within the limits; notify sends CC_SPINNER_CHANGE.
	void SetValue(float value, int notify);
	void SetValue(int value, int notify);
	float GetFVal() const;
	int GetIVal() const;
	/// limitCurrent brings the present value into the new limits.
	void SetLimits(float minimum, float maximum, int limitCurrent = TRUE);
	void SetLimits(int minimum, int maximum, int limitCurrent = TRUE);
	float GetFMin() const;
	float GetFMax() const;
	void SetScale(float scale);
	float GetScale() const;
	/// The edit shows the value in the way of type, and what is typed there and entered sets it.
	void LinkToEdit(HWND edit, EditSpinnerType type);
	void SetResetValue(float value);
	/// The value the spinner goes back to when reset.
	float GetResetValue() const;
	void SetIndeterminate(BOOL on);
	BOOL IsIndeterminate() const;
	void SetAutoScale(BOOL on);
};

class IColorSwatch : public ICustomControl
{
public:
	using ICustomControl::ICustomControl;
	/// notify sends CC_COLOR_CHANGE. Answers the colour it had.
	COLORREF SetColor(COLORREF colour, int notify = FALSE);
	COLORREF SetColor(const Color &colour, int notify = FALSE);
	COLORREF GetColor() const;
	Color GetAColor() const;
	/// The title of the colour chooser that a click opens.
	void SetName(const char *name);
};

/// Null when window is not a control of that class.
ICustButton *GetICustButton(HWND window);
void ReleaseICustButton(ICustButton *button);
ICustEdit *GetICustEdit(HWND window);
void ReleaseICustEdit(ICustEdit *edit);
ISpinnerControl *GetISpinner(HWND window);
void ReleaseISpinner(ISpinnerControl *spinner);
/// Gives the swatch its colour and the chooser's title.
IColorSwatch *GetIColorSwatch(HWND window, COLORREF colour, const char *name);
IColorSwatch *GetIColorSwatch(HWND window);
void ReleaseIColorSwatch(IColorSwatch *swatch);
