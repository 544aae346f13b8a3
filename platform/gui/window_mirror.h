/// The window tree of the Windows layer, shown as Qt widgets. Each shown top-level window becomes a window of its
/// own, and each child the widget of its class (buttons, check boxes, radio buttons, group boxes, statics, edits,
/// list and combo boxes, tabs, sliders, progress bars, the host's custom controls), placed at its rectangle, so that
/// any dialog table appears as it is laid out. What a person does to a widget reaches its window as the message that
/// the control's class takes from a person (the scripted user's messages), so the dialog procedures hear of it as
/// WM_COMMAND, WM_NOTIFY or WM_HSCROLL; sync() then shows the windows' texts, checks, enabled and shown states,
/// list contents and positions again. The widgets are views: the state lives in the windows.
///
/// The mirror owns its widgets; a window that is destroyed takes its widget with it (forget()).
#pragma once

#include <memory>
#include <unordered_map>

#include "platform/windows/types.h"

class QWidget;

namespace KVGUI
{

class CWindowMirror
{
public:
	CWindowMirror();
	~CWindowMirror();
	CWindowMirror(const CWindowMirror &) = delete;
	CWindowMirror &operator=(const CWindowMirror &) = delete;

	/// Shows the children of window (a top-level window) in container instead of in a window of their own, and the
	/// window's enabled state as the container's.
	void embed(HWND window, QWidget *container);
	/// Brings every widget in line with its window, and makes and hides widgets as windows come and are hidden.
	void sync();
	/// The window is about to be freed: its widget goes, and what it covered is drawn again at once.
	void forget(HWND window);
	/// The Qt window that shows window, or the one of its nearest shown ancestor; null when there is none.
	QWidget *windowFor(HWND window) const;

	struct CEntry;

private:
	CEntry &entryFor(HWND window, QWidget *container);
	void syncTopLevel(HWND window);
	void hideTopLevel(QWidget *top);
	void syncChildren(HWND parent, QWidget *container);

	std::unordered_map<HWND, std::unique_ptr<CEntry>> _Entries;
	HWND _Embedded = nullptr;
	QWidget *_EmbeddedIn = nullptr;
};

} // namespace KVGUI
