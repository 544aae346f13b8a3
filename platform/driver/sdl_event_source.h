/// The input of the driver's window: SDL's pending events, taken at each pump of the event server. Without a display,
/// or on a screen where nobody sits at the windows and recorded window input is queued when the window opens, the
/// window also takes the scripted user's input, one frame of it at each pump, and is closed once it has run out.
#pragma once

#include "kiv/misc/event_source.h"
#include "kiv/misc/types.h"

#include <bitset>

union SDL_Event;

namespace KVDRIVER
{

using namespace KVMISC;

class CSdlEventSource : public IEventSource
{
public:
	/// Takes every pending SDL event; nothing while the driver has no window.
	void deliverEvents(CEventServer &server) override;

	void setActive(bool active);

private:
	/// Turns one SDL event into the engine's events, posted to the server: keys as Windows virtual-key codes, mouse
	/// positions in window units from the bottom-left corner, closing the window as a destroy-window event.
	void translate(const SDL_Event &event, CEventServer &server);

	/// Posts the scripted user's window events of one frame, or the window's end once they have run out. A
	/// recorded key-down is a first press unless its key is already held, and carries the modifier keys held.
	void deliverRecorded(CEventServer &server);
	/// The modifier bits (control, shift, alt) of the recorded keys held now.
	[[nodiscard]] uint32 recordedModifiers() const;

	/// The recorded keys held, by virtual-key code; codes past the set are never held.
	std::bitset<256> _RecordedKeys;

	bool _Active = false;
	bool _Unattended = false;
	bool _Closed = false;
};

} // namespace KVDRIVER
