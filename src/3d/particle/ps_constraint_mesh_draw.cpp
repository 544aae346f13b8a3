// The batch drawing of the constraint meshes: up to 64 transformed copies of the bound mesh in one vertex buffer,
// drawn with one driver call per render pass. The buffer and the 64-fold passes of each (mesh, vertex format) are
// built once and kept in a small process-wide cache.
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_mesh.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/quat.h"

#include <algorithm>
#include <cstring>

namespace KV3D
{

namespace
{

// runDrawPasses() divides by this number with a shift by 6, so the two must change together.
constexpr uint32 Copies = CPSConstraintMesh::MeshBatchCopies;

/// count copies of src's triangles, quads and lines, copy k with every index increased by k x vertexOffset.
template <uint32 N>
void replicateList(uint32 srcCount, const uint32 *src, uint32 count, uint32 vertexOffset, uint32 *dest)
{
	// With one triangle {0, 1, 2} and vertexOffset 10, copy 1 becomes {10, 11, 12} and copy 2 {20,
	// 21, 22}. The destination needs room for count * srcCount * N indices.
	for (uint32 k = 0; k < count; ++k)
		for (uint32 i = 0; i < srcCount * N; ++i)
			*dest++ = src[i] + k * vertexOffset;
}

void replicatePrimitiveBlock(CRenderPrimitiveBlock &dest, const CRenderPrimitiveBlock &src, uint32 count,
                             uint32 vertexOffset)
{
	// The reserved capacities matter later: runDrawPasses() reads them as the size of the full
	// batch and shrinks the counts from there.
	dest.reserveTriangles(count * src.getNumTriangles());
	dest.setNumTriangles(count * src.getNumTriangles());
	replicateList<3>(src.getNumTriangles(), src.getTriangleData(), count, vertexOffset, dest.getTriangleData());
	dest.reserveQuads(count * src.getNumQuads());
	dest.setNumQuads(count * src.getNumQuads());
	replicateList<4>(src.getNumQuads(), src.getQuadData(), count, vertexOffset, dest.getQuadData());
	dest.reserveLines(count * src.getNumLines());
	dest.setNumLines(count * src.getNumLines());
	replicateList<2>(src.getNumLines(), src.getLineData(), count, vertexOffset, dest.getLineData());
}

// Takes the passes of matrix block 0 and repeats their indices for a full batch, copy k pointing
// at the k-th run of vertexCount vertices.
void buildDrawPasses(CMeshDisplay &display, CMesh &m)
{
	kvassertAs(m.getNbMatrixBlock() == 1, "m.getNbMatrixBlock() == 1");
	CMesh &mesh = m;
	if (mesh.getNbMatrixBlock() == 0)
		return;
	const uint32 vertexCount = mesh.getGeomVertexBuffer().getNumVertices();
	display.DrawPasses.resize(mesh.getNumRenderPasses(0));
	for (uint32 pass = 0; pass < display.DrawPasses.size(); ++pass)
	{
		CDrawPass &dp = display.DrawPasses[pass];
		dp.Mat = mesh.getMaterial(mesh.getRenderPassMaterialId(0, pass));
		// Mat is altered for each particle that uses the display; this second copy keeps the
		// mesh's own settings for prepareDrawPasses() to return to.
		dp.SourceMaterial = dp.Mat;
		replicatePrimitiveBlock(dp.Pb, mesh.getRenderPassPrimitives(0, pass), Copies, vertexCount);
	}
}

/// The mesh's layout, with a colour slot when destFormat adds one.
void buildVBForMeshDisplay(uint32 destFormat, CVertexBuffer &dest, const CMesh *shape)
{
	kvassert(shape);
	if (!shape)
		return;
	const CMesh &mesh = *shape;
	const CVertexBuffer &meshVb = mesh.getGeomVertexBuffer();
	const uint32 meshFormat = meshVb.getVertexFormat();
	kvassertAs(destFormat == meshVb.getVertexFormat() ||
	               destFormat == (meshVb.getVertexFormat() | (uint32)CVertexBuffer::PrimaryColorFlag),
	           "destFormat == meshVb.getVertexFormat() || destFormat == (meshVb.getVertexFormat() | (uint32) "
	           "CVertexBuffer::PrimaryColorFlag)");
	dest.clearValues();
	for (uint value = 0; value < CVertexBuffer::NumValue; ++value)
	{
		if (meshFormat & (1u << value))
			dest.addValue(uint8(value), meshVb.getValueType(value));
	}
	// The slot is added only when the mesh has no colours of its own. The layout then differs from
	// the mesh's, which decides the way of copying below.
	if ((destFormat & CVertexBuffer::PrimaryColorFlag) && !(meshFormat & CVertexBuffer::PrimaryColorFlag))
		dest.addValue(CVertexBuffer::PrimaryColor, CVertexBuffer::UChar4);
	dest.finishValueLayout();
	const uint32 vertexCount = meshVb.getNumVertices();
	dest.setNumVertices(Copies * vertexCount);
	if (vertexCount == 0)
		return;
	const auto *src = static_cast<const uint8 *>(meshVb.getPositionPointer(0));
	auto *out = static_cast<uint8 *>(dest.getPositionPointer(0));
	// With equal layouts a whole copy of the mesh is one block of bytes. Values the drawing does
	// not rewrite, such as texture coordinates, keep what is put here.
	if (dest.getVertexFormat() == meshFormat)
	{
		const size_t block = size_t(vertexCount) * meshVb.getVertexSize();
		for (uint32 k = 0; k < Copies; ++k)
			std::memcpy(out + k * block, src, block);
		return;
	}
	// The values before the colour slot, the slot left as it is, then the rest of the source vertex.
	const uint32 before = dest.getPrimaryColorOffset();
	// For a 32-byte source vertex and a colour slot at offset 24, before is 24 and after is 8; the
	// destination vertex takes 36 bytes. The slot's four bytes are filled by computeColors()
	// before a draw.
	const uint32 after = meshVb.getVertexSize() - before;
	for (uint32 k = 0; k < Copies; ++k)
	{
		for (uint32 v = 0; v < vertexCount; ++v)
		{
			const uint8 *from = src + size_t(v) * meshVb.getVertexSize();
			std::memcpy(out, from, before);
			std::memcpy(out + before + 4, from + before, after);
			out += dest.getVertexSize();
		}
	}
}

// Steps in bytes through interleaved vertices: offset 12, stride 24 and index 2 give byte 60.
const CVector &vectorAt(const uint8 *base, uint32 offset, uint32 stride, uint32 index)
{
	return *reinterpret_cast<const CVector *>(base + offset + size_t(index) * stride);
}

CVector &vectorAt(uint8 *base, uint32 offset, uint32 stride, uint32 index)
{
	return *reinterpret_cast<CVector *>(base + offset + size_t(index) * stride);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// The display cache

bool CMeshDisplayCache::CKey::operator<(const CKey &other) const
{
	// Sorts by mesh address, then by format. std::less gives a total order even for pointers into
	// unrelated objects, which the built-in < does not promise.
	if (Mesh.getPtr() != other.Mesh.getPtr())
		return std::less<const CMesh *>()(Mesh.getPtr(), other.Mesh.getPtr());
	return Format < other.Format;
}

// One cache for the process, created at the first call.
CMeshDisplayCache &CMeshDisplayCache::instance()
{
	static CMeshDisplayCache cache;
	return cache;
}

bool CMeshDisplayCache::holds(CMesh *mesh, uint32 format) const
{
	return MDMap.contains(CKey{mesh, format});
}

// Returns the cached display or builds it, dropping the oldest one when the cache is full. Age
// counts from building: a hit does not move the key back in the queue. The reference stays valid
// until a later build evicts that entry, so callers must not keep it beyond the draw.
CMeshDisplay &CMeshDisplayCache::findOrBuildDisplay(CMesh *mesh, uint32 format)
{
	CKey key{mesh, format};
	if (auto found = MDMap.find(key); found != MDMap.end())
	{
		kvassert(MDMap[key]);
		return *found->second;
	}
	if (MDQueue.size() >= Capacity)
	{
		kvassertAs(MDMap.count(MDQueue.front()), "MDMap.count(MDQueue.front())");
		// The map entry goes first, because its key is read from the front of the queue.
		MDMap.erase(MDQueue.front());
		MDQueue.pop_front();
	}
	auto display = std::make_unique<CMeshDisplay>();
	// The display is complete before its key enters the queue and the map, so an exception while
	// building leaves no half-made entry.
	buildDrawPasses(*display, *mesh);
	buildVBForMeshDisplay(format, display->VB, mesh);
	MDQueue.push_back(key);
	return *MDMap.emplace(key, std::move(display)).first->second;
}

// ---------------------------------------------------------------------------------------------------------------------
// Drawing

void CPSConstraintMesh::initPrerotatedVertices()
{
	// Sized once for the largest number of configurations and vertices, so that a change of mesh
	// needs no new allocation.
	const uint32 room = ConstraintMeshMaxNumPrerotatedModels * ConstraintMeshMaxNumVerts;
	_PrerotatedVertices.setVertexFormat(CVertexBuffer::PositionFlag);
	_PrerotatedVertices.setNumVertices(room);
	_PrerotatedVerticesWithNormals.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag);
	_PrerotatedVerticesWithNormals.setNumVertices(room);
}

// Turns each configuration by the elapsed time and writes one rotated copy of the mesh for it. The
// copies are packed by the mesh's real vertex count: configuration q starts at vertex q *
// vertexCount. drawPrerotatedMeshes() relies on this.
CVertexBuffer &CPSConstraintMesh::rotatePrerotatedVertices(const CVertexBuffer &meshVB, float ellapsedTime)
{
	const bool normals = (meshVB.getVertexFormat() & CVertexBuffer::NormalFlag) != 0;
	CVertexBuffer &dest = normals ? _PrerotatedVerticesWithNormals : _PrerotatedVertices;
	const uint32 vertexCount = meshVB.getNumVertices();
	if (dest.getNumVertices() < ConstraintMeshMaxNumPrerotatedModels * ConstraintMeshMaxNumVerts)
		initPrerotatedVertices();
	const auto *src = static_cast<const uint8 *>(meshVB.getPositionPointer(0));
	auto *out = static_cast<uint8 *>(dest.getPositionPointer(0));
	const uint32 srcStride = meshVB.getVertexSize(), destStride = dest.getVertexSize();
	const uint32 srcNormal = normals ? meshVB.getNormalOffset() : 0, destNormal = normals ? dest.getNormalOffset() : 0;
	uint32 written = 0;
	for (CPrerotatedConfiguration &c : _Configurations)
	{
		CMatrix spin;
		spin.setRotationQuat(CQuat(c.SpinAxis, c.SpinSpeed * ellapsedTime));
		// The new orientation is stored back, so the turns add up from draw to draw. Only the
		// normal is carried through the spin; CPlaneBasis derives X and Y from it again.
		c.Orientation = CPlaneBasis(spin.transformVector(c.Orientation.getNormal()));
		CMatrix m;
		m.setRotationAxes(c.Orientation.X, c.Orientation.Y, c.Orientation.getNormal());
		// The output index runs on across the configurations, which is what packs the copies
		// without gaps.
		for (uint32 v = 0; v < vertexCount; ++v, ++written)
		{
			vectorAt(out, 0, destStride, written) = m.transformVector(vectorAt(src, 0, srcStride, v));
			if (normals)
				vectorAt(out, destNormal, destStride, written) =
				    m.transformVector(vectorAt(src, srcNormal, srcStride, v));
		}
	}
	return dest;
}

void CPSConstraintMesh::computeColors(CVertexBuffer &dest, const CVertexBuffer &meshVB, uint32 startIndex, uint32 count,
                                      uint32 sourceStep)
{
	kvassert(_ColorScheme);
	if (!_ColorScheme)
		return;
	const uint32 vertexCount = meshVB.getNumVertices();
	const uint32 stride = dest.getVertexSize();
	auto *colors = static_cast<uint8 *>(dest.getPrimaryColorPointer(0));
	// Each element's colour is repeated for the vertexCount vertices of its copy. With 10
	// vertices, element 3 of the batch colours vertices 30 to 39.
	_ColorScheme->fillN(_Owner, startIndex, colors, stride, count, vertexCount, sourceStep);
	if (!(meshVB.getVertexFormat() & CVertexBuffer::PrimaryColorFlag))
		return;
	// The mesh's own colours tint every copy; both buffers share the layout.
	const auto *meshColors = static_cast<const uint8 *>(meshVB.getPositionPointer(0)) + meshVB.getPrimaryColorOffset();
	// Multiplies in place, so it must follow fillN(), which has just written the element colours.
	for (uint32 k = 0; k < count; ++k)
	{
		auto *copy = reinterpret_cast<CRGBA *>(colors + size_t(k) * vertexCount * stride);
		CRGBA::multiplyColorArrays(copy, copy, reinterpret_cast<const CRGBA *>(meshColors), vertexCount, stride, stride,
		                           1);
	}
}

// Draws the first count copies of the batch. The index lists stay as built; only the primitive
// counts change.
void CPSConstraintMesh::runDrawPasses(IDriver *driver, uint32 count, CMeshDisplay &display, bool opaque)
{
	for (CDrawPass &pass : display.DrawPasses)
	{
		if (pass.Mat.getZWrite() != opaque)
			continue;
		// A mesh of 12 triangles has a capacity of 768; for 10 copies, 768 * 10 >> 6 gives 120.
		// Starting from the capacity and not from the current count lets a short batch be followed
		// by a full one.
		pass.Pb.setNumTriangles((pass.Pb.getTriangleCapacity() * count) >> 6);
		pass.Pb.setNumQuads((pass.Pb.getQuadCapacity() * count) >> 6);
		pass.Pb.setNumLines((pass.Pb.getLineCapacity() * count) >> 6);
		driver->renderPrimitives(pass.Pb, pass.Mat);
	}
}

/// The two draw routines, with and without the shared rotations. Each walks the elements in batches of 64 with a
/// 16.16 index (the automatic LOD's step; 0x10000 reads them one after the other).
struct CConstraintMeshDrawer
{
	CPSConstraintMesh &m;
	CMesh &Mesh;
	const CVertexBuffer &MeshVB;
	// Driver and Display stay null until prepare() succeeds, so the draw routines must not run
	// before it.
	IDriver *Driver = nullptr;
	CMeshDisplay *Display = nullptr;
	bool Opaque = true;
	uint32 Step = 0x10000;
	uint32 NumToProcess = 0;

