/*
 * Runs the four custom control classes on one shared window procedure and gives dialogs thin
 * interface objects to reach them. Each control's state is a heap object made at WM_NCCREATE, kept
 * in the window's extra bytes and deleted at WM_NCDESTROY; the interfaces hold just the window
 * handle and look the state up at every call. Simulated clicks, typing and spinning arrive as
 * messages at controlProc, which changes the state first and then notifies the parent. A spinner
 * and its edit store each other's handles, so linking and destruction must keep both ends in step.
 * InitCustomControls has to run before a window of these classes can be created.
 */
#include "platform/max/custom_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows/common_dialogs.h"
#include "platform/windows/controls.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window.h"

namespace
{

// Tags the state with its window class, since all four share one struct; lookups compare it so
// that, say, a spinner call on an edit finds nothing.
enum class TKind
{
	Button,
	Edit,
	Spinner,
	Swatch,
};

/// What a custom control keeps, behind the first slot of its window's extra bytes.
struct CControlState
{
	TKind kind = TKind::Button;
	// Buttons.
	int type = CBT_PUSH;
	bool checked = false;
	COLORREF highlight = RGB(0, 255, 0);
	std::string tooltip;
	// Edits.
	bool wantReturn = false;
	// Set when text is entered while wantReturn is on, and cleared by the first GotReturn that
	// reports it.
	bool gotReturn = false;
	// Back link to the spinner whose edit field is set to this window; null when unlinked.
	HWND spinner = nullptr;
	// Spinners.
	EditSpinnerType spinType = EDITTYPE_FLOAT;
	float value = 0.0f;
	float minimum = 0.0f;
	float maximum = 100.0f;
	float scale = 0.1f;
	float reset = 0.0f;
	// While set, the linked edit is blank but value is kept; setting a value clears it.
	bool indeterminate = false;
	bool autoScale = false;
	HWND edit = nullptr;
	// Swatches.
	COLORREF colour = 0;
	std::string name;
};

// Null for a dead or null handle, and also before WM_NCCREATE and after WM_NCDESTROY, when the
// slot holds zero. Callers must test the result.
CControlState *stateOf(HWND window)
{
	return IsWindow(window) ? reinterpret_cast<CControlState *>(GetWindowLongPtr(window, 0)) : nullptr;
}

CControlState *stateOf(HWND window, TKind kind)
{
	CControlState *state = stateOf(window);
	return state && state->kind == kind ? state : nullptr;
}

// A control takes input only if it and its ancestors, up to and including the first window that is
// not a child, are enabled.
bool takesInput(HWND window)
{
	for (HWND w = window; w && w != GetDesktopWindow(); w = GetParent(w))
	{
		if (!IsWindowEnabled(w))
			return false;
		// Stops at the dialog itself: GetParent on a popup gives its owner, and a modal dialog's
		// disabled owner must not block the dialog's controls.
		if (!(GetWindowLong(w, GWL_STYLE) & WS_CHILD))
			break;
	}
	return true;
}

bool isIntegral(EditSpinnerType type)
{
	return type == EDITTYPE_INT || type == EDITTYPE_POS_INT || type == EDITTYPE_TIME;
}

bool isPositive(EditSpinnerType type)
{
	return type == EDITTYPE_POS_INT || type == EDITTYPE_POS_FLOAT || type == EDITTYPE_POS_UNIVERSE;
}

// Clamps to the limits, then to zero for the positive types, then rounds for the integral ones.
// With limits 0 to 100, 250 gives 100, and 2.6 in an integral type gives 3.
float limited(const CControlState &s, float value)
{
	// The upper bound is never taken below minimum, so with reversed limits the minimum wins: for
	// 10 to 5, a value of 7 becomes 10.
	value = std::min(std::max(value, s.minimum), std::max(s.maximum, s.minimum));
	if (isPositive(s.spinType))
		value = std::max(value, 0.0f);
	return isIntegral(s.spinType) ? std::round(value) : value;
}

void showInEdit(const CControlState &spinner)
{
	if (!IsWindow(spinner.edit))
		return;
	char text[64];
	// The cast drops no fraction, because values of integral types have already been rounded by
	// limited.
	if (isIntegral(spinner.spinType))
		std::snprintf(text, sizeof text, "%d", (int)spinner.value);
	else
		std::snprintf(text, sizeof text, "%.3f", spinner.value);
	SetWindowText(spinner.edit, spinner.indeterminate ? "" : text);
}

// Sent synchronously, so the parent's handler has finished, and may have destroyed the control, by
// the time this returns. Callers must not use a state pointer afterwards without looking it up
// again.
void tell(HWND control, UINT msg, WPARAM wParam)
{
	SendMessage(GetParent(control), msg, wParam, (LPARAM)control);
}

/// Sets the spinner as the user does: pressed, changed, let go.
void spinTo(HWND spinner, float value, bool typed)
{
	CControlState *s = stateOf(spinner, TKind::Spinner);
	const WORD id = (WORD)GetDlgCtrlID(spinner);
	if (!typed)
		tell(spinner, CC_SPINNER_BUTTONDOWN, MAKEWPARAM(id, 0));
	// Looked up again because the button-down handler may have destroyed the spinner.
	if (!(s = stateOf(spinner, TKind::Spinner)))
		return;
	s->value = limited(*s, value);
	s->indeterminate = false;
	// The edit is refreshed before the change is announced, so a handler that reads either control
	// sees the limited value.
	showInEdit(*s);
	tell(spinner, CC_SPINNER_CHANGE, MAKEWPARAM(id, typed ? FALSE : TRUE));
	if (!typed && IsWindow(spinner))
		tell(spinner, CC_SPINNER_BUTTONUP, MAKEWPARAM(id, TRUE));
}

// Accepts one number with blanks around it: " 12 " passes, while "12a", "abc" and a blank text
// fail. After a failure value may already be overwritten, as "12a" leaves 12 in it, so callers
// must go by the result.
bool parseFloat(const char *text, float &value)
{
	while (*text == ' ' || *text == '\t')
		++text;
	if (!*text)
		return false;
	char *end = nullptr;
	value = std::strtof(text, &end);
	while (end && (*end == ' ' || *end == '\t'))
		++end;
	return end && !*end;
}

std::string textOf(HWND window)
{
	const int length = GetWindowTextLength(window);
	// One extra character gives GetWindowText room for its terminator; the resize below cuts it
	// off again.
	std::string text((std::size_t)length + 1, '\0');
	GetWindowText(window, text.data(), length + 1);
	text.resize((std::size_t)length);
	return text;
}

// Shared procedure of the four classes. The KVWIN_UM messages answer 1 when the input was taken
// and 0 when it was refused, as for a disabled control or the wrong kind.
LRESULT controlProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, TKind kind)
{
	if (msg == WM_NCCREATE)
	{
		auto *state = new CControlState;
		state->kind = kind;
		SetWindowLongPtr(window, 0, (LONG_PTR)state);
		return TRUE;
	}
	CControlState *s = stateOf(window);
	if (msg == WM_NCDESTROY)
	{
		// The slot is emptied and the partner's link cut before the delete, so no later lookup or
		// message can reach the freed state.
		SetWindowLongPtr(window, 0, 0);
		if (s && IsWindow(s->edit))
			if (CControlState *edit = stateOf(s->edit, TKind::Edit))
				edit->spinner = nullptr;
		if (s && IsWindow(s->spinner))
			if (CControlState *spinner = stateOf(s->spinner, TKind::Spinner))
				spinner->edit = nullptr;
		delete s;
		return 0;
	}
	if (!s)
		return DefWindowProc(window, msg, wParam, lParam);
	switch (msg)
	{
	case BM_CLICK:
	case KVWIN_UM_CLICK:
		if (!takesInput(window))
			return 0;
		if (kind == TKind::Button)
		{
			// Flipped before WM_COMMAND goes out, so the handler's IsChecked already gives the new
			// state.
			if (s->type == CBT_CHECK)
				s->checked = !s->checked;
			InvalidateRect(window, nullptr, FALSE);
			tell(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), 0));
			return 1;
		}
		if (kind == TKind::Swatch)
		{
			// Static, so the custom colours picked in one swatch's chooser are offered by the
			// others too.
			static COLORREF custom[16] = {};
			CHOOSECOLOR cc;
			cc.hwndOwner = GetParent(window);
			cc.rgbResult = s->colour;
			cc.lpCustColors = custom;
			cc.Flags = CC_ANYCOLOR | CC_FULLOPEN | CC_RGBINIT;
			// The chooser is modal and runs messages, so the swatch may be gone when it closes;
			// the state is fetched anew before it is written.
			if (ChooseColor(&cc) && (s = stateOf(window, TKind::Swatch)))
			{
				s->colour = cc.rgbResult;
				InvalidateRect(window, nullptr, FALSE);
				tell(window, CC_COLOR_CHANGE, (WPARAM)GetDlgCtrlID(window));
			}
			return 1;
		}
		return 0;
	case KVWIN_UM_TYPE:
	{
		if (kind != TKind::Edit || !takesInput(window) || !lParam)
			return 0;
		// Typing ends with Enter, which enters the text.
		DefWindowProc(window, WM_SETTEXT, 0, lParam);
		s->gotReturn = s->wantReturn;
		// Copied out because spinTo notifies the parent, whose handler may destroy this edit and
		// its state.
		const HWND spinner = s->spinner;
		float value = 0.0f;
		// A number goes through the spinner's limits and comes back to the edit: "250" with limits
		// 0 to 100 shows "100.000" in a float type. Other text is replaced by the spinner's
		// present value. Either way the edit is settled before WM_CUSTEDIT_ENTER is sent.
		if (IsWindow(spinner) && parseFloat((const char *)lParam, value))
			spinTo(spinner, value, true);
		else if (IsWindow(spinner))
			if (CControlState *sp = stateOf(spinner, TKind::Spinner))
				showInEdit(*sp);
		if (IsWindow(window))
			tell(window, WM_CUSTEDIT_ENTER, (WPARAM)GetDlgCtrlID(window));
		return 1;
	}
	case KVWIN_UM_SPIN:
		if (kind != TKind::Spinner || !takesInput(window) || !lParam)
			return 0;
		// lParam points to a double owned by the sender, so it must stay valid until the message
		// has been handled.
		spinTo(window, (float)*(const double *)lParam, false);
		return 1;
	default: return DefWindowProc(window, msg, wParam, lParam);
	}
}

