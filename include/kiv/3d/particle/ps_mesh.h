/// The two mesh kinds. `CPSMesh` shows every element as a model of the scene, one per element, moved every frame to
/// the element's position, orientation and size; it suits few complex particles. `CPSConstraintMesh` draws many
/// copies of one small mesh (at most 512 vertices, one matrix block) itself, transformed on the processor and sent
/// to the driver 64 copies a call; several meshes of one vertex layout may be given, and each element then shows a
/// blend of two of them. With the rotate-the-same hint its elements take one of up to 32 shared orientations that
/// spin and are turned once per draw.
///
/// A shape that cannot be used is replaced by a unit cube with a placeholder texture, added once to the scene's
/// shape store under a name of its own.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/3d/particle/ps_instance_array.h"
#include "kiv/3d/particle/ps_particle_basic.h"
#include "kiv/misc/smart_ptr.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV3D
{

class CMesh;
class CShapeStore;
class CTransformShape;
class IShape;

class CPSMesh : public CPSParticle,
                public CPSSizedParticle,
                public CPSRotated3DPlaneParticle,
                public CPSRotated2DParticle,
                public CPSShapeParticle
{
public:
	/// The shape-store name of the substitute cube.
	static inline const std::string dummyMeshShapeName = "dummy mesh shape";

	explicit CPSMesh(const std::string &shape = "");
	/// Deletes the instances from the scene while the located and its system are still there.
	~CPSMesh() override;

	std::string getClassName() override { return "CPSMesh"; }
	/// Version 3: the particle, size, plane-basis and 2D-angle parts, then the shape name. The instances are made
	/// again at the next solid pass.
	void serialize(IStream &f) override;

	/// The solid pass places the instances; the tool pass draws the icons.
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	[[nodiscard]] bool drawsTransparent() const override { return false; }
	/// The instances are placed in the solid pass, which must therefore run.
	[[nodiscard]] bool drawsOpaque() const override { return true; }
	[[nodiscard]] uint32 maxFaceCount() const override { return 0; }

	CPSLocated *sizeOwner() override { return _Owner; }
	CPSLocated *basisOwner() override { return _Owner; }
	CPSLocated *angleOwner() override { return _Owner; }

	/// Only instances made afterwards show the new shape.
	void setShape(const std::string &shape) override { _Shape = shape; }
	[[nodiscard]] std::string getShape() const override { return _Shape; }

	/// Shows every instance and moves it to its element.
	virtual void updateInstances();

	[[nodiscard]] uint32 getNumInstances() const { return _Instances.getSize(); }
	[[nodiscard]] CTransformShape *getInstance(uint32 index) const { return _Instances[index]; }

	/// A unit cube centred on the origin with the placeholder texture; the caller owns it.
	static CMesh *buildDummyShape();

private:
	/// A hidden instance of the shape, or of the substitute cube; null without a scene.
	CTransformShape *makeInstance();

	std::string _Shape;
	CPSInstanceArray<CTransformShape *> _Instances;
	bool _InstancesStale = false;
};

/// The texture-matrix animation of one stage: translation, scale about the texture centre and rotation as
/// polynomials of the time.
struct CTexAnimStage
{
	float TranslationSpeed[2] = {0.f, 0.f};
	float TranslationCubic[2] = {0.f, 0.f};
	float ScaleOrigin[2] = {1.f, 1.f};
	float ScaleSpeed[2] = {0.f, 0.f};
	float ScaleCubic[2] = {0.f, 0.f};
	float RotationSpeed = 0.f;
	float RotationAccel = 0.f;

	/// m becomes the texture matrix at t seconds.
	void buildMatrix(float t, CMatrix &m) const;
	/// Version 0, then the twelve floats in field order.
	void serialize(IStream &f);
};

struct CTexAnimSet
{
	CTexAnimStage Stages[4];

	/// Version 0, then the four stages.
	void serialize(IStream &f);
};

/// One render pass of a mesh, repeated for the 64 copies of a display.
struct CDrawPass
{
	/// Adjusted before each draw from SourceMaterial.
	CMaterial Mat;
	CMaterial SourceMaterial;
	/// Copy k is offset by k x the mesh's vertex count; the counts are set at each draw.
	CRenderPrimitiveBlock Pb;
};

/// The batch data of one mesh in one vertex format: 64 copies of its vertices and its passes.
struct CMeshDisplay
{
	std::vector<CDrawPass> DrawPasses;
	CVertexBuffer VB;
	/// A particle with a colour maker wrote its colours over the mesh's own ones.
	bool ColorsOverwritten = false;
};

/// The displays of the constraint meshes, shared process-wide, at most 16, the oldest built going first.
class CMeshDisplayCache
{
public:
	static constexpr uint32 Capacity = 16;

	CMeshDisplay &findOrBuildDisplay(CMesh *mesh, uint32 format);
	[[nodiscard]] uint32 size() const { return uint32(MDMap.size()); }
	[[nodiscard]] bool holds(CMesh *mesh, uint32 format) const;
	static CMeshDisplayCache &instance();

private:
	struct CKey
	{
		CCountedPtr<CMesh> Mesh;
		uint32 Format = 0;
		bool operator<(const CKey &other) const;
	};

	/// Keys in creation order, the oldest first.
	std::deque<CKey> MDQueue;
	std::map<CKey, std::unique_ptr<CMeshDisplay>> MDMap;
};

class CPSConstraintMesh : public CPSParticle,
                          public CPSSizedParticle,
                          public CPSRotated3DPlaneParticle,
                          public CPSHintParticleRotateTheSame,
                          public CPSShapeParticle,
                          public CPSColoredParticle
{
public:
	/// An orientation shared by many elements, turning about its axis.
	struct CPrerotatedConfiguration
	{
		CPlaneBasis Orientation;
		CVector SpinAxis;
		/// Radians per second.
		float SpinSpeed = 0.f;
	};
	enum TConstraintFlag : uint8
	{
		/// The shape names changed: the shapes are bound again before the next use.
		Touched = 0x01,
		DrawsTransparent = 0x02,
		DrawsOpaque = 0x04,
		VertexColorLit = 0x08,
		TexAnimOn = 0x10,
		RestartTexAnimOnBirth = 0x20,
	};

	static constexpr uint32 ConstraintMeshMaxNumPrerotatedModels = 32;
	static constexpr uint32 ConstraintMeshMaxNumVerts = 512;
	/// Copies per vertex buffer and elements per batch.
	static constexpr uint32 MeshBatchCopies = 64;
	static inline const std::string dummyConstraintMeshShapeName = "dummy constraint mesh shape";

	CPSConstraintMesh();
	~CPSConstraintMesh() override;

	std::string getClassName() override { return "CPSConstraintMesh"; }
	/// Version 4: the particle, size and plane-basis parts, the configuration count and spin range, the colour
	/// part, the modulated stages, the flags, the texture animations, the shape names and the morph maker or
	/// constant. Older versions are read. More than 32 configurations throw EInvalidDataStream.
	void serialize(IStream &f) override;

	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	/// Both bind the shapes first when the names changed.
	[[nodiscard]] bool drawsTransparent() const override;
	[[nodiscard]] bool drawsOpaque() const override;
	[[nodiscard]] uint32 maxFaceCount() const override;

	CPSLocated *sizeOwner() override { return _Owner; }
	CPSLocated *basisOwner() override { return _Owner; }
	CPSLocated *colorOwner() override { return _Owner; }
	void refreshForColorChange() override {}

	void setShape(const std::string &shape) override;
	/// Asserts that a single name is held.
	[[nodiscard]] std::string getShape() const override;
	/// Several names: each element blends two neighbouring meshes at its morph position.
	void setShapes(const std::vector<std::string> &shapes);
	[[nodiscard]] const std::vector<std::string> &getShapes() const { return _MeshShapeFileName; }

	void setSharedRotations(uint32 nbConfiguration, float minAngularVelocity, float maxAngularVelocity) override;
	uint32 querySharedRotations(float &minAngularVelocity, float &maxAngularVelocity) const override;
	[[nodiscard]] const std::vector<CPrerotatedConfiguration> &getConfigurations() const { return _Configurations; }

	void setMorphValue(float value) { _ConstantMorph = value; }
	[[nodiscard]] float getMorphValue() const { return _ConstantMorph; }
	/// Takes the maker and deletes the previous one.
	void setMorphScheme(CPSAttribMaker<float> *maker);
	[[nodiscard]] CPSAttribMaker<float> *getMorphScheme() const { return _MorphMaker; }
	/// Bit i set: texture stage i is multiplied by its constant colour.
	void setColorModulatedStages(uint8 stages) { _ColorModulatedStages = stages; }
	[[nodiscard]] uint8 getColorModulatedStages() const { return _ColorModulatedStages; }
	void setVertexColorLighted(bool on);
	void setTexAnimation(bool on);
	[[nodiscard]] bool isTexAnimated() const { return (_ConstraintFlags & TexAnimOn) != 0; }
	[[nodiscard]] CTexAnimStage *getTexAnimStage(uint stage);
	void restartTexAnimationOnBirth(bool on);

	/// Binds the shapes when the names changed; false when the substitute replaced them.
	bool update();
	/// Gives the bound shapes back to their store.
	void clean();
	[[nodiscard]] uint32 getNumShapes() const { return uint32(_Shapes.size()); }
	[[nodiscard]] IShape *getBoundShape(uint32 index) const;

	/// Draws every element in batches of 64 copies; the solid pass draws the passes that write depth, the blend
	/// pass the others.
	void draw(bool opaque, float ellapsedTime);
	void draw(bool opaque) override { (void)opaque; }

	/// The prerotation buffers of the 32 configurations of a 512-vertex mesh; set up by the class registration.
	static void initPrerotatedVertices();

private:
	friend struct CConstraintMeshDrawer;

	void releaseBoundShapes();
	IShape *getDummyShape(CShapeStore &store);
	void pickConfigurations();
	void prepareDrawPasses(float date, CMeshDisplay &display, bool opaque);
	/// Which passes of the first shape write depth and which do not.
	void getShapeFaceKinds();
	/// Turns every configuration by its speed and writes its rotated copy of the mesh.
	CVertexBuffer &rotatePrerotatedVertices(const CVertexBuffer &meshVB, float ellapsedTime);
	void computeColors(CVertexBuffer &dest, const CVertexBuffer &meshVB, uint32 startIndex, uint32 count,
	                   uint32 sourceStep);
	void runDrawPasses(IDriver *driver, uint32 count, CMeshDisplay &display, bool opaque);

	std::vector<std::string> _MeshShapeFileName;
	std::vector<CCountedPtr<IShape>> _Shapes;
	uint32 _FaceCount = 0;
	CShapeStore *_BoundShapeStore = nullptr;
	float _SpinSpeedMin = 0.f;
	float _SpinSpeedMax = 0.f;
	std::vector<CPrerotatedConfiguration> _Configurations;
	std::vector<uint32> _ConfigurationIndices;
	uint8 _ColorModulatedStages = 0;
	uint8 _ConstraintFlags = Touched;
	std::unique_ptr<CTexAnimSet> _TexAnimSet;
	float _AnimStartTime = 0.f;
	float _ConstantMorph = 0.f;
	CPSAttribMaker<float> *_MorphMaker = nullptr;

	static inline CVertexBuffer _PrerotatedVertices;
	static inline CVertexBuffer _PrerotatedVerticesWithNormals;
};

} // namespace KV3D
