#include "platform/driver/sdl_event_source.h"

#include <SDL2/SDL.h>

namespace KVDRIVER
{

void CSdlEventSource::deliverEvents(CEventServer &server)
{
	if (!_Active)
		return;
	_CloseRequested = false;
	SDL_Event event;
	while (SDL_PollEvent(&event))
		translate(event, server);
}

void CSdlEventSource::translate(const SDL_Event &event, CEventServer &server)
{
	(void)server;
	if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
		_CloseRequested = true;
}

} // namespace KVDRIVER
