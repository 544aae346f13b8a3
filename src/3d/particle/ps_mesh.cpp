/*
 * Shows each element of a located as a shape instance living in the scene, so nothing is drawn
 * here except the editor icons. The instances stand in an array beside the elements: creation adds
 * one, removal deletes one, and the solid pass gives each a fresh matrix from the element's
 * position, basis, angle and size. After a read the array is emptied and marked stale; creation
 * and removal then leave it alone until updateInstances has made the instances again. A shape that
 * cannot be made is replaced by a cube built in code.
 */
#include "kiv/3d/particle/ps_mesh.h"

#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

/// Attributes are fetched this many elements at a time.
constexpr uint32 MeshBatchSize = 512;

/// Truncation toward zero, of a value first kept within the integers.
sint32 truncatedAngle(float angle)
{
	// Converting a float outside the integer range is undefined in C++, hence the clamp before the
	// cast. 63.9 gives 63 and -0.5 gives 0.
	return sint32(std::clamp(angle, -1073741824.f, 1073741824.f));
}

} // namespace

CPSMesh::CPSMesh(const std::string &shape) : _Shape(shape)
{
	setName("Mesh");
}

CPSMesh::~CPSMesh()
{
	// The instances are deleted through the scene, which is reached by way of the owner, so the
	// owner must still be set at this point.
	CScene *scene = _Owner && _Owner->getOwner() ? _Owner->getScene() : nullptr;
	if (!scene)
		return;
	for (CTransformShape *instance : _Instances)
		scene->deleteShapeInstance(instance);
}

void CPSMesh::serialize(IStream &f)
{
	// Only the shape's name and the schemes are stored, never the instances. The order of these
	// calls is the stored format.
	f.serializeVersion(3);
	CPSParticle::serialize(f);
	serializeSizeScheme(f);
	serializePlaneBasisScheme(f);
	serializeAngle2DScheme(f);
	f.serialize(_Shape);
	if (f.isReading())
	{
		// The entries were made for another scene or for none: they are forgotten, not deleted.
		_InstancesStale = true;
		_Instances.clear();
	}
}

void CPSMesh::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	(void)ellapsedTime;
	(void)realEllapsedTime;
	// The solid pass serves as the moment to refresh the instances.
	if (pass == PassSolidRender)
		updateInstances();
	else if (pass == PassToolRender)
		drawEditorIcons();
}

CTransformShape *CPSMesh::makeInstance()
{
	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	CScene *scene = _Owner ? _Owner->getScene() : nullptr;
	kvassert(scene);
	if (!scene)
		return nullptr;
	auto *instance = dynamic_cast<CTransformShape *>(scene->createInstance(_Shape));
	// The cast also gives null when the scene returns something that is not a transform shape;
	// both cases fall back to the dummy.
	if (!instance)
	{
		CShapeStore *store = scene->getShapeStore();
		// The dummy is built at its first use and found in the store by later calls.
		if (store && store->getPresentState(dummyMeshShapeName) != CShapeStore::Present)
			store->add(dummyMeshShapeName, buildDummyShape());
		instance = dynamic_cast<CTransformShape *>(scene->createInstance(dummyMeshShapeName));
	}
	kvassert(instance);
	if (!instance)
		return nullptr;
	// Hidden until updateInstances places it.
	instance->setTransformMode(ITransformable::DirectMatrix, CMatrix::ZXY);
	instance->hide();
	return instance;
}

void CPSMesh::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	newPlaneBasisElement(emitterLocated, emitterIndex);
	newAngle2DElement(emitterLocated, emitterIndex);
	newSizeElement(emitterLocated, emitterIndex);
	// After a read the instances are all made again by updateInstances: one made here would be made twice.
	if (_InstancesStale)
		return;
	if (CTransformShape *instance = makeInstance())
		_Instances.insert(instance);
}

void CPSMesh::elementRemoved(uint32 index)
{
	deleteSizeElement(index);
	deleteAngle2DElement(index);
	deletePlaneBasisElement(index);
	if (_InstancesStale)
		return;
	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	CScene *scene = _Owner ? _Owner->getScene() : nullptr;
	kvassert(scene);
	// The index can lie past the array when the scene could not make an instance for some
	// elements.
	if (!scene || index >= _Instances.getSize())
		return;
	// The instance is deleted while its entry still holds the pointer; after the removal the index
	// no longer leads to it.
	scene->deleteShapeInstance(_Instances[index]);
	_Instances.remove(index);
}

void CPSMesh::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	resizeSizeMaker(size);
	resizeAngleMaker(size);
	resizeBasisMaker(size);
	_Instances.resize(size);
}

