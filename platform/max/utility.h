/// Utility plug-ins: objects that the host opens in its utility panel. Opening calls `BeginEditParams`, where the
/// utility adds its rollup pages; closing calls `EndEditParams`, where it removes them. The utility's descriptor
/// makes the object (often a static one, whose `DeleteThis` does nothing).
#pragma once

#include "platform/max/max_types.h"

class Interface;

/// The panel a utility is open in.
class IUtil
{
public:
	virtual ~IUtil() = default;
	/// Closes the utility: the host calls its `EndEditParams`.
	virtual void CloseUtility() = 0;
};

class UtilityObj
{
public:
	virtual ~UtilityObj() = default;
	virtual void BeginEditParams(Interface *ip, IUtil *iu) = 0;
	virtual void EndEditParams(Interface *ip, IUtil *iu) = 0;
	virtual void SelectionSetChanged(Interface *, IUtil *) {}
	virtual void DeleteThis() = 0;
};
