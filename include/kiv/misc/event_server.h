/// Collects events from its sources and hands each to the listeners registered for its kind. Neither listeners
/// nor sources are owned; the posted events are, until they are dispatched.
#pragma once

#include "kiv/misc/class_id.h"

#include <list>
#include <map>

namespace KVMISC
{

class CEvent;
class IEventListener;
class IEventSource;

class CEventServer
{
public:
	CEventServer() = default;
	CEventServer(const CEventServer &) = delete;
	CEventServer &operator=(const CEventServer &) = delete;
	/// Forgets listeners, sources and queued events; queued events are not deleted.
	virtual ~CEventServer();

	/// Listeners of one kind are called in the order they were added.
	void addListener(const CClassId &kind, IEventListener *listener);
	/// Removes the first registration of that listener for that kind; nothing when there is none.
	void removeListener(const CClassId &kind, IEventListener *listener);

	void addSource(IEventSource *source);
	/// Removes every occurrence of the source.
	void removeSource(IEventSource *source);

	/// Queues an event, created with new; the server deletes it once dispatched.
	void postEvent(CEvent *event);

	/// Lets every source deliver its pending events, then dispatches the queue, oldest first, including what
	/// listeners post meanwhile.
	void pump();

	/// Calls every listener of the event's kind; true when the event may be deleted.
	virtual bool pumpEvent(CEvent *event);

private:
	std::multimap<CClassId, IEventListener *> _Listeners;
	std::list<IEventSource *> _Sources;
	std::list<CEvent *> _Events;
};

} // namespace KVMISC