// A WNDPROC has no parameter for the kind, so each class gets a small forwarder that supplies it.
LRESULT buttonProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
	return controlProc(w, m, wp, lp, TKind::Button);
}
LRESULT editProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
	return controlProc(w, m, wp, lp, TKind::Edit);
}
LRESULT spinnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
	return controlProc(w, m, wp, lp, TKind::Spinner);
}
LRESULT swatchProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
	return controlProc(w, m, wp, lp, TKind::Swatch);
}

} // namespace

void InitCustomControls(HINSTANCE instance)
{
	const struct
	{
		const char *name;
		WNDPROC proc;
	} classes[] = {
	    {CUSTBUTTONWINDOWCLASS, buttonProc},
	    {CUSTEDITWINDOWCLASS, editProc},
	    {SPINNERWINDOWCLASS, spinnerProc},
	    {COLORSWATCHWINDOWCLASS, swatchProc},
	};
	for (const auto &[name, proc] : classes)
	{
		WNDCLASS wc;
		wc.style = CS_GLOBALCLASS;
		wc.lpfnWndProc = proc;
		// Reserves the slot at offset 0 where controlProc keeps the state pointer.
		wc.cbWndExtra = sizeof(void *);
		wc.hInstance = instance;
		wc.lpszClassName = name;
		RegisterClass(&wc);
	}
}

