// The progress window of long calculations.

#include "progress_bar.h"
#include "resource.h"

#include "kiv/misc/clock.h"
#include "platform/max/interface.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/messages.h"
#include "platform/windows/resources.h"
#include "platform/windows/window.h"

#include <cstdio>

using namespace KVMISC;

namespace
{

using KVWIN::CDialogItem;
const CDialogItem CalculatingItems[] = {
    {IDC_TIME_REMAINING, WC_STATIC, "Please wait intializing...", 0, 7, 7, 172, 8},
    {IDC_INTERRUPT, WC_BUTTON, "Interrupt", BS_PUSHBUTTON, 129, 23, 50, 14},
    {IDC_STATIC, WC_STATIC, "Object progression", 0, 7, 28, 79, 8},
    {IDC_PROGRESS_BAR, PROGRESS_CLASS, "Progress1", WS_BORDER, 7, 41, 172, 14},
    {IDC_INFORMATIONS, WC_STATIC, "Lightmaps Informations...", 0, 7, 60, 172, 114},
};
const KVWIN::CDialogResource CalculatingDialog(IDD_CALCULATING,
                                               {.caption = "Calculating...",
                                                .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                                .cx = 186,
                                                .cy = 181,
                                                .items = CalculatingItems});

// Seconds from the performance counter; only the difference between two calls is used.
double now()
{
	return CClock::ticksToSeconds(CClock::getPerformanceTicks());
}

} // namespace

CProgressBar::~CProgressBar()
{
	// The window points back to this object: it must not outlive it.
	close();
}

void CProgressBar::open(uint32 total)
{
	_StartTime = now();
	_Total = total;
	// WM_INITDIALOG is handled before this call returns, so dialogProc has by then stored the
	// window, shown it and reset the progress and the interrupt flag.
	_Window = CreateDialogParam(KVWIN::moduleOf(&CalculatingDialog), MAKEINTRESOURCE(IDD_CALCULATING), nullptr,
	                            dialogProc, reinterpret_cast<LPARAM>(this));
}

void CProgressBar::close()
{
	if (!_Window)
		return;
	// The order matters: with the member and the window's pointer cleared first, the WM_DESTROY
	// sent by DestroyWindow finds no object and does not mark the work as interrupted.
	HWND window = _Window;
	_Window = nullptr;
	SetWindowLongPtr(window, GWLP_USERDATA, 0);
	DestroyWindow(window);
}

// An index beyond the last line is ignored. The text appears with the next repaint, which update
// asks for.
void CProgressBar::setLine(unsigned index, const std::string &text)
{
	if (index < LineCount)
		_Lines[index] = text;
}

void CProgressBar::update()
{
	if (!_Window)
		return;
	// Every update shows the progress as it now stands.
	InvalidateRect(_Window, nullptr, FALSE);
	// Takes at most one message per call, and only for this window and its children. Clicks on
	// Interrupt are received here, so a long calculation has to call update or setProgress
	// regularly. IsDialogMessage dispatches what it handles, so only the rest is dispatched below.
	MSG msg;
	if (PeekMessage(&msg, _Window, 0, 0, PM_REMOVE) && !IsDialogMessage(_Window, &msg))
	{
		TranslateMessage(&msg);
		DispatchMessage(&msg);
	}
}

void CProgressBar::setProgress(uint32 steps)
{
	// A total of 0 gives no progress instead of a division by zero.
	_Progress = _Total ? float(steps) / float(_Total) : 0.f;
	update();
}

// Needs a progress above 0, which paint checks. After 30 seconds at 0.25 the rest is 30 * 0.75 /
// 0.25 = 90 seconds, shown as "00 h 01 m 30 s".
std::string CProgressBar::remainingTimeText(double elapsed, float progress, bool interrupted)
{
	if (interrupted)
		return "INTERRUPTED - Finishing current object...";
	// What is left takes as long, per part of the work, as what is done took.
	const double remaining = elapsed * (1.0 - double(progress)) / double(progress);
	// Limited before the conversion, as a double outside the range of int must not be cast. More
	// steps than the total make the rest negative, which is shown as 0.
	const int seconds = remaining < 0 ? 0 : remaining > 2e9 ? 2000000000 : int(remaining);
	char text[64];
	std::snprintf(text, sizeof(text), "Time remaining : %02d h %02d m %02d s", seconds / 3600, (seconds / 60) % 60,
	              seconds % 60);
	return text;
}

void CProgressBar::paint()
{
	// The control's default range is 0 to 100, so the fraction is sent as a percentage.
	SendDlgItemMessage(_Window, IDC_PROGRESS_BAR, PBM_SETPOS, WPARAM(int(_Progress * 100)), 0);
	if (_Progress > 0)
	{
		SetDlgItemText(_Window, IDC_TIME_REMAINING,
		               remainingTimeText(now() - _StartTime, _Progress, _Interrupted).c_str());
		InvalidateRect(GetDlgItem(_Window, IDC_INTERRUPT), nullptr, FALSE);
	}
	std::string lines;
	for (const std::string &line : _Lines)
		lines += line + "\n";
	SetDlgItemText(_Window, IDC_INFORMATIONS, lines.c_str());
}

INT_PTR CProgressBar::dialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	// Null until WM_INITDIALOG has stored the pointer and again after close has cleared it, hence
	// the tests below.
	auto *bar = reinterpret_cast<CProgressBar *>(GetWindowLongPtr(dialog, GWLP_USERDATA));
	switch (msg)
	{
	case WM_INITDIALOG:
		bar = reinterpret_cast<CProgressBar *>(lParam);
		SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
		bar->_Window = dialog;
		CenterWindow(dialog, GetCOREInterface()->GetMAXHWnd());
		ShowWindow(dialog, SW_SHOW);
		bar->_Progress = 0;
		bar->_Interrupted = false;
		return TRUE;
	case WM_PAINT:
		if (bar)
		{
			bar->paint();
			// paint does not call BeginPaint, so the window has to be validated here; otherwise
			// Windows would keep sending WM_PAINT.
			ValidateRect(dialog, nullptr);
		}
		return TRUE;
	case WM_COMMAND:
		if (bar && LOWORD(wParam) == IDC_INTERRUPT && HIWORD(wParam) == BN_CLICKED)
			bar->_Interrupted = true;
		return TRUE;
	case WM_CLOSE:
		// The system menu's close counts as an interrupt; the owner closes the window.
		if (bar)
			bar->_Interrupted = true;
		return TRUE;
	case WM_DESTROY:
		if (bar)
		{
			bar->_Interrupted = true;
			// Reached with an object only when something other than close destroys the window.
			// Clearing the handle keeps update and close from using a dead window.
			bar->_Window = nullptr;
		}
		return TRUE;
	}
	return FALSE;
}
