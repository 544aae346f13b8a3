/*
 * Converts an index-only block in the target's reference after a load. The held block is matched
 * to a layout by parameter count and types, each parameter is copied into a new block, and the
 * reference is switched last. Without a match the target is left untouched.
 */
#include "platform/max/param_block_plcb.h"

namespace
{

/// The layout that the older block has: as many parameters, of the same types.
const ParamVersionDesc *layoutOf(IParamBlock *old, const ParamVersionDesc *versions, int count)
{
	for (int v = 0; v < count; ++v)
	{
		const ParamVersionDesc &layout = versions[v];
		// The count is compared first because the type loop indexes the old block without a bounds
		// check. The layout's version plays no part, so the first match wins.
		bool same = layout.count == old->NumParams();
		for (int i = 0; same && i < layout.count; ++i)
			same = layout.desc[i].type == old->GetParameterType(i);
		if (same)
			return &layout;
	}
	return nullptr;
}

void carry(IParamBlock *old, int index, IParamBlock2 *block, ParamID id)
{
	if (Control *c = old->GetController(index))
	{
		// FALSE keeps the controller's own animation; preserving would first write the new block's
		// default into it.
		block->SetController(id, 0, c, FALSE);
		return;
	}
	Interval valid = FOREVER;
	switch (old->GetParameterType(index))
	{
	case TYPE_INT:
	case TYPE_BOOL:
	{
		int v = 0;
		old->GetValue(index, 0, v, valid);
		block->SetValue(id, 0, v);
		break;
	}
	case TYPE_RGBA:
	{
		Color v;
		old->GetValue(index, 0, v, valid);
		block->SetValue(id, 0, v);
		break;
	}
	case TYPE_POINT3:
	{
		Point3 v;
		old->GetValue(index, 0, v, valid);
		block->SetValue(id, 0, v);
		break;
	}
	default:
	{
		float v = 0.0f;
		old->GetValue(index, 0, v, valid);
		block->SetValue(id, 0, v);
		break;
	}
	}
}

} // namespace

void ParamBlock2PLCB::proc(ILoad *)
{
	ReferenceTarget *held = _Target ? _Target->GetReference(_Ref) : nullptr;
	if (held && held->SuperClassID() == PARAMETER_BLOCK_CLASS_ID)
	{
		auto *old = static_cast<IParamBlock *>(held);
		if (const ParamVersionDesc *layout = layoutOf(old, _Versions, _Count))
		{
			IParamBlock2 *block = CreateParameterBlock2(_Desc, _Target);
			for (int i = 0; i < layout->count; ++i)
				carry(old, i, block, ParamID(layout->desc[i].id));
			// The controllers carried over are now held by the new block too, so they outlive the older one.
			_Target->ReplaceReference(_Ref, block);
		}
	}
	// Reached on every path, so the callback must have been allocated with new.
	delete this;
}
