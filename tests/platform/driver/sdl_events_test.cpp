/*
 * Feeds keyboard, mouse and window input to a real driver window and checks the engine events that
 * come out. Input comes either as SDL events pushed into SDL's queue or as a text given to the
 * scripted user. Both pass through the driver's event source and the event server to a listener,
 * which writes each event as one line of text. Each pump clears the log first, so a test compares
 * just what that pump delivered, in order.
 */
#include "kiv/misc/event_listener.h"
#include "kiv/misc/event_server.h"
#include "kiv/misc/event_source.h"
#include "kiv/misc/events.h"
#include "platform/windows/scripted_user.h"
#include "tests/platform/driver/gl_window.h"

#include <SDL2/SDL.h>

#include <csignal>

#include <vector>

namespace KVTEST
{
namespace
{

/// Keeps a copy of every event it hears, as "kind:fields" texts.
class CEventLog : public IEventListener
{
public:
	std::vector<std::string> Lines;

	void attachTo(CEventServer &server)
	{
		// A kind missing from this list is not heard at all. A kind added here needs its own
		// branch in onEvent, because the last branch there casts whatever is left to a mouse
		// event.
		for (const CClassId &kind : {EventKeyDownId, EventKeyUpId, EventSetFocusId, EventMouseMoveId, EventMouseDownId,
		                             EventMouseUpId, EventMouseDblClkId, EventMouseWheelId, EventDestroyWindowId})
			server.addListener(kind, this);
	}

	void onEvent(const CEvent &event) override
	{
		char line[128] = "";
		if (event.Kind == EventKeyDownId)
		{
			const auto &key = static_cast<const CEventKeyDown &>(event);
			std::snprintf(line, sizeof(line), "down %u %u %d", key.Key, key.Modifiers, int(key.FirstTime));
		}
		else if (event.Kind == EventKeyUpId)
			std::snprintf(line, sizeof(line), "up %u", static_cast<const CEventKeyUp &>(event).Key);
		else if (event.Kind == EventSetFocusId)
			std::snprintf(line, sizeof(line), "focus %d", int(static_cast<const CEventSetFocus &>(event).Get));
		else if (event.Kind == EventMouseWheelId)
			std::snprintf(line, sizeof(line), "wheel %d", int(static_cast<const CEventMouseWheel &>(event).Direction));
		else if (event.Kind == EventDestroyWindowId)
			std::snprintf(line, sizeof(line), "destroy");
		else
		{
			// Five of the nine registered kinds are handled above, so only move, press, release
			// and double click get here.
			const auto &mouse = static_cast<const CEventMouse &>(event);
			const char *name = event.Kind == EventMouseMoveId   ? "move"
			                   : event.Kind == EventMouseDownId ? "press"
			                   : event.Kind == EventMouseUpId   ? "release"
			                                                    : "double";
			// Four decimals make positions comparable as text: 15.5 / 64 = 0.2421875 is written as
			// 0.2422.
			std::snprintf(line, sizeof(line), "%s %.4f %.4f %u", name, mouse.X, mouse.Y, mouse.Buttons);
		}
		Lines.push_back(line);
	}
};

SDL_Event keyEvent(uint32 type, SDL_Keycode key, uint16 modifiers, uint8 repeat)
{
	SDL_Event event{};
	event.type = type;
	event.key.keysym.sym = key;
	event.key.keysym.mod = modifiers;
	event.key.repeat = repeat;
	return event;
}

class CSdlEvents : public CGLWindow
{
protected:
	void TearDown() override
	{
		// The scripted user is shared by the tests of this process, so frames left unread would
		// otherwise reach the next one.
		KVWIN::CScriptedUser::instance().reset();
		CGLWindow::TearDown();
	}

