/*
 * Supplies the default behaviour of objects and the triangle-mesh object that most conversions
 * here aim at. The defaults work through the virtual point and conversion methods, so a class that
 * overrides those gets deforming, bounding and rendering from them. Callers ask CanConvertToType
 * before ConvertToType, then compare the result with the source: the same pointer means nothing
 * was made, another one is a temporary that someone must delete.
 */
#include "platform/max/object.h"

#include "platform/max/chunk_io.h"
#include "platform/max/host_class_desc.h"
#include "platform/max/mesh.h"

// The state is valid only as long as ObjectValidity says, which by default is the single instant
// t.
ObjectState Object::Eval(TimeValue t)
{
	ObjectState os(this);
	os.validity = ObjectValidity(t);
	return os;
}

int Object::CanConvertToType(Class_ID obtype)
{
	return obtype == ClassID() ? 1 : 0;
}

Object *Object::ConvertToType(TimeValue, Class_ID obtype)
{
	return obtype == ClassID() ? this : nullptr;
}

// Clones the whole object whatever channels are asked for, with a remap directory that lives for
// this one copy.
Object *Object::MakeShallowCopy(ChannelMask)
{
	RemapDir remap;
	return static_cast<Object *>(Clone(remap));
}

// Both lists grow together, so entry i of one describes entry i of the other. An object that
// cannot become a triangle mesh adds nothing.
void Object::GetCollapseTypes(Tab<Class_ID> &clist, Tab<TSTR *> &nlist)
{
	if (!CanConvertToType(triObjectClassID))
		return;
	Class_ID id = triObjectClassID;
	auto *name = new TSTR("Editable Mesh");
	clist.Append(1, &id);
	nlist.Append(1, &name);
}

void Object::Deform(Deformer *deformer, int)
{
	const int n = NumPoints();
	for (int i = 0; i < n; ++i)
		SetPoint(i, deformer->Map(i, GetPoint(i)));
	// Called once after the loop, since an object may drop cached data here, as TriObject does,
	// and needs to do so only when the points are final.
	PointsWereChanged();
}

// Each point is transformed before it widens the box, which fits tighter than transforming the
// corners of a finished box. With no points the box stays as Init leaves it.
void Object::GetDeformBBox(TimeValue, Box3 &box, Matrix3 *tm, BOOL)
{
	box.Init();
	const int n = NumPoints();
	for (int i = 0; i < n; ++i)
		box += tm ? GetPoint(i) * *tm : GetPoint(i);
}

Mesh *GeomObject::GetRenderMesh(TimeValue t, INode *, BOOL &needDelete)
{
	needDelete = FALSE;
	if (!CanConvertToType(triObjectClassID))
		return nullptr;
	Object *converted = ConvertToType(t, triObjectClassID);
	if (!converted)
		return nullptr;
	auto *tri = static_cast<TriObject *>(converted);
	// The object is itself the triangle mesh, so its own mesh is lent out and needDelete stays
	// FALSE.
	if (converted == this)
		return &tri->GetMesh();
	// The mesh is copied out before the temporary object is deleted, because it is a member of
	// that object and goes with it.
	auto *mesh = new Mesh(tri->GetMesh());
	tri->DeleteThis();
	needDelete = TRUE;
	return mesh;
}

TriObject::TriObject() = default;

TriObject::~TriObject() = default;

ObjectState TriObject::Eval(TimeValue)
{
	return ObjectState(this);
}

Interval TriObject::ChannelValidity(TimeValue, int nchan)
{
	if (nchan == TOPO_CHAN_NUM)
		return _TopoValid;
	if (nchan == GEOM_CHAN_NUM)
		return _GeomValid;
	return FOREVER;
}

void TriObject::SetChannelValidity(int nchan, Interval v)
{
	if (nchan == TOPO_CHAN_NUM)
		_TopoValid = v;
	else if (nchan == GEOM_CHAN_NUM)
		_GeomValid = v;
}

// The two general class ids are accepted as well as its own, and ConvertToType answers each of the
// three with this same object.
int TriObject::CanConvertToType(Class_ID obtype)
{
	return obtype == triObjectClassID || obtype == defObjectClassID || obtype == objectClassID ? 1 : 0;
}

Object *TriObject::ConvertToType(TimeValue, Class_ID obtype)
{
	return CanConvertToType(obtype) ? this : nullptr;
}

int TriObject::NumPoints()
{
	return mesh.getNumVerts();
}

Point3 TriObject::GetPoint(int i)
{
	return mesh.getVert(i);
}

void TriObject::SetPoint(int i, const Point3 &p)
{
	mesh.setVert(i, p);
}

// Moving vertices leaves the mesh's cached geometry out of date, so it is dropped here.
void TriObject::PointsWereChanged()
{
	mesh.InvalidateGeomCache();
}

void TriObject::GetDeformBBox(TimeValue, Box3 &box, Matrix3 *tm, BOOL)
{
	box = mesh.getBoundingBox(tm);
}

Mesh *TriObject::GetRenderMesh(TimeValue, INode *, BOOL &needDelete)
{
	needDelete = FALSE;
	return &mesh;
}

RefTargetHandle TriObject::Clone(RemapDir &remap)
{
	TriObject *copy = CreateNewTriObject();
	copy->mesh = mesh;
	remap.AddEntry(this, copy);
	return copy;
}

TriObject *CreateNewTriObject()
{
	return new TriObject;
}

// When copy comes back true the caller owns the result and must delete it; when false the result
// is null or the object passed in.
TriObject *GetTriObjectFromObject(Object *object, TimeValue t, bool &copy)
{
	copy = false;
	if (!object || !object->CanConvertToType(triObjectClassID))
		return nullptr;
	Object *converted = object->ConvertToType(t, triObjectClassID);
	copy = converted && converted != object;
	return static_cast<TriObject *>(converted);
}

namespace
{

HostClassDesc triObjectDesc("Editable Mesh", "Editable_mesh", GEOMOBJECT_CLASS_ID, triObjectClassID,
                            []() -> void * { return CreateNewTriObject(); });

} // namespace

IOResult TriObject::Save(ISave *save)
{
	return mesh.saveChunks(save);
}

IOResult TriObject::Load(ILoad *load)
{
	return mesh.loadChunks(load);
}
