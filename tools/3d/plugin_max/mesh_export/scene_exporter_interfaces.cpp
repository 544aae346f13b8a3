// Mesh interfaces: borders kept in another scene file, merged in for the time of one build. Build vertices
// within the threshold of an interface vertex are snapped onto it, or have their normals recomputed from the
// scene's faces around them.

#include "mesh_interface.h"
#include "scene_exporter.h"

#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file.h"
#include "kiv/misc/quad_grid.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"

#include <algorithm>
#include <map>
#include <set>

using namespace KV3D;
using namespace KVMISC;

namespace
{

// Cells along each side of the square weld grid; the cell size is worked out from this count for
// each interface box.
constexpr uint32 WeldGridSize = 16;
constexpr uint32 WeldGridBlockSize = 16;

CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

/// A face of the scene in the weld grid.
struct CInterfaceFace
{
	// The corners are stored in world space, so distances to build vertices brought to world space
	// can be measured directly.
	CVector P[3];
	// A bit mask, compared by AND with a build face's smoothing bits; a face with no bits set
	// never contributes to a normal.
	uint32 SmoothGroup = 0;
};

/// The text as the body of a script string: backslashes and double quotes escaped, so that no name can end the
/// string and run as script.
std::string scriptStringBody(const std::string &text)
{
	std::string out;
	out.reserve(text.size());
	for (const char c : text)
	{
		if (c == '\\' || c == '"')
			out += '\\';
		out += c;
	}
	return out;
}

/// The normalised area-weighted sum of the faces' normals; zero when they cancel.
CVector computeWeightedNormal(const std::vector<const CInterfaceFace *> &faces)
{
	// Callers must pass at least one face. Weighting by area makes the result lean towards large
	// faces: areas 3 and 1 with normals along X and Y give a sum of (3, 1, 0) before normalising.
	kvassertAs(!faces.empty(), "!faces.empty()");
	CVector sum(0.f, 0.f, 0.f);
	for (const CInterfaceFace *face : faces)
		sum += CSceneExporter::triangleNormal(face->P[0], face->P[1], face->P[2]) *
		       CSceneExporter::triangleArea(face->P[0], face->P[1], face->P[2]);
	return sum.normalized();
}

/// The scene's faces whose box meets the interface box go into the grid, node before children.
void addSceneFaces(CQuadGrid<CInterfaceFace> &grid, INode *node, const CAxisBox &box, TimeValue time)
{
	if (!node)
		return;
	CAxisBox nodeBox;
	// A box that misses only rules out this node's own faces. The children are visited regardless,
	// since they can lie far from their parent.
	if (CSceneExporter::getNodeMeshBox(node, nodeBox, time) && nodeBox.intersect(box))
	{
		kvdebug("Adding %s to mesh interface quad grid", node->GetName());
		// Set when the conversion had to create a temporary mesh object, which must then be
		// deleted here; otherwise the mesh belongs to the node.
		bool copy = false;
		Object *object = node->EvalWorldState(time).obj;
		int added = 0;
		if (TriObject *tri = GetTriObjectFromObject(object, time, copy))
		{
			Mesh &mesh = tri->GetMesh();
			const Matrix3 objectMatrix = node->GetObjectTM(time);
			for (int f = 0; f < mesh.getNumFaces(); ++f)
			{
				CInterfaceFace face;
				face.SmoothGroup = mesh.faces[f].smGroup;
				CAxisBox faceBox;
				for (int c = 0; c < 3; ++c)
				{
					face.P[c] = toVector(mesh.getVert(int(mesh.faces[f].v[c])) * objectMatrix);
					// The box starts at the first corner instead of growing from its default
					// state, which could stretch it to a point the face doesn't touch.
					if (c == 0)
						faceBox.setCorners(face.P[0], face.P[0]);
					else
						faceBox.extend(face.P[c]);
				}
				if (!faceBox.intersect(box))
					continue;
				grid.insert(faceBox.getMin(), faceBox.getMax(), face);
				++added;
			}
			if (copy)
				tri->DeleteThis();
		}
		kvdebug("%d faces where added", added);
	}
	for (int i = 0; i < node->NumberOfChildren(); ++i)
		addSceneFaces(grid, node->GetChildNode(i), box, time);
}

} // namespace

