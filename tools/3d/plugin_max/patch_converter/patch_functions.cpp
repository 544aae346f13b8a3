// Script functions over the patch mesh and the record of terrain patch objects: steps, counts, selections, vertex
// and vector positions, interiors, attaching and welding. Evaluation and conversion failures are answered as false,
// -1 or undefined; argument errors are script errors raised before anything is evaluated.

#include "tools/3d/plugin_max/patch_converter/script_support.h"

#include "kiv/misc/debug.h"
#include "platform/max/attach_mtl.h"
#include "platform/max/decomp.h"
#include "platform/max/matrix3.h"
#include "platform/max/mtl.h"
#include "platform/max/patch_mesh.h"
#include "platform/max/patch_object.h"
#include "platform/max/script_host_values.h"
#include "platform/max/script_primitive.h"

#include <algorithm>
#include <utility>

using namespace KVCONVERT;
using namespace KVMISC;
using KV3D::CTiledPatchMesh;
using KV3D::CUIPatch;

namespace
{

/// Every channel of the record.
constexpr ULONG AllRecordChannels = 0xFF;
/// The record's selection channel.
constexpr ULONG RecordSelectChannel = 0x10;

const Class_ID PatchObjectClassId(PATCHOBJ_CLASS_ID, 0);

// Callers run type_check against MAXNode first. The text goes through "%s" so that a percent sign
// in it is not read as a format.
INode *nodeArgument(Value *value, const char *assertion)
{
	INode *node = value->to_node();
	kvassertMessage(node, "%s", assertion);
	return node;
}

Value *integerResult(int value)
{
	return Integer::intern(value);
}

/// The 1-based indices of the set bits, increasing.
Value *setBitIndices(const BitArray &bits)
{
	// Bits 0 and 4 set give the indices 1 and 5; no bits set gives an empty array, not undefined.
	auto *indices = new Array;
	for (int i = 0; i < bits.GetSize(); ++i)
		if (bits[i])
			indices->append(integerResult(i + 1));
	return indices;
}

// Which index of a PatchEdge is asked for. Vect1 is the vector that leaves the first vertex
// towards the second (vec12), Vect2 the one that leaves the second towards the first (vec21).
enum class TEdgeEnd
{
	Vert1,
	Vert2,
	Vect1,
	Vect2
};

/// An edge's vertex or vector as the mesh stores it, 0-based; -1 for an edge outside 1..count or on failure.
Value *edgeEnd(Value **arg_list, const char *usage, TEdgeEnd end)
{
	type_check(arg_list[0], MAXNode, usage);
	const int edge = arg_list[1]->to_int();
	INode *node = nodeArgument(arg_list[0], "node");
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return integerResult(-1);
	const PatchMesh &mesh = object.tpo()->patch;
	if (edge < 1 || edge > mesh.getNumEdges())
		return integerResult(-1);
	// The edge number comes in 1-based and the answer goes out 0-based: edge 1 reads edges[0], and
	// a v1 of 0 is answered as 0.
	const PatchEdge &e = mesh.edges[edge - 1];
	switch (end)
	{
	case TEdgeEnd::Vert1: return integerResult(e.v1);
	case TEdgeEnd::Vert2: return integerResult(e.v2);
	case TEdgeEnd::Vect1: return integerResult(e.vec12);
	case TEdgeEnd::Vect2: return integerResult(e.vec21);
	}
	return integerResult(-1);
}

/// Position of vertex or vector index (1-based); undefined outside 1..count or on failure.
Value *getPosition(Value **arg_list, const char *usage, bool vector)
{
	type_check(arg_list[0], MAXNode, usage);
	const int index = arg_list[1]->to_int();
	INode *node = nodeArgument(arg_list[0], "node");
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return undefined;
	const PatchMesh &mesh = object.tpo()->patch;
	const int count = vector ? mesh.getNumVecs() : mesh.getNumVerts();
	if (index < 1 || index > count)
		return undefined;
	// The point is copied into the new value, so it outlives the view, which may delete a
	// temporary object on return. It is in the object's own space: the node's transform is not
	// applied.
	return new Point3Value(vector ? mesh.vecs[index - 1].p : mesh.verts[index - 1].p);
}

// Moves vertex or vector index (1-based) to a position in object space; false outside 1..count or
// on failure. Interiors are not recomputed here: TrelkComputeInterior does that.
Value *setPosition(Value **arg_list, const char *usage, bool vector)
{
	type_check(arg_list[0], MAXNode, usage);
	const int index = arg_list[1]->to_int();
	const Point3 position = arg_list[2]->to_point3();
	INode *node = nodeArgument(arg_list[0], "node");
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return false_value;
	PatchMesh &mesh = object.tpo()->patch;
	const int count = vector ? mesh.getNumVecs() : mesh.getNumVerts();
	if (index < 1 || index > count)
		return false_value;
	if (vector)
		mesh.setVec(index - 1, position);
	else
		mesh.setVert(index - 1, position);
	// The mesh's cached geometry and the record's channels are dropped before the notice goes out,
	// so that the redraw does not work from stale data.
	mesh.InvalidateGeomCache();
	object.tpo()->tpatch->invalidateChannels(AllRecordChannels);
	notifyAndRedraw(node);
	return true_value;
}

/// The count of the mesh's vectors or vertices; -1 on failure.
Value *meshCount(Value **arg_list, const char *usage, bool vector)
{
	type_check(arg_list[0], MAXNode, usage);
	INode *node = nodeArgument(arg_list[0], "node");
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return integerResult(-1);
	const PatchMesh &mesh = object.tpo()->patch;
	return integerResult(vector ? mesh.getNumVecs() : mesh.getNumVerts());
}

// The callback picks one of the object's selections by reference. The bits become script values
// before the view ends, since the reference dies with a temporary object. Undefined on failure.
Value *selection(Value **arg_list, const char *usage, const BitArray &(*bits)(TPO &))
{
	type_check(arg_list[0], MAXNode, usage);
	INode *node = nodeArgument(arg_list[0], "node");
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return undefined;
	return setBitIndices(bits(*object.tpo()));
}

// Mirroring the source of an attach: each patch is turned over so that it still faces outward once the mirroring
// transform has moved it. A quad patch's corners run backwards, so its parameter s becomes 1 - s: tiles and colours
// swap along s, and edges 0 and 2 change places.

void flipUIPatch(CUIPatch &uiPatch)
{
	// Read from a copy: mirroring in place would overwrite entries still to be read.
	const CUIPatch old = uiPatch;
	// The exponents give tile counts as powers of two: NbTilesUExp 2 means nU = 4, so tile u = 0
	// takes old tile 3 and u = 1 takes old tile 2.
	const sint nU = 1 << uiPatch.NbTilesUExp, nV = 1 << uiPatch.NbTilesVExp;
	for (sint v = 0; v < nV; ++v)
		for (sint u = 0; u < nU; ++u)
			uiPatch.Tiles[u + v * nU] = old.Tiles[(nU - 1 - u) + v * nU];
	// Colours sit on tile corners, one more per row than the tiles. With nU = 4 a row has 5: s = 0
	// takes old s = 4, and s = 2 stays.
	for (sint t = 0; t <= nV; ++t)
		for (sint s = 0; s <= nU; ++s)
			uiPatch.Colors[s + t * (nU + 1)] = old.Colors[(nU - s) + t * (nU + 1)];
	// New edge 0 joins old corners 3 and 2, which was edge 2. Edges 1 and 3 keep their numbers.
	std::swap(uiPatch.EdgeFlags[0], uiPatch.EdgeFlags[2]);
}

// Reverses the corner order and carries the vectors along, each staying beside the corner it
// belonged to. A patch of neither type is left as it is.
void flipPatch(Patch &patch)
{
	const Patch old = patch;
	if (patch.type == PATCH_QUAD)
	{
		for (int k = 0; k < 4; ++k)
		{
			patch.v[k] = old.v[3 - k];
			patch.interior[k] = old.interior[3 - k];
		}
		// Vectors go in pairs, one pair per edge. New edge 0 runs from old corner 3 to old corner
		// 2, so vec[0] = old.vec[5] and vec[1] = old.vec[4]; new edge 1 takes 3 and 2, new edge 2
		// takes 1 and 0.
		for (int k = 0; k < 6; ++k)
			patch.vec[k] = old.vec[5 - k];
		// The closing edge, from the last corner to the first, keeps its number and only swaps its
		// ends: vec[6] = old.vec[7] and vec[7] = old.vec[6].
		for (int k = 6; k < 8; ++k)
			patch.vec[k] = old.vec[13 - k];
	}
	else if (patch.type == PATCH_TRI)
	{
		for (int k = 0; k < 3; ++k)
		{
			patch.v[k] = old.v[2 - k];
			patch.interior[k] = old.interior[2 - k];
		}
		// In a triangle edges 0 and 1 change places: vec[0] = old.vec[3], the vector that left old
		// corner 2 towards corner 1. The closing edge then swaps vectors 4 and 5.
		for (int k = 0; k < 4; ++k)
			patch.vec[k] = old.vec[3 - k];
		for (int k = 4; k < 6; ++k)
			patch.vec[k] = old.vec[9 - k];
		for (int k = 0; k < 9; ++k)
			patch.aux[k] = old.aux[8 - k];
	}
}

// Turns over what depends on corner order: tiles, colours, corners, vectors, mapping corners and
// bindings. Patch p of the mesh is patch p of the record, so the order of the patches themselves
// must stay.
void flipForMirror(PatchMesh &mesh, CTiledPatchMesh &record)
{
	for (int p = 0; p < mesh.getNumPatches(); ++p)
	{
		Patch &patch = mesh.patches[p];
		if (patch.type == PATCH_QUAD && p < sint(record.getUIPatchSize()))
			flipUIPatch(record.getUIPatch(p));
		flipPatch(patch);
	}
	for (int channel = 0; channel < mesh.getNumMaps(); ++channel)
	{
		if (!mesh.getMapSupport(channel) || !mesh.mapPatches(channel))
			continue;
		TVPatch *mapPatches = mesh.mapPatches(channel);
		// Mapping corners pair with patch corners by position, so they are reversed likewise, over
		// only as many as the patch has.
		for (int p = 0; p < mesh.getNumPatches(); ++p)
			std::reverse(mapPatches[p].tv, mapPatches[p].tv + mesh.patches[p].corners());
	}
	// A binding names its edge and where on it the vertex sits; the edges now run the other way.
	for (uint i = 0; i < record.getUIVertexSize(); ++i)
	{
		KV3D::CUIVertex::CBinding &binding = record.getUIVertex(sint(i)).Binding;
		if (!binding.bBinded)
			continue;
		// 2 - nEdge swaps 0 and 2; edges 1 and 3 keep their numbers.
		if (binding.nEdge == 0 || binding.nEdge == 2)
			binding.nEdge = uint16(2 - binding.nEdge);
		// A quarter of the way along an edge is three quarters when counted from its other end.
		// Other types are not changed.
		if (binding.nType == KV3D::BIND_25)
			binding.nType = KV3D::BIND_75;
		else if (binding.nType == KV3D::BIND_75)
			binding.nType = KV3D::BIND_25;
	}
	// The edge table still describes the old corner order, so it is rebuilt once all patches are
	// turned.
	mesh.buildLinkages();
}

/// Assigns a material to d with the destination at object level, as the host's attach does.
void assignMaterial(INode *d, PatchMesh &mesh, CTiledPatchMesh &record, Mtl *material)
{
	// Both levels are saved here and put back after SetMtl, so the current sub-object level
	// survives. The record's selection channel is invalidated at each change of _SelLevel.
	const DWORD meshLevel = mesh.selLevel;
	const sint32 recordLevel = record._SelLevel;
	mesh.selLevel = PATCH_OBJECT;
	record._SelLevel = 0;
	record.invalidateChannels(RecordSelectChannel);
	d->SetMtl(material);
	mesh.selLevel = meshLevel;
	record._SelLevel = recordLevel;
	record.invalidateChannels(RecordSelectChannel);
}

/// The offset by which the source's material ids rise once the materials are combined.
int combineMaterials(INode *d, PatchMesh &mesh, CTiledPatchMesh &record, INode *s, PatchMesh &sourceMesh)
{
	Mtl *destination = d->GetMtl();
	Mtl *source = s->GetMtl();
	int offset = 0;
	// Two different materials are merged; a destination without one takes the source's as it is.
	// With the same material on both, or none on the source, the offset stays 0.
	if (destination && source && destination != source)
	{
		const int subs = destination->ClassID() == Class_ID(MULTI_CLASS_ID, 0) ? destination->NumSubMtls() : 1;
		// A multi-material without sub-materials still holds one slot: no modulo by zero.
		const int n = std::max(subs, 1);
		// Ids are folded into the destination's own slots before the source's are added: with 3
		// sub-materials, id 4 becomes 4 % 3 = 1. Left at 4, it could come to name a material of
		// the source.
		for (int p = 0; p < mesh.getNumPatches(); ++p)
			if (mesh.getPatchMtlIndex(p) >= n)
				mesh.setPatchMtlIndex(p, MtlID(mesh.getPatchMtlIndex(p) % n));
		FitPatchMtlIDsToMaterial(sourceMesh, source);
		assignMaterial(d, mesh, record, CombineMaterials(destination, source, offset));
	}
	else if (!destination && source)
		assignMaterial(d, mesh, record, source);
	return offset;
}

// Joins the source's mesh and record to the destination's and deletes the source node. The source
// mesh is itself changed on the way, by the flip, the transform and the fitting of its ids.
void attach(INode *d, PatchMesh &mesh, CTiledPatchMesh &record, INode *s, PatchMesh &sourceMesh,
            CTiledPatchMesh &sourceRecord)
{
	const TimeValue t = currentTime();
	// The source's object space carried into the destination's.
	Matrix3 toDestination = s->GetObjectTM(t) * Inverse(d->GetObjectTM(t));
	// parts.f is the sign of the transform's determinant: -1 for a mirror along one axis, 1 when
	// two axes are mirrored, which amounts to a rotation and needs no flip.
	AffineParts parts;
	decomp_affine(toDestination, &parts);
	if (parts.f < 0.f)
		flipForMirror(sourceMesh, sourceRecord);
	sourceMesh.Transform(toDestination);
	// Interiors depend on the corners and vectors, so they are computed after those have moved.
	sourceMesh.computeInteriors();

	// This comes before the meshes are joined: the folding of ids walks over every patch of the
	// destination and must not meet the source's, and Attach needs the offset.
	const int offset = combineMaterials(d, mesh, record, s, sourceMesh);
	mesh.Attach(&sourceMesh, offset);
	record.attach(sourceRecord);
	// Deleted last, as the source's transform, material, mesh and record are read up to here.
	MAXScript_interface->DeleteNode(s);
}

} // namespace

