/// One running particle effect: an ordered list of processes (located objects, each with its emitters, forces,
/// zones and particle kinds), the matrices that place it in the world and before the camera, the time-stepping rule
/// that advances every process in passes, the level-of-detail values that processes and attribute makers read, four
/// user parameters, a box, a global colour and the bindables by external identifier.
///
/// A system is shared by reference count: its model holds one reference, a shared shape's models all hold one. It
/// owns its processes and its distance colour maker. Its stored form (version 10) is part of every particle shape.
#pragma once

#include "kiv/3d/particle/particle_system_process.h"
#include "kiv/3d/particle/ps_attrib_maker.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"

#include <map>
#include <string>
#include <vector>

namespace KV3D
{

class CFontGenerator;
class CFontManager;
class CPSLocated;
class CPSLocatedBindable;
class CScene;
class IDriver;

/// The steps a system is given.
enum TPSSystemPass : sint32
{
	SystemPassAnim = 0,
	SystemPassSolidRender = 1,
	SystemPassBlendRender = 2,
	SystemPassToolRender = 3,
};

inline constexpr uint32 MaxPSUserParam = 4;

class CParticleSystem : public CRefCount
{
public:
	/// When the model may destroy the system.
	enum TPSEndCondition : sint32
	{
		EndNever = 0,
		EndWhenNoParticles = 1,
		EndWhenNoParticlesNorEmitters = 2,
	};
	enum TPSAnimationMode : sint32
	{
		/// Animated only while inside the view frustum.
		AnimateInFrustum = 0,
		/// Animated whenever the animation-detail pass reaches the model.
		AnimateWhenTraversed = 1,
		/// Never animated by the traversal; the scene steps it every frame.
		AnimatePermanently = 2,
	};

	CParticleSystem();
	/// Deletes every process, then the distance colour maker.
	virtual ~CParticleSystem();
	CParticleSystem(const CParticleSystem &) = delete;
	CParticleSystem &operator=(const CParticleSystem &) = delete;

	/// One pass: SystemPassAnim advances the processes by ellapsedTime, split into sub-steps; the render passes draw.
	virtual void step(TPSSystemPass pass, float ellapsedTime);

	/// Version 10; every older version is read.
	void serialize(IStream &f);

	// Processes, built in code or read. The system owns them.
	/// The process joins the end of the list and its owner becomes this system.
	void attach(CParticleSystemProcess *process);
	/// Detaches the process from the others and deletes it.
	void remove(CParticleSystemProcess *process);
	[[nodiscard]] uint32 getNbProcess() const { return uint32(_Processes.size()); }
	[[nodiscard]] CParticleSystemProcess *getProcess(uint32 index) const { return _Processes[index]; }

	// Placement.
	void setSystemMatrix(const CMatrix &m);
	[[nodiscard]] const CMatrix &getSysMat() const { return _SystemMatrix; }
	[[nodiscard]] const CMatrix &getInvertedSysMat() const { return _InverseSystemMatrix; }
	/// The view matrix (world to camera); the camera matrix is its inverse.
	void setViewMatrix(const CMatrix &m);
	[[nodiscard]] const CMatrix &getViewMat() const { return _ViewMatrix; }
	[[nodiscard]] const CMatrix &getInvertedViewMat() const { return _CameraMatrix; }

	void setDriver(IDriver *driver) { _Driver = driver; }
	[[nodiscard]] IDriver *getDriver() const { return _Driver; }
	void setScene(CScene *scene) { _Scene = scene; }
	[[nodiscard]] CScene *getScene() const { return _Scene; }
	void setFontGenerator(CFontGenerator *fg) { _ToolFontGenerator = fg; }
	[[nodiscard]] CFontGenerator *getFontGenerator() const { return _ToolFontGenerator; }
	void setFontManager(CFontManager *fm) { _ToolFontManager = fm; }
	[[nodiscard]] CFontManager *getFontManager() const { return _ToolFontManager; }

	void setName(const std::string &name) { _Name = name; }
	[[nodiscard]] const std::string &getName() const { return _Name; }

