/*
 * Implements the scene node: its place in the hierarchy, its transforms, its user properties and
 * its file form. A parent's child list and the child's parent pointer are changed together. World
 * transforms are not stored but worked out by recursion through the parents at each query, so
 * moving a node carries its descendants along with nothing to refresh. All nodes draw their
 * handles from one counter, which loading pushes past every handle it restores.
 */
#include "platform/max/inode.h"

#include "platform/max/control.h"
#include "platform/max/interface.h"
#include "platform/max/ioapi.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{
// Atomic, so that nodes made on different threads draw different handles.
std::atomic<ULONG> NextHandle{1};

// These ids are written into files. Changing one would make Load pass over that chunk in files
// already saved.
enum NodeChunks : USHORT
{
	CHUNK_NAME = 0x0200,
	CHUNK_OFFSET = 0x0210,
	CHUNK_DISPLAY = 0x0220,
	CHUNK_USER_PROPS = 0x0230,
	CHUNK_HANDLE = 0x0240,
	// Files without it cast and receive shadows.
	CHUNK_SHADOWS = 0x0250,
};

// The carriage return is stripped too, because std::getline splits at the line feed and leaves it
// at the end of a CRLF line.
std::string trimmed(const std::string &text)
{
	const auto first = text.find_first_not_of(" \t\r");
	if (first == std::string::npos)
		return "";
	const auto last = text.find_last_not_of(" \t\r");
	return text.substr(first, last - first + 1);
}

bool sameKey(const std::string &a, const std::string &b)
{
	return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
	                                          [](char x, char y) {
		                                          // std::tolower is undefined for negative values
		                                          // other than EOF, which a plain char may hold, hence
		                                          // the casts.
		                                          return std::tolower(static_cast<unsigned char>(x)) ==
		                                                 std::tolower(static_cast<unsigned char>(y));
	                                          });
}
} // namespace

INode::INode() : _Handle(NextHandle++) {}

INode::~INode()
{
	// Children go with their parent.
	std::vector<INode *> children = std::move(_Children);
	// A moved-from vector is only guaranteed to be valid, not empty. The loop walks the local
	// list, so nothing a child does on deletion can disturb it.
	_Children.clear();
	for (INode *child : children)
	{
		// Without a parent, the child's own destructor skips the unlinking.
		child->_Parent = nullptr;
		child->DeleteThis();
	}
	unlinkFromParent();
	Interface::nodeDeleted(this);
}

INode *INode::CreateRoot()
{
	INode *root = new INode;
	root->_IsRoot = true;
	root->_Name = "Scene Root";
	return root;
}

void INode::unlinkFromParent()
{
	if (!_Parent)
		return;
	auto &siblings = _Parent->_Children;
	siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
	_Parent = nullptr;
}

void INode::AttachChild(INode *node, int keepTM)
{
	if (!node || node == this || node->_IsRoot)
		return;
	// A node cannot go under one of its own descendants.
	for (INode *up = this; up; up = up->_Parent)
		if (up == node)
			return;
	const TimeValue t = GetCOREInterface()->GetTime();
	// Read before the node is unlinked, since the result depends on the old parent. With plain
	// translations, a node at local x 5 under a parent at 10 stands at 15; moved under a parent at
	// 3 with keepTM, it gets local x 12.
	const Matrix3 world = node->GetNodeTM(t);
	// A node that is already a child of this one passes through here too, and ends up last in the
	// child order.
	node->unlinkFromParent();
	node->_Parent = this;
	_Children.push_back(node);
	if (keepTM)
		node->SetNodeTM(t, world);
}

void INode::Detach(TimeValue, int keepTM)
{
	INode *root = this;
	while (root->_Parent)
		root = root->_Parent;
	// Nothing is done for a node without a parent or one directly under the top node. Otherwise
	// keepTM holds the transform at the interface's current time, which is the time AttachChild
	// uses.
	if (root != this && root != _Parent)
		root->AttachChild(this, keepTM);
}

