/// What produces events: a window's input, or a recording of it. The event server polls its sources once a pump
/// and dispatches what they posted to its listeners.
#pragma once

namespace KVMISC
{

class CEventServer;

class IEventSource
{
public:
	virtual ~IEventSource() = default;

	/// Hands every pending event to the server through its postEvent.
	virtual void deliverEvents(CEventServer &server) = 0;
};

} // namespace KVMISC