	// Time.
	/// The simulated date in seconds, advanced after the motion passes of each sub-step.
	[[nodiscard]] float systemTime() const { return _SimulatedTime; }
	[[nodiscard]] uint64 getRenderCount() const { return _RenderCount; }
	void setMaxSubStep(float seconds) { _MaxSubStep = seconds; }
	[[nodiscard]] float getMaxSubStep() const { return _MaxSubStep; }
	void setMaxSubStepCount(uint32 count) { _MaxSubStepCount = count; }
	[[nodiscard]] uint32 getMaxSubStepCount() const { return _MaxSubStepCount; }
	void enableSubStepping(bool on) { _SubStepping = on; }
	[[nodiscard]] bool isSubSteppingEnabled() const { return _SubStepping; }
	void enableSlowMotion(bool on) { _AllowSlowMotion = on; }
	[[nodiscard]] bool isSlowMotionAllowed() const { return _AllowSlowMotion; }
	void setAgeWithUnclampedTime(bool on) { _AgeWithUnclampedTime = on; }
	[[nodiscard]] bool getAgeWithUnclampedTime() const { return _AgeWithUnclampedTime; }

	// User parameters, each in [0, 1].
	void setUserParamValue(uint32 numParam, float value);
	[[nodiscard]] float getUserParamValue(uint32 numParam) const;

	// Level of detail.
	/// v . x + offset is the distance of x along the viewing direction over the current LOD distance.
	void computeLodVector(CVector &v, float &offset, bool systemBasis = false) const;
	/// 1 near, 2 far: which bindables a located steps in the render passes.
	[[nodiscard]] uint32 detailLevel() const;
	/// max(0, 1 - distance to the camera / LOD distance), recomputed at each animation step.
	[[nodiscard]] float oneMinusLodRatio() const { return _NearnessFactor; }
	void setMaxViewDist(float distance);
	[[nodiscard]] float getMaxViewDist() const { return _VisibleDistance; }
	void setLODRatio(float ratio) { _DetailBoundary = ratio; }
	[[nodiscard]] float getLODRatio() const { return _DetailBoundary; }
	/// The automatic level of detail of the particle kinds.
	[[nodiscard]] bool autoLodOn() const { return _StoredLODFlag; }
	[[nodiscard]] float autoLodStartFraction() const { return _StoredLODRatio; }
	[[nodiscard]] uint8 autoLodExponent() const { return _StoredLODExponent; }
	/// True spreads the processed elements over the whole array.
	[[nodiscard]] bool autoLodMode() const { return _StoredLODSkipFlag; }
	void setAutoLod(bool on, float startFraction = 0.3f, uint8 exponent = 1, bool spread = false);

	// Load balancing with the model.
	[[nodiscard]] float wantedFaceCount(float distance) const;
	void setFaceBudget(uint32 numFaces);
	[[nodiscard]] uint32 getWantedFaceCount() const { return _WantedFaceCount; }
	/// Recomputes the sum of the processes' wanted face counts.
	void updateWantedFaceCount();

	// Global colour.
	[[nodiscard]] CRGBA globalColor() const { return _SystemColor; }
	[[nodiscard]] CPSAttribMaker<CRGBA> *globalColorMaker() const { return _DistanceColorMaker; }
	/// The system takes the maker and deletes the previous one; null keeps the colour as it is.
	void setGlobalColorMaker(CPSAttribMaker<CRGBA> *maker);

	// Box.
	void computeBBox(CAxisBox &box);
	void setAutoComputeBBox(bool on) { _AutoBBox = on; }
	[[nodiscard]] bool getAutoComputeBBox() const { return _AutoBBox; }
	void setPrecomputedBBox(const CAxisBox &box) { _StoredBBox = box; }

