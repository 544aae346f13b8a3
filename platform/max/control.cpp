/*
 * Builds a node's local matrix from three sub-controllers for position, rotation and scale, and
 * splits a matrix back over them. The sub-controllers are references 0, 1 and 2, reached by index
 * through the base class, and a null one is skipped when reading and writing. A static descriptor
 * registers the class, and the class directory makes new transforms through it. The base
 * controller's out-of-range settings and interface lookup are here too.
 */
#include "platform/max/control.h"

#include "platform/max/class_desc.h"

void Control::SetORT(int ort, int type)
{
	// Any type other than `ORT_BEFORE` sets the behaviour after the range.
	if (type == ORT_BEFORE)
		_OrtBefore = ort;
	else
		_OrtAfter = ort;
}

void *Control::GetInterface(ULONG id)
{
	if (id == I_CONTROL)
		return this;
	return ReferenceTarget::GetInterface(id);
}

namespace
{

/// The node transform from three sub-controllers: local = scale * rotation * translation (row vectors).
class PRSControl : public Control
{
public:
	enum
	{
		POSITION = 0,
		ROTATION = 1,
		SCALE = 2,
	};

	SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(PRS_CONTROL_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Position/Rotation/Scale"; }
	BOOL IsLeaf() override { return FALSE; }

	int NumSubs() override { return 3; }
	Animatable *SubAnim(int i) override { return GetReference(i); }
	MSTR SubAnimName(int i) override
	{
		static const char *const names[] = {"Position", "Rotation", "Scale"};
		return i >= 0 && i < 3 ? names[i] : "";
	}
	int NumRefs() override { return 3; }

	Control *GetPositionController() override { return sub(POSITION); }
	Control *GetRotationController() override { return sub(ROTATION); }
	Control *GetScaleController() override { return sub(SCALE); }
	BOOL SetPositionController(Control *c) override { return set(POSITION, c, CTRL_POSITION_CLASS_ID); }
	BOOL SetRotationController(Control *c) override { return set(ROTATION, c, CTRL_ROTATION_CLASS_ID); }
	BOOL SetScaleController(Control *c) override { return set(SCALE, c, CTRL_SCALE_CLASS_ID); }

	void GetValue(TimeValue t, void *val, Interval &valid, GetSetMethod method) override
	{
		Matrix3 &m = *static_cast<Matrix3 *>(val);
		// With `CTRL_RELATIVE` the matrix passed in, such as the parent's, is kept and the local
		// transform goes in front of it.
		if (method == CTRL_ABSOLUTE)
			m.IdentityMatrix();
		// Each sub-controller applies itself before what is there: translation first, then rotation, then scale
		// in front, so that points are scaled, turned, then moved.
		if (Control *c = sub(POSITION))
			c->GetValue(t, &m, valid, CTRL_RELATIVE);
		if (Control *c = sub(ROTATION))
			c->GetValue(t, &m, valid, CTRL_RELATIVE);
		if (Control *c = sub(SCALE))
			c->GetValue(t, &m, valid, CTRL_RELATIVE);
	}

	/// Takes a local `Matrix3` and spreads it over the sub-controllers.
	void SetValue(TimeValue t, void *val, int commit, GetSetMethod) override
	{
		AffineParts parts;
		decomp_affine(*static_cast<const Matrix3 *>(val), &parts);
		if (Control *c = sub(POSITION))
			c->SetValue(t, &parts.t, commit, CTRL_ABSOLUTE);
		if (Control *c = sub(ROTATION))
			c->SetValue(t, &parts.q, commit, CTRL_ABSOLUTE);
		if (Control *c = sub(SCALE))
		{
			// `parts.f` is the sign of the determinant, 1 or -1, so a mirrored matrix keeps its
			// mirroring in the scale: factors (1, 1, 1) with -1 are stored as (-1, -1, -1).
			ScaleValue s(parts.k * parts.f, parts.u);
			c->SetValue(t, &s, commit, CTRL_ABSOLUTE);
		}
	}

	Interval GetTimeRange(DWORD flags) override
	{
		Interval range;
		for (int i = 0; i < 3; ++i)
			if (Control *c = sub(i))
				range += c->GetTimeRange(flags);
		return range;
	}

	RefTargetHandle Clone(RemapDir &remap) override
	{
		// Made directly and not through the descriptor, so no default sub-controllers are created
		// only to be replaced.
		auto *copy = new PRSControl;
		for (int i = 0; i < 3; ++i)
			copy->ReplaceReference(i, remap.CloneRef(GetReference(i)));
		remap.AddEntry(this, copy);
		return copy;
	}

private:
	Control *sub(int i) { return static_cast<Control *>(GetReference(i)); }
	BOOL set(int i, Control *c, SClass_ID kind)
	{
		// Null passes and empties the slot; a controller of another kind is refused and the old
		// one stays.
		if (c && c->SuperClassID() != kind)
			return FALSE;
		ReplaceReference(i, c);
		NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
		return TRUE;
	}
};

class PRSDesc : public ClassDesc
{
public:
	// Registering here works because the virtual calls `AddClass` may make already reach this
	// class's overrides in its own constructor.
	PRSDesc() { ClassDirectory::instance().AddClass(this); }
	int IsPublic() override { return 1; }
	void *Create(BOOL loading) override
	{
		auto *prs = new PRSControl;
		// A new transform starts with the default sub-controllers; one made for loading gets its own from the file.
		if (!loading)
		{
			prs->SetPositionController(NewDefaultPositionController());
			prs->SetRotationController(NewDefaultRotationController());
			prs->SetScaleController(NewDefaultScaleController());
		}
		// Converted before it becomes `void *`, so that a cast back to `Control *` gives the right
		// address.
		return static_cast<Control *>(prs);
	}
	const TCHAR *ClassName() override { return "Position/Rotation/Scale"; }
	SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(PRS_CONTROL_CLASS_ID, 0); }
	const TCHAR *Category() override { return ""; }
	const TCHAR *InternalName() override { return "prs"; }
};

PRSDesc prsDesc;

} // namespace
