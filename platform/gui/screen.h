/// The display that the panels on screen install in the Windows layer: a modal loop waits for the person's input
/// in Qt's event loop, and message boxes, file, folder and colour choosers are Qt's dialogs.
#pragma once

#include <QElapsedTimer>

#include "platform/windows/display.h"

class QWidget;

namespace KVGUI
{

class CWindowMirror;

class CScreen : public KVWIN::IDisplay
{
public:
	/// The boxes and choosers of a window that the mirror does not show belong to fallback (the main window).
	CScreen(CWindowMirror &mirror, QWidget *fallback);

	void waitForInput(HWND modal) override;
	void windowPainted(HWND window) override;
	void windowDestroyed(HWND window) override;
	int messageBox(HWND owner, const std::string &caption, const std::string &text, UINT type,
	               std::span<const int> buttons, int defaultButton) override;
	bool chooseFile(const KVWIN::CFileRequest &request, std::string &path) override;
	bool chooseFolder(HWND owner, const std::string &title, std::string &path) override;
	bool chooseColour(HWND owner, const COLORREF *initial, COLORREF &colour) override;

	/// True while a window's painting is being shown in the middle of the code that painted it: then nothing but
	/// showing may happen.
	bool showingPaint() const { return _ShowingPaint; }

private:
	QWidget *parentFor(HWND owner) const;

	CWindowMirror &_Mirror;
	QWidget *_Fallback;
	QElapsedTimer _SincePaint;
	bool _ShowingPaint = false;
};

} // namespace KVGUI
