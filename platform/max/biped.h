/// Bipeds: figures whose parts are driven by biped controllers rather than keyed ones. The body (the figure's
/// centre of mass) and every other part (slaves) each have a transform controller that holds the part's poses at
/// key times, interpolated linearly (positions) and spherically (rotations), and the part's figure size, a
/// non-uniform scale put in front of the pose unless the biped export interface asks for it to be removed.
///
/// The body carries the in-place modes as parameters ("inPlaceMode", "inPlaceXMode", "inPlaceYMode", read and
/// set by scripts through the node's controller): in place, the body keeps the first key's X and Y (X only, or Y
/// only, with the single-axis modes). It also knows the figure's limbs by name ("larm", "rarm", ...), which the
/// script function biped.getNode answers. A biped controller is its own position and rotation controller, and
/// hands out its key times through the key control interface (the keys are plain `IKey`s).
#pragma once

#include "platform/max/control.h"

#include <string>
#include <vector>

class INode;
class IParamBlock2;

constexpr ULONG I_BIPINTERFACE = 0x00100101;
inline const Class_ID BIPSLAVE_CONTROL_CLASSID(BIPSLAVE_CONTROL_CLASS_ID, 0);
inline const Class_ID BIPBODY_CONTROL_CLASSID(BIPBODY_CONTROL_CLASS_ID, 0);

class IBipedExport
{
public:
	virtual ~IBipedExport() = default;
	virtual int GetVersion() = 0;
	/// With onOff, the part's transform leaves out its figure size.
	virtual void RemoveNonUniformScale(BOOL onOFF) = 0;
};

class BipedControl : public Control, public IBipedExport, public IKeyControl
{
public:
	struct Pose
	{
		TimeValue time = 0;
		Point3 position;
		Quat rotation;
	};

	SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
	BOOL IsLeaf() override { return FALSE; }
	BOOL IsKeyable() override { return TRUE; }
	void *GetInterface(ULONG id) override;

	/// Poses at key times; a pose at a time that has one replaces it.
	void SetPose(TimeValue t, const Point3 &position, const Quat &rotation);
	const std::vector<Pose> &Poses() const { return _Poses; }
	/// The part's figure size.
	void SetFigureScale(const Point3 &scale) { _FigureScale = scale; }
	Point3 GetFigureScale() const { return _FigureScale; }
	bool NonUniformScaleRemoved() const { return _ScaleRemoved; }

	Control *GetPositionController() override { return this; }
	Control *GetRotationController() override { return this; }
	/// The local transform: figure size (unless removed), then the pose's rotation and position.
	void GetValue(TimeValue t, void *val, Interval &valid, GetSetMethod method = CTRL_ABSOLUTE) override;
	/// Takes a local `Matrix3` as the pose at t.
	void SetValue(TimeValue t, void *val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
	int NumKeys() override { return int(_Poses.size()); }
	TimeValue GetKeyTime(int i) override;
	Interval GetTimeRange(DWORD flags) override;

	int GetVersion() override { return 1; }
	void RemoveNonUniformScale(BOOL onOFF) override { _ScaleRemoved = onOFF != FALSE; }

	int GetNumKeys() override { return NumKeys(); }
	void SetNumKeys(int n) override;
	void GetKey(int i, IKey *key) override;
	void SetKey(int i, IKey *key) override;
	int AppendKey(IKey *key) override;
	void SortKeys() override;
	int GetKeySize() override { return int(sizeof(IKey)); }

	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

protected:
	/// The pose at t, before the body's in-place modes.
	Pose poseAt(TimeValue t) const;
	virtual Pose adjust(Pose pose) const { return pose; }
	/// Reads a chunk of the class's own that Load met; false when it is damaged.
	virtual bool loadChunk(ILoad *) { return true; }
	void copyInto(BipedControl *copy, RemapDir &remap);

private:
	std::vector<Pose> _Poses;
	Point3 _FigureScale = Point3(1.0f, 1.0f, 1.0f);
	bool _ScaleRemoved = false;
};

class BipedSlaveControl : public BipedControl
{
public:
	Class_ID ClassID() override { return BIPSLAVE_CONTROL_CLASSID; }
	void GetClassName(MSTR &s) override { s = "Biped SubAnim"; }
	RefTargetHandle Clone(RemapDir &remap) override;
};

class BipedBodyControl : public BipedControl
{
public:
	BipedBodyControl();
	~BipedBodyControl() override;

	Class_ID ClassID() override { return BIPBODY_CONTROL_CLASSID; }
	void GetClassName(MSTR &s) override { s = "Vertical_Horizontal_Turn"; }
	RefTargetHandle Clone(RemapDir &remap) override;

	/// The first node of the limb ("larm", "rarm", "lleg", "rleg", "head", "spine", "pelvis", ...), or null.
	INode *GetLimbNode(const std::string &limb);
	void SetLimbNode(const std::string &limb, INode *node);

	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int) override { return _Block; }
	IParamBlock2 *GetParamBlockByID(short id) override;
	/// Reference 0 is the block of modes, the others the limbs' nodes.
	int NumRefs() override { return 1 + int(_Limbs.size()); }
	RefTargetHandle GetReference(int i) override;
	int NumSubs() override { return 1; }
	Animatable *SubAnim(int) override;
	MSTR SubAnimName(int) override { return MSTR("Modes"); }
	IOResult Save(ISave *save) override;

protected:
	void SetReference(int i, RefTargetHandle target) override;
	Pose adjust(Pose pose) const override;
	bool loadChunk(ILoad *load) override;

private:
	struct Limb
	{
		std::string name;
		INode *node = nullptr;
	};

	IParamBlock2 *_Block = nullptr;
	std::vector<Limb> _Limbs;
};