// Takes plain patch objects as well as terrain ones, so it evaluates the node itself:
// CScriptPatchObject gives only objects of the terrain class.
Value *SetTrelkPatchSteps_cf(Value **arg_list, int count)
{
	const char *usage = "SetTrelkPatchSteps [Object]";
	check_arg_count(set_steps, 2, count);
	type_check(arg_list[0], MAXNode, usage);
	const int steps = arg_list[1]->to_int();
	INode *node = nodeArgument(arg_list[0], "node");
	const TimeValue t = currentTime();
	Object *object = node->EvalWorldState(t).obj;
	if (!object)
		return false_value;
	bool set = false;
	if (object->ClassID() == TPO_CLASS_ID)
	{
		static_cast<TPO *>(object)->SetMeshSteps(steps);
		set = true;
	}
	if (object->CanConvertToType(PatchObjectClassId))
		if (Object *converted = object->ConvertToType(t, PatchObjectClassId))
		{
			static_cast<PatchObject *>(converted)->SetMeshSteps(steps);
			// ConvertToType may return the object itself; only a new one is this function's to
			// delete.
			if (converted != object)
				converted->DeleteThis();
			set = true;
		}
	if (object->ClassID() == PatchObjectClassId)
		static_cast<PatchObject *>(object)->SetMeshSteps(steps);
	else if (!set)
		return false_value;
	notifyAndRedraw(node);
	return true_value;
}