// Turns the border loop of a node's mesh into world-space vertices with normals. Returns false
// when the node has no object convertible to a triangle mesh; a mesh without a border loop still
// returns true and leaves Verts empty.
bool CMeshInterface::buildFromMaxMesh(INode *node, TimeValue time)
{
	Object *object = node ? node->EvalWorldState(time).obj : nullptr;
	if (!object || !object->CanConvertToType(triObjectClassID))
		return false;
	bool copy = false;
	TriObject *tri = GetTriObjectFromObject(object, time, copy);
	if (!tri)
		return false;
	std::vector<CVector> loop;
	CVector meanNormal;
	CSceneExporter::buildMeshBorder(tri->GetMesh(), loop, &meanNormal);
	CMatrix objectMatrix;
	CSceneExporter::maxToEngineMatrix(objectMatrix, node->GetObjectTM(time));
	// Normals are worked out in the node's object space, then taken to world space like the positions.
	const CMatrix inverse = objectMatrix.inverted();
	Verts.resize(loop.size());
	const size_t n = loop.size();
	for (size_t i = 0; i < n; ++i)
	{
		// The loop is closed, so neighbours wrap around: with n = 4, vertex 0 has 3 before it and
		// 1 after it. Adding n before subtracting 1 keeps the unsigned index from wrapping below
		// zero.
		const CVector &previous = loop[(i + n - 1) % n], &current = loop[i], &next = loop[(i + 1) % n];
		// Each edge crossed with the mean normal gives a vector lying across that edge, and the
		// two are summed so longer edges weigh more. With mean normal (0, 0, 1) and points (0, 0,
		// 0), (1, 0, 0), (1, 1, 0), the middle one gets (0, -1, 0) + (1, 0, 0) = (1, -1, 0),
		// pointing out of the corner.
		const CVector objectNormal = ((current - previous) ^ meanNormal) + ((next - current) ^ meanNormal);
		const CVector n0 = objectNormal.normalized();
		Verts[i].Pos = objectMatrix.transformPoint(current);
		Verts[i].Normal =
		    CVector(n0 * inverse.getAxisI(), n0 * inverse.getAxisJ(), n0 * inverse.getAxisK()).normalized();
	}
	if (copy)
		tri->DeleteThis();
	return true;
}

// Needs at least one vertex; loadMeshInterfaces keeps that rule by dropping interfaces with no
// vertices.
CAxisBox CMeshInterface::getBBox() const
{
	kvassertAs(!Verts.empty(), "!Verts.empty()");
	CAxisBox box;
	if (Verts.empty())
		return box;
	box.setCorners(Verts.front().Pos, Verts.front().Pos);
	for (const CMeshInterfaceVertex &v : Verts)
		box.extend(v.Pos);
	return box;
}

