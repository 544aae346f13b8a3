/// The scripted user: a queue of what a person at the screen would do, filled by tests in code or from a text file
/// (kivhost --input FILE), and carried out by the dialogs as they wait for input. A modal dialog, message box or
/// common dialog takes the next action when it is meant for it; when the queue is empty, or its next action is
/// meant for another kind of window, nobody is there for it and it takes its default (see dialogs.h,
/// message_box.h, common_dialogs.h). Actions on modeless windows are carried out by act().
///
/// A window action finds its control by id in the innermost running modal dialog, or, when none runs or it has no
/// such control, in the other top-level windows from the newest, looking through their pages too. Only a shown
/// control can be found; a disabled one (or one in a disabled window) refuses the action. A refused action is
/// printed, counted and dropped, and the dialog goes on. Input reaches a window through its message queue, so a
/// loop of its own that takes its messages with PeekMessage also takes the next action meant for it.
///
/// The file holds one action per line; a '#' outside quotes starts a comment, blank lines are skipped. Numbers are
/// decimal or 0x hexadecimal; TEXT is a word or a "quoted text" in which \" and \\ stand for " and \.
///
///     click ID              press the button (or custom button) ID
///     type ID TEXT          replace the text of the edit ID and tell its dialog
///     pick ID INDEX|TEXT    select an entry of the list or combo box ID by index (from 0) or by its text
///     dblclick ID INDEX|TEXT  double-click an entry of the list box ID
///     check ID STATE        set the check box ID to STATE: 0/unchecked, 1/checked or 2/indeterminate, by clicking
///                           it until it shows that state
///     tab ID INDEX          select a tab of the tab control ID
///     slide ID POSITION     move the slider ID to POSITION
///     spin ID VALUE         set the spinner ID to VALUE (a number)
///     close                 close the innermost dialog, or the newest top-level window, as with its close box
///     answer BUTTON         answer a message box: ok, cancel, yes, no, abort, retry, ignore, tryagain, continue
///     file PATH | cancel    answer an open or save file dialog
///     folder PATH | cancel  answer a folder browser
///     colour R G B | cancel answer a colour chooser (each 0..255); "color" is the same
///
/// The engine window, when nobody is at the screen, takes its input from the same file, one frame at a time: the
/// lines up to the next "frame" at each pump of its events. Once they have run out the window is closed.
///
///     keydown CODE          press the key of that Windows virtual-key code; keyup CODE releases it
///     mousemove X Y BUTTONS move the mouse to (X, Y), 0 to 1 from the window's bottom-left corner, with the button
///                           bits held (1 left, 2 middle, 4 right, 8 control, 16 shift, 32 alt);
///                           mousedown and mouseup take the same values
///     wheel up | down       turn the wheel away from or toward the user
///     frame                 ends the input of one frame
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/types.h"

/// Messages by which the scripted user acts on a control as a person would. A control class that takes the input
/// answers 1 and tells its parent as its class does; 0 means that it does not take that kind of input. A class of
/// one's own answers them to be usable by the scripted user.
#define KVWIN_UM_CLICK 0x7FF0
/// lParam: const char *, the whole new text.
#define KVWIN_UM_TYPE 0x7FF1
/// wParam: the entry index.
#define KVWIN_UM_PICK 0x7FF2
#define KVWIN_UM_DBLCLK 0x7FF3
/// wParam: the tab index.
#define KVWIN_UM_TAB 0x7FF4
/// wParam: the position, as an int.
#define KVWIN_UM_SLIDE 0x7FF5
/// lParam: const double *, the value.
#define KVWIN_UM_SPIN 0x7FF6
/// lParam: const char *; answers the index of the entry of that text, or -1.
#define KVWIN_UM_FIND 0x7FF7

namespace KVWIN
{

struct CUserAction
{
	enum TKind
	{
		Click,
		Type,
		Pick,
		DoubleClick,
		Check,
		Tab,
		Slide,
		Spin,
		Close,
		Answer,
		File,
		Folder,
		Colour,
		KeyDown,
		KeyUp,
		MouseMove,
		MouseDown,
		MouseUp,
		Wheel,
		Frame,
	};

	TKind kind = Click;
	int control = 0;
	/// The text typed, the entry or path chosen; empty with byIndex for a pick by number.
	std::string text;
	/// The index, state, position, button id (IDOK...) or colour; for Spin the value is in number.
	int value = 0;
	double number = 0;
	bool byIndex = false;
	/// File, Folder, Colour: the dialog is cancelled.
	bool cancel = false;
	/// The mouse position of a window event; its buttons or key code are in value, the wheel's direction (1 away
	/// from the user) too.
	float x = 0.f;
	float y = 0.f;
	/// Where the action came from ("input.txt:3"), for the messages about it.
	std::string origin;

