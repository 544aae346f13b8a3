/// A screen with a person at it. Without one (the usual case) nobody is at the screen: a modal dialog, message box
/// or common dialog that the scripted user does not answer takes its default at once. A display, installed by the
/// module that draws the windows, takes the person's part instead: a modal loop waits for their input, and the
/// boxes and common dialogs ask them. The scripted user's answers still come first.
///
/// The display is called on the thread of the windows only, and never while it is being called itself, except
/// through the dialog procedures that its own input reaches.
#pragma once

#include <span>
#include <string>

#include "platform/windows/types.h"

namespace KVWIN
{

/// What an open or save file dialog shows: its title, its filter (pairs of description and pattern, as
/// OPENFILENAME gives them), the name it proposes and the folder it starts in.
struct CFileRequest
{
	HWND owner = nullptr;
	bool save = false;
	std::string title;
	const char *filter = nullptr;
	std::string proposed;
	std::string initialFolder;
	/// The file must exist (open file dialogs with OFN_FILEMUSTEXIST).
	bool mustExist = false;
};

class IDisplay
{
public:
	virtual ~IDisplay() = default;

	/// A modal loop of modal (a dialog, or null for a message loop) has nothing left to do: shows the windows as
	/// they are and delivers the person's next input, waiting a short while for it.
	virtual void waitForInput(HWND modal) = 0;
	/// The window has been painted: its picture may show what changed.
	virtual void windowPainted(HWND window) = 0;
	/// The window is about to be freed; its handle means nothing afterwards.
	virtual void windowDestroyed(HWND window) = 0;

	/// Asks with a message box; answers one of buttons (the defaultButton when the person just closes it).
	virtual int messageBox(HWND owner, const std::string &caption, const std::string &text, UINT type,
	                       std::span<const int> buttons, int defaultButton) = 0;
	/// True, with path, when the person chose a file; false when they cancelled.
	virtual bool chooseFile(const CFileRequest &request, std::string &path) = 0;
	virtual bool chooseFolder(HWND owner, const std::string &title, std::string &path) = 0;
	/// initial is the colour shown first, when there is one.
	virtual bool chooseColour(HWND owner, const COLORREF *initial, COLORREF &colour) = 0;
};

/// Installs the display (null: nobody at the screen again). The caller keeps it alive while installed.
void setDisplay(IDisplay *display);
IDisplay *display();

} // namespace KVWIN