void CPSMesh::updateInstances()
{
	kvassert(_Owner);
	if (!_Owner)
		return;
	const uint32 count = _Owner->elementCount();
	// With no elements a stale array stays stale, so elements created later still wait for the
	// rebuild below.
	if (count == 0)
		return;
	CPSLocated::addDrawnParticles(count);
	if (_InstancesStale)
	{
		kvassert(_Owner->getOwner());
		// The room is set to the located's capacity before the inserts, since the array may have
		// been read into an object that never had a capacity change.
		capacityChanged(_Owner->maxElementCount());
		for (uint32 i = 0; i < count; ++i)
		{
			if (CTransformShape *instance = makeInstance())
				_Instances.insert(instance);
		}
		_InstancesStale = false;
	}

	// One buffer for all meshes: its contents last only until the next fill, so two updates must
	// not overlap.
	static CPlaneBasis basisScratch[MeshBatchSize];
	float sizeScratch[MeshBatchSize];
	float angleScratch[MeshBatchSize];
	const CMatrix &system = _Owner->systemBasisFlag() ? systemMatrix() : CMatrix::Identity;
	const CPSInstanceArray<CVector> &positions = _Owner->getPositions();
	// Fewer instances than elements when the scene could not make some: only those that exist are placed.
	const uint32 placed = std::min(count, _Instances.getSize());
	for (uint32 start = 0; start < placed; start += MeshBatchSize)
	{
		// 1100 placed instances go in batches of 512, 512 and 76.
		const uint32 n = std::min(placed - start, MeshBatchSize);
		// What fill returns is read, not the scratch array itself. The step 0x10000 is 1.0 in
		// 16.16 fixed point: one source element for each value, none skipped.
		const float *sizes = _SizeMaker ? static_cast<const float *>(_SizeMaker->fill(_Owner, start, sizeScratch,
		                                                                              sizeof(float), n, true, 0x10000))
		                                : nullptr;
		const float *angles = _AngleMaker ? static_cast<const float *>(_AngleMaker->fill(
		                                        _Owner, start, angleScratch, sizeof(float), n, true, 0x10000))
		                                  : nullptr;
		const CPlaneBasis *bases =
		    _BasisMaker ? static_cast<const CPlaneBasis *>(
		                      _BasisMaker->fill(_Owner, start, basisScratch, sizeof(CPlaneBasis), n, true, 0x10000))
		                : nullptr;
		for (uint32 k = 0; k < n; ++k)
		{
			CTransformShape *instance = _Instances[start + k];
			instance->show();
			CMatrix translation;
			translation.setTranslation(positions[start + k]);
			const CPlaneBasis &basis = bases ? bases[k] : _ConstantBasis;
			// Angles count 256 to the turn. A negative one wraps modulo 2^32, a whole number of
			// turns, so -64 means the same as 192.
			const uint32 a = uint32(truncatedAngle(angles ? angles[k] : _ConstantAngle));
			const CVector i = CPSToolkit::tableCos(a) * basis.X + CPSToolkit::tableSin(a) * basis.Y;
			// Adding 64 is a quarter turn, which keeps j perpendicular to i in the plane. Angle 0
			// gives i = X and j = Y; angle 64 gives i = Y and j = -X.
			const CVector j = CPSToolkit::tableCos(a + 64) * basis.X + CPSToolkit::tableSin(a + 64) * basis.Y;
			CMatrix rotation;
			rotation.setRotationAxes(i, j, basis.getNormal());
			rotation.scaleUniform(sizes ? sizes[k] : _ConstantSize);
			// The shape is scaled and turned about its own origin first, then moved to the
			// element, then taken through the system's matrix.
			instance->setMatrix(system * translation * rotation);
		}
	}
}

// A cube of side 1 centred on the origin, unlit and with a placeholder texture. The mesh comes
// from new and is handed to the caller.
CMesh *CPSMesh::buildDummyShape()
{
	CMeshBaseBuildData base;
	CMaterial material;
	auto *placeholder = new CTextureMem;
	placeholder->makePlaceholder();
	material.setStageTexture(0, placeholder);
	const CRGBA black(0, 0, 0, 255);
	material.setLighting(false, black, black, black, black, 10.f);
	material.setColor(CRGBA(255, 255, 255, 255));
	base.Materials.push_back(material);

	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag;
	build.Vertices = {CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, -0.5f, -0.5f), CVector(0.5f, -0.5f, 0.5f),
	                  CVector(-0.5f, -0.5f, 0.5f),  CVector(-0.5f, 0.5f, -0.5f), CVector(0.5f, 0.5f, -0.5f),
	                  CVector(0.5f, 0.5f, 0.5f),    CVector(-0.5f, 0.5f, 0.5f)};
	// Each side is two triangles: (a, b, c) and (d, e, f).
	static const uint32 sides[6][6] = {{4, 1, 0, 4, 5, 1}, {5, 2, 1, 5, 6, 2}, {6, 3, 2, 6, 7, 3},
	                                   {7, 0, 3, 7, 4, 0}, {7, 5, 4, 7, 6, 5}, {2, 0, 1, 2, 3, 0}};
	// Both triangles of a side give the same coordinates to their shared edge, so the texture runs
	// on across it. On the first side vertex 4 gets (0,0) and vertex 1 gets (1,1) in either half.
	static const float uvs[2][3][2] = {{{0, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}}};
	for (const auto &side : sides)
	{
		for (uint32 half = 0; half < 2; ++half)
		{
			CBuildFace face;
			face.MaterialId = 0;
			for (uint32 c = 0; c < 3; ++c)
			{
				face.Corners[c].VertexIndex = side[3 * half + c];
				face.Corners[c].TexCoords[0].U = uvs[half][c][0];
				face.Corners[c].TexCoords[0].V = uvs[half][c][1];
			}
			build.Faces.push_back(face);
		}
	}
	auto *mesh = new CMesh;
	mesh->build(base, build);
	return mesh;
}

} // namespace KV3D
