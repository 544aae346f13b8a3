/*
 * Batches many small meshes into shared vertex and index buffers, so that they draw with few calls
 * and one material. addCoarseMesh picks a render pass by vertex count, and the pass gives the mesh
 * one fixed-size vertex block and a run of triangles in a primitive block. The returned id packs
 * these places, and the calls that remove, move or color a mesh find it again through that id.
 * Stored vertices are meant to be in world space: the caller sets a matrix after adding, and
 * render uses the identity model matrix.
 */
#include "kiv/3d/mesh/coarse_mesh_manager.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/mot.h"
#include "kiv/3d/scene/obs_bases.h"
#include "kiv/3d/timers.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"

#include <algorithm>
#include <cstring>

namespace KV3D
{

namespace
{

/// The manager is never found visible by the clip pass: the scene draws it itself.
class CCoarseMeshClipObs : public IBaseClipObs
{
public:
	bool clip(IBaseClipObs *) override { return false; }
	void traverse(IObs *) override {}
};

/// Bytes between the start of a coarse vertex and its texture coordinate: the three floats of the position.
constexpr uint32 TexCoordOffset = 12;

// Visits the triangle lists of all render passes in all matrix blocks. countTriangles and the copy
// in addGeometry both go through it, so the space reserved matches what is copied.
template <class F>
void forEachTriangleList(const CMeshGeom &geom, F &&f)
{
	for (uint32 b = 0; b < geom.getNbMatrixBlock(); ++b)
		for (uint32 p = 0; p < geom.getNbRenderPass(b); ++p)
			f(geom.getRenderPassPrimitiveBlock(b, p));
}

uint32 countTriangles(const CMeshGeom &geom)
{
	uint32 count = 0;
	forEachTriangleList(geom, [&](const CRenderPrimitiveBlock &block) { count += block.getNumTriangles(); });
	return count;
}

/// The source asserts of every copy into a vertex block.
void checkSource(const CVertexBuffer &vbSrc, uint32 nbVSrc, uint32 VBlockSize)
{
	kvassertAs(vbSrc.getVertexFormat() & (CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag),
	           "vbSrc.getVertexFormat() & (CVertexBuffer::PositionFlag|CVertexBuffer::TexCoord0Flag)");
	kvassertAs(nbVSrc <= VBlockSize, "nbVSrc<=VBlockSize");
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Primitive blocks

bool CCoarsePrimitiveBlock::addGeometry(uint16 meshId, const CMeshGeom &geom, uint32 firstVertex, uint32 numTriangles)
{
	const uint32 used = Primitives.getNumTriangles();
	// Compared by subtraction, so that a huge numTriangles cannot wrap a sum. The refusal comes
	// before anything is changed, which lets the caller try the next block.
	if (Primitives.getTriangleCapacity() - used < numTriangles)
		return false;

	Primitives.setNumTriangles(used + numTriangles);
	uint32 *dst = Primitives.getTriangleData() + size_t(used) * 3;
	forEachTriangleList(geom,
	                    [&](const CRenderPrimitiveBlock &block)
	                    {
		                    const uint32 *src = block.getTriangleData();
		                    // Source indices count from the mesh's own first vertex; adding
		                    // firstVertex points them into the shared buffer. Index 5 of a mesh in
		                    // vertex block 2, with 24 vertices per block, becomes 48 + 5 = 53.
		                    for (uint32 i = 0; i < block.getNumTriangles() * 3; ++i)
			                    *dst++ = src[i] + firstVertex;
	                    });
	// Offset and count are in triangles, not indices. Entries stay in the order of the triangle
	// data, which removeGeometry relies on.
	MeshIdList.push_back({meshId, used, numTriangles});
	return true;
}

void CCoarsePrimitiveBlock::removeGeometry(uint16 meshId)
{
	auto ite = std::find_if(MeshIdList.begin(), MeshIdList.end(),
	                        [meshId](const CCoarseMeshEntry &e) { return e.MeshId == meshId; });
	kvassertAs(ite != MeshIdList.end(), "ite!=MeshIdList.end()");
	if (ite == MeshIdList.end())
		return;

	const uint32 total = Primitives.getNumTriangles();
	uint32 *data = Primitives.getTriangleData();
	// Closes the gap so that the triangles stay contiguous; the ranges can overlap, hence memmove.
	// With runs at 0 (10 triangles), 10 (5) and 15 (20), removing the middle one moves 20
	// triangles from 15 to 10, leaves 30 in total and sets the last offset to 10.
	std::memmove(data + size_t(ite->Offset) * 3, data + size_t(ite->Offset + ite->Count) * 3,
	             size_t(total - ite->Offset - ite->Count) * 3 * sizeof(uint32));
	Primitives.setNumTriangles(total - ite->Count);
	for (auto later = std::next(ite); later != MeshIdList.end(); ++later)
		later->Offset -= ite->Count;
	MeshIdList.erase(ite);
}

// ---------------------------------------------------------------------------------------------------------------------
// Render passes

void CCoarseRenderPass::init(uint32 blockSize)
{
	VBlockSize = blockSize;
	VBuffer.setVertexFormat(CCoarseMeshManager::VertexFormat);
	VBuffer.reserve(VBlockSize * 10);
}

// Returns the vertex block in the high 16 bits and the position of the primitive block in the low
// 16, or ~0u on failure. Vertices are copied untransformed and white; setCoarseMeshMatrix and
// setCoarseMeshColor overwrite them later.
uint32 CCoarseRenderPass::addGeometry(const CMeshGeom &geom)
{
	uint16 block;
	// A fresh block, as opposed to one taken from the free list, is given back when the addition fails.
	bool freshBlock = false;
	if (!FreeVertexBlocks.empty())
	{
		block = FreeVertexBlocks.front();
		FreeVertexBlocks.pop_front();
	}
	else
	{
		const uint32 m = VBuffer.getNumVertices();
		if (m == VBuffer.getCapacity())
			VBuffer.reserve(2 * m);
		VBuffer.setNumVertices(m + VBlockSize);
		block = uint16(m / VBlockSize);
		freshBlock = true;
	}

	const CVertexBuffer &vbSrc = geom.getVertexBuffer();
	const uint32 nbVSrc = vbSrc.getNumVertices();
	checkSource(vbSrc, nbVSrc, VBlockSize);
	const uint32 first = uint32(block) * VBlockSize;
	const uint32 srcSize = vbSrc.getVertexSize();
	const uint8 *src = vbSrc.getVertexData();
	const uint32 copied = std::min(nbVSrc, VBlockSize);
	for (uint32 i = 0; i < copied; ++i)
	{
		uint8 *dst = static_cast<uint8 *>(VBuffer.getPositionPointer(first + i));
		const uint8 *from = src + size_t(i) * srcSize;
		std::memcpy(dst, from, 3 * sizeof(float));
		// A source vertex shorter than 20 bytes has no room for a texture coordinate at offset 12,
		// so none is read from it.
		if (srcSize >= TexCoordOffset + 2 * sizeof(float))
			std::memcpy(dst + TexCoordOffset, from + TexCoordOffset, 2 * sizeof(float));
		*static_cast<CRGBA *>(VBuffer.getPrimaryColorPointer(first + i)) = CRGBA(255, 255, 255, 255);
	}

	const uint32 numTriangles = countTriangles(geom);
	uint32 position = 0;
	for (CCoarsePrimitiveBlock &primitives : PrimitiveBlockInfoList)
	{
		if (primitives.addGeometry(block, geom, first, numTriangles))
			return uint32(block) << 16 | position;
		++position;
	}

	// No existing block has room. The new one goes at the end, so the positions held in ids
	// already handed out stay valid.
	PrimitiveBlockInfoList.emplace_back();
	PrimitiveBlockInfoList.back().Primitives.reserveTriangles(CCoarsePrimitiveBlock::MaxTriangles);
	if (PrimitiveBlockInfoList.back().addGeometry(block, geom, first, numTriangles))
		return uint32(block) << 16 | position;

	// A mesh that no block can hold is retried at every render: give back what it took, so that nothing grows.
	PrimitiveBlockInfoList.pop_back();
	// A fresh block is cut off the end of the buffer; a recycled one returns to the front of the
	// free list, where the next attempt takes it again.
	if (freshBlock && first + VBlockSize == VBuffer.getNumVertices())
		VBuffer.setNumVertices(first);
	else
		FreeVertexBlocks.push_front(block);
	return ~0u;
}

void CCoarseRenderPass::removeGeometry(uint32 id)
{
	const uint16 block = uint16(id >> 16);
	FreeVertexBlocks.push_back(block);
	auto ite = PrimitiveBlockInfoList.begin();
	for (uint32 position = id & 0xffff; position > 0 && ite != PrimitiveBlockInfoList.end(); --position)
		++ite;
	kvassertAs(ite != PrimitiveBlockInfoList.end(), "ite!=PrimitiveBlockInfoList.end()");
	// An emptied primitive block stays in the list, since erasing it would shift the positions
	// that other ids hold.
	if (ite != PrimitiveBlockInfoList.end())
		ite->removeGeometry(block);
}

// ---------------------------------------------------------------------------------------------------------------------
// Manager

void CCoarseMeshManager::registerBasic()
{
	CMOT::registerModel(CoarseMeshManagerId, TransformId, CCoarseMeshManager::creator);
	CMOT::registerObs(ClipTravId, CoarseMeshManagerId, [] { return static_cast<IObs *>(new CCoarseMeshClipObs); });
}

CCoarseMeshManager::CCoarseMeshManager() : _Texture(new CTextureFile)
{
	_Material.resetToUnlit();
	_Material.setDoubleSided(true);
	_Material.setAlphaTest(true);
	_Material.setColor(CRGBA(255, 255, 255, 255));
	_Material.setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendInvSrcAlpha);
	_Material.setStageTexture(0, _Texture.getPtr());
	setStateFlag(IsOpaque, true);
	setStateFlag(IsTransparent, false);
}

CCoarseMeshManager::~CCoarseMeshManager()
{
	_RenderPass.clear();
	_Material = CMaterial();
	_Texture = nullptr;
}

CCoarseRenderPass *CCoarseMeshManager::findPass(uint64 id)
{
	auto ite = _RenderPass.find(uint32(id));
	kvassertAs(ite != _RenderPass.end(), "ite!=_RenderPass.end()");
	return ite == _RenderPass.end() ? nullptr : &ite->second;
}

// Returns InvalidId for a geometry without vertices or one whose triangles fit in no block.
uint64 CCoarseMeshManager::addCoarseMesh(const CMeshGeom &geom)
{
	CHierarchicalTimerGuard timer(TimerStaticLodAddDelMesh);
	const uint32 key = keyOf(geom.getVertexBuffer().getNumVertices());
	// A geometry without vertices has no block to live in.
	if (key == 0)
		return InvalidId;
	auto [ite, created] = _RenderPass.try_emplace(key);
	// The key counts vertices in units of eight: key 3 makes a pass whose blocks hold 24 vertices.
	if (created)
		ite->second.init(key * 8);
	const uint32 r = ite->second.addGeometry(geom);
	// The low 32 bits hold the pass key, the high 32 the result of the pass. Vertex block 2,
	// primitive block 1 and key 3 give 0x0002000100000003.
	return r == ~0u ? InvalidId : uint64(r) << 32 | key;
}

void CCoarseMeshManager::removeCoarseMesh(uint64 id)
{
	CHierarchicalTimerGuard timer(TimerStaticLodAddDelMesh);
	if (CCoarseRenderPass *pass = findPass(id))
		pass->removeGeometry(uint32(id >> 32));
}

// Positions are transformed from the source geometry, not from the stored ones, so repeated calls
// do not accumulate. geom must be the mesh that was added under this id.
void CCoarseMeshManager::setCoarseMeshMatrix(uint64 id, const CMeshGeom &geom, const CMatrix &matrix)
{
	CHierarchicalTimerGuard timer(TimerStaticLodUpdateMesh);
	CCoarseRenderPass *pass = findPass(id);
	if (!pass)
		return;
	const CVertexBuffer &vbSrc = geom.getVertexBuffer();
	const uint32 nbVSrc = vbSrc.getNumVertices();
	checkSource(vbSrc, nbVSrc, pass->VBlockSize);
	// The top 16 bits of the id are the vertex block: block 2 with 24 vertices per block starts at
	// vertex 48.
	const uint32 first = (uint32(id >> 32) >> 16) * pass->VBlockSize;
	const uint32 count = std::min(nbVSrc, pass->VBlockSize);
	if (first + count > pass->VBuffer.getNumVertices())
		return;
	for (uint32 i = 0; i < count; ++i)
	{
		CVector p;
		std::memcpy(&p, vbSrc.getPositionPointer(i), sizeof(CVector));
		const CVector placed = matrix * p;
		std::memcpy(pass->VBuffer.getPositionPointer(first + i), &placed, sizeof(CVector));
	}
}

void CCoarseMeshManager::setCoarseMeshColor(uint64 id, const CMeshGeom &geom, CRGBA color)
{
	CHierarchicalTimerGuard timer(TimerStaticLodUpdateMesh);
	CCoarseRenderPass *pass = findPass(id);
	if (!pass)
		return;
	const uint32 nbVSrc = geom.getVertexBuffer().getNumVertices();
	kvassertAs(nbVSrc <= pass->VBlockSize, "nbVSrc<=VBlockSize");
	const uint32 first = (uint32(id >> 32) >> 16) * pass->VBlockSize;
	const uint32 count = std::min(nbVSrc, pass->VBlockSize);
	if (first + count > pass->VBuffer.getNumVertices())
		return;
	for (uint32 i = 0; i < count; ++i)
		*static_cast<CRGBA *>(pass->VBuffer.getPrimaryColorPointer(first + i)) = color;
}

void CCoarseMeshManager::setTextureFile(const std::string &fileName)
{
	_Texture->setFileName(fileName);
}

void CCoarseMeshManager::render(IDriver &driver)
{
	static CHierarchicalTimer timer("KV3D_StaticLod_Render");
	CHierarchicalTimerGuard guard(timer);

	driver.setModelMatrix(CMatrix::Identity);
	for (auto &[key, pass] : _RenderPass)
		renderBlock(driver, pass, _Material);
}

void CCoarseMeshManager::renderBlock(IDriver &driver, CCoarseRenderPass &pass, CMaterial &material)
{
	driver.activateVertexBuffer(pass.VBuffer);
	for (CCoarsePrimitiveBlock &block : pass.PrimitiveBlockInfoList)
		driver.renderPrimitives(block.Primitives, material);
}

} // namespace KV3D
