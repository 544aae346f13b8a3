#include "platform/driver/sdl_event_source.h"

#include <SDL2/SDL.h>

namespace KVDRIVER
{

void CSdlEventSource::deliverEvents(CEventServer &server)
{
	if (!_Active)
		return;
	SDL_Event event;
	while (SDL_PollEvent(&event))
		translate(event, server);
}

void CSdlEventSource::translate(const SDL_Event &event, CEventServer &server)
{
	// The engine's event kinds are not there yet: until they are, the window's events are taken and dropped, so
	// that the window stays responsive.
	(void)event;
	(void)server;
}

} // namespace KVDRIVER