BOOL INode::SetTMController(Control *control)
{
	// Null is accepted and leaves the node without a controller, so its node TM equals its
	// parent's.
	if (control && control->SuperClassID() != CTRL_MATRIX3_CLASS_ID)
		return FALSE;
	ReplaceReference(TM_REF, control);
	return TRUE;
}

RefTargetHandle INode::GetReference(int i)
{
	switch (i)
	{
	case TM_REF: return _TM;
	case OBJ_REF: return _ObjectRef;
	case MTL_REF: return _MtlRef;
	case TARGET_REF: return _Target;
	default: return nullptr;
	}
}

// The casts check nothing: they rely on each slot being given its own class, as SetTMController
// ensures for the controller by its super class id.
void INode::SetReference(int i, RefTargetHandle target)
{
	switch (i)
	{
	case TM_REF: _TM = static_cast<Control *>(target); break;
	case OBJ_REF: _ObjectRef = target; break;
	case MTL_REF: _MtlRef = target; break;
	case TARGET_REF: _Target = static_cast<INode *>(target); break;
	default: break;
	}
}

int INode::NumSubs()
{
	// The target, reference 3, is not counted as a sub-animation. The other three have the same
	// numbers as their references, which is why SubAnim can forward to GetReference.
	return 3;
}

Animatable *INode::SubAnim(int i)
{
	return GetReference(i);
}

MSTR INode::SubAnimName(int i)
{
	static const char *const names[] = {"Transform", "Object", "Material"};
	return i >= 0 && i < 3 ? names[i] : "";
}

Matrix3 INode::GetParentTM(TimeValue t)
{
	return _Parent ? _Parent->GetNodeTM(t) : Matrix3();
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval *valid)
{
	if (_IsRoot)
		return Matrix3();
	Interval validity = FOREVER;
	Matrix3 tm = _Parent ? _Parent->GetNodeTM(t, &validity) : Matrix3();
	// With CTRL_RELATIVE the controller applies its value to the matrix passed in: tm enters as
	// the parent's transform and leaves as the node's.
	if (_TM)
		_TM->GetValue(t, &tm, validity, CTRL_RELATIVE);
	// The caller's interval is intersected, not overwritten, so limits it already carries are
	// kept.
	if (valid)
		*valid &= validity;
	return tm;
}