void ICustomControl::Enable(BOOL enable)
{
	EnableWindow(_Window, enable);
}

BOOL ICustomControl::IsEnabled() const
{
	return IsWindowEnabled(_Window);
}

void ICustButton::SetText(const char *text)
{
	SetWindowText(_Window, text);
}

void ICustButton::GetText(char *text, int size) const
{
	GetWindowText(_Window, text, size);
}

void ICustButton::SetType(int type)
{
	if (CControlState *s = stateOf(_Window, TKind::Button))
		s->type = type;
}

int ICustButton::GetType() const
{
	const CControlState *s = stateOf(_Window, TKind::Button);
	return s ? s->type : CBT_PUSH;
}

void ICustButton::SetCheck(BOOL checked)
{
	if (CControlState *s = stateOf(_Window, TKind::Button))
	{
		s->checked = checked != FALSE;
		InvalidateRect(_Window, nullptr, FALSE);
	}
}

BOOL ICustButton::IsChecked() const
{
	const CControlState *s = stateOf(_Window, TKind::Button);
	return s && s->checked;
}

void ICustButton::SetHighlightColor(COLORREF colour)
{
	if (CControlState *s = stateOf(_Window, TKind::Button))
		s->highlight = colour;
}

COLORREF ICustButton::GetHighlightColor() const
{
	const CControlState *s = stateOf(_Window, TKind::Button);
	return s ? s->highlight : 0;
}