// Steps beyond the two display limits are pulled to the nearer one, and the answer is still true.
Value *SetTrelkTileSteps_cf(Value **arg_list, int count)
{
	const char *usage = "SetTrelktileSteps [Object]";
	check_arg_count(set_tile_steps, 2, count);
	type_check(arg_list[0], MAXNode, usage);
	const int steps = std::clamp(arg_list[1]->to_int(), CTiledPatchMesh::MinDisplaySubdivision,
	                             CTiledPatchMesh::MaxDisplaySubdivision);
	INode *node = nodeArgument(arg_list[0], "node");
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return false_value;
	object.tpo()->tpatch->_DisplaySubdivision = steps;
	object.tpo()->tpatch->invalidateChannels(AllRecordChannels);
	notifyAndRedraw(node);
	return true_value;
}

// Counts the record's patches, whereas the vertex and vector counts come from the mesh.
Value *GetTrelkPatchCount_cf(Value **arg_list, int count)
{
	const char *usage = "GetTrelkPatchCount [Object]";
	check_arg_count(get_patch_count, 1, count);
	type_check(arg_list[0], MAXNode, usage);
	INode *node = nodeArgument(arg_list[0], "node");
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return integerResult(-1);
	const int patches = int(object.tpo()->tpatch->getUIPatchSize());
	notifyAndRedraw(node);
	return integerResult(patches);
}

