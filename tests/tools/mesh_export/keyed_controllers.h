// Keyed host controllers for the animation tests.
#pragma once

#include "platform/max/control.h"
#include "platform/max/inode.h"

#include <initializer_list>

namespace KVTEST
{

/// A controller of a keyed class with the keys given, in time order.
template <class Key>
Control *keyedController(SClass_ID superClass, ulong classId, std::initializer_list<Key> keys)
{
	Control *control = CreateBuiltinController(superClass, Class_ID(classId, 0));
	if (IKeyControl *keyControl = GetKeyControlInterface(control))
	{
		for (Key key : keys)
			keyControl->AppendKey(&key);
		keyControl->SortKeys();
	}
	return control;
}

/// A linear position controller through the points at the times.
inline Control *linearPositions(std::initializer_list<std::pair<TimeValue, Point3>> points)
{
	Control *control = CreateBuiltinController(CTRL_POSITION_CLASS_ID, Class_ID(LININTERP_POSITION_CLASS_ID, 0));
	IKeyControl *keys = GetKeyControlInterface(control);
	for (const auto &[time, point] : points)
	{
		ILinPoint3Key key;
		key.time = time;
		key.val = point;
		keys->AppendKey(&key);
	}
	keys->SortKeys();
	return control;
}

/// A linear float controller through the values at the times.
inline Control *linearFloats(std::initializer_list<std::pair<TimeValue, float>> values)
{
	Control *control = CreateBuiltinController(CTRL_FLOAT_CLASS_ID, Class_ID(LININTERP_FLOAT_CLASS_ID, 0));
	IKeyControl *keys = GetKeyControlInterface(control);
	for (const auto &[time, value] : values)
	{
		ILinFloatKey key;
		key.time = time;
		key.val = value;
		keys->AppendKey(&key);
	}
	keys->SortKeys();
	return control;
}

} // namespace KVTEST