void ICustButton::SetTooltip(BOOL on, const char *text)
{
	if (CControlState *s = stateOf(_Window, TKind::Button))
		s->tooltip = on && text ? text : "";
}

void ICustEdit::GetText(char *text, int size) const
{
	GetWindowText(_Window, text, size);
}

void ICustEdit::SetText(const char *text)
{
	SetWindowText(_Window, text);
}

void ICustEdit::SetText(int value)
{
	SetWindowText(_Window, std::to_string(value).c_str());
}

void ICustEdit::SetText(float value, int precision)
{
	char text[64];
	// The clamp keeps the text within the buffer: the largest float has 39 digits, and with sign,
	// point, 20 decimals and terminator that makes 62 of the 64 characters.
	std::snprintf(text, sizeof text, "%.*f", std::clamp(precision, 0, 20), value);
	SetWindowText(_Window, text);
}

int ICustEdit::GetInt(BOOL *valid) const
{
	float value = 0.0f;
	// The range test comes before the cast because converting an out-of-range float to int is
	// undefined. The upper bound is exclusive, as 2147483648 is one past the largest int. A
	// fraction is cut off, so "3.7" gives 3.
	const bool ok = parseFloat(textOf(_Window).c_str(), value) && value >= -2147483648.0f && value < 2147483648.0f;
	if (valid)
		*valid = ok;
	return ok ? (int)value : 0;
}

float ICustEdit::GetFloat(BOOL *valid) const
{
	float value = 0.0f;
	const bool ok = parseFloat(textOf(_Window).c_str(), value);
	if (valid)
		*valid = ok;
	return ok ? value : 0.0f;
}

void ICustEdit::WantReturn(BOOL want)
{
	if (CControlState *s = stateOf(_Window, TKind::Edit))
		s->wantReturn = want != FALSE;
}

// Reports an entered text once: reading clears the flag, so a second call gives FALSE until the
// next entry.
BOOL ICustEdit::GotReturn()
{
	CControlState *s = stateOf(_Window, TKind::Edit);
	if (!s || !s->gotReturn)
		return FALSE;
	s->gotReturn = false;
	return TRUE;
}

void ISpinnerControl::SetValue(float value, int notify)
{
	CControlState *s = stateOf(_Window, TKind::Spinner);
	if (!s)
		return;
	s->value = limited(*s, value);
	s->indeterminate = false;
	showInEdit(*s);
	if (notify)
		tell(_Window, CC_SPINNER_CHANGE, MAKEWPARAM(GetDlgCtrlID(_Window), FALSE));
}

void ISpinnerControl::SetValue(int value, int notify)
{
	SetValue((float)value, notify);
}

float ISpinnerControl::GetFVal() const
{
	const CControlState *s = stateOf(_Window, TKind::Spinner);
	return s ? s->value : 0.0f;
}

int ISpinnerControl::GetIVal() const
{
	// Rounds to nearest, unlike the edit's GetInt: 2.6 gives 3.
	return (int)std::lround(GetFVal());
}

void ISpinnerControl::SetLimits(float minimum, float maximum, int limitCurrent)
{
	CControlState *s = stateOf(_Window, TKind::Spinner);
	if (!s)
		return;
	// Both limits are stored first, since limited reads them from the state. Without limitCurrent
	// the old value may lie outside them until it is next set. No notification is sent.
	s->minimum = minimum;
	s->maximum = maximum;
	if (limitCurrent)
	{
		s->value = limited(*s, s->value);
		showInEdit(*s);
	}
}

void ISpinnerControl::SetLimits(int minimum, int maximum, int limitCurrent)
{
	SetLimits((float)minimum, (float)maximum, limitCurrent);
}

float ISpinnerControl::GetFMin() const
{
	const CControlState *s = stateOf(_Window, TKind::Spinner);
	return s ? s->minimum : 0.0f;
}

float ISpinnerControl::GetFMax() const
{
	const CControlState *s = stateOf(_Window, TKind::Spinner);
	return s ? s->maximum : 0.0f;
}

void ISpinnerControl::SetScale(float scale)
{
	if (CControlState *s = stateOf(_Window, TKind::Spinner))
		s->scale = scale;
}

float ISpinnerControl::GetScale() const
{
	const CControlState *s = stateOf(_Window, TKind::Spinner);
	return s ? s->scale : 0.0f;
}

