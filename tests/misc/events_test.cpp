/*
 * Drives an event server with scripted sources and checks the order of dispatch, who deletes an
 * event, and the key states a listener builds from what it receives. Tests queue functions that
 * make events; a pump polls the sources, which post what those functions return, and the server
 * hands each event to the listeners of its kind. The key-state tests use a small rig that turns
 * strings such as +65 into events and pumps once per frame, so state is read between frames.
 */
#include "kiv/misc/event_listener.h"
#include "kiv/misc/event_server.h"
#include "kiv/misc/event_source.h"
#include "kiv/misc/events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace KVMISC;

namespace
{

/// Posts the events a test queues, at the next pump.
class CQueuedSource : public IEventSource
{
public:
	// Functions rather than events, because the server normally deletes an event after dispatch;
	// each is made at the pump, with this source passed in.
	std::vector<std::function<CEvent *(IEventSource *)>> Pending;

	void deliverEvents(CEventServer &server) override
	{
		for (auto &make : Pending)
			server.postEvent(make(this));
		Pending.clear();
	}
};

class CTraceListener : public IEventListener
{
public:
	CTraceListener(std::string name, std::string &trace) : _Name(std::move(name)), _Trace(trace) {}
	void onEvent(const CEvent &) override { _Trace += _Name; }

private:
	std::string _Name;
	// A reference, so listeners sharing one string record the order of calls among them; the
	// string must outlive them.
	std::string &_Trace;
};

/// A key-state listener on a server, fed one frame at a time.
struct CKeys
{
	CEventServer Server;
	CQueuedSource Source;
	CEventListenerAsync Keys;

	CKeys()
	{
		Server.addSource(&Source);
		Keys.attachTo(Server);
	}

	/// "+k" presses key k, "-k" releases it, "f" loses the focus, "g" gains it; the events are dispatched in one pump.
	void frame(std::initializer_list<const char *> events)
	{
		for (const char *text : events)
		{
			// f and g carry no number, and std::stoul throws on the empty rest, so they are told
			// apart first.
			const bool focus = text[0] == 'f' || text[0] == 'g';
			const uint32 key = focus ? 0 : uint32(std::stoul(text + 1));
			if (text[0] == '+')
				Source.Pending.push_back([key](IEventSource *s) { return new CEventKeyDown(key, 0, true, s); });
			else if (text[0] == '-')
				Source.Pending.push_back([key](IEventSource *s) { return new CEventKeyUp(key, 0, s); });
			else
			{
				const bool gained = text[0] == 'g';
				Source.Pending.push_back([gained](IEventSource *s) { return new CEventSetFocus(gained, s); });
			}
		}
		Server.pump();
	}
};

} // namespace

TEST(EventServer, CallsTheListenersOfAKindInRegistrationOrder)
{
	std::string trace;
	CTraceListener a("a", trace), b("b", trace), c("c", trace);
	CEventServer server;
	CQueuedSource source;
	server.addSource(&source);
	server.addListener(EventKeyDownId, &a);
	server.addListener(EventMouseMoveId, &c);
	server.addListener(EventKeyDownId, &b);
	// A second registration for the same kind counts: a is called twice, giving aba.
	server.addListener(EventKeyDownId, &a);

	source.Pending.push_back([](IEventSource *s) { return new CEventKeyDown(65, 0, true, s); });
	server.pump();
	EXPECT_EQ(trace, "aba");

	trace.clear();
	// Takes off the first of a's two registrations, so the order left is b, a; the mouse event
	// then adds c.
	server.removeListener(EventKeyDownId, &a);
	server.removeListener(EventKeyUpId, &b); // not registered for that kind: nothing
	source.Pending.push_back([](IEventSource *s) { return new CEventKeyDown(65, 0, true, s); });
	source.Pending.push_back([](IEventSource *s) { return new CEventMouseMove(0.5f, 0.5f, 0, s); });
	server.pump();
	EXPECT_EQ(trace, "bac");
}

