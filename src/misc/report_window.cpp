#include "kiv/misc/report_window.h"

#include "kiv/misc/debug.h"

#include "platform/windows/clock.h"
#include "platform/windows/controls.h"
#include "platform/windows/messages.h"
#include "platform/windows/module.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window.h"

#include <cstdio>
#include <cstdlib>

namespace KVMISC
{

namespace
{

constexpr const char *ReportClassName = "KVReportWindow";
constexpr int WindowWidth = 456;
constexpr int WindowHeight = 375;
constexpr const char *DefaultHeaderText = "This application stopped to display this report.";
constexpr WPARAM EscapeCharacter = 27;

// What the window procedure shares with the loop that waits for a choice. One report is shown at a time.
struct CReportState
{
	sint32 DebugMode = 0;
	sint32 QuitMode = 0;
	bool Checked = false;
	bool Done = false;
	int Result = ReportIgnore;
};

void finish(CReportState &state, int result)
{
	state.Done = true;
	state.Result = result;
}

LRESULT reportWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	if (msg == WM_NCCREATE)
		SetWindowLongPtr(hwnd, GWLP_USERDATA,
		                 reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT *>(lParam)->lpCreateParams));
	auto *state = reinterpret_cast<CReportState *>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
	if (state)
	{
		switch (msg)
		{
		case WM_COMMAND:
			if (HIWORD(wParam) == BN_CLICKED)
			{
				switch (LOWORD(wParam))
				{
				case ReportIgnoreCheckbox: state->Checked = !state->Checked; break;
				case ReportDebugButton:
					if (state->DebugMode == 1)
						debugBreak();
					finish(*state, ReportDebug);
					break;
				case ReportIgnoreButton: finish(*state, ReportIgnore); break;
				case ReportQuitButton:
					finish(*state, ReportQuit);
					if (state->QuitMode == 1)
					{
						std::fflush(nullptr);
						std::_Exit(0);
					}
					break;
				default: break;
				}
			}
			break;
		case WM_CHAR:
			if (wParam == EscapeCharacter)
				finish(*state, ReportIgnore);
			break;
		case WM_CLOSE:
			// The window has no close box: nothing closes it but its buttons.
			return 0;
		default: break;
		}
	}
	return DefWindowProc(hwnd, msg, wParam, lParam);
}

bool registerReportClass()
{
	static const bool registered = []
	{
		WNDCLASS wc;
		wc.style = CS_HREDRAW | CS_VREDRAW;
		wc.lpfnWndProc = reportWindowProc;
		wc.hInstance = GetModuleHandleA(nullptr);
		// The system colour index 4 plus one, as a background brush must be given.
		wc.hbrBackground = reinterpret_cast<HBRUSH>(std::intptr_t(5));
		wc.lpszClassName = ReportClassName;
		return RegisterClass(&wc) != 0;
	}();
	return registered;
}

HWND addControl(HWND window, const char *className, const char *text, DWORD style, int x, int y, int width, int height,
                int id)
{
	return CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, window,
	                      reinterpret_cast<HMENU>(std::intptr_t(id)), GetModuleHandleA(nullptr), nullptr);
}

void printReport(const std::string &title, const std::string &subject, const std::string &body)
{
	std::fprintf(stderr, "%s\n%s\n%s\n", title.c_str(), subject.c_str(), body.c_str());
	std::fflush(stderr);
}

} // namespace

std::string toReportBody(const std::string &body)
{
	std::string shown;
	shown.reserve(body.size() + body.size() / 16);
	for (std::size_t i = 0; i < body.size(); ++i)
	{
		if (body[i] == '\n' && i > 0 && body[i - 1] != '\r')
			shown += '\r';
		shown += body[i];
	}
	return shown;
}

int showReportWindow(const std::string &title, const std::string &headerText, const std::string &subject,
                     const std::string &body, bool showIgnoreCheckbox, sint32 debugMode, bool ignoreEnabled,
                     sint32 quitMode, bool /*sendReportAllowed: there is no sender, the button stays disabled*/,
                     bool *ignoreNextTime)
{
	if (!registerReportClass())
		return ReportNoWindow;

	CReportState state;
	state.DebugMode = debugMode;
	state.QuitMode = quitMode;
	state.Checked = ignoreNextTime && *ignoreNextTime;

	const std::string caption = title.empty() ? std::string("Kiv report") : title;
	HWND window =
	    CreateWindowEx(WS_EX_TOPMOST, ReportClassName, caption.c_str(), WS_CAPTION, CW_USEDEFAULT, CW_USEDEFAULT,
	                   WindowWidth, WindowHeight, nullptr, nullptr, GetModuleHandleA(nullptr), &state);
	if (!window)
		return ReportNoWindow;

	HWND edit =
	    addControl(window, "EDIT", toReportBody(body).c_str(),
	               WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY, 7, 70, 429, 212, ReportBodyEdit);
	SendMessage(edit, EM_SETLIMITTEXT, 0, 0);
	if (showIgnoreCheckbox)
	{
		HWND box = addControl(window, "BUTTON", "Don't display this report again", BS_AUTOCHECKBOX, 7, 290, 429, 18,
		                      ReportIgnoreCheckbox);
		SendMessage(box, BM_SETCHECK, state.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
	}
	HWND debug = addControl(window, "BUTTON", "Debug", BS_PUSHBUTTON, 7, 315, 75, 25, ReportDebugButton);
	HWND ignore = addControl(window, "BUTTON", "Ignore", BS_PUSHBUTTON, 89, 315, 75, 25, ReportIgnoreButton);
	HWND quit = addControl(window, "BUTTON", "Quit", BS_PUSHBUTTON, 171, 315, 75, 25, ReportQuitButton);
	HWND send = addControl(window, "BUTTON", "Send report", BS_PUSHBUTTON, 349, 315, 90, 25, ReportSendButton);
	addControl(window, "STATIC", headerText.empty() ? DefaultHeaderText : headerText.c_str(), SS_LEFT, 7, 7, 429, 51,
	           ReportHeaderText);
	EnableWindow(debug, debugMode != 0);
	EnableWindow(ignore, ignoreEnabled);
	EnableWindow(quit, quitMode != 0);
	EnableWindow(send, FALSE);

	SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
	ShowWindow(window, SW_SHOW);

	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	while (!state.Done)
	{
		MSG msg;
		while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
		{
			TranslateMessage(&msg);
			DispatchMessage(&msg);
		}
		if (state.Done)
			break;
		const KVWIN::CUserAction *next = user.next();
		if (!next || next->isAnswer())
		{
			user.unanswered("report window \"" + caption + "\": nobody at the screen, answered Ignore");
			printReport(caption, subject, body);
			finish(state, ReportIgnore);
			break;
		}
		user.perform(user.take());
		Sleep(1);
	}

	if (ignoreNextTime)
		*ignoreNextTime = state.Checked;
	ShowWindow(window, SW_HIDE);
	DestroyWindow(window);
	return state.Result;
}

} // namespace KVMISC
