/// Scene import through assimp, internal to the host: the pieces that turn one assimp scene into nodes, objects,
/// materials, modifiers and controllers of the open scene. `importSceneFile` is the entry; the host's `importFile`
/// calls it.
#pragma once

#include "platform/max/matrix3.h"

#include <array>
#include <string>
#include <vector>

struct aiScene;
struct aiMesh;
struct aiMaterial;
class Mtl;
class TriObject;

/// Reads the file's scene into the open scene; throws `MaxFileError` with the reason when it cannot.
void importSceneFile(const char *path);

namespace assimp_import
{

/// A node's meshes merged into one host mesh: vertices welded by position, one map vertex per source vertex in
/// every channel, material id i for the faces of the node's i-th mesh, smoothing groups derived from the normals.
struct MergedMesh
{
	TriObject *object = nullptr;
	/// Per source mesh (in the node's order), the welded vertex of each of its vertices.
	std::vector<std::vector<int>> weld;
	/// The meshes merged, in order.
	std::vector<const aiMesh *> meshes;
};

/// Merges the meshes of the scene with these indices; null object when none of them has a triangle.
MergedMesh mergeMeshes(const aiScene &scene, const std::vector<unsigned> &meshIndices);

/// The smoothing group of each face: faces that meet along an edge whose normals agree on both sides share a
/// group, touching groups differ, and a face smooth with none of its neighbours gets none (0).
/// faces: three welded vertices each; normals: three per face, in face order.
std::vector<unsigned> smoothingGroups(const std::vector<std::array<int, 3>> &faces,
                                      const std::vector<std::array<Point3, 3>> &normals, int vertexCount);

/// Makes host materials for the scene's materials, on first asking; the bitmaps are looked for from folder.
class Materials
{
public:
	Materials(const aiScene &scene, std::string folder) : _Scene(scene), _Folder(std::move(folder)) {}
	Mtl *get(unsigned index);

private:
	const aiScene &_Scene;
	std::string _Folder;
	std::vector<Mtl *> _Made;
};

/// The file that a material names, looked for as given, then beside the model, then by its bare name beside the
/// model; as given when it is nowhere.
std::string findBitmap(const std::string &folder, const std::string &name);

} // namespace assimp_import