Value *GetTrelkSelEdges_cf(Value **arg_list, int count)
{
	check_arg_count(set_tile_steps, 1, count);
	return selection(arg_list, "GetTrelkSelEdges [Object]",
	                 [](TPO &tpo) -> const BitArray & { return tpo.patch.edgeSel; });
}

// The answer is 0-based while GetTrelkVertexPos takes 1-based numbers, so a script adds 1 to pass
// it on: 6 here is vertex 7 there. The vector queries relate to GetTrelkVectorPos in the same way.
Value *GetTrelkEdgesVert1_cf(Value **arg_list, int count)
{
	check_arg_count(get_edge_vert1, 2, count);
	return edgeEnd(arg_list, "GetTrelkEdgesVert1 [Object]", TEdgeEnd::Vert1);
}

Value *GetTrelkEdgesVert2_cf(Value **arg_list, int count)
{
	check_arg_count(get_edge_vert2, 2, count);
	return edgeEnd(arg_list, "GetTrelkEdgesVert2 [Object]", TEdgeEnd::Vert2);
}

Value *GetTrelkEdgesVect1_cf(Value **arg_list, int count)
{
	check_arg_count(get_edge_vect1, 2, count);
	return edgeEnd(arg_list, "GetTrelkEdgesVect1 [Object]", TEdgeEnd::Vect1);
}

