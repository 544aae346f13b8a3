// Collision data: primitive blocks from collision boxes and cylinders, collision mesh builds from collision meshes,
// and the retrievers of the scene view.
#include "node_app_data.h"
#include "scene_exporter.h"

#include "kiv/collision/build_indoor.h"
#include "kiv/collision/collision_mesh_build.h"
#include "kiv/collision/global_retriever.h"
#include "kiv/collision/local_retriever.h"
#include "kiv/collision/primitive_block.h"
#include "kiv/collision/quad_grid.h"
#include "kiv/misc/debug.h"
#include "platform/max/class_id.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mesh.h"
#include "platform/max/object.h"
#include "platform/windows/clipboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace KVMISC;
using namespace KVCOLL;

namespace
{

// Turns scene nodes into collision data along two paths. Box and cylinder objects become records
// of a primitive block, with properties read from their parameters and sizes read by script from
// the selected node. Mesh nodes are grouped by instance group name, and each group is merged,
// welded and linked into one build. The scene view takes these builds further, into a bank of
// retrievers and a global retriever with one instance for each, and then deletes them.
const Class_ID CollisionBoxClassId(0x7F374277, 0x5D3971DF);
const Class_ID CollisionCylinderClassId(0x62A56810, 0x4B3D601C);

// Host parameter type codes.
constexpr int TypeFloat = 0;
constexpr int TypeInt = 1;
constexpr int TypeBool = 4;

/// Faces of this material belong to no surface.
constexpr int NoSurfaceMaterial = 665;
/// Vertices of different nodes closer than this are welded.
constexpr float WeldDistance = 0.005f;
constexpr uint32 WeldGridCells = 64;
constexpr float WeldGridCellSize = 1.f;
/// Packed chain coordinates reach 256 m around the centre of a build.
constexpr float MaxHalfSize = 255.f;
// Nodes that carry no instance group name are gathered under this one and so end up in a common
// build.
const char *const UnknownGroup = "unknown_ig";
const char *const ClipboardNote = "\n\n(This message was copied in the clipboard)";

/// Puts the text on the clipboard when it can be opened; a clipboard that cannot be written is left alone.
void copyToClipboard(const std::string &text)
{
	if (!OpenClipboard(nullptr))
		return;
	EmptyClipboard();
	// The extra byte is for the terminating zero that CF_TEXT requires.
	if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1))
	{
		if (void *data = GlobalLock(memory))
		{
			std::memcpy(data, text.c_str(), text.size() + 1);
			GlobalUnlock(memory);
			// Once SetClipboardData succeeds the system owns the memory, so it is freed here only
			// on failure.
			if (!SetClipboardData(CF_TEXT, memory))
				GlobalFree(memory);
		}
		else
			GlobalFree(memory);
	}
	CloseClipboard();
}

/// The angle in [0, 2 pi) of the matrix's x axis on the ground plane; an unrotated box gets 2 pi, as stored files
/// have it.
float groundAngle(const CMatrix &matrix)
{
	CVector axis = matrix.getAxisI();
	axis.z = 0.f;
	axis.normalize();
	// The clamp keeps a component that rounding pushed past 1 from making acos return NaN. acos
	// covers only half the circle, so the sign of y picks the half: an axis of (0, 1) gives pi/2,
	// and (0, -1) gives 2 pi - pi/2 = 3 pi/2.
	const float angle = std::acos(std::clamp(axis.x, -1.f, 1.f));
	return axis.y > 0.f ? angle : 2.f * std::numbers::pi_v<float> - angle;
}

/// Evaluates one size of the selected primitive. The script runs whether or not the assertion site is silenced.
bool evaluateSize(const char *script, float &value, const char *call)
{
	const bool ok = CSceneExporter::scriptEvaluate(script, &value, scriptFloat);
	kvassertMessage(ok, "%s", call);
	return ok;
}

} // namespace