	/// The display of the mesh in the particle's format, its materials set up and its buffer current.
	bool prepare()
	{
		Driver = m.getDriver();
		if (!Driver)
			return false;
		m.applyModelMatrix();
		const bool meshColors = (MeshVB.getVertexFormat() & CVertexBuffer::PrimaryColorFlag) != 0;
		// A colour maker needs a colour slot even if the mesh has none, and the changed format
		// then selects a separate display.
		const uint32 format = MeshVB.getVertexFormat() | (m._ColorScheme ? uint32(CVertexBuffer::PrimaryColorFlag) : 0);
		Display = &CMeshDisplayCache::instance().findOrBuildDisplay(&Mesh, format);
		m.prepareDrawPasses(m._Owner->getOwner()->systemTime() - m._AnimStartTime, *Display, Opaque);
		// If the mesh has its own colours, the format is the same with and without a colour maker,
		// so both kinds of particle get the same display.
		if (!m._ColorScheme && meshColors && Display->ColorsOverwritten)
		{
			// A particle with a colour maker shares this display: its colours go before this particle draws.
			CVertexBuffer &vb = Display->VB;
			auto *out = static_cast<uint8 *>(vb.getPositionPointer(0)) + vb.getPrimaryColorOffset();
			const auto *src = static_cast<const uint8 *>(MeshVB.getPositionPointer(0)) + MeshVB.getPrimaryColorOffset();
			const uint32 n = MeshVB.getNumVertices();
			// v % n finds the mesh vertex a batch vertex was copied from: with 10 vertices, batch
			// vertex 23 takes the colour of vertex 3.
			for (uint32 v = 0; v < Copies * n; ++v)
				std::memcpy(out + size_t(v) * vb.getVertexSize(), src + size_t(v % n) * MeshVB.getVertexSize(), 4);
			Display->ColorsOverwritten = false;
		}
		Driver->activateVertexBuffer(Display->VB);
		return true;
	}

