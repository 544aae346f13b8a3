/// Gathers the coarse meshes of a scene so that they are drawn with one material in a few driver calls. Each coarse
/// mesh's vertices, already placed in world space and coloured, go into a vertex block of a buffer shared by all
/// meshes with as many vertices (rounded up to a multiple of 8), and its triangles into shared lists of at most 100
/// triangles. A scene holds one manager for static instances and one for moving ones; multi-LOD instances add,
/// move, recolour and remove their coarse meshes through the four operations, which name a mesh by a 64-bit id.
///
/// Cost: adding or removing a mesh copies its vertices and at most 100 triangles; moving it rewrites only its block.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/3d/scene/transform.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"

#include <list>
#include <map>

namespace KV3D
{

class CMeshGeom;
class IDriver;
class CTextureFile;

/// One list of at most 100 triangles, shared by the meshes of one vertex-count key.
struct CCoarsePrimitiveBlock
{
	static constexpr uint32 MaxTriangles = 100;

	struct CCoarseMeshEntry
	{
		/// The vertex block of the mesh.
		uint16 MeshId = 0;
		/// First triangle of the mesh in Primitives, and its triangle count.
		uint32 Offset = 0;
		uint32 Count = 0;
	};

	/// Appends the geometry's triangles shifted by firstVertex; false when fewer than numTriangles are left.
	bool addGeometry(uint16 meshId, const CMeshGeom &geom, uint32 firstVertex, uint32 numTriangles);
	/// Removes the mesh's triangles and closes the gap.
	void removeGeometry(uint16 meshId);

	CRenderPrimitiveBlock Primitives;
	std::list<CCoarseMeshEntry> MeshIdList;
};

/// The meshes of one vertex-count key: one vertex buffer of blocks of VBlockSize vertices.
struct CCoarseRenderPass
{
	void init(uint32 blockSize);
	/// (vertex block << 16) | primitive block position, or all ones when no primitive block can take the mesh.
	uint32 addGeometry(const CMeshGeom &geom);
	void removeGeometry(uint32 id);

	uint32 VBlockSize = 0;
	CVertexBuffer VBuffer;
	std::list<uint16> FreeVertexBlocks;
	std::list<CCoarsePrimitiveBlock> PrimitiveBlockInfoList;
};

class CCoarseMeshManager : public CTransform
{
public:
	/// The id of a mesh that could not be placed.
	static constexpr uint64 InvalidId = ~uint64(0);
	/// The vertex format of the shared buffers: position, texture coordinate 0, primary colour.
	static constexpr uint32 VertexFormat =
	    CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag | CVertexBuffer::PrimaryColorFlag;

	static void registerBasic();
	static IModel *creator() { return new CCoarseMeshManager; }

	CCoarseMeshManager();
	~CCoarseMeshManager() override;

	/// Takes the geometry's vertices (white, at its own coordinates) and triangles; InvalidId when it cannot.
	uint64 addCoarseMesh(const CMeshGeom &geom);
	void removeCoarseMesh(uint64 id);
	/// Places the mesh's vertices: the geometry's positions moved by the matrix.
	void setCoarseMeshMatrix(uint64 id, const CMeshGeom &geom, const CMatrix &matrix);
	void setCoarseMeshColor(uint64 id, const CMeshGeom &geom, CRGBA color);

	/// The vertex-count key of a geometry: its vertex count divided by 8, rounded up.
	[[nodiscard]] static uint32 keyOf(uint32 numVertices) { return (numVertices >> 3) + ((numVertices & 7) ? 1 : 0); }

	/// The shared texture reads this file the next time it is needed, and is sent whole again.
	void setTextureFile(const std::string &fileName);
	/// Draws every vertex block, in key order, at the world origin.
	void render(IDriver &driver);
	/// Draws the primitive blocks of one vertex block with the material.
	void renderBlock(IDriver &driver, CCoarseRenderPass &pass, CMaterial &material);

	[[nodiscard]] const std::map<uint32, CCoarseRenderPass> &getRenderPasses() const { return _RenderPass; }
	[[nodiscard]] CMaterial &getMaterial() { return _Material; }
	[[nodiscard]] CTextureFile *getTexture() const { return _Texture.getPtr(); }

private:
	CCoarseRenderPass *findPass(uint64 id);

	std::map<uint32, CCoarseRenderPass> _RenderPass;
	CCountedPtr<CTextureFile> _Texture;
	CMaterial _Material;
};

} // namespace KV3D
