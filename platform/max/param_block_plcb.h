/// Brings blocks of older files up to date after a load. An object whose older versions kept their parameters in
/// an index-only block registers this callback with the layouts of those versions; once the scene is linked, it
/// replaces the older block in the given reference by a block of the current description, carrying each
/// parameter's value or controller over to the parameter of the same id. A block that is already current, or that
/// matches none of the layouts, stays. The callback deletes itself when it has run.
#pragma once

#include "platform/max/ioapi.h"
#include "platform/max/param_block.h"

/// One parameter of an older layout and the id it has in the current block.
struct ParamBlockDescID
{
	ParamType type = TYPE_FLOAT;
	void *user = nullptr;
	BOOL animatable = TRUE;
	DWORD id = 0;
};

/// An older layout: its parameters and its version.
struct ParamVersionDesc
{
	ParamBlockDescID *desc = nullptr;
	int count = 0;
	DWORD version = 0;
};

class ParamBlock2PLCB : public PostLoadCallback
{
public:
	ParamBlock2PLCB(ParamVersionDesc *versions, int count, ParamBlockDesc2 *pbdesc, ReferenceTarget *targ, int refNum)
	    : _Versions(versions), _Count(count), _Desc(pbdesc), _Target(targ), _Ref(refNum)
	{
	}

	void proc(ILoad *iload) override;
	/// Before the callbacks of objects that read the converted block.
	int Priority() override { return 0; }

private:
	ParamVersionDesc *_Versions;
	int _Count;
	ParamBlockDesc2 *_Desc;
	ReferenceTarget *_Target;
	int _Ref;
};