// Appends to out without clearing it. Returns false when there is no host interface or the merge
// fails, but true when the file merged and gave no usable interface, so callers must cope with an
// empty list.
bool CSceneExporter::loadMeshInterfaces(const std::string &fileName, std::vector<CMeshInterface> &out,
                                        CSceneExporter &exporter, TimeValue time)
{
	kvassertAs(exporter.getInterface(), "exportKiv.getInterface ()");
	Interface *ip = exporter.getInterface();
	if (!ip)
		return false;

	// Nodes are recorded before the merge because the merged ones are recognised afterwards only
	// by their absence from this set.
	std::vector<INode *> before;
	exporter.collectObjectNodes(before, time);
	const std::set<INode *> existing(before.begin(), before.end());

	std::string file = fileName;
	if (CFile::getExtension(file).empty())
		file += ".max";
	const std::string path = scriptStringBody(file);

	// Materials are renamed for the merge so that those of the file keep their names and none is taken for
	// a duplicate of the scene's; every name is put back afterwards.
	std::map<std::string, std::string> formerNames;
	auto renameAll = [&](const char *prefix, bool onlyNew)
	{
		MtlBaseLib *lib = ip->GetSceneMtls();
		kvassertAs(lib, "lib");
		if (!lib)
			return;
		for (int i = 0; i < lib->Count(); ++i)
		{
			MtlBase *material = (*lib)[i];
			const std::string name = material->GetName().str();
			// On the second pass, materials already carrying a temporary name are skipped.
			// Renaming them again would record the temporary name as the former one.
			if (onlyNew && formerNames.count(name))
				continue;
			// The library index makes names unique within a pass and the prefix separates the
			// passes. A scene "stone" at index 0 becomes KivAutoMergeRenamedTmp0, a merged "stone"
			// at index 3 becomes KivAutoMergeRenamed3, and both get "stone" back.
			const std::string renamed = prefix + std::to_string(i);
			formerNames[renamed] = name;
			material->SetName(renamed.c_str());
		}
	};
	renameAll("KivAutoMergeRenamedTmp", false);

	const std::string merge = "mergeMAXFile \"" + path + "\" #noRedraw #mergeDups";
	const bool merged = scriptEvaluate(merge.c_str(), nullptr, scriptNoResult);
	if (!merged)
	{
		kvwarning("Unable to merge %s", fileName.c_str());
		const std::string print = "print \"Failed to load mesh interfaces " + path + "\"";
		scriptEvaluate(print.c_str(), nullptr, scriptNoResult);
	}
	renameAll("KivAutoMergeRenamed", true);
	if (MtlBaseLib *lib = ip->GetSceneMtls())
		for (int i = 0; i < lib->Count(); ++i)
		{
			MtlBase *material = (*lib)[i];
			if (const auto former = formerNames.find(material->GetName().str()); former != formerNames.end())
				material->SetName(former->second.c_str());
		}
	// The failure return waits until here so that the scene's materials have their names back even
	// when nothing was merged.
	if (!merged)
		return false;

	std::vector<INode *> after;
	exporter.collectObjectNodes(after, time);
	std::vector<INode *> mergedNodes;
	for (INode *node : after)
		if (!existing.count(node))
			mergedNodes.push_back(node);
	if (mergedNodes.empty())
		kvwarning("Couldn't find interface : %s", fileName.c_str());
	for (INode *node : mergedNodes)
	{
		CMeshInterface meshInterface;
		if (!meshInterface.buildFromMaxMesh(node, time))
			kvwarning("unable to build interface from %s", getShapeName(node).c_str());
		else if (!meshInterface.Verts.empty())
			out.push_back(std::move(meshInterface));
	}
	// The interfaces hold their own world-space vertices by now, so the merged nodes can go. Nodes
	// that gave no interface are deleted too, leaving the scene with its former nodes.
	for (INode *node : mergedNodes)
		ip->DeleteNode(node, FALSE);
	return true;
}

// Selects on the node's own mesh the vertices that lie within the threshold of an interface
// vertex, using the same file and threshold settings as applyMeshInterfaces.
bool CSceneExporter::SelectInterfaceVertices(INode *node, TimeValue time)
{
	const std::string file = readAppDataString(node, AppDataInterfaceFile, "");
	if (file.empty())
	{
		kvwarning("SelectInterfaceVertices : This node has no mesh interface : %s", getShapeName(node).c_str());
		return false;
	}
	// The default of -1 makes a node without a stored threshold fail the check below; zero is
	// accepted.
	const float threshold = readAppDataFloat(node, AppDataInterfaceThreshold, -1.f);
	if (threshold < 0.f)
	{
		kvwarning("Invalid threshold used for interface merging, in node %s", getShapeName(node).c_str());
		return false;
	}
	std::vector<CMeshInterface> interfaces;
	if (!loadMeshInterfaces(file, interfaces, *this, time))
		return false;

	Object *object = node->EvalWorldState(time).obj;
	if (!object || !object->CanConvertToType(triObjectClassID))
		return true;
	bool copy = false;
	TriObject *tri = GetTriObjectFromObject(object, time, copy);
	if (!tri)
		return true;
	if (copy)
	{
		// Only the node's own mesh can hold a selection.
		tri->DeleteThis();
		return false;
	}
	Mesh &mesh = tri->GetMesh();
	const Matrix3 objectMatrix = node->GetObjectTM(time);
	// The selection bits are sized to the current vertex count before being cleared, so that each
	// index set below is in range.
	mesh.vertSel.SetSize(mesh.getNumVerts());
	mesh.vertSel.ClearAll();
	for (int v = 0; v < mesh.getNumVerts(); ++v)
	{
		// Interface vertices are in world space, so the mesh vertex is taken there before the
		// distance test.
		const CVector world = toVector(mesh.getVert(v) * objectMatrix);
		for (const CMeshInterface &meshInterface : interfaces)
			if (isNearVertex(meshInterface.Verts, world, threshold))
			{
				mesh.vertSel.Set(v);
				break;
			}
	}
	mesh.selLevel = MESH_VERTEX;
	mesh.SetDispFlag(DISP_SELVERTS | DISP_VERTTICKS);
	return true;
}