void ISpinnerControl::LinkToEdit(HWND edit, EditSpinnerType type)
{
	CControlState *s = stateOf(_Window, TKind::Spinner);
	CControlState *e = stateOf(edit, TKind::Edit);
	if (!s)
		return;
	s->spinType = type;
	// The old link is cut before the new one is made; the other way round, linking the same edit
	// again would erase the link just set.
	if (CControlState *old = stateOf(s->edit, TKind::Edit))
		old->spinner = nullptr;
	s->edit = e ? edit : nullptr;
	if (e)
		e->spinner = _Window;
	// The new type may change the value: 2.6 becomes 3 when an integral type is linked. This
	// happens even if edit is not a custom edit and no link results.
	s->value = limited(*s, s->value);
	showInEdit(*s);
}

void ISpinnerControl::SetResetValue(float value)
{
	if (CControlState *s = stateOf(_Window, TKind::Spinner))
		s->reset = value;
}

float ISpinnerControl::GetResetValue() const
{
	const CControlState *s = stateOf(_Window, TKind::Spinner);
	return s ? s->reset : 0.0f;
}

void ISpinnerControl::SetIndeterminate(BOOL on)
{
	if (CControlState *s = stateOf(_Window, TKind::Spinner))
	{
		s->indeterminate = on != FALSE;
		showInEdit(*s);
	}
}

BOOL ISpinnerControl::IsIndeterminate() const
{
	const CControlState *s = stateOf(_Window, TKind::Spinner);
	return s && s->indeterminate;
}

void ISpinnerControl::SetAutoScale(BOOL on)
{
	if (CControlState *s = stateOf(_Window, TKind::Spinner))
		s->autoScale = on != FALSE;
}

COLORREF IColorSwatch::SetColor(COLORREF colour, int notify)
{
	CControlState *s = stateOf(_Window, TKind::Swatch);
	if (!s)
		return 0;
	const COLORREF old = s->colour;
	s->colour = colour;
	InvalidateRect(_Window, nullptr, FALSE);
	if (notify)
		tell(_Window, CC_COLOR_CHANGE, (WPARAM)GetDlgCtrlID(_Window));
	return old;
}

COLORREF IColorSwatch::SetColor(const Color &colour, int notify)
{
	return SetColor((COLORREF)colour.toRGB(), notify);
}

COLORREF IColorSwatch::GetColor() const
{
	const CControlState *s = stateOf(_Window, TKind::Swatch);
	return s ? s->colour : 0;
}

Color IColorSwatch::GetAColor() const
{
	const COLORREF c = GetColor();
	// Maps each channel from 0..255 to 0..1, so 51 becomes 0.2.
	return Color(GetRValue(c) / 255.0f, GetGValue(c) / 255.0f, GetBValue(c) / 255.0f);
}

void IColorSwatch::SetName(const char *name)
{
	// A null name becomes an empty one, as a std::string must not be assigned a null pointer.
	if (CControlState *s = stateOf(_Window, TKind::Swatch))
		s->name = name ? name : "";
}

namespace
{

// Allocates a new view at each call, or gives null if the window is not of that kind. The caller
// owns it and hands it to the matching Release function, which deletes the view and leaves the
// window and its state alone.
template <class TInterface>
TInterface *viewOf(HWND window, TKind kind)
{
	return stateOf(window, kind) ? new TInterface(window) : nullptr;
}

} // namespace

ICustButton *GetICustButton(HWND window)
{
	return viewOf<ICustButton>(window, TKind::Button);
}

void ReleaseICustButton(ICustButton *button)
{
	delete button;
}

ICustEdit *GetICustEdit(HWND window)
{
	return viewOf<ICustEdit>(window, TKind::Edit);
}

void ReleaseICustEdit(ICustEdit *edit)
{
	delete edit;
}

ISpinnerControl *GetISpinner(HWND window)
{
	return viewOf<ISpinnerControl>(window, TKind::Spinner);
}

void ReleaseISpinner(ISpinnerControl *spinner)
{
	delete spinner;
}

IColorSwatch *GetIColorSwatch(HWND window, COLORREF colour, const char *name)
{
	IColorSwatch *swatch = viewOf<IColorSwatch>(window, TKind::Swatch);
	if (swatch)
	{
		// Leaves notify at its default of FALSE, so fetching a swatch while setting up a dialog
		// sends no CC_COLOR_CHANGE.
		swatch->SetColor(colour);
		swatch->SetName(name);
	}
	return swatch;
}

IColorSwatch *GetIColorSwatch(HWND window)
{
	return viewOf<IColorSwatch>(window, TKind::Swatch);
}

void ReleaseIColorSwatch(IColorSwatch *swatch)
{
	delete swatch;
}