	/// The colours of the n copies from start, then the passes.
	void finishBatch(uint32 start, uint32 n)
	{
		if (m._ColorScheme)
		{
			m.computeColors(Display->VB, MeshVB, start, n, Step);
			// Records that the mesh's colours in the buffer are gone, so that prepare() restores
			// them for the next particle without a colour maker.
			if (MeshVB.getVertexFormat() & CVertexBuffer::PrimaryColorFlag)
				Display->ColorsOverwritten = true;
		}
		m.runDrawPasses(Driver, n, *Display, Opaque);
	}

	void drawMeshes()
	{
		// Each batch is written over the previous one from vertex 0 and drawn before the next
		// begins. Only positions, normals and, in finishBatch(), colours are rewritten.
		CVertexBuffer &vb = Display->VB;
		const uint32 stride = vb.getVertexSize();
		auto *out = static_cast<uint8 *>(vb.getPositionPointer(0));
		const bool normals = (MeshVB.getVertexFormat() & CVertexBuffer::NormalFlag) != 0;
		const uint32 destNormal = normals ? vb.getNormalOffset() : 0;
		const uint32 srcStride = MeshVB.getVertexSize();
		const uint32 srcNormal = normals ? MeshVB.getNormalOffset() : 0;
		const uint32 vertexCount = MeshVB.getNumVertices();
		const CPSInstanceArray<CVector> &positions = m._Owner->getPositions();
		// Every bound shape shares the first one's layout and vertex count.
		const uint32 shapeCount = uint32(m._Shapes.size());
		const auto shapeVertices = [&](uint32 s)
		{
			return static_cast<const uint8 *>(
			    static_cast<const CMesh &>(*m._Shapes[s]).getGeomVertexBuffer().getPositionPointer(0));
		};
		// Room for makers that have to compute their values. They are allowed to return their own
		// array instead, so the code below reads the returned pointer and not these arrays.
		float sizeScratch[Copies];
		float morphScratch[Copies];
		CPlaneBasis basisScratch[Copies];
		uint32 left = NumToProcess;
		uint32 index = 0;
		while (left != 0)
		{
			const uint32 n = std::min(left, Copies);
			// Counted in drawn elements, not source elements, since the makers apply Step
			// themselves. For 150 elements the batches hold 64, 64 and 22 and start at 0, 64 and
			// 128.
			const uint32 start = NumToProcess - left;
			const float *sizes = m._SizeMaker ? static_cast<const float *>(m._SizeMaker->fill(
			                                        m._Owner, start, sizeScratch, sizeof(float), n, true, Step))
			                                  : nullptr;
			const CPlaneBasis *bases = m._BasisMaker
			                               ? static_cast<const CPlaneBasis *>(m._BasisMaker->fill(
			                                     m._Owner, start, basisScratch, sizeof(CPlaneBasis), n, true, Step))
			                               : nullptr;
			const float *morphs = shapeCount > 1 && m._MorphMaker
			                          ? static_cast<const float *>(m._MorphMaker->fill(m._Owner, start, morphScratch,
			                                                                           sizeof(float), n, true, Step))
			                          : nullptr;
			uint32 written = 0;
			// The index carries on from batch to batch. With Step 0x18000 the elements read are 0,
			// 1, 3, 4: the fraction is kept in the low 16 bits and cut off at each read.
			for (uint32 k = 0; k < n; ++k, index += Step)
			{
				const CVector &p = positions[index >> 16];
				const CPlaneBasis &basis = bases ? bases[k] : m._ConstantBasis;
				CMatrix e;
				e.setRotationAxes(basis.X, basis.Y, basis.getNormal());
				// Two matrices are needed: positions take rotation and size, while normals take
				// the rotation alone and keep their length.
				CMatrix f = e;
				f.scaleUniform(sizes ? sizes[k] : m._ConstantSize);
				// Between two neighbouring shapes by the element's morph position; one shape blends with itself.
				uint32 a = 0, b = 0;
				float weight = 0.f;
				// With three shapes, a morph of 1.25 blends shapes 1 and 2 with weight 0.25.
				// Values from 2 up give shape 2 alone, and values of 0 or less give shape 0.
				if (shapeCount > 1)
				{
					const float morph = morphs ? morphs[k] : m._ConstantMorph;
					if (morph >= float(shapeCount - 1))
					{
						a = b = shapeCount - 1;
					}
					else if (morph > 0.f)
					{
						a = uint32(morph);
						b = a + 1;
						weight = morph - float(a);
					}
				}
				const uint8 *va = shapeVertices(a), *vbSrc = shapeVertices(b);
				for (uint32 v = 0; v < vertexCount; ++v, ++written)
				{
					// With a single shape there is nothing to blend, and the mesh's normals are
					// used without being normalised again.
					if (a == b)
					{
						vectorAt(out, 0, stride, written) = f.transformVector(vectorAt(va, 0, srcStride, v)) + p;
						if (normals)
							vectorAt(out, destNormal, stride, written) =
							    e.transformVector(vectorAt(va, srcNormal, srcStride, v));
						continue;
					}
					const CVector blended =
					    (1.f - weight) * vectorAt(va, 0, srcStride, v) + weight * vectorAt(vbSrc, 0, srcStride, v);
					vectorAt(out, 0, stride, written) = f.transformVector(blended) + p;
					if (normals)
					{
						CVector normal = (1.f - weight) * vectorAt(va, srcNormal, srcStride, v) +
						                 weight * vectorAt(vbSrc, srcNormal, srcStride, v);
						// A blend of two unit normals is shorter than 1 unless they agree, and
						// opposite ones can cancel out; a zero result is left as it is.
						if (normal.norm() != 0.f)
							normal.normalize();
						vectorAt(out, destNormal, stride, written) = e.transformVector(normal);
					}
				}
			}
			// Must come before the next round, which overwrites the same vertices.
			finishBatch(start, n);
			left -= n;
		}
	}