TEST(EventServer, PollsEverySourceOnceAndDispatchesWhatListenersPost)
{
	CEventServer server;
	CQueuedSource first, second;
	server.addSource(&first);
	server.addSource(&second);
	server.addSource(&first);
	// The source first was added twice, yet one removal ends its polling: its event stays in
	// Pending and just one u is traced.
	server.removeSource(&first);

	std::string trace;
	CTraceListener up("u", trace);
	struct CRelay : IEventListener
	{
		CEventServer *Server = nullptr;
		void onEvent(const CEvent &event) override
		{
			// Posts while the pump is dispatching; the key-up is still delivered in that same
			// pump. The cast holds because relay is registered for key-down alone.
			Server->postEvent(new CEventKeyUp(static_cast<const CEventKeyDown &>(event).Key, 0, nullptr));
		}
	} relay;
	relay.Server = &server;
	server.addListener(EventKeyDownId, &relay);
	server.addListener(EventKeyUpId, &up);

	first.Pending.push_back([](IEventSource *s) { return new CEventKeyDown(1, 0, true, s); });
	second.Pending.push_back([](IEventSource *s) { return new CEventKeyDown(2, 0, true, s); });
	server.pump();
	EXPECT_EQ(trace, "u");
	EXPECT_EQ(first.Pending.size(), 1u);
}

TEST(EventServer, DispatchesWhatWasPostedBeforeThePumpThenEachSourceInListOrder)
{
	struct CKeyTrace : IEventListener
	{
		std::string Keys;
		void onEvent(const CEvent &event) override
		{
			Keys += std::to_string(static_cast<const CEventKeyDown &>(event).Key);
		}
	} trace;
	CEventServer server;
	CQueuedSource a, b;
	// b is added before a, so its 4 comes ahead of a's 2 and 3 although a was filled first; the 1
	// posted directly precedes them all.
	server.addSource(&b);
	server.addSource(&a);
	server.addListener(EventKeyDownId, &trace);
	a.Pending.push_back([](IEventSource *s) { return new CEventKeyDown(2, 0, true, s); });
	a.Pending.push_back([](IEventSource *s) { return new CEventKeyDown(3, 0, true, s); });
	b.Pending.push_back([](IEventSource *s) { return new CEventKeyDown(4, 0, true, s); });
	server.postEvent(new CEventKeyDown(1, 0, true, nullptr));
	server.pump();
	EXPECT_EQ(trace.Keys, "1423");
}

TEST(EventServer, DeletesAnEventOnlyWhenItsDispatchSaysSo)
{
	struct CCountedEvent : CEvent
	{
		int &Deleted;
		explicit CCountedEvent(int &deleted) : CEvent(nullptr, EventKeyUpId), Deleted(deleted) {}
		~CCountedEvent() override { ++Deleted; }
	};
	struct CKeepingServer : CEventServer
	{
		std::vector<CEvent *> Kept;
		bool pumpEvent(CEvent *event) override
		{
			Kept.push_back(event);
			// False tells the server not to delete the event, which makes the test its owner.
			return false;
		}
	};

	int deleted = 0;
	{
		CEventServer server;
		server.postEvent(new CCountedEvent(deleted));
		server.pump();
		EXPECT_EQ(deleted, 1) << "dispatched";
	}

	deleted = 0;
	{
		CKeepingServer server;
		server.postEvent(new CCountedEvent(deleted));
		server.pump();
		server.pump();
		ASSERT_EQ(server.Kept.size(), 1u) << "a kept event still leaves the queue";
		EXPECT_EQ(deleted, 0);
		delete server.Kept[0];
	}

	deleted = 0;
	CEvent *queued = new CCountedEvent(deleted);
	{
		CEventServer server;
		server.postEvent(queued);
	}
	EXPECT_EQ(deleted, 0) << "a server that dies forgets its queue";
	// The server's destructor leaves queued events alone, so the test must delete this one.
	delete queued;
}

TEST(EventListenerAsync, ReadsPushesOncePerPress)
{
	CKeys keys;
	// Pressed and released between two frames.
	keys.frame({"+65", "-65"});
	EXPECT_FALSE(keys.Keys.isKeyDown(65));
	// The second argument says whether the query uses up the push: with false it can be read
	// again, with true it is gone.
	EXPECT_TRUE(keys.Keys.isKeyPushed(65, false));
	EXPECT_TRUE(keys.Keys.isKeyPushed(65, true));
	EXPECT_FALSE(keys.Keys.isKeyPushed(65, true));

	// Held across frames: one push, down throughout.
	keys.frame({"+66"});
	EXPECT_TRUE(keys.Keys.isKeyPushed(66, true));
	keys.frame({"+66"});
	EXPECT_TRUE(keys.Keys.isKeyDown(66));
	EXPECT_FALSE(keys.Keys.isKeyPushed(66, true));
	keys.frame({"-66"});
	EXPECT_FALSE(keys.Keys.isKeyDown(66));
	keys.frame({"+66"});
	EXPECT_TRUE(keys.Keys.isKeyPushed(66, true));
}