	// Queries of the model.
	[[nodiscard]] bool containsParticles() const;
	[[nodiscard]] bool containsEmitters() const;
	[[nodiscard]] bool containsOpaque() const;
	[[nodiscard]] bool containsTransparent() const;
	void setEndCondition(TPSEndCondition condition) { _EndCondition = condition; }
	[[nodiscard]] TPSEndCondition getEndCondition() const { return _EndCondition; }
	void setEndTestDelay(float seconds) { _EndTestDelay = seconds; }
	[[nodiscard]] float getEndTestDelay() const { return _EndTestDelay; }
	void setAnimationMode(TPSAnimationMode mode) { _AnimationMode = mode; }
	[[nodiscard]] TPSAnimationMode getAnimationMode() const { return _AnimationMode; }
	void setShared(bool shared) { _Shared = shared; }
	[[nodiscard]] bool isShared() const { return _Shared; }
	[[nodiscard]] uint64 getLastAnimatedFrame() const { return _LastAnimatedFrame; }
	void setLastAnimatedFrame(uint64 frame) { _LastAnimatedFrame = frame; }
	[[nodiscard]] sint32 getEditorPreset() const { return _EditorPreset; }

	// Bindables by external identifier; several may share one.
	void registerBindableExternalId(uint32 id, CPSLocatedBindable *lb);
	void unregisterBindableExternalId(CPSLocatedBindable *lb);
	[[nodiscard]] uint32 getNumBindablesByExternalId(uint32 id) const;
	/// The index-th bindable of that id in registration order; null when index is not below the count.
	[[nodiscard]] CPSLocatedBindable *getBindableByExternalId(uint32 id, uint32 index) const;

	// The element the tool display highlights; null located for none.
	void setHighlighted(CPSLocated *located, CPSLocatedBindable *bindable, uint32 index);
	[[nodiscard]] CPSLocated *getHighlightedLocated() const { return _HighlightedLocated; }
	[[nodiscard]] CPSLocatedBindable *getHighlightedBindable() const { return _HighlightedBindable; }
	[[nodiscard]] uint32 getHighlightedIndex() const { return _HighlightedIndex; }

private:
	void updateLodRatio();
	void updateGlobalColor();
	void deleteProcesses();
	void serializeBody(IStream &f);

	CAxisBox _StoredBBox;
	IDriver *_Driver = nullptr;
	std::vector<CParticleSystemProcess *> _Processes;
	CFontGenerator *_ToolFontGenerator = nullptr;
	CFontManager *_ToolFontManager = nullptr;
	CMatrix _ViewMatrix;
	CMatrix _CameraMatrix;
	CMatrix _SystemMatrix;
	CMatrix _InverseSystemMatrix;
	uint64 _RenderCount = 0;
	uint64 _LastAnimatedFrame = ~uint64(0);
	CPSLocated *_HighlightedLocated = nullptr;
	CPSLocatedBindable *_HighlightedBindable = nullptr;
	uint32 _HighlightedIndex = 0;
	CScene *_Scene = nullptr;
	std::string _Name;
	float _MaxSubStep = 0.15f;
	float _SimulatedTime = 0.f;
	uint32 _MaxSubStepCount = 2;
	float _DetailBoundary = 0.5f;
	float _NearnessFactor = 0.f;
	float _VisibleDistance = 300.f;
	float _InverseVisibleDistance = 1.f / 300.f;
	float _InverseLodDistance = 1.f / 300.f;
	TPSEndCondition _EndCondition = EndNever;
	float _EndTestDelay = 0.2f;
	uint32 _WantedFaceCount = 0;
	TPSAnimationMode _AnimationMode = AnimateWhenTraversed;
	float _UserParams[MaxPSUserParam] = {0.f, 0.f, 0.f, 0.f};
	sint32 _EditorPreset = 5;
	/// Not owned; a multimap keeps the bindables of one id in registration order.
	std::multimap<uint32, CPSLocatedBindable *> _BindablesById;
	float _StoredLODRatio = 0.3f;
	uint8 _StoredLODExponent = 1;
	CPSAttribMaker<CRGBA> *_DistanceColorMaker = nullptr;
	CRGBA _SystemColor{255, 255, 255, 255};
	bool _AutoBBox = true;
	bool _BBoxDirty = true;
	bool _SubStepping = true;
	bool _AllowSlowMotion = true;
	bool _StoredFlagV5 = false;
	bool _StoredFlagV6 = false;
	bool _Shared = false;
	bool _StoredLODFlag = false;
	bool _AgeWithUnclampedTime = false;
	bool _StoredLODSkipFlag = false;

	friend class CPSLocated;
	friend class CPSReadCheck;
};

} // namespace KV3D