// Record i describes nodes[i]. A node that fails is reported and skipped so that the remaining
// ones are still checked, but a single failure empties the whole block and returns false. The host
// selection changes on the way, as each node is selected in turn, and is not put back.
bool CSceneExporter::makePrimitiveBlock(TimeValue time, std::vector<INode *> nodes, CPrimitiveBlock &block)
{
	block.Primitives.clear();
	block.Primitives.resize(nodes.size());
	bool allGood = true;
	for (size_t i = 0; i < nodes.size(); ++i)
	{
		INode *node = nodes[i];
		const std::string name = nodeNameString(node);
		// "$" in the size scripts names the one selected node.
		if (_Interface)
			_Interface->SelectNode(node, 1);
		Object *object = node ? node->GetObjectRef() : nullptr;
		if (!object)
		{
			kvwarning("Can't evaluate object \"%s\"", name.c_str());
			allGood = false;
			continue;
		}
		const Class_ID classId = object->ClassID();
		const bool box = classId == CollisionBoxClassId;
		if (!box && classId != CollisionCylinderClassId)
		{
			kvwarning("\"%s\" is not a collision primitive", name.c_str());
			allGood = false;
			continue;
		}

		int reaction = 0, collisionMask = 0, occlusionMask = 0;
		int obstacle = 0, enter = 0, exit = 0, overlap = 0;
		float absorption = 0.f;
		// The chain stops at the first parameter that cannot be read, so the warning names the
		// object and not the property.
		const bool complete = getParamByName(object, "Reaction", TypeInt, &reaction, time) &&
		                      getParamByName(object, "Obstacle", TypeBool, &obstacle, time) &&
		                      getParamByName(object, "EnterTrigger", TypeBool, &enter, time) &&
		                      getParamByName(object, "ExitTrigger", TypeBool, &exit, time) &&
		                      getParamByName(object, "OverlapTrigger", TypeBool, &overlap, time) &&
		                      getParamByName(object, "CollisionMask", TypeInt, &collisionMask, time) &&
		                      getParamByName(object, "OcclusionMask", TypeInt, &occlusionMask, time) &&
		                      getParamByName(object, "Absorbtion", TypeFloat, &absorption, time);
		if (!complete)
		{
			kvwarning("Some properties are missing in objects \"%s\"", name.c_str());
			allGood = false;
			continue;
		}
		CMatrix world;
		maxToEngineMatrix(world, node->GetNodeTM(time));

		float height = 0.f, length0 = 0.f, length1 = 0.f, orientation = 0.f;
		bool sized;
		if (box)
		{
			sized = evaluateSize("$.box.height", height, "scriptEvaluate (\"$.box.height\", &height, scriptFloat)");
			// The call stands before "&& sized" so that it runs even after an earlier size failed;
			// the other way round, short-circuiting would skip it and its assertion.
			sized =
			    evaluateSize("$.box.width", length0, "scriptEvaluate (\"$.box.width\", &width, scriptFloat)") && sized;
			sized = evaluateSize("$.box.length", length1, "scriptEvaluate (\"$.box.length\", &length, scriptFloat)") &&
			        sized;
			orientation = groundAngle(world);
		}
		else
		{
			sized = evaluateSize("$.cylinder.height", height,
			                     "scriptEvaluate (\"$.cylinder.height\", &height, scriptFloat)");
			// A cylinder keeps its radius in the first length. The second length and the
			// orientation stay 0.
			sized = evaluateSize("$.cylinder.radius", length0,
			                     "scriptEvaluate (\"$.cylinder.radius\", &radius, scriptFloat)") &&
			        sized;
		}
		// A size that cannot be read leaves the record unfilled: the node has failed.
		if (!sized)
		{
			allGood = false;
			continue;
		}

		CPrimitiveSpec &spec = block.Primitives[i];
		spec.Length[0] = length0;
		spec.Length[1] = length1;
		spec.Height = height;
		spec.Attenuation = absorption;
		spec.Type = box ? CPrimitiveSpec::Box : CPrimitiveSpec::Cylinder;
		// The parameter counts from 1, while the stored reaction is a multiple of 16 from 0: 1
		// becomes 0, 2 becomes 16 and 3 becomes 32.
		spec.Reaction = static_cast<CPrimitiveSpec::TReaction>((reaction - 1) * 16);
		uint32 trigger = 0;
		if (enter)
			trigger |= CPrimitiveSpec::EnterTrigger;
		if (exit)
			trigger |= CPrimitiveSpec::ExitTrigger;
		if (overlap)
			trigger |= CPrimitiveSpec::OverlapTrigger;
		spec.Trigger = static_cast<CPrimitiveSpec::TTrigger>(trigger);
		spec.Obstacle = obstacle != 0;
		spec.OcclusionMask = static_cast<uint32>(occlusionMask);
		spec.CollisionMask = static_cast<uint32>(collisionMask);
		spec.Position = world.getPos();
		spec.Orientation = orientation;
	}
	// No partly filled block leaves this method: records of failed nodes would otherwise remain
	// among the good ones with default contents.
	if (!allGood)
	{
		block.Primitives.clear();
		return false;
	}
	if (_Interface)
		_Interface->ForceCompleteRedraw(TRUE);
	return true;
}

