/*
 * Plays the part of a user: actions are queued by the recording methods or by parse, and act
 * carries them out by sending messages to controls. push sorts window events into a queue of their
 * own, which takeWindowFrame empties a frame at a time; the rest wait in _Queue. Answers to
 * dialogs are not performed here: act and perform refuse one that reaches them. perform looks a
 * control up by id at that moment, among the shown windows, so an action works only once its
 * window is there. What happened goes to the transcript and to stdout.
 */
#include "platform/windows/scripted_user.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/window_object.h"

using namespace KVWIN::detail;

namespace KVWIN
{

namespace
{

// Shared by parse, which ignores case, and answerName, which goes the other way, from id to word.
const struct
{
	const char *word;
	int id;
} AnswerNames[] = {
    {"ok", IDOK},   {"cancel", IDCANCEL}, {"abort", IDABORT},       {"retry", IDRETRY},       {"ignore", IDIGNORE},
    {"yes", IDYES}, {"no", IDNO},         {"tryagain", IDTRYAGAIN}, {"continue", IDCONTINUE},
};

// Two words may share a kind: describe takes the first match, so "color" in a script is reported
// as "colour".
const struct
{
	const char *word;
	CUserAction::TKind kind;
} ActionNames[] = {
    {"click", CUserAction::Click},         {"type", CUserAction::Type},
    {"pick", CUserAction::Pick},           {"dblclick", CUserAction::DoubleClick},
    {"check", CUserAction::Check},         {"tab", CUserAction::Tab},
    {"slide", CUserAction::Slide},         {"spin", CUserAction::Spin},
    {"close", CUserAction::Close},         {"answer", CUserAction::Answer},
    {"file", CUserAction::File},           {"folder", CUserAction::Folder},
    {"colour", CUserAction::Colour},       {"color", CUserAction::Colour},
    {"keydown", CUserAction::KeyDown},     {"keyup", CUserAction::KeyUp},
    {"mousemove", CUserAction::MouseMove}, {"mousedown", CUserAction::MouseDown},
    {"mouseup", CUserAction::MouseUp},     {"wheel", CUserAction::Wheel},
    {"frame", CUserAction::Frame},
};

std::string answerName(int id)
{
	for (const auto &a : AnswerNames)
		if (a.id == id)
			return a.word;
	return std::to_string(id);
}

// The reverse of splitLine's quoting: a"b\c becomes "a\"b\\c".
std::string quoted(const std::string &text)
{
	std::string out = "\"";
	for (char c : text)
	{
		if (c == '"' || c == '\\')
			out += '\\';
		out += c;
	}
	return out + "\"";
}

/// Splits a line into words and quoted texts; a '#' outside quotes ends it. False on an unclosed quote.
bool splitLine(const std::string &line, std::vector<std::string> &words)
{
	std::size_t i = 0;
	while (i < line.size())
	{
		const char c = line[i];
		if (c == ' ' || c == '\t' || c == '\r')
		{
			++i;
			continue;
		}
		// Tested only where a word would begin, so a#b stays one word.
		if (c == '#')
			break;
		std::string word;
		if (c == '"')
		{
			++i;
			bool closed = false;
			while (i < line.size())
			{
				if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
				{
					word += line[i + 1];
					i += 2;
				}
				else if (line[i] == '"')
				{
					closed = true;
					++i;
					break;
				}
				else
					word += line[i++];
			}
			if (!closed)
				return false;
		}
		else
			while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
				word += line[i++];
		words.push_back(word);
	}
	return true;
}

bool parseInt(const std::string &word, int &value)
{
	if (word.empty())
		return false;
	char *end = nullptr;
	// Base 0 takes 0x1F as 31 and 010 as 8. The number must reach the end of the word, so 12px
	// fails; value is untouched on failure.
	const long v = std::strtol(word.c_str(), &end, 0);
	if (*end || v < -0x7FFFFFFFL - 1 || v > 0x7FFFFFFFL)
		return false;
	value = (int)v;
	return true;
}

bool parseNumber(const std::string &word, double &value)
{
	if (word.empty())
		return false;
	std::istringstream in(word);
	// The classic locale makes the point the decimal sign whatever locale the program has set.
	in.imbue(std::locale::classic());
	in >> value;
	// The whole word must be used up: 1.5 passes, 1.5x does not.
	return in && in.peek() == EOF;
}

bool enabledUpTo(HWND w)
{
	// A disabled ancestor blocks input as well, so the walk goes up to the desktop, which is not
	// tested itself.
	for (; w && w != windowSystem().desktop; w = w->parent)
		if (w->style & WS_DISABLED)
			return false;
	return true;
}

/// The shown windows below root (root excluded) with the control id, depth first.
void findShown(HWND root, int id, std::vector<HWND> &found)
{
	for (HWND child : root->children)
	{
		// A hidden child hides its whole subtree, so its descendants are not searched even if
		// their own WS_VISIBLE is set.
		if (!(child->style & WS_VISIBLE))
			continue;
		if (child->id == id)
			found.push_back(child);
		findShown(child, id, found);
	}
}

/// The windows a user can reach, most likely first: the innermost modal dialog, then the other shown top-level
/// windows from the newest.
std::vector<HWND> reachableRoots()
{
	auto &system = windowSystem();
	std::vector<HWND> roots;
	// The back of the stack is the innermost dialog; handles of windows that are gone are passed
	// over.
	for (auto it = system.modalStack.rbegin(); it != system.modalStack.rend(); ++it)
		if (liveWindow(*it))
		{
			roots.push_back(*it);
			break;
		}
	std::vector<HWND> tops;
	for (HWND top : system.desktop->children)
		if ((top->style & WS_VISIBLE) && (roots.empty() || top != roots.front()))
			tops.push_back(top);
	std::sort(tops.begin(), tops.end(), [](HWND a, HWND b) { return a->serial > b->serial; });
	roots.insert(roots.end(), tops.begin(), tops.end());
	return roots;
}

/// The control a person would reach: the first one that takes input, else the first one shown (which then refuses).
HWND findControl(int id)
{
	// With the same id in a modal dialog and in a window behind it, the dialog's control comes
	// first, but a disabled one gives way to an enabled one behind.
	std::vector<HWND> found;
	for (HWND root : reachableRoots())
		findShown(root, id, found);
	for (HWND w : found)
		if (enabledUpTo(w))
			return w;
	return found.empty() ? nullptr : found.front();
}

} // namespace

// Writes the action in the script's own form, for the transcript. Texts are quoted, so an entry
// named 3 cannot be taken for index 3, nor a path named cancel for a cancelled dialog.
std::string CUserAction::describe() const
{
	std::string word = "click";
	for (const auto &a : ActionNames)
		if (a.kind == kind)
		{
			word = a.word;
			break;
		}
	switch (kind)
	{
	case Close: return word;
	case Answer: return word + " " + answerName(value);
	case File:
	case Folder: return word + " " + (cancel ? std::string("cancel") : quoted(text));
	case Colour:
		if (cancel)
			return word + " cancel";
		return word + " " + std::to_string(GetRValue((COLORREF)value)) + " " +
		       std::to_string(GetGValue((COLORREF)value)) + " " + std::to_string(GetBValue((COLORREF)value));
	case Type: return word + " " + std::to_string(control) + " " + quoted(text);
	case Pick:
	case DoubleClick:
		return word + " " + std::to_string(control) + " " + (byIndex ? std::to_string(value) : quoted(text));
	case Spin:
	{
		std::ostringstream out;
		out.imbue(std::locale::classic());
		out << word << ' ' << control << ' ' << number;
		return out.str();
	}
	case KeyDown:
	case KeyUp: return word + " " + std::to_string(value);
	case MouseMove:
	case MouseDown:
	case MouseUp:
	{
		std::ostringstream out;
		out.imbue(std::locale::classic());
		out << word << ' ' << x << ' ' << y << ' ' << value;
		return out.str();
	}
	case Wheel: return word + (value ? " up" : " down");
	case Frame: return word;
	default: return word + " " + std::to_string(control) + (kind == Click ? "" : " " + std::to_string(value));
	}
}

CScriptedUser &CScriptedUser::instance()
{
	static CScriptedUser user;
	return user;
}

// Keeps the order of actions within each of the two queues, but not between them: a click pushed
// after a mousemove may be performed before it.
void CScriptedUser::push(CUserAction action)
{
	std::lock_guard lock(_Mutex);
	if (action.isWindowEvent())
		_WindowEvents.push_back(std::move(action));
	else
		_Queue.push_back(std::move(action));
}

void CScriptedUser::click(int control)
{
	CUserAction a;
	a.kind = CUserAction::Click;
	a.control = control;
	push(a);
}

void CScriptedUser::type(int control, const std::string &text)
{
	CUserAction a;
	a.kind = CUserAction::Type;
	a.control = control;
	a.text = text;
	push(a);
}

// byIndex tells perform to use value as it is; the overload with a text leaves it alone and has
// perform ask the control for the index.
void CScriptedUser::pick(int control, int index)
{
	CUserAction a;
	a.kind = CUserAction::Pick;
	a.control = control;
	a.value = index;
	a.byIndex = true;
	push(a);
}

void CScriptedUser::pick(int control, const std::string &entry)
{
	CUserAction a;
	a.kind = CUserAction::Pick;
	a.control = control;
	a.text = entry;
	push(a);
}

void CScriptedUser::doubleClick(int control, int index)
{
	CUserAction a;
	a.kind = CUserAction::DoubleClick;
	a.control = control;
	a.value = index;
	a.byIndex = true;
	push(a);
}

void CScriptedUser::doubleClick(int control, const std::string &entry)
{
	CUserAction a;
	a.kind = CUserAction::DoubleClick;
	a.control = control;
	a.text = entry;
	push(a);
}

// state is the state wanted at the end, not a number of clicks; perform clicks until the box shows
// it.
void CScriptedUser::check(int control, UINT state)
{
	CUserAction a;
	a.kind = CUserAction::Check;
	a.control = control;
	a.value = (int)state;
	push(a);
}

void CScriptedUser::selectTab(int control, int index)
{
	CUserAction a;
	a.kind = CUserAction::Tab;
	a.control = control;
	a.value = index;
	push(a);
}

void CScriptedUser::slide(int control, int position)
{
	CUserAction a;
	a.kind = CUserAction::Slide;
	a.control = control;
	a.value = position;
	push(a);
}

void CScriptedUser::spin(int control, double value)
{
	CUserAction a;
	a.kind = CUserAction::Spin;
	a.control = control;
	a.number = value;
	push(a);
}

void CScriptedUser::close()
{
	CUserAction a;
	a.kind = CUserAction::Close;
	push(a);
}

void CScriptedUser::answer(int button)
{
	CUserAction a;
	a.kind = CUserAction::Answer;
	a.value = button;
	push(a);
}

void CScriptedUser::chooseFile(const std::string &path)
{
	CUserAction a;
	a.kind = CUserAction::File;
	a.text = path;
	push(a);
}

void CScriptedUser::chooseFolder(const std::string &path)
{
	CUserAction a;
	a.kind = CUserAction::Folder;
	a.text = path;
	push(a);
}

void CScriptedUser::chooseColour(COLORREF colour)
{
	CUserAction a;
	a.kind = CUserAction::Colour;
	a.value = (int)colour;
	push(a);
}

void CScriptedUser::cancelFile()
{
	CUserAction a;
	a.kind = CUserAction::File;
	a.cancel = true;
	push(a);
}

void CScriptedUser::cancelFolder()
{
	CUserAction a;
	a.kind = CUserAction::Folder;
	a.cancel = true;
	push(a);
}

void CScriptedUser::cancelColour()
{
	CUserAction a;
	a.kind = CUserAction::Colour;
	a.cancel = true;
	push(a);
}

// Reads the script line by line into parsed and queues it only at the end. A bad line throws
// EScriptedUserSyntax before that, so no action of a faulty script is queued. Words for actions,
// buttons and states are matched without regard to case.
void CScriptedUser::parse(const std::string &text, const std::string &name)
{
	std::vector<CUserAction> parsed;
	std::istringstream in(text);
	std::string line;
	int number = 0;
	while (std::getline(in, line))
	{
		// Blank and comment lines count too, so name:number points at the right line in an editor.
		++number;
		const std::string where = name + ":" + std::to_string(number);
		auto fail = [&](const std::string &why) { throw EScriptedUserSyntax(where + ": " + why); };
		std::vector<std::string> words;
		if (!splitLine(line, words))
			fail("unclosed quote");
		if (words.empty())
			continue;
		CUserAction a;
		a.origin = where;
		bool known = false;
		for (const auto &entry : ActionNames)
			if (strcasecmp(words[0].c_str(), entry.word) == 0)
			{
				a.kind = entry.kind;
				known = true;
			}
		if (!known)
			fail("unknown action \"" + words[0] + "\"");
		auto expect = [&](std::size_t count, const char *usage)
		{
			if (words.size() != count)
				fail(std::string("expected: ") + usage);
		};
		auto controlId = [&](const char *usage)
		{
			if (words.size() < 2 || !parseInt(words[1], a.control))
				fail(std::string("expected: ") + usage);
		};
		switch (a.kind)
		{
		case CUserAction::Click:
			expect(2, "click ID");
			controlId("click ID");
			break;
		case CUserAction::Type:
			expect(3, "type ID TEXT");
			controlId("type ID TEXT");
			a.text = words[2];
			break;
		case CUserAction::Pick:
		case CUserAction::DoubleClick:
		{
			const char *usage = a.kind == CUserAction::Pick ? "pick ID INDEX|TEXT" : "dblclick ID INDEX|TEXT";
			expect(3, usage);
			controlId(usage);
			// A bare number is an index; a quoted number is the text of an entry.
			const bool wasQuoted = line.find('"') != std::string::npos;
			// pick 7 3 means index 3; pick 7 "3" and pick 7 Red mean texts, the latter because
			// parseInt fails.
			a.byIndex = !wasQuoted && parseInt(words[2], a.value);
			if (!a.byIndex)
				a.text = words[2];
			break;
		}
		case CUserAction::Check:
		{
			expect(3, "check ID 0|1|2");
			controlId("check ID 0|1|2");
			const std::string &s = words[2];
			if (s == "0" || strcasecmp(s.c_str(), "unchecked") == 0)
				a.value = BST_UNCHECKED;
			else if (s == "1" || strcasecmp(s.c_str(), "checked") == 0)
				a.value = BST_CHECKED;
			else if (s == "2" || strcasecmp(s.c_str(), "indeterminate") == 0)
				a.value = BST_INDETERMINATE;
			else
				fail("a check state is 0, 1, 2, unchecked, checked or indeterminate");
			break;
		}
		case CUserAction::Tab:
		case CUserAction::Slide:
		{
			const char *usage = a.kind == CUserAction::Tab ? "tab ID INDEX" : "slide ID POSITION";
			expect(3, usage);
			controlId(usage);
			if (!parseInt(words[2], a.value))
				fail(std::string("expected: ") + usage);
			break;
		}
		case CUserAction::Spin:
			expect(3, "spin ID VALUE");
			controlId("spin ID VALUE");
			if (!parseNumber(words[2], a.number))
				fail("expected: spin ID VALUE");
			break;
		case CUserAction::Close: expect(1, "close"); break;
		case CUserAction::Answer:
		{
			expect(2, "answer BUTTON");
			bool found = false;
			for (const auto &entry : AnswerNames)
				if (strcasecmp(words[1].c_str(), entry.word) == 0)
				{
					a.value = entry.id;
					found = true;
				}
			if (!found)
				fail("a button is ok, cancel, yes, no, abort, retry, ignore, tryagain or continue");
			break;
		}
		case CUserAction::File:
		case CUserAction::Folder:
			expect(2, a.kind == CUserAction::File ? "file PATH|cancel" : "folder PATH|cancel");
			// folder cancel cancels the dialog; folder "cancel" chooses a path of that name.
			a.cancel = strcasecmp(words[1].c_str(), "cancel") == 0 && line.find('"') == std::string::npos;
			if (!a.cancel)
				a.text = words[1];
			if (!a.cancel && a.text.empty())
				fail("empty path");
			break;
		case CUserAction::Colour:
			if (words.size() == 2 && strcasecmp(words[1].c_str(), "cancel") == 0)
			{
				a.cancel = true;
				break;
			}
			{
				int r = 0, g = 0, b = 0;
				// The range is checked before RGB, which keeps only the low byte of each part and
				// would make 300 into 44. 255 128 0 gives 0x80FF.
				if (words.size() != 4 || !parseInt(words[1], r) || !parseInt(words[2], g) || !parseInt(words[3], b) ||
				    r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
					fail("expected: colour R G B (each 0..255) or colour cancel");
				a.value = (int)RGB(r, g, b);
			}
			break;
		case CUserAction::KeyDown:
		case CUserAction::KeyUp:
		{
			const char *usage = a.kind == CUserAction::KeyDown ? "keydown CODE" : "keyup CODE";
			expect(2, usage);
			if (!parseInt(words[1], a.value) || a.value < 0)
				fail(std::string("expected: ") + usage);
			break;
		}
		case CUserAction::MouseMove:
		case CUserAction::MouseDown:
		case CUserAction::MouseUp:
		{
			const std::string usage = words[0] + " X Y BUTTONS";
			double x = 0, y = 0;
			if (words.size() != 4 || !parseNumber(words[1], x) || !parseNumber(words[2], y) ||
			    !parseInt(words[3], a.value) || a.value < 0)
				fail("expected: " + usage);
			a.x = float(x);
			a.y = float(y);
			break;
		}
		case CUserAction::Wheel:
			expect(2, "wheel up|down");
			if (strcasecmp(words[1].c_str(), "up") == 0)
				a.value = 1;
			else if (strcasecmp(words[1].c_str(), "down") != 0)
				fail("expected: wheel up|down");
			break;
		case CUserAction::Frame: expect(1, "frame"); break;
		}
		parsed.push_back(a);
	}
	// Held across the loop, so actions pushed by another thread cannot land in the middle of the
	// script. push locks _Mutex again on the same thread, so it has to be a recursive one.
	std::lock_guard lock(_Mutex);
	for (auto &a : parsed)
		push(std::move(a));
}

// The path becomes the name in error messages and origins. Carriage returns that the binary read
// keeps are blanks to splitLine; an empty file queues nothing.
void CScriptedUser::load(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw EScriptedUserSyntax(path + ": cannot be read");
	std::ostringstream text;
	text << in.rdbuf();
	parse(text.str(), path);
}

void CScriptedUser::setScreenshotFile(const std::string &path)
{
	std::lock_guard lock(_Mutex);
	_ScreenshotFile = path;
}

std::string CScriptedUser::screenshotFile() const
{
	std::lock_guard lock(_Mutex);
	return _ScreenshotFile;
}

// The queue must not be empty, since front on an empty one is undefined; act checks before it
// calls.
CUserAction CScriptedUser::take()
{
	std::lock_guard lock(_Mutex);
	CUserAction a = std::move(_Queue.front());
	_Queue.pop_front();
	return a;
}

// Hands out the events up to the next Frame mark, which is dropped: mousedown, frame, mouseup
// gives mousedown on one call and mouseup on the next. Two marks in a row make an empty frame, so
// an empty result does not mean that the events have run out; hasWindowEvents tells that.
std::vector<CUserAction> CScriptedUser::takeWindowFrame()
{
	std::lock_guard lock(_Mutex);
	std::vector<CUserAction> frame;
	while (!_WindowEvents.empty())
	{
		CUserAction a = std::move(_WindowEvents.front());
		_WindowEvents.pop_front();
		if (a.kind == CUserAction::Frame)
			break;
		frame.push_back(std::move(a));
	}
	return frame;
}

bool CScriptedUser::hasWindowEvents() const
{
	std::lock_guard lock(_Mutex);
	return !_WindowEvents.empty();
}

void CScriptedUser::reset()
{
	std::lock_guard lock(_Mutex);
	_Queue.clear();
	_WindowEvents.clear();
	_Transcript.clear();
	_Refused = 0;
	_Unanswered = 0;
}

void CScriptedUser::report(const std::string &event)
{
	std::lock_guard lock(_Mutex);
	_Transcript.push_back(event);
	std::fputs(event.c_str(), stdout);
	std::fputc('\n', stdout);
	// Flushed at once, so the line is out even if the program dies in the step that follows.
	std::fflush(stdout);
}

// Counts and reports a refusal but does not throw, so act goes on with the next action. A line
// reads: user: click 1001 (demo.txt:3) refused: the control is disabled.
void CScriptedUser::refuse(const CUserAction &action, const std::string &why)
{
	++_Refused;
	report("user: " + action.describe() + (action.origin.empty() ? "" : " (" + action.origin + ")") +
	       " refused: " + why);
}

void CScriptedUser::unanswered(const std::string &event)
{
	std::lock_guard lock(_Mutex);
	++_Unanswered;
	report(event);
}

void CScriptedUser::act()
{
	while (!_Queue.empty())
	{
		// Taken out before it is performed: SendMessage may run code that looks at the queue, and
		// it then finds the next action at the front.
		CUserAction a = take();
		if (a.isAnswer())
			refuse(a, "no dialog asks for it");
		else
			perform(a);
	}
}

// Tells whether perform would aim the action at window or something inside it; a null window
// accepts any target. A disabled target counts too, and perform then reports the refusal.
bool CScriptedUser::isFor(const CUserAction &action, HWND window) const
{
	if (action.isAnswer())
		return false;
	HWND target = nullptr;
	if (action.kind == CUserAction::Close)
	{
		const std::vector<HWND> roots = reachableRoots();
		target = roots.empty() ? nullptr : roots.front();
	}
	else
		target = findControl(action.control);
	return target && (!window || isSelfOrDescendant(liveWindow(window), target));
}

// Each false return has gone through refuse, so a caller need not report it again. The target is
// looked up afresh for each action, as windows may come and go in between.
bool CScriptedUser::perform(const CUserAction &action)
{
	if (action.isAnswer())
	{
		refuse(action, "no dialog asks for it");
		return false;
	}
	if (action.kind == CUserAction::Close)
	{
		const std::vector<HWND> roots = reachableRoots();
		if (roots.empty())
		{
			refuse(action, "no window is open");
			return false;
		}
		HWND target = roots.front();
		if (!enabledUpTo(target))
		{
			refuse(action, "the window \"" + target->text + "\" is disabled");
			return false;
		}
		// Reported first, while the target still exists; the close may destroy it. The true below
		// means that the request was sent, not that the window agreed to close.
		report("user: close \"" + target->text + "\"");
		SendMessage(target, WM_SYSCOMMAND, SC_CLOSE, 0);
		return true;
	}
	HWND control = findControl(action.control);
	if (!control)
	{
		refuse(action, "no shown control has this id");
		return false;
	}
	if (!enabledUpTo(control))
	{
		refuse(action, "the control is disabled");
		return false;
	}
	// Reported before the message is sent, so that events the control causes follow it in the
	// transcript.
	report("user: " + action.describe());
	LRESULT taken = 0;
	switch (action.kind)
	{
	case CUserAction::Click: taken = SendMessage(control, KVWIN_UM_CLICK, 0, 0); break;
	case CUserAction::Type: taken = SendMessage(control, KVWIN_UM_TYPE, 0, (LPARAM)action.text.c_str()); break;
	case CUserAction::Pick:
	case CUserAction::DoubleClick:
	{
		int index = action.value;
		if (!action.byIndex)
		{
			index = (int)SendMessage(control, KVWIN_UM_FIND, 0, (LPARAM)action.text.c_str());
			if (index < 0)
			{
				refuse(action, "the control has no such entry");
				return false;
			}
		}
		taken =
		    SendMessage(control, action.kind == CUserAction::Pick ? KVWIN_UM_PICK : KVWIN_UM_DBLCLK, (WPARAM)index, 0);
		break;
	}
	case CUserAction::Check:
	{
		// Click until the box shows the state; a box that never does (a two-state box asked for the
		// indeterminate state, a plain box whose dialog ignores the click) refuses.
		for (int clicks = 0; clicks < 3; ++clicks)
		{
			// A click can destroy the box, so it is tested before it is asked for its state. On a
			// box that steps 0, 1, 2, a request for 2 from 0 clicks twice and returns in the third
			// round.
			if (!liveWindow(control))
				break;
			if ((int)SendMessage(control, BM_GETCHECK, 0, 0) == action.value)
				return true;
			if (!SendMessage(control, KVWIN_UM_CLICK, 0, 0))
				break;
		}
		taken = liveWindow(control) && (int)SendMessage(control, BM_GETCHECK, 0, 0) == action.value;
		break;
	}
	case CUserAction::Tab: taken = SendMessage(control, KVWIN_UM_TAB, (WPARAM)action.value, 0); break;
	case CUserAction::Slide: taken = SendMessage(control, KVWIN_UM_SLIDE, (WPARAM)action.value, 0); break;
	// The control gets a pointer to number, valid because SendMessage returns only when the
	// message is handled.
	case CUserAction::Spin: taken = SendMessage(control, KVWIN_UM_SPIN, 0, (LPARAM)&action.number); break;
	default: break;
	}
	if (!taken)
	{
		refuse(action, "the control does not take it");
		return false;
	}
	return true;
}

} // namespace KVWIN