	/// True for the answers of message boxes and common dialogs, false for actions on windows.
	bool isAnswer() const { return kind == Answer || kind == File || kind == Folder || kind == Colour; }
	/// True for the input of the engine window, which is queued apart from the actions on dialogs.
	bool isWindowEvent() const { return kind >= KeyDown; }
	/// The action as a line of the file.
	std::string describe() const;
};

/// Thrown by the parser; what() is "FILE:LINE: message".
class EScriptedUserSyntax : public std::exception
{
public:
	explicit EScriptedUserSyntax(std::string message) : _Message(std::move(message)) {}
	const char *what() const noexcept override { return _Message.c_str(); }

private:
	std::string _Message;
};

class CScriptedUser
{
public:
	/// The one user of the process.
	static CScriptedUser &instance();

	void click(int control);
	void type(int control, const std::string &text);
	void pick(int control, int index);
	void pick(int control, const std::string &entry);
	void doubleClick(int control, int index);
	void doubleClick(int control, const std::string &entry);
	void check(int control, UINT state);
	void selectTab(int control, int index);
	void slide(int control, int position);
	void spin(int control, double value);
	void close();
	void answer(int button);
	void chooseFile(const std::string &path);
	void chooseFolder(const std::string &path);
	void chooseColour(COLORREF colour);
	/// Cancels the next file, folder or colour dialog.
	void cancelFile();
	void cancelFolder();
	void cancelColour();
	void push(CUserAction action);

	/// Appends the actions of the text (named name in messages); throws EScriptedUserSyntax, leaving the queue as
	/// it was, on a line it cannot read.
	void parse(const std::string &text, const std::string &name);
	/// Appends the actions of the file; throws EScriptedUserSyntax when it cannot be read.
	void load(const std::string &path);

	/// Carries out the actions meant for windows, in order, while no modal dialog runs, until the queue is empty
	/// or its next action is an answer that no open dialog asks for (that one is refused and dropped).
	void act();

	/// The engine window's input for one frame: the queued window events up to the next "frame", which is taken
	/// too. hasWindowEvents is false once they have all been taken.
	std::vector<CUserAction> takeWindowFrame();
	bool hasWindowEvents() const;

	bool empty() const { return _Queue.empty(); }
	std::size_t pending() const { return _Queue.size(); }
	const CUserAction *next() const { return _Queue.empty() ? nullptr : &_Queue.front(); }
	CUserAction take();
	/// Empties the queue, the transcript and the refusal count.
	void reset();

	/// Every event printed so far (dialogs opened and closed, answers, refusals), one line each.
	const std::vector<std::string> &transcript() const { return _Transcript; }
	/// Prints an event on standard output and keeps it in the transcript.
	void report(const std::string &event);
	/// Records a refused action: reported, counted.
	void refuse(const CUserAction &action, const std::string &why);
	/// How many actions were refused since the last reset.
	std::size_t refusedCount() const { return _Refused; }
	/// Records a message box or dialog that nobody answered (it took its default): reported, counted. A program
	/// that runs without a person ends with a failure status when this happened.
	void unanswered(const std::string &event);
	/// How many message boxes and dialogs nobody answered since the last reset.
	std::size_t unansweredCount() const { return _Unanswered; }

	/// The picture file that the last frame of the engine window is saved to when the window closes (kivhost
	/// --screenshot FILE.png); empty for none.
	void setScreenshotFile(const std::string &path);
	std::string screenshotFile() const;

	/// Carries out one window action against the windows there are, innermost modal dialog first; false (and the
	/// action refused) when no shown window has the control, or it is disabled. Used by the modal loops.
	bool perform(const CUserAction &action);
	/// True when the window action would reach window or a window inside it (null: any window).
	bool isFor(const CUserAction &action, HWND window) const;

private:
	CScriptedUser() = default;

	/// Message boxes may come from any thread (an assertion report); the queue and the transcript are guarded.
	mutable std::recursive_mutex _Mutex;
	std::deque<CUserAction> _Queue;
	std::deque<CUserAction> _WindowEvents;
	std::vector<std::string> _Transcript;
	std::size_t _Refused = 0;
	std::size_t _Unanswered = 0;
	std::string _ScreenshotFile;
};

} // namespace KVWIN