// Returns true when at least one build was made, even if other groups failed; groupFailed tells
// the two cases apart. A null node or one that cannot be evaluated ends the call before any build
// exists. The list receives raw pointers, which the caller must delete.
bool CSceneExporter::makeCollisionMeshBuilds(const std::vector<INode *> &nodes, TimeValue time,
                                             TCollisionMeshBuildList &meshBuildList, bool *groupFailed)
{
	kvassertAs(meshBuildList.size() == 0, "meshBuildList.size()==0");
	if (groupFailed)
		*groupFailed = false;
	std::vector<std::pair<std::string, std::vector<INode *>>> groups;
	for (INode *node : nodes)
	{
		if (!node || !node->EvalWorldState(time).obj)
			return false;
		// Only nodes whose collision entry is exactly 1 take part; a missing entry reads as 0.
		if (readAppDataInt(node, AppDataCollision, 0) != 1)
			continue;
		std::string name = readAppDataString(node, AppDataInstanceGroupName, "");
		if (name.empty())
			name = UnknownGroup;
		// A linear search over a vector keeps the groups in the order in which their first nodes
		// appear, and the build list follows that order.
		auto group = std::find_if(groups.begin(), groups.end(), [&name](const auto &g) { return g.first == name; });
		if (group == groups.end())
			group = groups.insert(groups.end(), {name, {}});
		group->second.push_back(node);
	}
	for (const auto &[name, members] : groups)
	{
		if (CCollisionMeshData *build = makeCollisionMeshBuild(members, time))
			meshBuildList.emplace_back(name, build);
		else if (groupFailed)
			*groupFailed = true;
	}
	return !meshBuildList.empty();
}

