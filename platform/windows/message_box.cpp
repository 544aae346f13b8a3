/*
 * Builds a line describing the box, reports it, then looks for an answer in a fixed order: the
 * scripted user's next action, the installed display, and last the default button. An answer
 * counts only when it is one of the buttons of the box, so the caller always receives an id from
 * that set.
 */
#include "platform/windows/message_box.h"

#include <string>
#include <vector>

#include "platform/windows/display.h"
#include "platform/windows/scripted_user.h"

namespace
{

const struct
{
	UINT type;
	std::vector<int> buttons;
} ButtonSets[] = {
    {MB_OK, {IDOK}},
    {MB_OKCANCEL, {IDOK, IDCANCEL}},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {MB_YESNO, {IDYES, IDNO}},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
    {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
};

const char *buttonName(int id)
{
	switch (id)
	{
	case IDOK: return "OK";
	case IDCANCEL: return "Cancel";
	case IDABORT: return "Abort";
	case IDRETRY: return "Retry";
	case IDIGNORE: return "Ignore";
	case IDYES: return "Yes";
	case IDNO: return "No";
	case IDTRYAGAIN: return "Try Again";
	case IDCONTINUE: return "Continue";
	default: return "?";
	}
}

const char *iconName(UINT type)
{
	switch (type & MB_ICONMASK)
	{
	case MB_ICONHAND: return "error";
	case MB_ICONQUESTION: return "question";
	case MB_ICONEXCLAMATION: return "warning";
	case MB_ICONASTERISK: return "information";
	default: return nullptr;
	}
}

} // namespace

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
	auto &user = KVWIN::CScriptedUser::instance();
	// A type that the table does not list keeps this single OK button.
	std::vector<int> buttons = {IDOK};
	for (const auto &set : ButtonSets)
		if (set.type == (type & MB_TYPEMASK))
			buttons = set.buttons;
	// The default-button bits shifted right by 8 give an index: MB_YESNO | MB_DEFBUTTON2 gives 1,
	// the No button. MB_DEFBUTTON3 on the same box gives 2, past its two buttons, so the first one
	// is used.
	const std::size_t defaultIndex = ((type & MB_DEFMASK) >> 8) < buttons.size() ? (type & MB_DEFMASK) >> 8 : 0;
	const int fallback = buttons[defaultIndex];

	std::string shown = "message box \"";
	shown += caption ? caption : "Error";
	shown += "\"";
	if (const char *icon = iconName(type))
		shown += std::string(" (") + icon + ")";
	shown += ": ";
	shown += text ? text : "";
	shown += " [";
	for (std::size_t i = 0; i < buttons.size(); ++i)
		shown += std::string(i ? " " : "") + buttonName(buttons[i]);
	shown += "]";
	user.report(shown);

	const KVWIN::CUserAction *next = user.next();
	// Only an answer is taken here; another kind of action is left for a later loop to carry out.
	if (next && next->kind == KVWIN::CUserAction::Answer)
	{
		const KVWIN::CUserAction answer = user.take();
		for (int button : buttons)
			if (button == answer.value)
			{
				user.report(std::string("message box answered ") + buttonName(button));
				return button;
			}
		// A refused answer is used up, and the box goes on to the display or the default.
		user.refuse(answer, "the box has no such button");
	}
	if (KVWIN::IDisplay *screen = KVWIN::display())
	{
		const int chosen =
		    screen->messageBox(owner, caption ? caption : "Error", text ? text : "", type, buttons, fallback);
		for (int button : buttons)
			if (button == chosen)
			{
				user.report(std::string("message box answered ") + buttonName(button));
				return button;
			}
		user.report(std::string("message box closed, answered ") + buttonName(fallback));
		return fallback;
	}
	user.unanswered(std::string("message box: nobody at the screen, answered ") + buttonName(fallback));
	return fallback;
}
