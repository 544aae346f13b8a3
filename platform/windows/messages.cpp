/*
 * Moves messages from one shared queue to window procedures, and makes timer and paint messages on
 * demand instead of queueing them. PostMessage fills the queue; PeekMessage, GetMessage and
 * pumpQueue empty it, and DispatchMessage normally ends in SendMessage, which calls the procedure
 * directly. Posted messages come first, then the scripted user's action where a loop asks for it,
 * then due timers, then painting. A procedure can destroy windows, so SendMessage and the paint
 * pass check handles again with liveWindow.
 */
#include "platform/windows/messages.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/windows/display.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/terminal_display.h"
#include "platform/windows/window_object.h"

using namespace KVWIN::detail;

namespace
{

unsigned long long nowMs()
{
	using namespace std::chrono;
	return (unsigned long long)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool inRange(UINT message, UINT filterMin, UINT filterMax)
{
	return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

/// hwnd null takes every message, (HWND)-1 only those for the thread, any other a window and its descendants.
bool forWindow(HWND filter, HWND target)
{
	if (!filter)
		return true;
	if (filter == (HWND)-1)
		return target == nullptr;
	return target && isSelfOrDescendant(filter, target);
}

bool takeTimer(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
	if (!inRange(WM_TIMER, filterMin, filterMax))
		return false;
	const unsigned long long now = nowMs();
	for (auto &timer : windowSystem().timers)
		if (timer.due <= now && forWindow(hwnd, timer.hwnd))
		{
			*msg = {};
			msg->hwnd = timer.hwnd;
			msg->message = WM_TIMER;
			msg->wParam = timer.id;
			msg->lParam = (LPARAM)timer.proc;
			msg->time = (DWORD)now;
			// The next period counts from now, so periods missed while nobody pumped give one
			// message and not a burst. When only peeking, the timer stays due and is reported
			// again.
			if (remove)
				timer.due = now + timer.elapse;
			return true;
		}
	return false;
}

bool takePaint(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
	if (!inRange(WM_PAINT, filterMin, filterMax))
		return false;
	std::vector<HWND> shown;
	collectShown(windowSystem().desktop, shown);
	// The window stays marked invalid, so the same paint message comes back until its handling
	// validates it.
	for (HWND w : shown)
		if (w->invalid && w != windowSystem().desktop && forWindow(hwnd, w))
		{
			*msg = {};
			msg->hwnd = w;
			msg->message = WM_PAINT;
			msg->time = (DWORD)nowMs();
			return true;
		}
	return false;
}

} // namespace

namespace KVWIN::detail
{

// Makes one pass over queued messages, due timers and painting. With A, WM_QUIT and B queued, A
// and B are dispatched and WM_QUIT is left at the back. The queue can run empty before the count
// does, because a dispatched procedure may pump it as well.
void pumpQueue()
{
	auto &system = windowSystem();
	MSG msg;
	// Only what is queued now: a message that posts another one must not keep the loop turning.
	for (std::size_t n = system.queue.size(); n > 0 && !system.queue.empty(); --n)
	{
		msg = system.queue.front();
		system.queue.pop_front();
		if (msg.message == WM_QUIT)
		{
			// The modal loops leave a quit request for the loop that made them, as on the desktop.
			system.queue.push_back(msg);
			continue;
		}
		DispatchMessage(&msg);
	}
	while (takeTimer(&msg, nullptr, 0, 0, true))
		DispatchMessage(&msg);
	std::vector<HWND> shown;
	collectShown(system.desktop, shown);
	// The list was collected before painting began, and painting one window can destroy, hide or
	// validate another, so each is checked again just before its turn.
	for (HWND w : shown)
		if (liveWindow(w) && w->invalid && w != system.desktop && IsWindowVisible(w))
			SendMessage(w, WM_PAINT, 0, 0);
}

} // namespace KVWIN::detail

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	HWND w = liveWindow(hwnd);
	if (!w || !w->proc)
		return 0;
	const LRESULT result = w->proc(w, msg, wParam, lParam);
	// The screen is told only after the procedure has drawn, and only if the window outlived it.
	if (msg == WM_PAINT && liveWindow(w))
	{
		KVWIN::detail::terminalWindowPainted(w);
		if (KVWIN::IDisplay *screen = KVWIN::display(); screen && liveWindow(w))
			screen->windowPainted(w);
	}
	return result;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	if (hwnd && !liveWindow(hwnd))
		return FALSE;
	MSG m;
	m.hwnd = hwnd;
	m.message = msg;
	m.wParam = wParam;
	m.lParam = lParam;
	m.time = (DWORD)nowMs();
	windowSystem().queue.push_back(m);
	return TRUE;
}

void PostQuitMessage(int exitCode)
{
	PostMessage(nullptr, WM_QUIT, (WPARAM)exitCode, 0);
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg)
{
	if (!msg)
		return FALSE;
	auto &queue = windowSystem().queue;
	const auto it = std::find_if(queue.begin(), queue.end(),
	                             [&](const MSG &m) {
		                             // WM_QUIT passes any window filter, since it is posted for no
		                             // window, but it must still lie in the message range.
		                             return (forWindow(hwnd, m.hwnd) || m.message == WM_QUIT) &&
		                                    inRange(m.message, filterMin, filterMax);
	                             });
	if (it != queue.end())
	{
		*msg = *it;
		if (removeMsg & PM_REMOVE)
			queue.erase(it);
		return TRUE;
	}
	// The user's next action arrives now, if it is meant for the windows asked about.
	auto &user = KVWIN::CScriptedUser::instance();
	// A peek without removal leaves the user's actions alone. After an action the call starts
	// over, because it may have posted a message that comes before timers and painting.
	if ((removeMsg & PM_REMOVE) && user.next() && user.isFor(*user.next(), hwnd))
	{
		user.perform(user.take());
		return PeekMessage(msg, hwnd, filterMin, filterMax, removeMsg);
	}
	return takeTimer(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ||
	               takePaint(msg, hwnd, filterMin, filterMax)
	           ? TRUE
	           : FALSE;
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
	if (!msg)
		return FALSE;
	auto &user = KVWIN::CScriptedUser::instance();
	for (;;)
	{
		if (PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE))
			return msg->message == WM_QUIT ? FALSE : TRUE;
		// Nothing to do but what the user does next; with nobody there, the loop is told to quit.
		if (KVWIN::IDisplay *screen = KVWIN::display(); screen && (!user.next() || user.next()->isAnswer()))
		{
			screen->waitForInput(nullptr);
			continue;
		}
		// An answer is meant for a box, not for a message loop, so with one next in line the loop
		// ends as if no action were left.
		if (!user.next() || user.next()->isAnswer())
		{
			user.report("message loop: nobody at the screen, quitting");
			*msg = {};
			msg->message = WM_QUIT;
			return FALSE;
		}
		// PeekMessage has turned this action down as not meant for hwnd; it is carried out all the
		// same so that the loop can get on.
		user.perform(user.take());
	}
}

BOOL TranslateMessage(const MSG *msg)
{
	return msg && msg->message == WM_KEYDOWN ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG *msg)
{
	if (!msg)
		return 0;
	if (msg->message == WM_TIMER && msg->lParam)
	{
		((TIMERPROC)msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
		return 0;
	}
	return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return 0;
	switch (msg)
	{
	case WM_NCCREATE: return TRUE;
	case WM_SETTEXT:
		w->text = lParam ? (const char *)lParam : "";
		w->invalid = true;
		return TRUE;
	case WM_GETTEXT:
	{
		if (!lParam || wParam == 0)
			return 0;
		// One place is kept for the terminator: for "Hello" and a wParam of 4, "Hel" is copied and
		// 3 returned.
		const std::size_t n = std::min(w->text.size(), (std::size_t)wParam - 1);
		std::memcpy((char *)lParam, w->text.data(), n);
		((char *)lParam)[n] = 0;
		return (LRESULT)n;
	}
	case WM_GETTEXTLENGTH: return (LRESULT)w->text.size();
	case WM_PAINT: w->invalid = false; return 0;
	case WM_CLOSE: DestroyWindow(w); return 0;
	case WM_SYSCOMMAND:
		if ((wParam & 0xFFF0) == SC_CLOSE)
			SendMessage(w, WM_CLOSE, 0, 0);
		return 0;
	default: return 0;
	}
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
	if (hwnd && !liveWindow(hwnd))
		return 0;
	auto &timers = windowSystem().timers;
	static UINT_PTR nextThreadTimer = 1;
	// Without a window the caller's id is ignored and a fresh one given, so such a timer does not
	// replace an earlier one.
	if (!hwnd)
		id = nextThreadTimer++;
	std::erase_if(timers, [&](const CTimer &t) { return t.hwnd == hwnd && t.id == id; });
	// Periods below 10 ms are raised to 10, which keeps the timer loop of pumpQueue from finding a
	// timer due again at once.
	timers.push_back({hwnd, id, std::max<UINT>(elapseMs, 10), proc, nowMs() + std::max<UINT>(elapseMs, 10)});
	// Zero would mean failure, so a window timer with id 0 answers 1; its entry keeps 0, the id
	// KillTimer compares.
	return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
	auto &timers = windowSystem().timers;
	const auto before = timers.size();
	std::erase_if(timers, [&](const CTimer &t) { return t.hwnd == hwnd && t.id == id; });
	return timers.size() != before;
}
