#include "kiv/misc/event_server.h"

#include "kiv/misc/event_listener.h"
#include "kiv/misc/event_source.h"
#include "kiv/misc/events.h"

#include <algorithm>

namespace KVMISC
{

CEventServer::~CEventServer()
{
	_Listeners.clear();
	_Sources.clear();
	_Events.clear();
}

void CEventServer::addListener(const CClassId &kind, IEventListener *listener)
{
	// A multimap inserts after the equal keys it holds, which keeps the registration order.
	_Listeners.emplace(kind, listener);
}

void CEventServer::removeListener(const CClassId &kind, IEventListener *listener)
{
	auto [first, last] = _Listeners.equal_range(kind);
	auto found = std::find_if(first, last, [listener](const auto &entry) { return entry.second == listener; });
	if (found != last)
		_Listeners.erase(found);
}

void CEventServer::addSource(IEventSource *source)
{
	_Sources.push_back(source);
}

void CEventServer::removeSource(IEventSource *source)
{
	_Sources.remove(source);
}

void CEventServer::postEvent(CEvent *event)
{
	_Events.push_back(event);
}

void CEventServer::pump()
{
	for (IEventSource *source : _Sources)
		source->deliverEvents(*this);
	while (!_Events.empty())
	{
		CEvent *event = _Events.front();
		if (pumpEvent(event))
			delete event;
		_Events.pop_front();
	}
}

bool CEventServer::pumpEvent(CEvent *event)
{
	auto [first, last] = _Listeners.equal_range(event->Kind);
	for (auto entry = first; entry != last; ++entry)
		entry->second->onEvent(*event);
	return true;
}

} // namespace KVMISC
