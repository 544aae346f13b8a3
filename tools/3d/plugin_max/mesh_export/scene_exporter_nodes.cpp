// Classifying nodes and collecting sets of them.

#include "scene_exporter.h"

#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/light.h"
#include "platform/max/modifier.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"

namespace
{

constexpr KVMISC::uint32 DummyObjectClassIdA = 0x876234;
constexpr KVMISC::uint32 LightModifierClassIdA = 0x36E3181F;
constexpr KVMISC::uint32 LightModifierClassIdB = 0x3AC24049;
const char *const GlobalLightGroup = "GlobalLight";
// Serves both as a stored choice and as the default for a node with no stored group, so both cases
// lead to the modifier.
const char *const UseLightModifierText = "(Use KivLight Modifier)";

/// Calls f with every node that the LOD list of node names, in list order, until f answers true.
template <class F>
void forEachLodNode(Interface *ip, INode *node, F f)
{
	// A node without a stored count has an empty list.
	const int count = CSceneExporter::readAppDataInt(node, AppDataLodNameCount, 0);
	for (int i = 0; i < count; ++i)
	{
		// The names sit in consecutive app data slots: entry i is at AppDataLodName + i.
		const std::string name = CSceneExporter::readAppDataString(node, AppDataLodName + i, "");
		if (name.empty() || !ip)
			continue;
		// A name that no longer matches a node is skipped and the list goes on. An answer of true
		// ends this node's list only, not the caller's walk over the tree.
		if (INode *found = ip->GetINodeByName(name.c_str()))
			if (f(found))
				return;
	}
}

} // namespace

// Accepts whatever the host can convert to triangles at this time, not just editable meshes. The
// collision flag counts only when excludeCollision is set.
bool CSceneExporter::canExportAsMesh(INode *node, TimeValue time, bool excludeCollision)
{
	if (!node)
		return false;
	Object *object = node->EvalWorldState(time).obj;
	if (!object || !object->CanConvertToType(triObjectClassID))
		return false;
	return !excludeCollision || readAppDataInt(node, AppDataCollision, 0) != 1;
}

bool CSceneExporter::hasVegetableFlag(INode *node, TimeValue)
{
	return readAppDataInt(node, AppDataVegetable, 0) != 0;
}

bool CSceneExporter::hasLodCharacterFlag(INode *node, TimeValue)
{
	return readAppDataInt(node, AppDataLodCharacter, 0) != 0;
}

// Gathers the nodes that serve as a LOD of some node in the subtree; a null start means the whole
// scene. The set absorbs a node that several lists name.
void CSceneExporter::collectLodNodes(std::set<INode *> &out, INode *start) const
{
	if (!start)
		start = rootNode();
	if (!start)
		return;
	forEachLodNode(_Interface, start,
	               [&](INode *lod)
	               {
		               out.insert(lod);
		               // False keeps the walk going, since the whole list is wanted.
		               return false;
	               });
	for (int i = 0; i < start->NumberOfChildren(); ++i)
		collectLodNodes(out, start->GetChildNode(i));
}

// The reverse of collectLodNodes: gathers the nodes whose LOD list names target, compared by node
// pointer after the name lookup.
void CSceneExporter::collectLodOwners(INode *target, std::set<INode *> &out, INode *start) const
{
	if (!start)
		start = rootNode();
	if (!start)
		return;
	forEachLodNode(_Interface, start,
	               [&](INode *lod)
	               {
		               if (lod != target)
			               return false;
		               out.insert(start);
		               // One match settles this owner, so the rest of its list is skipped; its
		               // children are still searched.
		               return true;
	               });
	for (int i = 0; i < start->NumberOfChildren(); ++i)
		collectLodOwners(target, out, start->GetChildNode(i));
}

// Appends in depth-first order, a parent before its children. A node without an object is left
// out, but its children are still visited.
void CSceneExporter::collectObjectNodes(std::vector<INode *> &out, TimeValue time, INode *start) const
{
	if (!start)
		start = rootNode();
	if (!start)
		return;
	if (start->EvalWorldState(time).obj)
		out.push_back(start);
	for (int i = 0; i < start->NumberOfChildren(); ++i)
		collectObjectNodes(out, time, start->GetChildNode(i));
}

bool CSceneExporter::isDummyObjectNode(INode *node, TimeValue time)
{
	Object *object = node ? node->EvalWorldState(time).obj : nullptr;
	// Only the first half of the class ID is compared.
	return object && object->ClassID().PartA() == DummyObjectClassIdA;
}

// True when an exportable, non-collision node has a material, or at least one sub-material, that
// asks for a lightmap.
bool CSceneExporter::needsLightmap(INode *node, TimeValue time)
{
	if (!canExportAsMesh(node, time, true))
		return false;
	Mtl *material = node->GetMtl();
	if (!material)
		return false;
	const auto lightmapped = [](Mtl *m)
	{
		// Stays 0 if the material has no such parameter, which then counts as not lightmapped.
		int value = 0;
		getParamByName(m, "bLightMap", 4, &value, 0);
		return value != 0;
	};
	// A material with sub-materials is judged by them alone; its own switch is not read.
	if (material->NumSubMtls() == 0)
		return lightmapped(material);
	for (int i = 0; i < material->NumSubMtls(); ++i)
	{
		// A multi-material may have empty slots; they ask for nothing.
		Mtl *sub = material->GetSubMtl(i);
		if (sub && lightmapped(sub))
			return true;
	}
	return false;
}

std::string CSceneExporter::resolveLightGroup(INode *node)
{
	const std::string group = readAppDataString(node, AppDataLightGroupName, UseLightModifierText);
	// A group stored on the node wins over the light modifier.
	if (group != UseLightModifierText)
		return group;
	Modifier *modifier = getNodeModifier(node, LightModifierClassIdA, LightModifierClassIdB);
	if (!modifier)
		return GlobalLightGroup;
	// A modifier without a readable switch counts as static, like one that is switched off.
	int dynamic = 0;
	std::string dynamicGroup;
	getParamByName(modifier, "bDynamic", 4, &dynamic, 0);
	getParamByName(modifier, "sGroup", 8, &dynamicGroup, 0);
	// The modifier's group name matters only while its dynamic switch is on; static lights share
	// the global group.
	return dynamic != 0 ? dynamicGroup : GlobalLightGroup;
}

bool CSceneExporter::isLightNode(INode *node, TimeValue time)
{
	Object *object = node ? node->EvalWorldState(time).obj : nullptr;
	// The superclass test is also what makes the static_cast below valid.
	if (!object || object->SuperClassID() != LIGHT_CLASS_ID)
		return false;
	LightState state;
	Interval valid = FOREVER;
	// A light counts only if its state can be evaluated at this time. The state and the validity
	// interval are not kept.
	return static_cast<LightObject *>(object)->EvalLightState(time, valid, &state) == REF_SUCCEED;
}