// Alters buildMesh in place, in one of two ways chosen by a node setting. A missing file name, a
// negative threshold or a failed load leaves it untouched.
void CSceneExporter::applyMeshInterfaces(INode *node, CMeshBuildData &buildMesh, const CMatrix &toWorld, TimeValue time)
{
	kvdebug("===============================================");
	kvdebug("Applying interface on : %s", node->GetName());
	const std::string file = readAppDataString(node, AppDataInterfaceFile, "");
	if (file.empty())
		return;
	const float threshold = readAppDataFloat(node, AppDataInterfaceThreshold, -1.f);
	if (threshold < 0.f)
	{
		kvwarning("Invalid threshold used for interface merging, in node %s", getShapeName(node).c_str());
		return;
	}
	std::vector<CMeshInterface> interfaces;
	if (!loadMeshInterfaces(file, interfaces, *this, time))
		return;

	if (readAppDataInt(node, AppDataInterfaceNormalsFromSceneObjects, 0) == 0)
	{
		// Snap: the first interface vertex within reach takes the corner's vertex and gives it its normal.
		for (CBuildFace &face : buildMesh.Faces)
			for (CBuildCorner &corner : face.Corners)
				for (const CMeshInterface &meshInterface : interfaces)
					findTransformedVertex(meshInterface.Verts, buildMesh.Vertices[corner.VertexIndex], corner.Normal,
					                      toWorld, threshold);
		return;
	}

	// Normals computed from scene faces are in world space, while the build mesh keeps its own
	// space, so they are taken back through this inverse.
	const CMatrix toBuild = toWorld.inverted();
	// Interfaces are handled in turn, each with its own grid. This mode moves no vertices, so a
	// corner near two interfaces is found by both and the later one that retains faces sets its
	// normal.
	for (size_t index = 0; index < interfaces.size(); ++index)
	{
		const CMeshInterface &meshInterface = interfaces[index];
		CAxisBox box = meshInterface.getBBox();
		box.extend(box.getMax() + CVector(threshold, threshold, threshold));

		CQuadGrid<CInterfaceFace> grid(WeldGridBlockSize);
		CMatrix base;
		base.setRotationAxes(CVector::I, CVector::K, -CVector::J);
		grid.setBaseMatrix(base);
		// The longest side of the box is spread over the 16 cells: half sizes 4, 1 and 2 give a
		// side of 8 and cells of 0.5. The 0.1 fallback keeps the cell size above zero for a box
		// without extent.
		const float side = 2.f * std::max({box.HalfSize.x, box.HalfSize.y, box.HalfSize.z});
		grid.create(WeldGridSize, (side != 0.f ? side : 0.1f) / float(WeldGridSize));
		// The walk starts at the scene root, after loadMeshInterfaces has deleted the merged
		// nodes, so the interface's own faces don't enter the grid.
		addSceneFaces(grid, rootNode(), box, time);

		int welded = 0;
		std::vector<const CInterfaceFace *> retained;
		for (CBuildFace &face : buildMesh.Faces)
			for (CBuildCorner &corner : face.Corners)
			{
				const CVector p = toWorld.transformPoint(buildMesh.Vertices[corner.VertexIndex]);
				if (!isNearVertex(meshInterface.Verts, p, threshold))
					continue;
				const CVector reach(threshold, threshold, threshold);
				// The grid narrows the candidates by box only; the exact distance is tested on
				// each face below.
				grid.select(p - reach, p + reach);
				retained.clear();
				for (auto it = grid.begin(); it != grid.end(); ++it)
				{
					const CInterfaceFace &sceneFace = *it;
					// The faces must share a smoothing bit: masks 3 and 2 share one and go on,
					// masks 1 and 4 share none and are skipped, which keeps hard edges hard.
					if (!(sceneFace.SmoothGroup & face.SmoothingBits))
						continue;
					// One corner of the face must be within reach; a large face that merely passes
					// over the point doesn't count.
					if (std::any_of(std::begin(sceneFace.P), std::end(sceneFace.P),
					                [&](const CVector &q) { return (q - p).norm() <= threshold; }))
						retained.push_back(&sceneFace);
				}
				// With no matching face the corner keeps its normal, and computeWeightedNormal is
				// never given an empty list.
				if (retained.empty())
					continue;
				corner.Normal = toBuild.transformVector(computeWeightedNormal(retained));
				// Counts face corners, so one vertex shared by four faces can add up to 4.
				++welded;
			}
		kvdebug("%d vertices have been welded for interface %d", welded, int(index));
	}
}
