#include "platform/max/object.h"

#include "platform/max/chunk_io.h"
#include "platform/max/host_class_desc.h"
#include "platform/max/mesh.h"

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

void Object::Deform(Deformer *deformer, int)
{
	const int n = NumPoints();
	for (int i = 0; i < n; ++i)
		SetPoint(i, deformer->Map(i, GetPoint(i)));
	PointsWereChanged();
}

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
	if (converted == this)
		return &tri->GetMesh();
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

// The mesh in a scene file: vertices, faces, then one chunk per supported map channel.
namespace
{

constexpr USHORT VertsChunk = 0x0100;
constexpr USHORT FacesChunk = 0x0110;
constexpr USHORT MapChunk = 0x0120;

struct StoredFace
{
	DWORD v[3];
	DWORD smGroup;
	DWORD flags;
};

} // namespace

IOResult TriObject::Save(ISave *save)
{
	save->BeginChunk(VertsChunk);
	writeValue(save, mesh.getNumVerts());
	for (int i = 0; i < mesh.getNumVerts(); ++i)
		writeValue(save, mesh.getVert(i));
	save->EndChunk();
	save->BeginChunk(FacesChunk);
	writeValue(save, mesh.getNumFaces());
	for (int f = 0; f < mesh.getNumFaces(); ++f)
	{
		const Face &face = mesh.faces[f];
		writeValue(save, StoredFace{{face.v[0], face.v[1], face.v[2]}, face.smGroup, face.flags});
	}
	save->EndChunk();
	for (int ch = 0; ch < MAX_MESHMAPS; ++ch)
	{
		if (!mesh.mapSupport(ch))
			continue;
		const MeshMap &map = mesh.Map(ch);
		save->BeginChunk(MapChunk);
		writeValue(save, ch);
		writeValue(save, map.getNumVerts());
		for (const UVVert &uv : map.tv)
			writeValue(save, uv);
		for (const TVFace &face : map.tf)
			writeValue(save, face);
		save->EndChunk();
	}
	return IO_OK;
}

IOResult TriObject::Load(ILoad *load)
{
	mesh.FreeAll();
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		bool ok = true;
		int count = 0;
		switch (load->CurChunkID())
		{
		case VertsChunk:
			ok = readCount(load, 0, sizeof(Point3), count);
			if (ok)
				mesh.setNumVerts(count);
			for (int i = 0; ok && i < count; ++i)
				ok = readValue(load, mesh.getVert(i));
			break;
		case FacesChunk:
			ok = readCount(load, 0, sizeof(StoredFace), count);
			if (ok)
				mesh.setNumFaces(count);
			for (int f = 0; ok && f < count; ++f)
			{
				StoredFace stored{};
				ok = readValue(load, stored);
				Face &face = mesh.faces[f];
				face.setVerts(stored.v[0], stored.v[1], stored.v[2]);
				face.smGroup = stored.smGroup;
				face.flags = stored.flags;
			}
			break;
		case MapChunk:
		{
			int ch = -1;
			ok = readValue(load, ch) && ch >= 0 && ch < MAX_MESHMAPS &&
			     readCount(load, sizeof(int), sizeof(UVVert), count);
			// The map's faces follow the vertices, one per mesh face.
			ok = ok && size_t(load->CurChunkLength()) >= 2 * sizeof(int) + size_t(count) * sizeof(UVVert) +
			                                                 size_t(mesh.getNumFaces()) * sizeof(TVFace);
			if (!ok)
				break;
			mesh.setNumMapVerts(ch, count);
			mesh.setNumMapFaces(ch, mesh.getNumFaces());
			for (int i = 0; ok && i < count; ++i)
				ok = readValue(load, mesh.mapVerts(ch)[i]);
			for (int f = 0; ok && f < mesh.getNumFaces(); ++f)
				ok = readValue(load, mesh.mapFaces(ch)[f]);
			break;
		}
		default: break;
		}
		load->CloseChunk();
		if (!ok)
			return IO_ERROR;
	}
	if (result == IO_ERROR)
		return IO_ERROR;
	// Faces that name vertices outside the mesh would be read out of bounds later: a damaged file is refused.
	for (int f = 0; f < mesh.getNumFaces(); ++f)
		for (DWORD v : mesh.faces[f].v)
			if (v >= DWORD(mesh.getNumVerts()))
				return IO_ERROR;
	for (int ch = 0; ch < MAX_MESHMAPS; ++ch)
		if (mesh.mapSupport(ch))
			for (const TVFace &face : mesh.Map(ch).tf)
				for (DWORD v : face.t)
					if (v >= DWORD(mesh.getNumMapVerts(ch)))
						return IO_ERROR;
	return IO_OK;
}
