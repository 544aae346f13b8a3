/*
 * Writes a mesh as a series of chunks and rebuilds it from them. Save and Load wrap the series in
 * one outer chunk, while saveChunks and loadChunks handle the inner ones for callers that supply
 * their own. Faces are written before map channels because a map chunk holds no face count, and
 * reading it relies on the mesh's. Loading checks each chunk as it is read and the indices once
 * all are in.
 */
#include "platform/max/chunk_io.h"
#include "platform/max/mesh.h"

// The mesh in a scene file: vertices, faces, then one chunk per supported map channel.
namespace
{

constexpr USHORT VertsChunk = 0x0100;
constexpr USHORT FacesChunk = 0x0110;
constexpr USHORT MapChunk = 0x0120;
constexpr USHORT MeshChunk = 0x0FA0;

// The face record as stored in the file: five DWORDs, 20 bytes. Changing its fields or their order
// changes the format.
struct StoredFace
{
	DWORD v[3];
	DWORD smGroup;
	DWORD flags;
};

} // namespace

IOResult Mesh::saveChunks(ISave *save)
{
	save->BeginChunk(VertsChunk);
	writeValue(save, getNumVerts());
	for (int i = 0; i < getNumVerts(); ++i)
		writeValue(save, getVert(i));
	save->EndChunk();
	save->BeginChunk(FacesChunk);
	writeValue(save, getNumFaces());
	for (int f = 0; f < getNumFaces(); ++f)
	{
		const Face &face = faces[f];
		writeValue(save, StoredFace{{face.v[0], face.v[1], face.v[2]}, face.smGroup, face.flags});
	}
	save->EndChunk();
	for (int ch = 0; ch < MAX_MESHMAPS; ++ch)
	{
		if (!mapSupport(ch))
			continue;
		const MeshMap &map = Map(ch);
		save->BeginChunk(MapChunk);
		// The channel number comes first because unused channels are skipped, so a chunk's
		// position does not tell which channel it holds.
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

// Replaces the mesh's contents. On an error it may leave the mesh partly filled; Load empties it
// in that case, and other callers must deal with it themselves.
IOResult Mesh::loadChunks(ILoad *load)
{
	FreeAll();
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
				setNumVerts(count);
			for (int i = 0; ok && i < count; ++i)
				ok = readValue(load, getVert(i));
			break;
		case FacesChunk:
			ok = readCount(load, 0, sizeof(StoredFace), count);
			if (ok)
				setNumFaces(count);
			for (int f = 0; ok && f < count; ++f)
			{
				StoredFace stored{};
				ok = readValue(load, stored);
				Face &face = faces[f];
				face.setVerts(stored.v[0], stored.v[1], stored.v[2]);
				face.smGroup = stored.smGroup;
				face.flags = stored.flags;
			}
			break;
		case MapChunk:
		{
			int ch = -1;
			// The length is checked before anything is allocated. With 4 map vertices and 2 mesh
			// faces the chunk needs 8 + 48 + 24 = 80 bytes.
			ok = readValue(load, ch) && ch >= 0 && ch < MAX_MESHMAPS &&
			     readCount(load, sizeof(int), sizeof(UVVert), count);
			// The map's faces follow the vertices, one per mesh face.
			ok = ok && size_t(load->CurChunkLength()) >=
			               2 * sizeof(int) + size_t(count) * sizeof(UVVert) + size_t(getNumFaces()) * sizeof(TVFace);
			if (!ok)
				break;
			setNumMapVerts(ch, count);
			setNumMapFaces(ch, getNumFaces());
			for (int i = 0; ok && i < count; ++i)
				ok = readValue(load, mapVerts(ch)[i]);
			for (int f = 0; ok && f < getNumFaces(); ++f)
				ok = readValue(load, mapFaces(ch)[f]);
			break;
		}
		// Unknown chunks are closed unread, so they do not stop the load.
		default: break;
		}
		load->CloseChunk();
		if (!ok)
			return IO_ERROR;
	}
	if (result == IO_ERROR)
		return IO_ERROR;
	// Faces that name vertices outside the mesh would be read out of bounds later: a damaged file is refused.
	for (int f = 0; f < getNumFaces(); ++f)
		for (DWORD v : faces[f].v)
			if (v >= DWORD(getNumVerts()))
				return IO_ERROR;
	// Map indices are checked against their own channel's vertex count, which can differ from the
	// mesh's.
	for (int ch = 0; ch < MAX_MESHMAPS; ++ch)
		if (mapSupport(ch))
			for (const TVFace &face : Map(ch).tf)
				for (DWORD v : face.t)
					if (v >= DWORD(getNumMapVerts(ch)))
						return IO_ERROR;
	return IO_OK;
}

IOResult Mesh::Save(ISave *save)
{
	save->BeginChunk(MeshChunk);
	const IOResult result = saveChunks(save);
	save->EndChunk();
	return result;
}

IOResult Mesh::Load(ILoad *load)
{
	FreeAll();
	if (load->OpenChunk() != IO_OK)
		return IO_ERROR;
	// The depth is taken inside the outer chunk, so the loop below closes whatever is still open
	// beneath it before the outer chunk itself is closed.
	const int depth = load->depth();
	const IOResult result = load->CurChunkID() == MeshChunk ? loadChunks(load) : IO_ERROR;
	while (load->depth() > depth)
		load->CloseChunk();
	load->CloseChunk();
	if (result != IO_OK)
		FreeAll();
	return result;
}
