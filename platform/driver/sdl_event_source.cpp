/*
 * Feeds the engine's event server from the driver's window. While active, each call of
 * deliverEvents empties SDL's queue through translate, which posts at most one engine event for an
 * SDL event, and then, in an unattended window, adds one frame of recorded input. setActive
 * decides whether the window is unattended and clears the recorded key state, so it has to run
 * before the first delivery and again for each new window.
 */
#include "platform/driver/sdl_event_source.h"

#include "kiv/misc/event_server.h"
#include "kiv/misc/events.h"
#include "platform/windows/display.h"
#include "platform/windows/scripted_user.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace KVDRIVER
{
namespace
{

/// The Windows virtual-key code of an SDL key; 0 for a key that has none.
uint32 virtualKey(SDL_Keycode key)
{
	// SDL's letters, digits and function keys lie in unbroken runs, as do the Windows codes, so an
	// offset carries over: SDLK_c is 2 past SDLK_a and becomes KeyA + 2.
	if (key >= SDLK_a && key <= SDLK_z)
		return uint32(key - SDLK_a) + KeyA;
	if (key >= SDLK_0 && key <= SDLK_9)
		return uint32(key - SDLK_0) + Key0;
	if (key >= SDLK_F1 && key <= SDLK_F12)
		return uint32(key - SDLK_F1) + KeyF1;
	// SDL numbers F13 to F24 apart from F12, while Windows goes on counting: SDLK_F15 gives 2 +
	// KeyF1 + 12.
	if (key >= SDLK_F13 && key <= SDLK_F24)
		return uint32(key - SDLK_F13) + KeyF1 + 12;
	// SDL places keypad 0 after 9, so this run starts at 1 and the switch handles 0. SDLK_KP_5
	// gives 4 + KeyNUMPAD0 + 1.
	if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
		return uint32(key - SDLK_KP_1) + KeyNUMPAD0 + 1;
	switch (key)
	{
	case SDLK_BACKSPACE: return KeyBACK;
	case SDLK_TAB: return KeyTAB;
	case SDLK_RETURN:
	case SDLK_KP_ENTER: return KeyRETURN;
	case SDLK_PAUSE: return KeyPAUSE;
	case SDLK_CAPSLOCK: return KeyCAPITAL;
	case SDLK_ESCAPE: return KeyESCAPE;
	case SDLK_SPACE: return KeySPACE;
	case SDLK_PAGEUP: return KeyPRIOR;
	case SDLK_PAGEDOWN: return KeyNEXT;
	case SDLK_END: return KeyEND;
	case SDLK_HOME: return KeyHOME;
	case SDLK_LEFT: return KeyLEFT;
	case SDLK_UP: return KeyUP;
	case SDLK_RIGHT: return KeyRIGHT;
	case SDLK_DOWN: return KeyDOWN;
	case SDLK_INSERT: return KeyINSERT;
	case SDLK_DELETE: return KeyDELETE;
	case SDLK_KP_0: return KeyNUMPAD0;
	case SDLK_KP_MULTIPLY: return KeyMULTIPLY;
	case SDLK_KP_PLUS: return KeyADD;
	case SDLK_KP_MINUS: return KeySUBTRACT;
	case SDLK_KP_PERIOD: return KeyDECIMAL;
	case SDLK_KP_DIVIDE: return KeyDIVIDE;
	case SDLK_NUMLOCKCLEAR: return KeyNUMLOCK;
	case SDLK_SCROLLLOCK: return KeySCROLL;
	case SDLK_LSHIFT: return KeyLSHIFT;
	case SDLK_RSHIFT: return KeyRSHIFT;
	case SDLK_LCTRL: return KeyLCONTROL;
	case SDLK_RCTRL: return KeyRCONTROL;
	case SDLK_LALT: return KeyLMENU;
	case SDLK_RALT: return KeyRMENU;
	case SDLK_SEMICOLON: return KeySEMICOLON;
	case SDLK_EQUALS: return KeyEQUAL;
	case SDLK_COMMA: return KeyCOMMA;
	case SDLK_MINUS: return KeyDASH;
	case SDLK_PERIOD: return KeyPERIOD;
	case SDLK_SLASH: return KeySLASH;
	case SDLK_BACKQUOTE: return KeyTILDE;
	case SDLK_LEFTBRACKET: return KeyLBRACKET;
	case SDLK_BACKSLASH: return KeyBACKSLASH;
	case SDLK_RIGHTBRACKET: return KeyRBRACKET;
	case SDLK_QUOTE: return KeyAPOSTROPHE;
	default: return 0;
	}
}

uint32 modifierBits(uint16 modifiers)
{
	uint32 bits = 0;
	if (modifiers & KMOD_CTRL)
		bits |= CtrlButton;
	if (modifiers & KMOD_SHIFT)
		bits |= ShiftButton;
	if (modifiers & KMOD_ALT)
		bits |= AltButton;
	return bits;
}

// SDL's mouse events carry no modifiers, so they are read from the keyboard state at translation
// time, which may be later than the click itself. Side buttons are left out.
uint32 buttonBits(uint32 sdlButtons)
{
	uint32 bits = 0;
	if (sdlButtons & SDL_BUTTON_LMASK)
		bits |= LeftButton;
	if (sdlButtons & SDL_BUTTON_MMASK)
		bits |= MiddleButton;
	if (sdlButtons & SDL_BUTTON_RMASK)
		bits |= RightButton;
	return bits | modifierBits(uint16(SDL_GetModState()));
}

/// A pixel of the window as window units: 0 to 1 from the left and from the bottom, through pixel centres.
void windowPoint(uint32 windowId, sint32 x, sint32 y, float &wx, float &wy)
{
	// A window that is already gone leaves the size at 1 by 1, so the divisions below still have a
	// divisor.
	int width = 1, height = 1;
	if (SDL_Window *window = SDL_GetWindowFromID(windowId))
		SDL_GetWindowSize(window, &width, &height);
	width = std::max(width, 1);
	height = std::max(height, 1);
	// In a window 4 wide and 2 high, pixel (0, 0) at the top left becomes wx = 0.5 / 4 = 0.125 and
	// wy = 1 - 0.5 / 2 = 0.75.
	wx = (float(x) + 0.5f) / float(width);
	wy = 1.f - (float(y) + 0.5f) / float(height);
}

uint32 changedButton(uint8 button)
{
	switch (button)
	{
	case SDL_BUTTON_LEFT: return LeftButton;
	case SDL_BUTTON_MIDDLE: return MiddleButton;
	case SDL_BUTTON_RIGHT: return RightButton;
	default: return 0;
	}
}

} // namespace

void CSdlEventSource::setActive(bool active)
{
	_Active = active;
	if (!active)
		return;
	// Without a display the window can only take the recorded input. On a real screen it takes it too when nobody
	// sits at the windows and some is queued (kivhost --input): the window then shows the run as it is played.
	const char *video = SDL_GetCurrentVideoDriver();
	const bool offscreen = video && std::strcmp(video, "offscreen") == 0;
	// Decided once per activation: input queued later does not make an attended window unattended.
	// Offscreen counts even with nothing queued, and such a window is told to close at its first
	// pump.
	_Unattended = offscreen || (!KVWIN::display() && KVWIN::CScriptedUser::instance().hasWindowEvents());
	_Closed = false;
	// A key left down by an earlier run would otherwise make its next press look like a repeat.
	_RecordedKeys.reset();
}

void CSdlEventSource::deliverEvents(CEventServer &server)
{
	if (!_Active)
		return;
	SDL_Event event;
	while (SDL_PollEvent(&event))
		translate(event, server);
	if (_Unattended)
		deliverRecorded(server);
}

void CSdlEventSource::deliverRecorded(CEventServer &server)
{
	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	// Tested before a frame is taken, so the destroy event comes a pump after the last recorded
	// frame and not in the same batch. _Closed keeps later pumps from posting it again.
	if (!user.hasWindowEvents())
	{
		if (!_Closed)
			server.postEvent(new CEventDestroyWindow(this));
		_Closed = true;
		return;
	}
	for (const KVWIN::CUserAction &action : user.takeWindowFrame())
	{
		const uint32 value = uint32(action.value);
		switch (action.kind)
		{
		case KVWIN::CUserAction::KeyDown:
		{
			// Read before the bit is set, or each tracked press would look like a repeat. Down,
			// down, up, down of one key gives first press true, false, then true again. Codes of
			// 256 and above are not tracked and count as first presses.
			const bool held = value < _RecordedKeys.size() && _RecordedKeys.test(value);
			if (value < _RecordedKeys.size())
				_RecordedKeys.set(value);
			server.postEvent(new CEventKeyDown(value, recordedModifiers(), !held, this));
			break;
		}
		case KVWIN::CUserAction::KeyUp:
			// Cleared before the modifiers are computed, so releasing the only held shift key
			// reports no shift; a key-down, in reverse, already includes its own modifier.
			if (value < _RecordedKeys.size())
				_RecordedKeys.reset(value);
			server.postEvent(new CEventKeyUp(value, recordedModifiers(), this));
			break;
		case KVWIN::CUserAction::MouseMove:
			server.postEvent(new CEventMouseMove(action.x, action.y, value, this));
			break;
		case KVWIN::CUserAction::MouseDown:
			server.postEvent(new CEventMouseDown(action.x, action.y, value, this));
			break;
		case KVWIN::CUserAction::MouseUp: server.postEvent(new CEventMouseUp(action.x, action.y, value, this)); break;
		case KVWIN::CUserAction::Wheel: server.postEvent(new CEventMouseWheel(0.5f, 0.5f, 0, value != 0, this)); break;
		default: break;
		}
	}
}

uint32 CSdlEventSource::recordedModifiers() const
{
	const auto held = [this](std::initializer_list<uint32> keys)
	{ return std::any_of(keys.begin(), keys.end(), [this](uint32 key) { return _RecordedKeys.test(key); }); };
	uint32 bits = 0;
	if (held({KeyCONTROL, KeyLCONTROL, KeyRCONTROL}))
		bits |= CtrlButton;
	if (held({KeySHIFT, KeyLSHIFT, KeyRSHIFT}))
		bits |= ShiftButton;
	if (held({KeyMENU, KeyLMENU, KeyRMENU}))
		bits |= AltButton;
	return bits;
}

void CSdlEventSource::translate(const SDL_Event &event, CEventServer &server)
{
	switch (event.type)
	{
	case SDL_KEYDOWN:
	case SDL_KEYUP:
	{
		const uint32 key = virtualKey(event.key.keysym.sym);
		if (!key)
			return;
		const uint32 modifiers = modifierBits(event.key.keysym.mod);
		if (event.type == SDL_KEYDOWN)
			server.postEvent(new CEventKeyDown(key, modifiers, event.key.repeat == 0, this));
		else
			server.postEvent(new CEventKeyUp(key, modifiers, this));
		return;
	}
	case SDL_MOUSEMOTION:
	{
		float x = 0.f, y = 0.f;
		windowPoint(event.motion.windowID, event.motion.x, event.motion.y, x, y);
		server.postEvent(new CEventMouseMove(x, y, buttonBits(event.motion.state), this));
		return;
	}
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
	{
		const uint32 button = changedButton(event.button.button);
		if (!button)
			return;
		float x = 0.f, y = 0.f;
		windowPoint(event.button.windowID, event.button.x, event.button.y, x, y);
		// The buttons held, with the one that changed among them also when it went up.
		const uint32 buttons = buttonBits(SDL_GetMouseState(nullptr, nullptr)) | button;
		// A third quick click has clicks == 3 and is an ordinary press again, so a triple click
		// posts down, double-click, down, each followed by its up.
		if (event.type == SDL_MOUSEBUTTONUP)
			server.postEvent(new CEventMouseUp(x, y, buttons, this));
		else if (event.button.clicks == 2)
			server.postEvent(new CEventMouseDblClk(x, y, buttons, this));
		else
			server.postEvent(new CEventMouseDown(x, y, buttons, this));
		return;
	}
	case SDL_MOUSEWHEEL:
	{
		if (event.wheel.y == 0)
			return;
		int px = 0, py = 0;
		const uint32 buttons = buttonBits(SDL_GetMouseState(&px, &py));
		float x = 0.f, y = 0.f;
		windowPoint(event.wheel.windowID, px, py, x, y);
		// With a flipped direction SDL reports the opposite sign, so y = -1 then means away. Only
		// the sign matters: a turn of 3 posts one event, as a turn of 1 does.
		const bool away = (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) ? event.wheel.y < 0 : event.wheel.y > 0;
		server.postEvent(new CEventMouseWheel(x, y, buttons, away, this));
		return;
	}
	case SDL_WINDOWEVENT:
		if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
			server.postEvent(new CEventSetFocus(true, this));
		else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
			server.postEvent(new CEventSetFocus(false, this));
		else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
			server.postEvent(new CEventDestroyWindow(this));
		return;
	default: return;
	}
}

} // namespace KVDRIVER
