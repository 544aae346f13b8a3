/*
 * Answers the Windows layer's blocking calls with Qt: a call shows the mirrored windows or a Qt
 * dialog and returns when there is input or an answer. Waiting and painting both sync the mirror
 * before they let Qt process events, and a flag marks the painting case so that the main window's
 * timer turn stays idle. Dialogs get their parent through the mirror, and a cancelled chooser
 * returns false with the caller's result untouched.
 */
#include "platform/gui/screen.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>

#include "platform/gui/file_dialog.h"
#include "platform/gui/window_mirror.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/message_box.h"

namespace KVGUI
{
namespace
{

/// How often a busy program's painting is shown, in milliseconds.
constexpr int PaintInterval = 50;

QString qtext(const std::string &text)
{
	return QString::fromUtf8(text.c_str());
}

/// "Shapes\0*.shape\0\0" as Qt's "Shapes (*.shape)": Qt takes the patterns from the last parentheses.
QStringList nameFilters(const char *filter)
{
	QStringList filters;
	while (filter && *filter)
	{
		// The pattern starts after the description's terminating null. An empty description ends
		// the list, and so does a description with no pattern after it.
		const char *pattern = filter + std::strlen(filter) + 1;
		if (!*pattern)
			break;
		const QString description = QString::fromUtf8(filter);
		// Qt separates patterns with spaces: "*.a;*.b" becomes "*.a *.b".
		const QString patterns = QString::fromUtf8(pattern).replace(';', ' ');
		// Most descriptions name their patterns already: "Kiv shape file (*.shape)".
		filters << (description.endsWith("(" + patterns + ")") ? description
		                                                       : QString("%1 (%2)").arg(description, patterns));
		filter = pattern + std::strlen(pattern) + 1;
	}
	return filters;
}

const char *buttonText(int id)
{
	switch (id)
	{
	case IDOK: return "OK";
	case IDCANCEL: return "Cancel";
	case IDABORT: return "&Abort";
	case IDRETRY: return "&Retry";
	case IDIGNORE: return "&Ignore";
	case IDYES: return "&Yes";
	case IDNO: return "&No";
	case IDTRYAGAIN: return "&Try Again";
	case IDCONTINUE: return "&Continue";
	default: return "?";
	}
}

// Several ids can share a role, because messageBox() tells the answer by the button clicked.
QMessageBox::ButtonRole buttonRole(int id)
{
	switch (id)
	{
	case IDOK:
	case IDCONTINUE:
	case IDRETRY:
	case IDTRYAGAIN: return QMessageBox::AcceptRole;
	case IDYES: return QMessageBox::YesRole;
	case IDNO: return QMessageBox::NoRole;
	case IDCANCEL:
	case IDABORT: return QMessageBox::RejectRole;
	default: return QMessageBox::ActionRole;
	}
}

QMessageBox::Icon iconOf(UINT type)
{
	switch (type & MB_ICONMASK)
	{
	case MB_ICONHAND: return QMessageBox::Critical;
	case MB_ICONQUESTION: return QMessageBox::Question;
	case MB_ICONEXCLAMATION: return QMessageBox::Warning;
	case MB_ICONASTERISK: return QMessageBox::Information;
	default: return QMessageBox::NoIcon;
	}
}

} // namespace

CScreen::CScreen(CWindowMirror &mirror, QWidget *fallback) : _Mirror(mirror), _Fallback(fallback) {}

// An owner that is null, or for which the mirror finds no window, gives the fallback.
QWidget *CScreen::parentFor(HWND owner) const
{
	QWidget *parent = owner ? _Mirror.windowFor(owner) : nullptr;
	return parent ? parent : _Fallback;
}

void CScreen::waitForInput(HWND)
{
	// Shows what the program changed since the last wait before the loop goes to sleep.
	_Mirror.sync();
	// The main window's timer wakes the loop now and then, so that the Windows layer's timers run too.
	QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void CScreen::windowPainted(HWND)
{
	// A program busy with a long command paints its progress without going back to the event loop.
	if (_ShowingPaint || (_SincePaint.isValid() && _SincePaint.elapsed() < PaintInterval))
		return;
	// Set before events are processed: a painting reached from in there returns at once, and the
	// main window's timer sees the flag through showingPaint(). With paintings at 0, 20 and 60
	// milliseconds, the first and the last are shown.
	_ShowingPaint = true;
	_SincePaint.restart();
	_Mirror.sync();
	// The painting code is still running, so keys and clicks must not start another command now;
	// Qt keeps them for a later turn.
	QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
	_ShowingPaint = false;
}

void CScreen::windowDestroyed(HWND window)
{
	_Mirror.forget(window);
}

int CScreen::messageBox(HWND owner, const std::string &caption, const std::string &text, UINT type,
                        std::span<const int> buttons, int defaultButton)
{
	QMessageBox box(iconOf(type), qtext(caption), qtext(text), QMessageBox::NoButton, parentFor(owner));
	std::vector<std::pair<QPushButton *, int>> made;
	for (int id : buttons)
	{
		QPushButton *button = box.addButton(buttonText(id), buttonRole(id));
		made.emplace_back(button, id);
		if (id == defaultButton)
			box.setDefaultButton(button);
		// Escape and the close box answer Cancel, or No where the only other choice is one more
		// button, or the single button there is.
		if (id == IDCANCEL || (id == IDNO && buttons.size() == 2) || buttons.size() == 1)
			box.setEscapeButton(button);
	}
	box.exec();
	for (const auto &[button, id] : made)
		if (box.clickedButton() == button)
			return id;
	// Reached when the box ended without a click on one of its buttons.
	return defaultButton;
}

bool CScreen::chooseFile(const KVWIN::CFileRequest &request, std::string &path)
{
	const QString folder = request.initialFolder.empty() ? QDir::currentPath() : qtext(request.initialFolder);
	CFileDialog dialog(parentFor(request.owner), qtext(request.title), folder);
	// The Windows layer asks before a file is replaced, as it does for every answer.
	dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
	dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
	// AnyFile also accepts the name of a file that does not exist yet.
	dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
	QStringList filters = nameFilters(request.filter);
	if (!filters.isEmpty())
		dialog.setNameFilters(filters);
	// A proposal such as "*.shape" is a pattern and not a name, so it is not put into the name
	// field.
	if (!request.proposed.empty() && request.proposed.find_first_of("*?") == std::string::npos)
		dialog.selectFile(qtext(request.proposed));
	const QString chosen = dialog.chosen();
	if (chosen.isEmpty())
		return false;
	path = chosen.toStdString();
	return true;
}

bool CScreen::chooseFolder(HWND owner, const std::string &title, std::string &path)
{
	CFileDialog dialog(parentFor(owner), qtext(title), QDir::currentPath());
	dialog.setFileMode(QFileDialog::Directory);
	dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
	const QString chosen = dialog.chosen();
	if (chosen.isEmpty())
		return false;
	path = chosen.toStdString();
	return true;
}

bool CScreen::chooseColour(HWND owner, const COLORREF *initial, COLORREF &colour)
{
	// Without an initial colour the chooser starts at white.
	const QColor start = initial ? QColor(GetRValue(*initial), GetGValue(*initial), GetBValue(*initial)) : Qt::white;
	const QColor chosen = QColorDialog::getColor(start, parentFor(owner), "Colour", QColorDialog::DontUseNativeDialog);
	// An invalid colour is Qt's sign that the person cancelled.
	if (!chosen.isValid())
		return false;
	// RGB puts red in the lowest byte: 255, 128, 0 gives 0x000080FF.
	colour = RGB(chosen.red(), chosen.green(), chosen.blue());
	return true;
}

} // namespace KVGUI
