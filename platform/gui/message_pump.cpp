#include "platform/gui/message_pump.h"

#include <climits>
#include <set>

#include "platform/windows/messages.h"
#include "platform/windows/window.h"

namespace KVGUI
{
namespace
{

/// Takes one message within the range; a quit request goes back for the loop that waits for it.
bool takeOne(MSG &msg, UINT first, UINT last)
{
	if (!PeekMessage(&msg, nullptr, first, last, PM_REMOVE))
		return false;
	if (msg.message == WM_QUIT)
	{
		PostQuitMessage((int)msg.wParam);
		return false;
	}
	return true;
}

} // namespace

void dispatchWaiting()
{
	MSG msg;
	while (takeOne(msg, WM_NULL, WM_PAINT - 1) || takeOne(msg, WM_PAINT + 1, UINT_MAX))
	{
		TranslateMessage(&msg);
		DispatchMessage(&msg);
	}
	std::set<HWND> painted;
	while (PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE) && painted.insert(msg.hwnd).second)
		DispatchMessage(&msg);
}

} // namespace KVGUI
