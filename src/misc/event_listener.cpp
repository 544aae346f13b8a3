#include "kiv/misc/event_listener.h"

#include "kiv/misc/event_server.h"
#include "kiv/misc/events.h"

namespace KVMISC
{

CEventListenerAsync::CEventListenerAsync()
{
	_KeyArray.resizeCleared(NumKeys);
	_KeyDownArray.resizeCleared(NumKeys);
	_KeyReleaseArray.resizeCleared(NumKeys);
}

void CEventListenerAsync::attachTo(CEventServer &server)
{
	server.addListener(EventKeyUpId, this);
	server.addListener(EventKeyDownId, this);
	server.addListener(EventSetFocusId, this);
}

void CEventListenerAsync::detachFrom(CEventServer &server)
{
	server.removeListener(EventKeyUpId, this);
	server.removeListener(EventKeyDownId, this);
	server.removeListener(EventSetFocusId, this);
}

void CEventListenerAsync::clearKeyStates()
{
	_KeyArray.clearAll();
	_KeyDownArray.clearAll();
	_KeyReleaseArray.clearAll();
}

bool CEventListenerAsync::isKeyDown(uint32 key) const
{
	return key < NumKeys && _KeyArray.get(sint32(key));
}

bool CEventListenerAsync::isKeyPushed(uint32 key, bool consume)
{
	if (key >= NumKeys || !_KeyDownArray.get(sint32(key)) || _KeyReleaseArray.get(sint32(key)))
		return false;
	if (consume)
	{
		if (_KeyArray.get(sint32(key)))
			_KeyReleaseArray.set(sint32(key), true);
		else
		{
			// The key was released before this reader came: the push is taken now, or the next press would
			// find it consumed and read as no push at all.
			_KeyDownArray.set(sint32(key), false);
		}
	}
	return true;
}

void CEventListenerAsync::onEvent(const CEvent &event)
{
	if (event.Kind == EventKeyDownId)
		keyDown(static_cast<const CEventKeyDown &>(event).Key);
	else if (event.Kind == EventKeyUpId)
		keyUp(static_cast<const CEventKeyUp &>(event).Key);
	else if (event.Kind == EventSetFocusId && !static_cast<const CEventSetFocus &>(event).Get)
		clearKeyStates();
}

void CEventListenerAsync::keyDown(uint32 key)
{
	if (key >= NumKeys)
		return;
	_KeyArray.set(sint32(key), true);
	_KeyDownArray.set(sint32(key), true);
	uint32 generic = 0;
	if (key == KeyLSHIFT || key == KeyRSHIFT)
		generic = KeySHIFT;
	else if (key == KeyLCONTROL || key == KeyRCONTROL)
		generic = KeyCONTROL;
	else if (key == KeyLMENU || key == KeyRMENU)
		generic = KeyMENU;
	if (generic)
	{
		_KeyArray.set(sint32(generic), true);
		_KeyDownArray.set(sint32(generic), true);
	}
}

void CEventListenerAsync::releaseGeneric(uint32 generic, uint32 left)
{
	if (_KeyArray.get(sint32(left)) || _KeyArray.get(sint32(left + 1)))
		return;
	_KeyArray.set(sint32(generic), false);
	if (_KeyReleaseArray.get(sint32(generic)))
	{
		_KeyDownArray.set(sint32(generic), false);
		_KeyReleaseArray.set(sint32(generic), false);
	}
}

void CEventListenerAsync::keyUp(uint32 key)
{
	if (key >= NumKeys)
		return;
	// The key's own bit goes first, so that the generic code is released with the last of its pair.
	_KeyArray.set(sint32(key), false);
	if (_KeyReleaseArray.get(sint32(key)))
	{
		_KeyDownArray.set(sint32(key), false);
		_KeyReleaseArray.set(sint32(key), false);
	}
	if (key == KeyLSHIFT || key == KeyRSHIFT)
		releaseGeneric(KeySHIFT, KeyLSHIFT);
	else if (key == KeyLCONTROL || key == KeyRCONTROL)
		releaseGeneric(KeyCONTROL, KeyLCONTROL);
	else if (key == KeyLMENU || key == KeyRMENU)
		releaseGeneric(KeyMENU, KeyLMENU);
}

} // namespace KVMISC