	/// The events that one pump gives, after the SDL events pushed first.
	std::vector<std::string> pump(std::vector<SDL_Event> events = {})
	{
		// Opening the window queues events of its own. They are gathered first and then dropped,
		// so that only the events pushed below are left for the server.
		SDL_PumpEvents();
		SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
		const uint32 window = SDL_GetWindowID(static_cast<SDL_Window *>(Driver->getDisplay()));
		for (SDL_Event &event : events)
		{
			// The tests build their events before the window's id is known, so it is filled in
			// here. Key and wheel events go out with the id they came with.
			if (event.type == SDL_WINDOWEVENT)
				event.window.windowID = window;
			else if (event.type == SDL_MOUSEMOTION)
				event.motion.windowID = window;
			else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
				event.button.windowID = window;
			// SDL returns 1 for a queued event, 0 for a filtered one and a negative number on
			// failure.
			EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
		}
		Log.Lines.clear();
		Server.pump();
		return Log.Lines;
	}

	/// The window is unattended in the tests: an empty frame of the scripted user keeps it open.
	std::vector<std::string> pumpOpen(std::vector<SDL_Event> events)
	{
		KVWIN::CScriptedUser::instance().parse("frame", "test");
		return pump(std::move(events));
	}

	void SetUp() override
	{
		CGLWindow::SetUp();
		// The event source belongs to the driver, so the window must be set up first.
		Server.addSource(&Driver->getEventSource());
		Log.attachTo(Server);
	}

