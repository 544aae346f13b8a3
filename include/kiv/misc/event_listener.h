/// What receives events from the event server, and the listener that turns key events into key states that the
/// frame code polls.
#pragma once

#include "kiv/misc/bit_set.h"
#include "kiv/misc/types.h"

namespace KVMISC
{

class CEvent;
class CEventServer;

class IEventListener
{
public:
	virtual ~IEventListener() = default;
	virtual void onEvent(const CEvent &event) = 0;
};

/// Key states between two frames. A key pressed and released before the frame reads it still reads as pushed
/// until a reader consumes the push; a consumed push is forgotten at the next release. Codes 0 to 254 only: others
/// are never down. The left and right Shift, Control and Alt keys also hold their generic codes 16, 17 and 18.
class CEventListenerAsync : public IEventListener
{
public:
	static constexpr uint32 NumKeys = 255;

	CEventListenerAsync();

	/// Registers for key up, key down and focus.
	void attachTo(CEventServer &server);
	void detachFrom(CEventServer &server);

	void clearKeyStates();
	[[nodiscard]] bool isKeyDown(uint32 key) const;
	/// True once per press of the key; with consume false the push stays for the next reader.
	[[nodiscard]] bool isKeyPushed(uint32 key, bool consume = true);

	void onEvent(const CEvent &event) override;

private:
	void keyDown(uint32 key);
	void keyUp(uint32 key);
	void releaseGeneric(uint32 generic, uint32 left);

	CBitSet _KeyArray;
	CBitSet _KeyDownArray;
	CBitSet _KeyReleaseArray;
};

} // namespace KVMISC