Value *GetTrelkEdgesVect2_cf(Value **arg_list, int count)
{
	check_arg_count(get_edge_vect2, 2, count);
	return edgeEnd(arg_list, "GetTrelkEdgesVect2 [Object]", TEdgeEnd::Vect2);
}

Value *GetTrelkVertexPos_cf(Value **arg_list, int count)
{
	check_arg_count(get_vertex_pos, 2, count);
	return getPosition(arg_list, "GetTrelkVertexPos [Object]", false);
}

Value *SetTrelkVertexPos_cf(Value **arg_list, int count)
{
	check_arg_count(set_vertex_pos, 3, count);
	return setPosition(arg_list, "SetTrelkVertexPos [Object]", false);
}

Value *GetTrelkVectorPos_cf(Value **arg_list, int count)
{
	check_arg_count(get_vector_pos, 2, count);
	return getPosition(arg_list, "GetTrelkVectorPos [Object]", true);
}

Value *SetTrelkVectorPos_cf(Value **arg_list, int count)
{
	check_arg_count(set_vector_pos, 3, count);
	return setPosition(arg_list, "SetTrelkVectorPos [Object]", true);
}

Value *GetTrelkVectorCount_cf(Value **arg_list, int count)
{
	check_arg_count(set_vector_count, 1, count);
	return meshCount(arg_list, "GetTrelkVectorCount [Object]", true);
}

