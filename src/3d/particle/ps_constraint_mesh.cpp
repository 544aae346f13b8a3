// The constraint mesh: its elements, the binding of its shapes, the shared rotations, the texture animations, the
// material set-up and its stored form. The batch drawing is in ps_constraint_mesh_draw.cpp.
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_mesh.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/path.h"

#include <cmath>
#include <numbers>

namespace KV3D
{

namespace
{

/// Components (rand() mod 20000) - 10000, normalised; a zero vector stays zero.
CVector randomUnitVector()
{
	// Each component lies between -10000 and 9999, so three zeros are possible and must not reach
	// normalize().
	CVector v;
	v.x = float((kvrand() % 20000) - 10000);
	v.y = float((kvrand() % 20000) - 10000);
	v.z = float((kvrand() % 20000) - 10000);
	if (v.norm() != 0.f)
		v.normalize();
	return v;
}

/// Triangles + 2 x quads + 2 x lines over every pass of every block.
uint32 recountFaces(const CMesh &mesh)
{
	uint32 faces = 0;
	for (uint32 block = 0; block < mesh.getNbMatrixBlock(); ++block)
	{
		for (uint32 pass = 0; pass < mesh.getNumRenderPasses(block); ++pass)
		{
			const CRenderPrimitiveBlock &pb = mesh.getRenderPassPrimitives(block, pass);
			faces += pb.getNumTriangles() + 2 * pb.getNumQuads() + 2 * pb.getNumLines();
		}
	}
	return faces;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Texture animations

void CTexAnimStage::buildMatrix(float t, CMatrix &m) const
{
	// The cubic terms use t^3 / 2. With t = 2, a speed of 0.1 and a cubic term of 0.01, h is 2, h3
	// is 4 and the translation is 0.2 + 0.04 = 0.24.
	const float h = t * t * 0.5f;
	const float h3 = h * t;
	const float tu = TranslationSpeed[0] * t + TranslationCubic[0] * h3;
	const float tv = TranslationSpeed[1] * t + TranslationCubic[1] * h3;
	const float su = ScaleOrigin[0] + ScaleSpeed[0] * t + ScaleCubic[0] * h3;
	const float sv = ScaleOrigin[1] + ScaleSpeed[1] * t + ScaleCubic[1] * h3;
	// Rotation uses h itself, which makes this the usual speed * t + acceleration * t^2 / 2,
	// unlike the translation and the scale.
	const float angle = RotationSpeed * t + RotationAccel * h;
	float ca = 1.f, sa = 0.f;
	if (angle != 0.f)
	{
		ca = std::cos(-angle);
		sa = std::sin(-angle);
	}
	// The two scales multiply the rotated axes, so scaling happens along the texture's own u and v
	// before the turn. The texture centre (0.5, 0.5) ends up at (0.5 + tu, 0.5 + tv).
	m.setRotationAxes(CVector(su * ca, su * sa, 0), CVector(-sv * sa, sv * ca, 0), CVector(0, 0, 1));
	// Scale and rotation act about the texture centre.
	m.setTranslation(CVector(tu, tv, 0) + m.transformVector(CVector(-0.5f, -0.5f, 0)) + CVector(0.5f, 0.5f, 0));
}

void CTexAnimStage::serialize(IStream &f)
{
	f.serializeVersion(0);
	// The order of these values is the stored layout; a field added or moved here needs a new
	// version number.
	f.serialize(TranslationSpeed[0], TranslationSpeed[1], TranslationCubic[0], TranslationCubic[1]);
	f.serialize(ScaleOrigin[0], ScaleOrigin[1], ScaleSpeed[0], ScaleSpeed[1]);
	f.serialize(ScaleCubic[0], ScaleCubic[1], RotationSpeed, RotationAccel);
}

void CTexAnimSet::serialize(IStream &f)
{
	// The stages are written without a count, so the length of the array is part of the stored
	// form.
	f.serializeVersion(0);
	for (CTexAnimStage &stage : Stages)
		stage.serialize(f);
}

// ---------------------------------------------------------------------------------------------------------------------
// Construction and elements

CPSConstraintMesh::CPSConstraintMesh()
{
	setName("ConstraintMesh");
}

// The bound shapes go back to the store they came from, and the morph maker is owned through a raw
// pointer.
CPSConstraintMesh::~CPSConstraintMesh()
{
	clean();
	delete _MorphMaker;
}

// A mesh with both kinds of render pass is drawn in both the solid and the blended step, each time
// with the matching passes alone.
void CPSConstraintMesh::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	(void)realEllapsedTime;
	switch (pass)
	{
	case PassBlendRender:
		if (drawsTransparent())
			draw(false, ellapsedTime);
		break;
	case PassSolidRender:
		if (drawsOpaque())
			draw(true, ellapsedTime);
		break;
	case PassToolRender: drawEditorIcons(); break;
	default: break;
	}
}

void CPSConstraintMesh::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	newSizeElement(emitterLocated, emitterIndex);
	newPlaneBasisElement(emitterLocated, emitterIndex);
	if (!_Configurations.empty() && _Owner)
	{
		// The owner's count serves as the new element's slot, which holds only as long as the
		// count does not yet include that element.
		const uint32 index = _Owner->elementCount();
		if (index < _ConfigurationIndices.size())
			_ConfigurationIndices[index] = uint32(kvrand()) % uint32(_Configurations.size());
	}
	newColorElement(emitterLocated, emitterIndex);
	// There is one start time for the whole particle, so a birth restarts the texture animation of
	// the elements already alive as well.
	if ((_ConstraintFlags & TexAnimOn) && (_ConstraintFlags & RestartTexAnimOnBirth) && _Owner && _Owner->getOwner())
		_AnimStartTime = _Owner->getOwner()->systemTime();
	makerElementCreated(_MorphMaker, emitterLocated, emitterIndex);
}

void CPSConstraintMesh::elementRemoved(uint32 index)
{
	deleteSizeElement(index);
	deletePlaneBasisElement(index);
	// The last element's configuration moves into the freed slot: removing 2 of 5 copies entry 4
	// to entry 2. The count must still include the removed element at this point.
	if (!_Configurations.empty() && _Owner && _Owner->elementCount() != 0)
	{
		const uint32 last = _Owner->elementCount() - 1;
		if (index < _ConfigurationIndices.size() && last < _ConfigurationIndices.size())
			_ConfigurationIndices[index] = _ConfigurationIndices[last];
	}
	deleteColorElement(index);
	makerElementRemoved(_MorphMaker, index);
}

void CPSConstraintMesh::capacityChanged(uint32 size)
{
	// Below 65536 an element number fits in the upper half of the 16.16 index the draw loops use.
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	resizeSizeMaker(size);
	resizeBasisMaker(size);
	// New slots get configuration 0, which exists whenever the list is not empty. When there are
	// no configurations the table is left alone, and pickConfigurations() sizes it later.
	if (!_Configurations.empty())
		_ConfigurationIndices.resize(size, 0);
	resizeColorMaker(size);
	makerCapacityChanged(_MorphMaker, size, _Owner ? _Owner->elementCount() : 0);
}

// An upper bound for a full located, built on the face count that update() last took from the
// first shape.
uint32 CPSConstraintMesh::maxFaceCount() const
{
	return _Owner ? _Owner->maxElementCount() * _FaceCount : 0;
}

bool CPSConstraintMesh::drawsTransparent() const
{
	// The two draw flags depend on the bound mesh's materials, so a pending shape change must be
	// bound before they can be read. That is why a const query may load shapes.
	if (_ConstraintFlags & Touched)
		const_cast<CPSConstraintMesh *>(this)->update();
	return (_ConstraintFlags & DrawsTransparent) != 0;
}

bool CPSConstraintMesh::drawsOpaque() const
{
	if (_ConstraintFlags & Touched)
		const_cast<CPSConstraintMesh *>(this)->update();
	return (_ConstraintFlags & DrawsOpaque) != 0;
}

// Nothing is loaded here. The Touched flag makes the next update() give back the old shapes and
// bind the new name.
void CPSConstraintMesh::setShape(const std::string &shape)
{
	_MeshShapeFileName.assign(1, shape);
	_ConstraintFlags |= Touched;
}

std::string CPSConstraintMesh::getShape() const
{
	kvassertAs(_MeshShapeFileName.size() == 1, "_MeshShapeFileName.size() == 1");
	return _MeshShapeFileName.empty() ? std::string() : _MeshShapeFileName.front();
}

void CPSConstraintMesh::setShapes(const std::vector<std::string> &shapes)
{
	_MeshShapeFileName = shapes;
	_ConstraintFlags |= Touched;
}

void CPSConstraintMesh::setMorphScheme(CPSAttribMaker<float> *maker)
{
	// Takes ownership of the maker. Passing the current one again must not delete it, and passing
	// null makes the drawing use _ConstantMorph.
	if (maker != _MorphMaker)
		delete _MorphMaker;
	_MorphMaker = maker;
	if (_Owner)
		makerCapacityChanged(_MorphMaker, _Owner->maxElementCount(), _Owner->elementCount());
}

void CPSConstraintMesh::setVertexColorLighted(bool on)
{
	_ConstraintFlags = on ? (_ConstraintFlags | VertexColorLit) : (_ConstraintFlags & ~VertexColorLit);
}

// Switching on keeps an existing set of stages; switching off destroys it, so its parameters are
// lost and the pointers from getTexAnimStage() dangle.
void CPSConstraintMesh::setTexAnimation(bool on)
{
	if (on)
	{
		_ConstraintFlags |= TexAnimOn;
		if (!_TexAnimSet)
			_TexAnimSet = std::make_unique<CTexAnimSet>();
	}
	else
	{
		_ConstraintFlags &= ~TexAnimOn;
		_TexAnimSet.reset();
	}
}

// Null when the animation is off or the stage is 4 or more.
CTexAnimStage *CPSConstraintMesh::getTexAnimStage(uint stage)
{
	return _TexAnimSet && stage < 4 ? &_TexAnimSet->Stages[stage] : nullptr;
}

void CPSConstraintMesh::restartTexAnimationOnBirth(bool on)
{
	_ConstraintFlags = on ? (_ConstraintFlags | RestartTexAnimOnBirth) : (_ConstraintFlags & ~RestartTexAnimOnBirth);
}

// ---------------------------------------------------------------------------------------------------------------------
// Shared rotations

void CPSConstraintMesh::setSharedRotations(uint32 nbConfiguration, float minAngularVelocity, float maxAngularVelocity)
{
	kvassertAs(nbConfiguration <= ConstraintMeshMaxNumPrerotatedModels,
	           "nbConfiguration <= ConstraintMeshMaxNumPrerotatedModels");
	// The prerotation buffers hold no more.
	nbConfiguration = std::min(nbConfiguration, ConstraintMeshMaxNumPrerotatedModels);
	_SpinSpeedMin = minAngularVelocity;
	_SpinSpeedMax = maxAngularVelocity;
	_Configurations.resize(nbConfiguration);
	// An empty list must not reach pickConfigurations(), which takes a remainder by its size.
	if (nbConfiguration == 0)
		return;
	for (CPrerotatedConfiguration &c : _Configurations)
	{
		c.Orientation = CPlaneBasis(randomUnitVector());
		c.SpinAxis = randomUnitVector();
		// The factor 0.00005 is 1 / 20000. With limits 1 and 3, a draw of 10000 gives 1 + 10000 *
		// 2 * 0.00005 = 2; the largest draw, 19999, stays just under the maximum.
		c.SpinSpeed =
		    minAngularVelocity + float(kvrand() % 20000) * (maxAngularVelocity - minAngularVelocity) * 0.00005f;
	}
	pickConfigurations();
}

// Gives each element slot a random configuration, unused slots included. The configuration list
// must not be empty. Without an owner, only entries already in the table are redrawn.
void CPSConstraintMesh::pickConfigurations()
{
	if (_Owner)
		_ConfigurationIndices.resize(_Owner->maxElementCount(), 0);
	for (uint32 &index : _ConfigurationIndices)
		index = uint32(kvrand()) % uint32(_Configurations.size());
}

uint32 CPSConstraintMesh::querySharedRotations(float &minAngularVelocity, float &maxAngularVelocity) const
{
	minAngularVelocity = _SpinSpeedMin;
	maxAngularVelocity = _SpinSpeedMax;
	return uint32(_Configurations.size());
}

// ---------------------------------------------------------------------------------------------------------------------
// Shapes

IShape *CPSConstraintMesh::getBoundShape(uint32 index) const
{
	return index < _Shapes.size() ? _Shapes[index].getPtr() : nullptr;
}

void CPSConstraintMesh::clean()
{
	if (_BoundShapeStore)
		releaseBoundShapes();
}

// Pairs each addRef() made by update() with one release() on the same store. Null slots, left by a
// binding that stopped early, are skipped.
void CPSConstraintMesh::releaseBoundShapes()
{
	for (CCountedPtr<IShape> &shape : _Shapes)
	{
		if (shape && _BoundShapeStore)
			_BoundShapeStore->release(shape);
	}
	_Shapes.clear();
}

// The dummy is built and added once per store and found there afterwards. Both paths take a
// reference for the caller, which releaseBoundShapes() later gives back.
IShape *CPSConstraintMesh::getDummyShape(CShapeStore &store)
{
	if (store.getPresentState(dummyConstraintMeshShapeName) == CShapeStore::Present)
		return store.addRef(dummyConstraintMeshShapeName);
	CMesh *mesh = CPSMesh::buildDummyShape();
	store.add(dummyConstraintMeshShapeName, mesh);
	return store.addRef(dummyConstraintMeshShapeName);
}

// Binds the named shapes if they changed since the last call. Returns false when the dummy had to
// replace them, yet clears Touched all the same, so a failed load is not retried at each draw.
// Without a store it returns early with Touched still set, and the next call tries again.
bool CPSConstraintMesh::update()
{
	if (!(_ConstraintFlags & Touched))
		return true;
	// Must come before _BoundShapeStore is replaced, or the old shapes would be released to the
	// wrong store.
	clean();
	kvassertAs(_Owner && _Owner->getScene(), "_Owner->getScene()");
	CScene *scene = _Owner ? _Owner->getScene() : nullptr;
	CShapeStore *store = scene ? scene->getShapeStore() : nullptr;
	if (!store)
		return false;
	_BoundShapeStore = store;
	if (_MeshShapeFileName.empty())
		_MeshShapeFileName.assign(1, CPSMesh::dummyMeshShapeName);

	// The slots start out null so that a binding abandoned halfway can be undone by
	// releaseBoundShapes().
	_Shapes.assign(_MeshShapeFileName.size(), nullptr);
	bool ok = true;
	uint32 format = 0, vertexCount = 0;
	for (size_t i = 0; i < _MeshShapeFileName.size() && ok; ++i)
	{
		const std::string &name = _MeshShapeFileName[i];
		if (store->getPresentState(name) != CShapeStore::Present)
		{
			// A missing file is reported and handled by the state check below; other exceptions
			// leave update() with Touched still set.
			try
			{
				store->load(name);
			}
			catch (const EPathNotFound &)
			{
				kvwarning("mesh not found : %s; used as a constraint mesh particle", name.c_str());
			}
			if (store->getPresentState(name) != CShapeStore::Present)
			{
				ok = false;
				break;
			}
		}
		// From here on the reference must either be stored in _Shapes or be released on the spot,
		// as each rejection below does.
		IShape *shape = store->addRef(name);
		auto *mesh = dynamic_cast<CMesh *>(shape);
		if (!mesh)
		{
			kvwarning("Tried to bind a shape that is not a mesh to a mesh particle : %s", name.c_str());
			store->release(shape);
			ok = false;
			break;
		}
		// A mesh without a matrix block has nothing to draw the copies from.
		if (mesh->getNbMatrixBlock() == 0)
		{
			store->release(shape);
			ok = false;
			break;
		}
		const CVertexBuffer &vb = mesh->getGeomVertexBuffer();
		// The prerotation buffers reserve ConstraintMeshMaxNumVerts vertices per configuration, so
		// a larger mesh would be written past their end.
		if (vb.getNumVertices() > ConstraintMeshMaxNumVerts)
		{
			kvwarning("Tried to bind a mesh that has more than %d vertices to a particle mesh: %s",
			          int(ConstraintMeshMaxNumVerts), name.c_str());
			store->release(shape);
			ok = false;
			break;
		}
		// Stored before the comparison with the first shape, so that a mismatched mesh is released
		// together with the others.
		_Shapes[i] = shape;
		if (i == 0)
		{
			format = vb.getVertexFormat();
			vertexCount = vb.getNumVertices();
		}
		else if (vb.getVertexFormat() != format || vb.getNumVertices() != vertexCount)
		{
			ok = false;
		}
	}
	// One bad shape rejects the whole list: morphing reads the shapes vertex by vertex and needs
	// the same layout and vertex count in each.
	if (!ok)
	{
		releaseBoundShapes();
		_Shapes.assign(1, getDummyShape(*store));
	}

	// The render passes are those of the first shape, whatever the morph position, so its faces
	// alone are counted.
	const auto *first = dynamic_cast<const CMesh *>(_Shapes.front().getPtr());
	_FaceCount = first ? recountFaces(*first) : 0;
	if (_Owner)
		_Owner->updateMaxFaceCount();
	getShapeFaceKinds();
	if (_Owner && _Owner->getOwner())
		_AnimStartTime = _Owner->getOwner()->systemTime();
	_ConstraintFlags &= ~Touched;
	kvassertAs(_Shapes.size() > 0, "_Shapes.size() > 0");
	return ok;
}

// A pass that writes depth counts as opaque, one that does not as transparent, and a mesh may set
// both flags. Only matrix block 0 is looked at, the one the display's passes are built from.
void CPSConstraintMesh::getShapeFaceKinds()
{
	_ConstraintFlags &= ~(DrawsTransparent | DrawsOpaque);
	const auto *first = _Shapes.empty() ? nullptr : dynamic_cast<const CMesh *>(_Shapes.front().getPtr());
	if (!first || first->getNbMatrixBlock() == 0)
		return;
	for (uint32 pass = 0; pass < first->getNumRenderPasses(0); ++pass)
	{
		const CMaterial &mat = first->getMaterial(first->getRenderPassMaterialId(0, pass));
		_ConstraintFlags |= mat.getZWrite() ? DrawsOpaque : DrawsTransparent;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Material set-up

namespace
{

/// Stage i with bit i set multiplies the previous result by its constant colour; the others take the source
/// material's set-up.
void setupStagesModulation(uint8 stages, CMaterial &mat, const CMaterial &source)
{
	for (uint stage = 0; stage < 4; ++stage)
	{
		// With stages = 5, bits 0 and 2 are set: stages 0 and 2 modulate, 1 and 3 are copied from
		// the source. The copying also undoes a modulation that another particle left on the
		// shared display.
		if (stages & (1u << stage))
		{
			mat.setStageColorArg0(stage, CMaterial::PrevStage, CMaterial::SrcColor);
			mat.setStageAlphaArg0(stage, CMaterial::PrevStage, CMaterial::SrcAlpha);
			mat.setStageColorArg1(stage, CMaterial::StageConstant, CMaterial::SrcColor);
			mat.setStageAlphaArg1(stage, CMaterial::StageConstant, CMaterial::SrcAlpha);
			mat.setStageColorOperator(stage, CMaterial::EnvModulate);
			mat.setStageAlphaOperator(stage, CMaterial::EnvModulate);
		}
		else
		{
			mat.setStageEnvWord(stage, source.getStageEnvWord(stage));
			mat.setStageConstantColor(stage, source.getStageConstantColor(stage));
		}
	}
}

} // namespace

// Sets the display's materials for this particle before each draw, starting from the untouched
// source materials. The date is the time since _AnimStartTime.
void CPSConstraintMesh::prepareDrawPasses(float date, CMeshDisplay &display, bool opaque)
{
	const bool texAnim = (_ConstraintFlags & TexAnimOn) && _TexAnimSet;
	for (CDrawPass &pass : display.DrawPasses)
	{
		CMaterial &mat = pass.Mat;
		const CMaterial &source = pass.SourceMaterial;
		// Must use the same depth-write test as runDrawPasses(), so that the passes prepared are
		// the ones drawn.
		if (mat.getZWrite() != opaque)
			continue;
		setupStagesModulation(_ColorModulatedStages, mat, source);
		const bool lit = (_ConstraintFlags & VertexColorLit) || source.getLightedVertexColor();
		if (lit != mat.getLightedVertexColor())
			mat.setLightedVertexColor(lit);
		for (uint stage = 0; stage < 4; ++stage)
		{
			// A stage without a texture falls to the other branch even while the animation is on.
			if (texAnim && mat.getStageTexture(uint8(stage)))
			{
				mat.setUserTexMatEnabled(stage, true);
				CMatrix m;
				_TexAnimSet->Stages[stage].buildMatrix(date, m);
				mat.setUserTexMatrix(stage, m);
			}
			else
			{
				// A display is shared by every particle of that mesh: a stage this one does not animate shows the
				// mesh's own matrix, not the one another particle left there.
				mat.setUserTexMatEnabled(stage, source.isUserTexMatEnabled(stage));
				if (source.isUserTexMatEnabled(stage))
					mat.setUserTexMatrix(stage, source.getUserTexMatrix(stage));
			}
		}
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Stored form

void CPSConstraintMesh::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(4);
	// The shapes are given back before the names that led to them are overwritten.
	if (f.isReading())
		clean();
	CPSParticle::serialize(f);
	serializeSizeScheme(f);
	serializePlaneBasisScheme(f);

	uint32 configurations = uint32(_Configurations.size());
	f.serialize(configurations);
	// setSharedRotations() would clamp the count quietly; a stream with too many configurations is
	// refused instead.
	if (f.isReading() && configurations > ConstraintMeshMaxNumPrerotatedModels)
		throw EInvalidDataStream(f);
	float spinMin = _SpinSpeedMin, spinMax = _SpinSpeedMax;
	// The speed range is in the stream only when there are configurations; otherwise the current
	// values are passed on unchanged.
	if (configurations != 0)
		f.serialize(spinMin, spinMax);
	// Orientations, axes and the elements' choices are not stored but drawn again at random, so
	// two loads of one stream look different.
	if (f.isReading())
		setSharedRotations(configurations, spinMin, spinMax);

	// Before version 4 a single shape name stood at this place; later versions store a list
	// further down.
	if (version < 4)
	{
		std::string name = _MeshShapeFileName.empty() ? std::string() : _MeshShapeFileName.front();
		f.serialize(name);
		if (f.isReading())
			_MeshShapeFileName.assign(1, name);
	}
	if (version >= 2)
	{
		serializeColorScheme(f);
		f.serialize(_ColorModulatedStages);
		bool vertexColorLit = (_ConstraintFlags & VertexColorLit) != 0;
		f.serialize(vertexColorLit);
		setVertexColorLighted(vertexColorLit);
	}
	if (version >= 3)
	{
		bool texAnim = (_ConstraintFlags & TexAnimOn) && _TexAnimSet;
		f.serialize(texAnim);
		if (f.isReading())
		{
			// Dropping the old set first makes setTexAnimation() create a fresh one, which exists
			// by the time the stages are read below.
			_TexAnimSet.reset();
			setTexAnimation(texAnim);
		}
		if (texAnim)
			_TexAnimSet->serialize(f);
		bool restart = (_ConstraintFlags & RestartTexAnimOnBirth) != 0;
		f.serialize(restart);
		restartTexAnimationOnBirth(restart);
	}
	if (version >= 4)
	{
		uint32 count = uint32(_MeshShapeFileName.size());
		f.serialize(count);
		if (f.isReading())
		{
			// One string at a time: a damaged count ends with the stream, before it can size anything.
			_MeshShapeFileName.clear();
			for (uint32 i = 0; i < count; ++i)
			{
				std::string name;
				f.serialize(name);
				_MeshShapeFileName.push_back(std::move(name));
			}
		}
		else
		{
			for (std::string &name : _MeshShapeFileName)
				f.serialize(name);
		}
		// The old maker goes first, so that the flag written next reflects the stream and not what
		// this object held before.
		if (f.isReading())
		{
			delete _MorphMaker;
			_MorphMaker = nullptr;
		}
		bool hasMorphMaker = _MorphMaker != nullptr;
		f.serialize(hasMorphMaker);
		// Either the maker or the constant morph position is stored, and the flag tells the reader
		// which.
		if (hasMorphMaker)
			serializeAttribMaker(f, _MorphMaker);
		else
			f.serialize(_ConstantMorph);
	}
	// The shapes were given back above: whatever the version, they are bound again before the next draw.
	if (f.isReading())
		_ConstraintFlags |= Touched;
}

} // namespace KV3D