void INode::SetNodeTM(TimeValue t, const Matrix3 &tm)
{
	if (_IsRoot)
		return;
	if (!_TM)
		SetTMController(NewDefaultMatrix3Controller());
	// Solves tm = local * parent for local; with row vectors the inverse belongs on the right.
	Matrix3 local = tm * Inverse(GetParentTM(t));
	_TM->SetValue(t, &local);
	NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

Matrix3 INode::GetObjectOffsetTM() const
{
	Matrix3 axes;
	_OffsetScale.q.MakeMatrix(axes);
	Matrix3 rotation;
	_OffsetRot.MakeMatrix(rotation);
	// The first three factors scale along axes turned by the scale's quaternion. With no
	// rotations, scale 2 and offset (10, 0, 0), the point (1, 0, 0) goes to (2, 0, 0) and then
	// (12, 0, 0).
	return Inverse(axes) * ScaleMatrix(_OffsetScale.s) * axes * rotation * TransMatrix(_OffsetPos);
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval *valid)
{
	return GetObjectOffsetTM() * GetNodeTM(t, valid);
}

Matrix3 INode::GetObjTMBeforeWSM(TimeValue t, Interval *valid)
{
	return GetObjectTM(t, valid);
}

Matrix3 INode::GetObjTMAfterWSM(TimeValue t, Interval *valid)
{
	return GetObjectTM(t, valid);
}

int INode::Selected()
{
	return GetCOREInterface()->IsSelected(this) ? 1 : 0;
}

// User properties: one "key = value" per line.

BOOL INode::GetUserPropString(const MSTR &key, MSTR &value)
{
	std::istringstream lines(_UserProps);
	std::string line;
	while (std::getline(lines, line))
	{
		const auto equals = line.find('=');
		if (equals == std::string::npos)
			continue;
		// The first matching line wins. Only its first equals sign splits it, so "a = b = c" gives
		// key "a" and value "b = c".
		if (sameKey(trimmed(line.substr(0, equals)), trimmed(key.str())))
		{
			value = trimmed(line.substr(equals + 1));
			return TRUE;
		}
	}
	return FALSE;
}

BOOL INode::GetUserPropInt(const MSTR &key, int &value)
{
	MSTR text;
	if (!GetUserPropString(key, text))
		return FALSE;
	char *end = nullptr;
	const long v = std::strtol(text.data(), &end, 10);
	// No digits were found, so value is left as it was. Text after a number is ignored: "12abc"
	// gives 12.
	if (end == text.data())
		return FALSE;
	value = int(v);
	return TRUE;
}

BOOL INode::GetUserPropFloat(const MSTR &key, float &value)
{
	MSTR text;
	if (!GetUserPropString(key, text))
		return FALSE;
	std::istringstream in(text.str());
	// The classic locale keeps the decimal separator a point whatever the global locale is;
	// SetUserPropFloat writes in the same way.
	in.imbue(std::locale::classic());
	float v = 0.0f;
	if (!(in >> v))
		return FALSE;
	value = v;
	return TRUE;
}

BOOL INode::GetUserPropBool(const MSTR &key, BOOL &value)
{
	MSTR text;
	if (!GetUserPropString(key, text))
		return FALSE;
	// The words compare without regard to case, the digits exactly. Other text, such as "yes",
	// gives FALSE and leaves value alone.
	if (sameKey(text.str(), "true") || text.str() == "1")
		value = TRUE;
	else if (sameKey(text.str(), "false") || text.str() == "0")
		value = FALSE;
	else
		return FALSE;
	return TRUE;
}

void INode::SetUserPropString(const MSTR &key, const MSTR &value)
{
	std::istringstream lines(_UserProps);
	std::string line, result;
	bool replaced = false;
	while (std::getline(lines, line))
	{
		const auto equals = line.find('=');
		// Only the first match is rewritten, the same line that GetUserPropString would find.
		if (!replaced && equals != std::string::npos && sameKey(trimmed(line.substr(0, equals)), trimmed(key.str())))
		{
			// Keeps the line's own ending: a carriage return is put back if the old line had one.
			line = key.str() + " = " + value.str() + (line.empty() || line.back() != '\r' ? "" : "\r");
			replaced = true;
		}
		// std::getline drops the line feed, so it is added again. A last line without one gains
		// it, which lets an appended property start on its own line.
		result += line + "\n";
	}
	if (!replaced)
		result += key.str() + " = " + value.str() + "\r\n";
	_UserProps = result;
}

void INode::SetUserPropInt(const MSTR &key, int value)
{
	SetUserPropString(key, MSTR(std::to_string(value)));
}

void INode::SetUserPropFloat(const MSTR &key, float value)
{
	std::ostringstream out;
	out.imbue(std::locale::classic());
	// The stream's default precision keeps six significant digits, so 0.1234567 is stored as
	// 0.123457.
	out << value;
	SetUserPropString(key, MSTR(out.str()));
}

void INode::SetUserPropBool(const MSTR &key, BOOL value)
{
	SetUserPropString(key, value ? "true" : "false");
}

BOOL INode::UserPropExists(const MSTR &key)
{
	MSTR ignored;
	return GetUserPropString(key, ignored);
}

// Each part goes into its own chunk, so Load does not depend on their order. The parent, the
// children and the references are not written here.
IOResult INode::Save(ISave *save)
{
	ULONG written = 0;
	save->BeginChunk(CHUNK_NAME);
	save->WriteCString(_Name.c_str());
	save->EndChunk();
	save->BeginChunk(CHUNK_HANDLE);
	save->Write(&_Handle, sizeof(_Handle), &written);
	save->EndChunk();
	save->BeginChunk(CHUNK_OFFSET);
	// Load picks the values out by index: position 0 to 2, rotation 3 to 6, scale 7 to 9, so the
	// order must stay the same on both sides.
	const float offset[10] = {_OffsetPos.x, _OffsetPos.y, _OffsetPos.z,     _OffsetRot.x,     _OffsetRot.y,
	                          _OffsetRot.z, _OffsetRot.w, _OffsetScale.s.x, _OffsetScale.s.y, _OffsetScale.s.z};
	const float axes[4] = {_OffsetScale.q.x, _OffsetScale.q.y, _OffsetScale.q.z, _OffsetScale.q.w};
	save->Write(offset, sizeof(offset), &written);
	save->Write(axes, sizeof(axes), &written);
	save->EndChunk();
	save->BeginChunk(CHUNK_DISPLAY);
	const std::int32_t display[6] = {std::int32_t(_WireColor), _Hidden, _Frozen, _Renderable, _IsTarget, _IsRoot};
	save->Write(display, sizeof(display), &written);
	save->EndChunk();
	save->BeginChunk(CHUNK_USER_PROPS);
	save->WriteCString(_UserProps.c_str());
	save->EndChunk();
	save->BeginChunk(CHUNK_SHADOWS);
	const std::int32_t shadows[2] = {_CastShadows, _RcvShadows};
	save->Write(shadows, sizeof(shadows), &written);
	save->EndChunk();
	return IO_OK;
}

IOResult INode::Load(ILoad *load)
{
	IOResult result;
	// A member whose chunk is absent keeps the value it has, which is how a file without the
	// shadow chunk leaves a new node's shadows on.
	while ((result = load->OpenChunk()) == IO_OK)
	{
		ULONG read = 0;
		bool ok = true;
		switch (load->CurChunkID())
		{
		case CHUNK_NAME: ok = load->ReadCString(_Name) == IO_OK; break;
		case CHUNK_HANDLE: ok = load->Read(&_Handle, sizeof(_Handle), &read) == IO_OK; break;
		case CHUNK_OFFSET:
		{
			float offset[10], axes[4];
			// Read into locals first, so a failed read leaves the offset untouched.
			ok = load->Read(offset, sizeof(offset), &read) == IO_OK && load->Read(axes, sizeof(axes), &read) == IO_OK;
			if (ok)
			{
				_OffsetPos = Point3(offset[0], offset[1], offset[2]);
				_OffsetRot = Quat(offset[3], offset[4], offset[5], offset[6]);
				_OffsetScale =
				    ScaleValue(Point3(offset[7], offset[8], offset[9]), Quat(axes[0], axes[1], axes[2], axes[3]));
			}
			break;
		}
		case CHUNK_DISPLAY:
		{
			std::int32_t display[6];
			ok = load->Read(display, sizeof(display), &read) == IO_OK;
			if (ok)
			{
				_WireColor = DWORD(display[0]);
				_Hidden = display[1];
				_Frozen = display[2];
				_Renderable = display[3];
				_IsTarget = display[4];
				_IsRoot = display[5] != 0;
			}
			break;
		}
		case CHUNK_USER_PROPS: ok = load->ReadCString(_UserProps) == IO_OK; break;
		case CHUNK_SHADOWS:
		{
			std::int32_t shadows[2];
			ok = load->Read(shadows, sizeof(shadows), &read) == IO_OK;
			if (ok)
			{
				_CastShadows = shadows[0] != 0;
				_RcvShadows = shadows[1] != 0;
			}
			break;
		}
		default: break;
		}
		if (!ok || load->CloseChunk() != IO_OK)
			return IO_ERROR;
	}
	// The read above set the handle without touching the shared counter; this call moves the
	// counter past it.
	SetHandle(_Handle);
	return result == IO_END ? IO_OK : IO_ERROR;
}

void INode::SetHandle(ULONG handle)
{
	_Handle = handle;
	// Handles stay unique after loading.
	ULONG next = NextHandle.load();
	// A failed exchange reloads next, so the loop ends once this thread or another has moved the
	// counter beyond handle. With the counter at 20, handle 50 sets it to 51 and handle 10 changes
	// nothing.
	while (next <= handle && !NextHandle.compare_exchange_weak(next, handle + 1))
	{
	}
}