// Merges the meshes of one group in world space, welds vertices across nodes, drops collapsed
// faces and links the edges. The caller owns the result; null means that linking reported errors.
CCollisionMeshData *CSceneExporter::makeCollisionMeshBuild(const std::vector<INode *> &nodes, TimeValue time)
{
	auto *build = new CCollisionMeshData;
	// Runs parallel to build->Vertices and tells which node each vertex came from, for the welding
	// below.
	std::vector<sint32> vertexNode;
	struct CFaceOrigin
	{
		std::string Mesh;
		int Face = 0;
	};
	// Runs parallel to build->Faces as first filled, so a face dropped later can be named by its
	// mesh and its index there.
	std::vector<CFaceOrigin> faceOrigins;
	std::vector<std::string> meshNames;
	sint32 surfaceBase = 0;

	for (INode *node : nodes)
	{
		Object *object = node->EvalWorldState(time).obj;
		bool copy = false;
		TriObject *tri =
		    object && object->CanConvertToType(triObjectClassID) ? GetTriObjectFromObject(object, time, copy) : nullptr;
		// Every node of the group moves the surface base on, one that gives no mesh by 1.
		if (!tri)
		{
			surfaceBase += 1;
			continue;
		}
		const sint32 nodeIndex = static_cast<sint32>(meshNames.size());
		meshNames.push_back(nodeNameString(node));
		CMatrix toWorld;
		maxToEngineMatrix(toWorld, node->GetObjectTM(time));
		const Mesh &mesh = tri->GetMesh();
		// Face indices count from 0 within each mesh, so they are shifted by the number of
		// vertices already in the build.
		const uint32 base = static_cast<uint32>(build->Vertices.size());
		for (int v = 0; v < mesh.getNumVerts(); ++v)
		{
			const Point3 &p = mesh.getVert(v);
			build->Vertices.push_back(toWorld.transformPoint(CVector(p.x, p.y, p.z)));
			vertexNode.push_back(nodeIndex);
		}
		int largestId = 0;
		for (int f = 0; f < mesh.getNumFaces(); ++f)
		{
			const Face &face = mesh.faces[f];
			CCollisionFaceData data;
			for (int k = 0; k < 3; ++k)
				data.V[k] = static_cast<uint32>(face.v[k]) + base;
			// Visibility k belongs to the edge opposite corner k.
			data.Visibility[0] = (face.flags & EDGE_B) != 0;
			data.Visibility[1] = (face.flags & EDGE_C) != 0;
			data.Visibility[2] = (face.flags & EDGE_A) != 0;
			const int materialId = face.getMatID();
			data.Material = materialId;
			data.Surface = materialId == NoSurfaceMaterial ? -1 : materialId + surfaceBase;
			if (materialId != NoSurfaceMaterial)
				largestId = std::max(largestId, materialId);
			build->Faces.push_back(data);
			faceOrigins.push_back({meshNames.back(), f});
		}
		// Gives the next node surface numbers of its own. If this node uses materials 0 to 2 from
		// a base of 0, its surfaces are 0 to 2 and the next base is 3. The no-surface material is
		// kept out of largestId, since it would push the base up by 666.
		surfaceBase += 1 + largestId;
		// The flag says that the conversion made a new object for this call. One that belongs to
		// the scene must not be deleted.
		if (copy)
			tri->DeleteThis();
	}

	// Weld vertices of different nodes; those of one node stay apart.
	const size_t count = build->Vertices.size();
	// Entry i is the index of the vertex that i is welded to, or i itself when it is kept.
	std::vector<uint32> representative(count);
	for (size_t i = 0; i < count; ++i)
		representative[i] = static_cast<uint32>(i);
	{
		CQuadGrid<uint32> grid;
		grid.create(WeldGridCells, WeldGridCellSize);
		// The grid entries get no margin in z; the height difference is covered by the full
		// distance test below.
		const CVector reach(WeldDistance, WeldDistance, 0.f);
		for (size_t i = 0; i < count; ++i)
			grid.insert(build->Vertices[i] - reach, build->Vertices[i] + reach, static_cast<uint32>(i));
		// Goes in ascending order, and only vertices still standing for themselves can attract
		// others or be attracted. A representative is therefore always a kept vertex with a lower
		// index, and chains cannot form: with B near A and C near B only, B joins A while C stays
		// apart from both.
		for (size_t i = 0; i < count; ++i)
		{
			if (representative[i] != i)
				continue;
			const CVector &p = build->Vertices[i];
			grid.select(p, p);
			for (auto it = grid.begin(); it != grid.end(); ++it)
			{
				const uint32 d = *it;
				if (d > i && vertexNode[d] != vertexNode[i] && representative[d] == d &&
				    (build->Vertices[d] - p).norm() <= WeldDistance)
					representative[d] = static_cast<uint32>(i);
			}
		}
	}
	// Maps old vertex indices to compacted ones. With four vertices and vertex 2 welded to 0, the
	// kept ones are 0, 1 and 3, and remap is 0, 1, 0, 2. A single ascending pass is enough because
	// the entry of a lower representative is already set.
	std::vector<uint32> remap(count);
	std::vector<CVector> kept;
	for (size_t i = 0; i < count; ++i)
	{
		if (representative[i] == i)
		{
			remap[i] = static_cast<uint32>(kept.size());
			kept.push_back(build->Vertices[i]);
		}
		else
		{
			if (representative[i] > i)
				kverror("found a greater remap id");
			remap[i] = remap[representative[i]];
		}
	}
	build->Vertices = std::move(kept);

	std::vector<std::string> warnings;
	std::vector<CCollisionFaceData> faces;
	faces.reserve(build->Faces.size());
	for (size_t f = 0; f < build->Faces.size(); ++f)
	{
		CCollisionFaceData face = build->Faces[f];
		for (uint32 &v : face.V)
			v = remap[v];
		// Welding can move two corners of a face onto the same vertex. Such a face has no area, so
		// it is left out and listed in the warning.
		if (face.V[0] == face.V[1] || face.V[1] == face.V[2] || face.V[2] == face.V[0])
			warnings.push_back("mesh:" + faceOrigins[f].Mesh + " face:" + std::to_string(faceOrigins[f].Face));
		else
			faces.push_back(face);
	}
	build->Faces = std::move(faces);

	if (build->Vertices.size() >= 2)
	{
		CAxisBox box(build->Vertices.front(), CVector());
		for (const CVector &v : build->Vertices)
			box.extend(v);
		// Only the ground extent is tested, and the build goes on after the message.
		if (box.HalfSize.x > MaxHalfSize || box.HalfSize.y > MaxHalfSize)
			reportError("The bounding box of the selection exceeds 512 meters large!");
	}

	if (!warnings.empty())
	{
		std::string text = "Warning(s) occured during collision export\n(defective links may result) error";
		for (const std::string &line : warnings)
			text += "\n" + line;
		copyToClipboard(text);
		reportWarning((text + ClipboardNote).c_str());
	}

	// The faces of the surfaces first, then those of no surface.
	std::vector<std::string> errors;
	// Both passes add to the same error list, so one message covers them together.
	build->link(true, errors);
	build->link(false, errors);
	if (!errors.empty())
	{
		std::string text = "Error(s) occured during collision export\n(edge issues)";
		for (const std::string &error : errors)
			text += "\nERROR: " + error;
		// Replaces any warning text copied above, so the clipboard ends up with the errors.
		copyToClipboard(text);
		reportError((text + ClipboardNote).c_str());
		delete build;
		return nullptr;
	}
	return build;
}