TEST(EventListenerAsync, APushConsumedAfterTheReleaseLeavesTheNextPressReadable)
{
	CKeys keys;
	keys.frame({"+65", "-65"});
	EXPECT_TRUE(keys.Keys.isKeyPushed(65, true));
	keys.frame({"+65"});
	EXPECT_TRUE(keys.Keys.isKeyPushed(65, true));
	// The key is still down from the last frame, so this is one release and one whole new press,
	// and gives one push.
	keys.frame({"-65", "+65", "-65"});
	EXPECT_TRUE(keys.Keys.isKeyPushed(65, true));
	EXPECT_FALSE(keys.Keys.isKeyPushed(65, true));
}

TEST(EventListenerAsync, GenericModifiersFollowTheirPair)
{
	const struct
	{
		// The right key's code is left + 1, and the generic code is down while either key of the
		// pair is.
		uint32 left, generic;
	} pairs[] = {{160, 16}, {162, 17}, {164, 18}};
	for (const auto &[left, generic] : pairs)
	{
		CKeys keys;
		const std::string l = "+" + std::to_string(left), r = "+" + std::to_string(left + 1);
		const std::string lu = "-" + std::to_string(left), ru = "-" + std::to_string(left + 1);
		keys.frame({l.c_str(), r.c_str()});
		EXPECT_TRUE(keys.Keys.isKeyDown(generic)) << left;
		EXPECT_TRUE(keys.Keys.isKeyPushed(generic, true)) << left;
		keys.frame({lu.c_str()});
		EXPECT_TRUE(keys.Keys.isKeyDown(generic)) << "the right key still holds it: " << left;
		keys.frame({ru.c_str()});
		EXPECT_FALSE(keys.Keys.isKeyDown(generic)) << left;
		EXPECT_FALSE(keys.Keys.isKeyPushed(generic, false)) << "the consumed push ends with the release: " << left;

		// One key alone, released: the generic code goes up with it.
		keys.frame({l.c_str(), lu.c_str()});
		EXPECT_FALSE(keys.Keys.isKeyDown(generic)) << left;
		EXPECT_TRUE(keys.Keys.isKeyPushed(generic, true)) << left;
	}
}

TEST(EventListenerAsync, LosingTheFocusClearsEveryKey)
{
	CKeys keys;
	// Leaves three states to clear: 65 held, 160 held with its generic 16, and 67 released but its
	// push unread.
	keys.frame({"+65", "+160", "+67", "-67", "g"});
	EXPECT_TRUE(keys.Keys.isKeyDown(65)) << "gaining the focus keeps the keys";
	EXPECT_TRUE(keys.Keys.isKeyPushed(67, false)) << "gaining the focus keeps the keys";
	keys.frame({"f"});
	for (uint32 key : {65u, 160u, 16u, 67u})
	{
		EXPECT_FALSE(keys.Keys.isKeyDown(key)) << key;
		EXPECT_FALSE(keys.Keys.isKeyPushed(key, false)) << key;
	}
}

TEST(EventListenerAsync, IgnoresCodesOutsideItsSets)
{
	CKeys keys;
	// 254 is the highest code kept. 255 and the largest uint32 must be ignored without disturbing
	// it, and so must the release of 300 below.
	keys.frame({"+255", "+4294967295", "+254"});
	EXPECT_FALSE(keys.Keys.isKeyDown(255));
	EXPECT_FALSE(keys.Keys.isKeyPushed(255, true));
	EXPECT_FALSE(keys.Keys.isKeyDown(0xFFFFFFFF));
	EXPECT_FALSE(keys.Keys.isKeyPushed(1000, true));
	EXPECT_TRUE(keys.Keys.isKeyDown(254));
	keys.frame({"-300"});
	EXPECT_TRUE(keys.Keys.isKeyDown(254));
}

TEST(EventListenerAsync, DetachingStopsTheUpdates)
{
	CKeys keys;
	// The source still delivers its event; the key-down just finds no listener.
	keys.Keys.detachFrom(keys.Server);
	keys.frame({"+65"});
	EXPECT_FALSE(keys.Keys.isKeyDown(65));
}