	CEventServer Server;
	CEventLog Log;
};

TEST_F(CSdlEvents, KeysBecomeVirtualKeyCodesWithModifiersAndTheFirstPressFlag)
{
	// The modifiers come from each event's own field, not from the keys pressed before: right
	// shift pushed with no modifiers gives 0. Shift counts 16, control 8 and alt 32, so left shift
	// with right control gives 24.
	const std::vector<std::string> lines = pumpOpen({
	    keyEvent(SDL_KEYDOWN, SDLK_a, 0, 0),
	    keyEvent(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT | KMOD_RCTRL, 1),
	    keyEvent(SDL_KEYUP, SDLK_a, 0, 0),
	    keyEvent(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_LALT, 0),
	    keyEvent(SDL_KEYDOWN, SDLK_UP, 0, 0),
	    keyEvent(SDL_KEYDOWN, SDLK_PAGEDOWN, 0, 0),
	    keyEvent(SDL_KEYDOWN, SDLK_RSHIFT, 0, 0),
	    keyEvent(SDL_KEYDOWN, SDLK_F5, 0, 0),
	    keyEvent(SDL_KEYDOWN, SDLK_7, 0, 0),
	    keyEvent(SDL_KEYDOWN, SDLK_KP_3, 0, 0),
	    keyEvent(SDL_KEYDOWN, SDLK_APPLICATION, 0, 0),
	});
	// Eleven events go in and ten lines come out, as the application key gives none. The last
	// number is the reverse of SDL's repeat field: 1 for a first press, 0 for a repeat.
	const std::vector<std::string> expected = {
	    "down 65 0 1", "down 65 24 0", "up 65",        "down 27 32 1", "down 38 0 1",
	    "down 34 0 1", "down 161 0 1", "down 116 0 1", "down 55 0 1",  "down 99 0 1",
	};
	EXPECT_EQ(lines, expected);
}

TEST_F(CSdlEvents, MousePositionsCountFromTheBottomLeftCorner)
{
	SDL_Event move{};
	move.type = SDL_MOUSEMOTION;
	move.motion.x = 15;
	move.motion.y = 35;
	move.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
	SDL_Event press{};
	press.type = SDL_MOUSEBUTTONDOWN;
	press.button.button = SDL_BUTTON_MIDDLE;
	press.button.clicks = 1;
	press.button.x = 0;
	press.button.y = 47;
	// A click count of 2 turns the press into a double click, which replaces the press and does
	// not follow it.
	SDL_Event twice = press;
	twice.button.clicks = 2;
	SDL_Event release = press;
	release.type = SDL_MOUSEBUTTONUP;
	SDL_Event wheel{};
	wheel.type = SDL_MOUSEWHEEL;
	wheel.wheel.y = -1;
	SDL_Event closing{};
	closing.type = SDL_WINDOWEVENT;
	closing.window.event = SDL_WINDOWEVENT_CLOSE;
	SDL_Event lost{};
	lost.type = SDL_WINDOWEVENT;
	lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;

	// The close event goes last, and the lines must keep the order of pushing.
	const std::vector<std::string> lines = pumpOpen({move, press, twice, release, wheel, lost, closing});
	// Pixel centres over a 64 x 48 window: x (15 + 0.5) / 64, y 1 - (35 + 0.5) / 48.
	ASSERT_EQ(lines.size(), 7u);
	EXPECT_EQ(lines[0], "move 0.2422 0.2604 5");
	// The bottom left pixel, x 0 and y 47: 0.5 / 64 = 0.0078 and 1 - 47.5 / 48 = 0.0104.
	EXPECT_EQ(lines[1], "press 0.0078 0.0104 2");
	EXPECT_EQ(lines[2], "double 0.0078 0.0104 2");
	EXPECT_EQ(lines[3], "release 0.0078 0.0104 2");
	// Direction is 0 for a turn towards the user and 1 for the scripted "wheel up" in the next
	// test.
	EXPECT_EQ(lines[4], "wheel 0");
	EXPECT_EQ(lines[5], "focus 0");
	EXPECT_EQ(lines[6], "destroy");
}

TEST_F(CSdlEvents, UnattendedTheWindowTakesTheScriptedInputFrameByFrameThenCloses)
{
	// Each "frame" ends the input of one pump: the first gives two events, the second none, and
	// the third takes the rest although no "frame" closes it. The next pump closes the window,
	// once only. Keys may be hexadecimal or decimal: 0x41 is 65.
	KVWIN::CScriptedUser::instance().parse("keydown 0x41\nmousedown 0.25 0.75 9\nframe\n"
	                                       "frame\nmousemove 0.5 0.5 1\nwheel up\nmouseup 1 0 1\nkeyup 65\n",
	                                       "input.txt");
	EXPECT_EQ(pump(), (std::vector<std::string>{"down 65 0 1", "press 0.2500 0.7500 9"}));
	EXPECT_EQ(pump(), std::vector<std::string>{});
	EXPECT_EQ(pump(),
	          (std::vector<std::string>{"move 0.5000 0.5000 1", "wheel 1", "release 1.0000 0.0000 1", "up 65"}));
	EXPECT_EQ(pump(), std::vector<std::string>{"destroy"});
	EXPECT_EQ(pump(), std::vector<std::string>{});
}

// Ctrl+C in the terminal, or a kill, ends kivhost while an engine window is open: the window leaves the process's
// signals as they were.
TEST_F(CSdlEvents, AnOpenWindowLeavesInterruptAndTerminateToTheProcess)
{
	for (const int signal : {SIGINT, SIGTERM})
	{
		struct sigaction action = {};
		// With no new action given, sigaction only reads the present one. SDL by default installs
		// handlers of its own for these two signals, which would show here.
		ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
		EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
	}
}

// A recorded key that is pressed again while held is a repeat, and keys carry the modifier keys held with them,
// the generic and the left or right codes alike.
TEST_F(CSdlEvents, RecordedKeysCarryTheFirstPressFlagAndTheModifiersHeld)
{
	KVWIN::CScriptedUser::instance().parse("keydown 160\nkeydown 65\nkeydown 65\nkeydown 17\nkeyup 160\n"
	                                       "keydown 65\nkeyup 65\nkeydown 165\nkeyup 17\nkeyup 165\nkeydown 65\n"
	                                       "keydown 300\nframe\n",
	                                       "input.txt");
	// A modifier key counts itself: 160 gives 16, then 17 gives 16 + 8 = 24. Once 160 is up, 65
	// carries 8 and is still a repeat, since it was never released. After its release, and that of
	// 17 and 165, it is a first press with 0 again.
	const std::vector<std::string> expected = {
	    "down 160 16 1", "down 65 16 1",  "down 65 16 0", "down 17 24 1", "up 160",      "down 65 8 0",
	    "up 65",         "down 165 40 1", "up 17",        "up 165",       "down 65 0 1", "down 300 0 1",
	};
	EXPECT_EQ(pump(), expected);
}

} // namespace
} // namespace KVTEST