// On success the caller owns both bank and world; both stay null when the scene yields no builds.
// A build that gives no retriever is only warned about, so the bank may hold fewer entries than
// there were groups, or none.
void CSceneExporter::makeRetrieversForView(TimeValue time, std::vector<CLocalRetriever> *&bank,
                                           CGlobalRetriever *&world, const std::string &prefix,
                                           const std::string &suffix, std::string &instanceGroup)
{
	bank = nullptr;
	world = nullptr;
	instanceGroup.clear();
	std::vector<INode *> nodes;
	collectObjectNodes(nodes, time);
	TCollisionMeshBuildList builds;
	if (!makeCollisionMeshBuilds(nodes, time, builds) || builds.empty())
		return;

	bank = new std::vector<CLocalRetriever>;
	world = new CGlobalRetriever(nullptr);
	std::vector<std::pair<sint32, CVector>> placements;
	for (auto &[name, build] : builds)
	{
		CLocalRetriever retriever;
		CVector translation;
		std::string error;
		if (buildInteriorRetriever(*build, retriever, translation, error, true))
		{
			retriever.setIdentifier(name);
			// Taken before the push, the bank's size is the index that this retriever is about to
			// get. Counting builds instead would go wrong after a failed one.
			placements.emplace_back(static_cast<sint32>(bank->size()), translation);
			bank->push_back(std::move(retriever));
		}
		else
			kvwarning("The collision mesh of \"%s\" gives no retriever: %s", name.c_str(), error.c_str());
		delete build;
		build = nullptr;
		// Extracts what stands between prefix and suffix: with "col_" and "_ig", the name
		// "col_town_ig" gives "town". When several names match, the last one wins.
		if (name.compare(0, prefix.size(), prefix) == 0)
			if (const size_t end = name.find(suffix, prefix.size()); end != std::string::npos)
				instanceGroup = name.substr(prefix.size(), end - prefix.size());
	}

	// The bank is complete before any instance refers to it.
	world->setRetrieverBank(bank);
	// The translation returned with each retriever is negated to place its instance.
	for (const auto &[index, translation] : placements)
		world->placeInstance(index, 0, -translation);
	// The grid and the links are made last, when all instances have been placed.
	world->initInstanceGrid();
	world->linkAll();
}
