/// The input of the driver's window: SDL's pending events, taken at each pump of the event server.
#pragma once

#include "kiv/misc/event_source.h"

union SDL_Event;

namespace KVDRIVER
{

using namespace KVMISC;

class CSdlEventSource : public IEventSource
{
public:
	/// Takes every pending SDL event; nothing while the driver has no window.
	void deliverEvents(CEventServer &server) override;

	void setActive(bool active) { _Active = active; }

private:
	/// Turns one SDL event into the engine's events, posted to the server: keys as Windows virtual-key codes, mouse
	/// positions in window units from the bottom-left corner, closing the window as a destroy-window event.
	void translate(const SDL_Event &event, CEventServer &server);

	bool _Active = false;
};

} // namespace KVDRIVER