	// Places copies of the already rotated meshes, which leaves one scale and one addition per
	// vertex. The basis maker and the morph position play no part here: orientation comes from the
	// element's configuration and the vertices from the first shape.
	void drawPrerotatedMeshes(float ellapsedTime)
	{
		// The configurations turn once per draw call, before the first batch.
		const CVertexBuffer &rotated = m.rotatePrerotatedVertices(MeshVB, ellapsedTime);
		kvassert(m._Owner);
		CVertexBuffer &vb = Display->VB;
		const uint32 stride = vb.getVertexSize();
		auto *out = static_cast<uint8 *>(vb.getPositionPointer(0));
		const bool normals = (MeshVB.getVertexFormat() & CVertexBuffer::NormalFlag) != 0;
		const uint32 destNormal = normals ? vb.getNormalOffset() : 0;
		const auto *rotatedBase = static_cast<const uint8 *>(rotated.getPositionPointer(0));
		const uint32 rotatedStride = rotated.getVertexSize();
		const uint32 rotatedNormal = normals ? rotated.getNormalOffset() : 0;
		const uint32 vertexCount = MeshVB.getNumVertices();
		const CPSInstanceArray<CVector> &positions = m._Owner->getPositions();
		float sizeScratch[Copies];
		uint32 left = NumToProcess;
		uint32 index = 0;
		while (left != 0)
		{
			const uint32 n = std::min(left, Copies);
			const uint32 start = NumToProcess - left;
			const float *sizes = m._SizeMaker ? static_cast<const float *>(m._SizeMaker->fill(
			                                        m._Owner, start, sizeScratch, sizeof(float), n, true, Step))
			                                  : nullptr;
			uint32 written = 0;
			for (uint32 k = 0; k < n; ++k, index += Step)
			{
				const uint32 element = index >> 16;
				const CVector &p = positions[element];
				const float s = sizes ? sizes[k] : m._ConstantSize;
				// An element without a valid entry uses configuration 0, which exists because
				// draw() comes here only when the list is not empty.
				uint32 q = element < m._ConfigurationIndices.size() ? m._ConfigurationIndices[element] : 0;
				if (q >= m._Configurations.size())
					q = 0;
				for (uint32 v = 0; v < vertexCount; ++v, ++written)
				{
					// Follows the packing of rotatePrerotatedVertices(): with 10 vertices,
					// configuration 3 and vertex 2 give 32.
					const uint32 r = q * vertexCount + v;
					vectorAt(out, 0, stride, written) = s * vectorAt(rotatedBase, 0, rotatedStride, r) + p;
					// Normals were rotated along with the positions and are copied without the
					// size, so they keep their length.
					if (normals)
						vectorAt(out, destNormal, stride, written) =
						    vectorAt(rotatedBase, rotatedNormal, rotatedStride, r);
				}
			}
			finishBatch(start, n);
			left -= n;
		}
	}
};

void CPSConstraintMesh::draw(bool opaque, float ellapsedTime)
{
	kvassert(_Owner);
	if (!_Owner || !_Owner->getOwner())
		return;
	// Binds a pending shape change before the shapes are read. The result can be ignored: after a
	// failed binding the dummy is in place, and without a store _Shapes is empty and the next test
	// returns.
	update();
	auto *mesh = _Shapes.empty() ? nullptr : dynamic_cast<CMesh *>(_Shapes.front().getPtr());
	if (!mesh || mesh->getNbMatrixBlock() == 0)
		return;
	uint32 step = 0, numToProcess = 0;
	// Supplies the number of elements to draw and the 16.16 step through the source that spreads
	// them over it.
	lodSourceStep(step, numToProcess);
	if (numToProcess == 0)
		return;
	CPSLocated::addDrawnParticles(numToProcess);
	CConstraintMeshDrawer drawer{*this, *mesh, mesh->getGeomVertexBuffer()};
	drawer.Opaque = opaque;
	drawer.Step = step;
	drawer.NumToProcess = numToProcess;
	// Fails when there is no driver, in which case Display is still null.
	if (!drawer.prepare())
		return;
	if (_Configurations.empty())
		drawer.drawMeshes();
	else
		drawer.drawPrerotatedMeshes(ellapsedTime);
}

} // namespace KV3D