Value *GetTrelkVertexCount_cf(Value **arg_list, int count)
{
	check_arg_count(set_vertex_count, 1, count);
	return meshCount(arg_list, "GetTrelkVertexCount [Object]", false);
}

// A non-zero mode makes the patch's interior vectors automatic, zero makes them manual. They are
// not recomputed here.
Value *SetTrelkInteriorMode_cf(Value **arg_list, int count)
{
	const char *usage = "SetTrelkInteriorMode [Object]";
	check_arg_count(set_interior_mode, 3, count);
	type_check(arg_list[0], MAXNode, usage);
	const int patch = arg_list[1]->to_int();
	const int mode = arg_list[2]->to_int();
	INode *node = nodeArgument(arg_list[0], "node");
	const CScriptPatchObject object(node, true);
	if (!object.tpo())
		return false_value;
	PatchMesh &mesh = object.tpo()->patch;
	// A patch out of range changes nothing, and the answer is still true.
	if (patch >= 1 && patch <= mesh.getNumPatches())
		mesh.patches[patch - 1].SetAuto(mode);
	notifyAndRedraw(node);
	return true_value;
}

// Brings the interiors up to date after SetTrelkVertexPos or SetTrelkVectorPos has moved the
// points they depend on.
Value *TrelkComputeInterior_cf(Value **arg_list, int count)
{
	const char *usage = "TrelkComputeInterior [Object]";
	check_arg_count(set_compute_interior, 1, count);
	type_check(arg_list[0], MAXNode, usage);
	INode *node = nodeArgument(arg_list[0], "node");
	const CScriptPatchObject object(node, true);
	if (!object.tpo())
		return false_value;
	object.tpo()->patch.computeInteriors();
	notifyAndRedraw(node);
	return true_value;
}

Value *SetTrelkTileMode_cf(Value **arg_list, int count)
{
	const char *usage = "SetTrelkTileMode [Object]";
	check_arg_count(set_interior_mode, 2, count);
	type_check(arg_list[0], MAXNode, usage);
	const int mode = arg_list[1]->to_int();
	INode *node = nodeArgument(arg_list[0], "node");
	// The terrain object converts to its own class only, so that is the conversion asked for.
	const CScriptPatchObject object(node, true);
	if (!object.tpo())
		return false_value;
	object.tpo()->tpatch->_TileDisplay = mode != 0;
	notifyAndRedraw(node);
	return true_value;
}

Value *GetTrelkSelVertex_cf(Value **arg_list, int count)
{
	check_arg_count(get_selected_vertex, 1, count);
	return selection(arg_list, "GetTrelkSelVertex [Object]",
	                 [](TPO &tpo) -> const BitArray & { return tpo.patch.vertSel; });
}

Value *GetTrelkSelPatch_cf(Value **arg_list, int count)
{
	check_arg_count(get_selected_patch, 1, count);
	return selection(arg_list, "GetTrelkSelPatch [Object]",
	                 [](TPO &tpo) -> const BitArray & { return tpo.patch.patchSel; });
}

