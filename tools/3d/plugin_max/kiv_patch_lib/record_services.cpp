/*
 * Maintains the record that accompanies a Max patch mesh, with one entry per vertex, holding its
 * binding to a patch edge, and one per patch. Bindings come from the mesh's hooks or from direct
 * calls, and are renumbered when records are joined or the topology changes. Entries name patches
 * and vertices by index, so the record has to be resized and remapped in step with the mesh. The
 * vector links in a binding are derived data: they are reset here and looked up again by
 * validateBindings once the intervals are NEVER. A separate function stores a path in the
 * registry.
 */
#include "kiv/misc/debug.h"
#include "platform/max/patch_mesh.h"
#include "platform/windows/registry.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

namespace KV3D
{

namespace
{

// The largest uint16. updateBindingPositions compares a link with numVecs before writing, so this
// value moves nothing as long as the mesh has at most 65535 vectors.
constexpr uint16 NoLink = 0xFFFF;

void clearLinks(CUIVertex::CBinding &binding)
{
	binding.nVecB = binding.nVecBFar = binding.nVecA = binding.nVecAFar = binding.nVecT = NoLink;
}

/// Unbinds in vertices every vertex bound on edge nEdge of patch nPatch.
void unbindEdge(std::vector<CUIVertex> &vertices, uint16 nPatch, uint16 nEdge)
{
	// The edge is released as a whole because its vertices depend on each other: a BIND_50 vertex
	// finds its neighbours through the quarter vertices.
	for (CUIVertex &vertex : vertices)
		if (vertex.Binding.bBinded && vertex.Binding.nPatch == nPatch && vertex.Binding.nEdge == nEdge)
		{
			// nPatch, nEdge and nPrimary keep their last values, so bBinded has to be tested
			// before they are used.
			vertex.Binding.bBinded = 0;
			clearLinks(vertex.Binding);
		}
}

/// Scratch arrays of followTopology, kept between calls.
struct CFollowScratch
{
	CFollowScratch()
	{
		patches.reserve(300);
		vertices.reserve(300);
		patchMap.reserve(300);
		vertexMap.reserve(300);
	}
	std::vector<CUIPatch> patches;
	std::vector<CUIVertex> vertices;
	std::vector<sint> patchMap;
	std::vector<sint> vertexMap;
};

CFollowScratch &followScratch()
{
	// One instance serves the whole process, so followTopology must not run on two threads at
	// once.
	static CFollowScratch scratch;
	return scratch;
}

constexpr const char *BankKey = "Software\\Sorvik\\Obrim\\Mosaiq";

} // namespace

CTiledPatchMesh::CTiledPatchMesh(PatchMesh *patchMesh) : CTiledPatchMesh()
{
	invalidateChannels(0x10);
	if (!patchMesh)
		return;
	// Sizes come first: bindVertex rejects indices beyond the current counts, and the hooks would
	// be dropped.
	setUIPatchCount(patchMesh->getNumPatches());
	setUIVertexCount(patchMesh->getNumVerts());
	for (int h = 0; h < patchMesh->hooks.Count(); ++h)
		addHook(patchMesh->hooks[h].hookPoint, patchMesh->hooks[h].hookEdge, *patchMesh);
}

// Binds nVertex to slot nEdge of nPatch. The arguments are tested again after the asserts, and one
// out of range gives null with the record unchanged. The validity intervals are left alone, so the
// caller has to expire them, as addHook does.
CUIVertex *CTiledPatchMesh::bindVertex(sint nVertex, sint nPatch, sint nEdge, sint nPrimary, uint8 nType)
{
	const sint vertexCount = sint(getUIVertexSize()), patchCount = sint(getUIPatchSize());
	kvassertAs(nVertex >= 0, "nVertex>=0");
	kvassertAs(nVertex < vertexCount, "nVertex<(sint)getUIVertexSize()");
	kvassertAs(nPrimary >= 0, "nPrimary>=0");
	kvassertAs(nPrimary < vertexCount, "nPrimary<(sint)getUIVertexSize()");
	kvassertAs(nPatch >= 0, "nPatch>=0");
	kvassertAs(nPatch < patchCount, "nPatch<(sint)getUIPatchSize()");
	kvassertAs(nEdge >= 0, "nEdge>=0");
	kvassertAs(nEdge < 4, "nEdge<4");
	kvassertAs(nType <= BIND_SINGLE, "(nType==BIND_25)||(nType==BIND_50)||(nType==BIND_75)||(nType==BIND_SINGLE)");
	if (nVertex < 0 || nVertex >= vertexCount || nPrimary < 0 || nPrimary >= vertexCount || nPatch < 0 ||
	    nPatch >= patchCount || nEdge < 0 || nEdge >= 4 || nType > BIND_SINGLE)
		return nullptr;
	CUIVertex &vertex = getUIVertex(nVertex);
	vertex.Binding.bBinded = 1;
	vertex.Binding.nPatch = uint16(nPatch);
	vertex.Binding.nEdge = uint16(nEdge);
	vertex.Binding.nType = nType;
	vertex.Binding.nPrimary = uint16(nPrimary);
	// A vertex that was bound before may still hold links to the vectors of its former edge.
	clearLinks(vertex.Binding);
	return &vertex;
}

void CTiledPatchMesh::unbindVertex(sint nVertex)
{
	CUIVertex &vertex = getUIVertex(nVertex);
	vertex.Binding.bBinded = 0;
	clearLinks(vertex.Binding);
}

// Turns a hook of the mesh into a BIND_SINGLE binding. The hook names its edge by mesh index while
// a binding wants a patch and a slot, so the slot is searched for: if the patch has the edges 7,
// 4, 9, 5 and nSeg is 9, nEdge becomes 2. An edge without a patch is ignored.
void CTiledPatchMesh::addHook(sint nVert, sint nSeg, PatchMesh &patch)
{
	if (nSeg < 0 || nSeg >= patch.numEdges || patch.edges[nSeg].patches.Count() < 1)
		return;
	kvassertAs(patch.edges[nSeg].patches.Count() < 2, "patch.edges[nSeg].patches.Count()<2");
	const sint nPatch = patch.edges[nSeg].patches[0];
	sint nEdge = -1;
	for (int k = 0; k < 4 && nEdge == -1; ++k)
		if (patch.patches[nPatch].edge[k] == nSeg)
			nEdge = k;
	kvassertAs(nEdge != -1, "0");
	if (nEdge == -1)
		return;
	kvassertAs(patch.patches[patch.edges[nSeg].patches[0]].edge[nEdge] == nSeg,
	           "patch.patches[patch.edges[nSeg].patches[0]].edge[nEdge]==nSeg");
	// The vertex is its own primary, so followTopology finds the primary whenever the vertex
	// itself survives.
	bindVertex(nVert, nPatch, nEdge, nVert, BIND_SINGLE);
	ValidBindingInfo = NEVER;
	ValidBindingPos = NEVER;
}

// Reads nPatch and nEdge without testing bBinded, so the caller tests it first, as
// unbindPatchCorners does.
void CTiledPatchMesh::unbindEdgeOf(sint nVertex)
{
	const CUIVertex::CBinding binding = getUIVertex(nVertex).Binding;
	unbindEdge(*_UIVertices, binding.nPatch, binding.nEdge);
}

void CTiledPatchMesh::unbindPatchCorners(sint nPatch, PatchMesh &patchMesh)
{
	for (int k = 0; k < 4; ++k)
	{
		// Releasing one corner's edge may unbind another corner too, which is why the flag is read
		// afresh on each turn.
		const sint v = patchMesh.patches[nPatch].v[k];
		if (v >= 0 && v < sint(getUIVertexSize()) && getUIVertex(v).Binding.bBinded)
			unbindEdgeOf(v);
	}
}

// Appends the entries of other behind the present ones, shifting the indices in its bindings by
// the old counts. With 10 vertices and 4 patches here, a binding to patch 2 with primary 7 becomes
// one to patch 6 with primary 17.
void CTiledPatchMesh::attach(const CTiledPatchMesh &other)
{
	const sint a = sint(getUIVertexSize()), c = sint(getUIPatchSize());
	setUIVertexCount(a + sint(other.getUIVertexSize()));
	setUIPatchCount(c + sint(other.getUIPatchSize()));
	for (uint i = 0; i < other.getUIVertexSize(); ++i)
	{
		CUIVertex &vertex = getUIVertex(a + sint(i));
		vertex = (*other._UIVertices)[i];
		if (vertex.Binding.bBinded)
		{
			vertex.Binding.nPatch = uint16(vertex.Binding.nPatch + c);
			vertex.Binding.nPrimary = uint16(vertex.Binding.nPrimary + a);
		}
	}
	for (uint i = 0; i < other.getUIPatchSize(); ++i)
		getUIPatch(c + sint(i)) = (*other._UIPatches)[i];
	// The copied vector links still count from the other mesh and must be looked up again.
	ValidBindingInfo = NEVER;
	ValidBindingPos = NEVER;
}

// Renumbers the record after an edit of the mesh, which must carry the former index of its
// vertices and patches in aux1 or aux2, as firstSlot chooses. The maps built from them lead from
// old to new: if vertex 1 of 3 was deleted, the slots read 0, 2 and vertexMap becomes 0, -1, 1.
void CTiledPatchMesh::followTopology(PatchMesh &patchMesh, bool firstSlot)
{
	const sint newPatches = patchMesh.getNumPatches(), newVerts = patchMesh.getNumVerts();
	// The record may grow here but not shrink, since entries at old indices beyond the new count
	// are still to be saved.
	if (sint(getUIPatchSize()) < newPatches)
		setUIPatchCount(newPatches);
	if (sint(getUIVertexSize()) < newVerts)
		setUIVertexCount(newVerts);

	CFollowScratch &scratch = followScratch();
	// Entries are moved in place below, so reading from the record itself could meet one already
	// overwritten.
	scratch.patches = *_UIPatches;
	scratch.vertices = *_UIVertices;
	const sint oldPatches = sint(scratch.patches.size()), oldVerts = sint(scratch.vertices.size());
	scratch.patchMap.assign(size_t(oldPatches), -1);
	scratch.vertexMap.assign(size_t(oldVerts), -1);
	auto slot = [firstSlot](int aux1, int aux2) { return firstSlot ? aux1 : aux2; };
	for (sint i = 0; i < newVerts; ++i)
	{
		const int old = slot(patchMesh.verts[i].aux1, patchMesh.verts[i].aux2);
		// When several new vertices stem from one old vertex, the map keeps the last of them.
		if (old >= 0 && old < oldVerts)
			scratch.vertexMap[size_t(old)] = i;
	}
	for (sint j = 0; j < newPatches; ++j)
	{
		const int old = slot(patchMesh.patches[j].aux1, patchMesh.patches[j].aux2);
		if (old >= 0 && old < oldPatches)
			scratch.patchMap[size_t(old)] = j;
	}

	// A removed vertex or patch takes the bindings of its edges with it, in the record and in the saved copy that
	// the renumbering reads.
	auto unbindBoth = [&](const CUIVertex::CBinding &binding)
	{
		unbindEdge(*_UIVertices, binding.nPatch, binding.nEdge);
		unbindEdge(scratch.vertices, binding.nPatch, binding.nEdge);
	};
	for (sint old = 0; old < oldVerts; ++old)
		if (scratch.vertexMap[size_t(old)] == -1 && scratch.vertices[size_t(old)].Binding.bBinded)
			unbindBoth(scratch.vertices[size_t(old)].Binding);
	for (sint old = 0; old < oldPatches; ++old)
		if (scratch.patchMap[size_t(old)] == -1 && old < newPatches)
			for (int k = 0; k < 4; ++k)
			{
				const sint v = patchMesh.patches[old].v[k];
				if (v >= 0 && v < oldVerts && scratch.vertices[size_t(v)].Binding.bBinded)
					unbindBoth(scratch.vertices[size_t(v)].Binding);
			}

	for (sint j = 0; j < newPatches; ++j)
	{
		const int old = slot(patchMesh.patches[j].aux1, patchMesh.patches[j].aux2);
		if (old >= 0 && old < oldPatches && old != j)
			getUIPatch(j) = scratch.patches[size_t(old)];
	}
	for (sint i = 0; i < newVerts; ++i)
	{
		const int old = slot(patchMesh.verts[i].aux1, patchMesh.verts[i].aux2);
		if (old < 0 || old >= oldVerts)
			continue;
		CUIVertex &vertex = getUIVertex(i);
		if (old != i)
			vertex = scratch.vertices[size_t(old)];
		if (!vertex.Binding.bBinded)
			continue;
		// The saved binding counts in old indices, which the maps translate; nEdge is carried over
		// unchanged.
		const CUIVertex::CBinding &saved = scratch.vertices[size_t(old)].Binding;
		const sint nPatch = saved.nPatch < oldPatches ? scratch.patchMap[saved.nPatch] : -1;
		const sint nPrimary = saved.nPrimary < oldVerts ? scratch.vertexMap[saved.nPrimary] : -1;
		// Without a successor for its patch or primary, the binding cannot be expressed in the new
		// numbering.
		if (nPatch == -1 || nPrimary == -1)
		{
			vertex.Binding.bBinded = 0;
			clearLinks(vertex.Binding);
		}
		else
		{
			vertex.Binding.nPatch = uint16(nPatch);
			vertex.Binding.nPrimary = uint16(nPrimary);
		}
	}
	setUIPatchCount(newPatches);
	setUIVertexCount(newVerts);
	ValidBindingInfo = NEVER;
	ValidBindingPos = NEVER;
}

// Stores the path for the current user. If the key can be neither opened nor created, nothing is
// written and the caller is not told.
void writeTileBankPath(const std::string &path)
{
	HKEY key = nullptr;
	if (RegCreateKeyEx(HKEY_CURRENT_USER, BankKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
	                   nullptr) != ERROR_SUCCESS)
		return;
	// The size of a REG_SZ value is in bytes and includes the terminating zero: a path of 12
	// characters takes 13.
	RegSetValueEx(key, "Bank Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()), DWORD(path.size() + 1));
	RegCloseKey(key);
}

} // namespace KV3D
