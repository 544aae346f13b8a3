/// The events of the engine window: keys, focus, mouse and the window's end. A source creates each event with new
/// and posts it to the event server, which deletes it once its listeners have seen it. Listeners register for a
/// kind, the event's class id, and cast the event to the class of that kind.
#pragma once

#include "kiv/misc/class_id.h"
#include "kiv/misc/types.h"

namespace KVMISC
{

class IEventSource;

inline constexpr CClassId EventKeyDownId{0x3c2643da, 0x43f802a1};
inline constexpr CClassId EventKeyUpId{0x01e62e85, 0x68a35d46};
inline constexpr CClassId EventSetFocusId{0x17650fac, 0x19f85dde};
inline constexpr CClassId EventMouseMoveId{0x3dd12fdb, 0x472f548b};
inline constexpr CClassId EventMouseDownId{0x035b7878, 0x5d4a0f86};
inline constexpr CClassId EventMouseUpId{0x0cce1f7e, 0x7ed344d7};
inline constexpr CClassId EventMouseDblClkId{0x55a94cb3, 0x3e641517};
inline constexpr CClassId EventMouseWheelId{0x73ac4321, 0x4c273150};
inline constexpr CClassId EventDestroyWindowId{0x69be73fe, 0x4b07603b};

/// The bits of a mouse event's buttons; key-down events carry the last three as their modifiers.
enum TMouseButton : uint32
{
	LeftButton = 1,
	MiddleButton = 2,
	RightButton = 4,
	CtrlButton = 8,
	ShiftButton = 16,
	AltButton = 32,
};

/// Windows virtual-key codes of the keys the engine names; letters and digits are their upper-case character.
enum TKey : uint32
{
	KeyBACK = 0x08,
	KeyTAB = 0x09,
	KeyRETURN = 0x0D,
	KeySHIFT = 0x10,
	KeyCONTROL = 0x11,
	KeyMENU = 0x12,
	KeyPAUSE = 0x13,
	KeyCAPITAL = 0x14,
	KeyESCAPE = 0x1B,
	KeySPACE = 0x20,
	KeyPRIOR = 0x21,
	KeyNEXT = 0x22,
	KeyEND = 0x23,
	KeyHOME = 0x24,
	KeyLEFT = 0x25,
	KeyUP = 0x26,
	KeyRIGHT = 0x27,
	KeyDOWN = 0x28,
	KeyINSERT = 0x2D,
	KeyDELETE = 0x2E,
	Key0 = 0x30,
	KeyA = 0x41,
	KeyNUMPAD0 = 0x60,
	KeyMULTIPLY = 0x6A,
	KeyADD = 0x6B,
	KeySUBTRACT = 0x6D,
	KeyDECIMAL = 0x6E,
	KeyDIVIDE = 0x6F,
	KeyF1 = 0x70,
	KeyNUMLOCK = 0x90,
	KeySCROLL = 0x91,
	KeyLSHIFT = 0xA0,
	KeyRSHIFT = 0xA1,
	KeyLCONTROL = 0xA2,
	KeyRCONTROL = 0xA3,
	KeyLMENU = 0xA4,
	KeyRMENU = 0xA5,
	KeySEMICOLON = 0xBA,
	KeyEQUAL = 0xBB,
	KeyCOMMA = 0xBC,
	KeyDASH = 0xBD,
	KeyPERIOD = 0xBE,
	KeySLASH = 0xBF,
	KeyTILDE = 0xC0,
	KeyLBRACKET = 0xDB,
	KeyBACKSLASH = 0xDC,
	KeyRBRACKET = 0xDD,
	KeyAPOSTROPHE = 0xDE,
};

class CEvent
{
public:
	CEvent(IEventSource *emitter, const CClassId &kind) : Emitter(emitter), Kind(kind) {}
	virtual ~CEvent() = default;

	IEventSource *Emitter = nullptr;
	CClassId Kind;
};

/// A key went down. FirstTime is false for the repeats of a held key; Modifiers holds the Ctrl, Shift and Alt
/// bits of TMouseButton.
class CEventKeyDown : public CEvent
{
public:
	CEventKeyDown(uint32 key, uint32 modifiers, bool firstTime, IEventSource *emitter)
	    : CEvent(emitter, EventKeyDownId), Key(key), Modifiers(modifiers), FirstTime(firstTime)
	{
	}
	uint32 Key;
	uint32 Modifiers;
	bool FirstTime;
};

class CEventKeyUp : public CEvent
{
public:
	CEventKeyUp(uint32 key, uint32 modifiers, IEventSource *emitter)
	    : CEvent(emitter, EventKeyUpId), Key(key), Modifiers(modifiers)
	{
	}
	uint32 Key;
	uint32 Modifiers;
};

/// The window gained or lost the keyboard focus.
class CEventSetFocus : public CEvent
{
public:
	CEventSetFocus(bool gained, IEventSource *emitter) : CEvent(emitter, EventSetFocusId), Get(gained) {}
	bool Get;
};

/// A mouse event at (X, Y), the window being 0 to 1 on both axes from its bottom-left corner; Buttons holds the
/// TMouseButton bits held at the time, for a down or up event the button that changed among them.
class CEventMouse : public CEvent
{
public:
	CEventMouse(float x, float y, uint32 buttons, IEventSource *emitter, const CClassId &kind)
	    : CEvent(emitter, kind), X(x), Y(y), Buttons(buttons)
	{
	}
	float X;
	float Y;
	uint32 Buttons;
};

class CEventMouseMove : public CEventMouse
{
public:
	CEventMouseMove(float x, float y, uint32 buttons, IEventSource *emitter)
	    : CEventMouse(x, y, buttons, emitter, EventMouseMoveId)
	{
	}
};

class CEventMouseDown : public CEventMouse
{
public:
	CEventMouseDown(float x, float y, uint32 buttons, IEventSource *emitter)
	    : CEventMouse(x, y, buttons, emitter, EventMouseDownId)
	{
	}
};

class CEventMouseUp : public CEventMouse
{
public:
	CEventMouseUp(float x, float y, uint32 buttons, IEventSource *emitter)
	    : CEventMouse(x, y, buttons, emitter, EventMouseUpId)
	{
	}
};

class CEventMouseDblClk : public CEventMouse
{
public:
	CEventMouseDblClk(float x, float y, uint32 buttons, IEventSource *emitter)
	    : CEventMouse(x, y, buttons, emitter, EventMouseDblClkId)
	{
	}
};

/// The wheel turned; Direction is true when it turned away from the user.
class CEventMouseWheel : public CEventMouse
{
public:
	CEventMouseWheel(float x, float y, uint32 buttons, bool direction, IEventSource *emitter)
	    : CEventMouse(x, y, buttons, emitter, EventMouseWheelId), Direction(direction)
	{
	}
	bool Direction;
};

/// The window was closed.
class CEventDestroyWindow : public CEvent
{
public:
	explicit CEventDestroyWindow(IEventSource *emitter) : CEvent(emitter, EventDestroyWindowId) {}
};

} // namespace KVMISC