// These bits come from the record, not from the mesh as the other selections do.
Value *GetTrelkSelTile_cf(Value **arg_list, int count)
{
	check_arg_count(get_selected_tile, 1, count);
	return selection(arg_list, "GetTrelkSeltile [Object]",
	                 [](TPO &tpo) -> const BitArray & { return tpo.tpatch->_TileSelection; });
}

Value *KivGetPatchVertex_cf(Value **arg_list, int count)
{
	const char *usage = "KivGetPatchVertex [KivPatchMesh] [PatchId] [VertexId]";
	check_arg_count(get_tile_count, 3, count);
	type_check(arg_list[0], MAXNode, usage);
	// Strict on type: a float is refused here, where functions that only call to_int leave the
	// conversion to the value.
	type_check(arg_list[1], Integer, usage);
	type_check(arg_list[2], Integer, usage);
	INode *node = nodeArgument(arg_list[0], "node");
	const int patch = arg_list[1]->to_int();
	const int corner = arg_list[2]->to_int();
	if (corner < 1 || corner > 4)
		return integerResult(-1);
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return integerResult(-1);
	const PatchMesh &mesh = object.tpo()->patch;
	if (patch < 1 || patch > mesh.getNumPatches())
		return integerResult(-1);
	// 1-based, unlike the edge queries: a stored 7 is answered as 8, ready for GetTrelkVertexPos.
	const int vertex = mesh.patches[patch - 1].v[corner - 1] + 1;
	notifyAndRedraw(node);
	return integerResult(vertex);
}

// The script names the source first and the destination second. On success the source node is
// gone, so only the destination is notified.
Value *KivAttachPatchMesh_cf(Value **arg_list, int count)
{
	const char *usage = "KivAttachPatchMesh [TrelkPatchMeshSrc] [TrelkPatchMeshDest]";
	check_arg_count(attach, 2, count);
	type_check(arg_list[0], MAXNode, usage);
	type_check(arg_list[1], MAXNode, usage);
	INode *source = nodeArgument(arg_list[0], "nodeSrc");
	INode *destination = nodeArgument(arg_list[1], "nodeDest");
	const CScriptPatchObject from(source, true);
	const CScriptPatchObject to(destination, true);
	if (!from.tpo() || !to.tpo())
		return false_value;
	// Attaching an object to itself would delete the only node that holds it.
	if (from.evaluated() == to.evaluated())
		return false_value;
	TPO &target = *to.tpo();
	attach(destination, target.patch, *target.tpatch, source, from.tpo()->patch, *from.tpo()->tpatch);
	target.patch.InvalidateGeomCache();
	target.tpatch->invalidateChannels(AllRecordChannels);
	notifyAndRedraw(destination);
	return true_value;
}

Value *KivWeldPatchMesh_cf(Value **arg_list, int count)
{
	const char *usage = "KivWeldPatchMesh [TrelkPatchMeshSrc] [threshold]";
	check_arg_count(attach, 2, count);
	type_check(arg_list[0], MAXNode, usage);
	// An integer is refused: a script writes 1.0, not 1.
	type_check(arg_list[1], Float, usage);
	INode *node = nodeArgument(arg_list[0], "nodeSrc");
	const float threshold = arg_list[1]->to_float();
	const CScriptPatchObject object(node, true);
	if (!object.tpo())
		return false_value;
	PatchMesh &mesh = object.tpo()->patch;
	// Weld works on selected vertices, so selecting all of them covers the whole mesh. The earlier
	// vertex selection is not put back.
	mesh.vertSel.SetAll();
	// A weld that merges nothing leaves the tracking slots as an earlier change left them: the record stays.
	if (mesh.Weld(threshold, TRUE, 0))
		object.tpo()->tpatch->followWeld(mesh);
	mesh.InvalidateGeomCache();
	object.tpo()->tpatch->invalidateChannels(AllRecordChannels);
	notifyAndRedraw(node);
	return true_value;
}
