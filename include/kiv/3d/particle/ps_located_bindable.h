/// A bindable is attached to one located and gives its elements a behaviour: a particle kind draws them, an emitter
/// spawns elements from them, a force or a collision zone acts on the elements of other locateds, a sound plays for
/// each. The located owns its bindables, tells each of every creation, removal and capacity change so that their
/// per-element data stays parallel to its own elements, and steps them through the passes of the system.
///
/// A target bindable (forces and zones) also acts on a list of target locateds. Each target holds it in its list of
/// destruction observers for as long as it targets it, so that either side may go first.
#pragma once

#include "kiv/3d/particle/particle_system_process.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KVMISC
{
class CAxisBox;
}

namespace KV3D
{

class CFontGenerator;
class CFontManager;
class CPSLocated;
class IDriver;

enum TPSBindableKind : uint32
{
	PSForceKind = 0,
	PSParticleKind = 1,
	PSEmitterKind = 2,
	PSZoneKind = 4,
	PSSoundKind = 5,
};

/// Which detail level of the system shows the bindable in the passes other than motion.
enum TPSLodFilter : sint32
{
	PSLodAll = 0,
	PSLodNear = 1,
	PSLodFar = 2,
};

class CPSLocatedBindable : public IStreamable
{
public:
	CPSLocatedBindable() = default;
	CPSLocatedBindable(const CPSLocatedBindable &) = delete;
	CPSLocatedBindable &operator=(const CPSLocatedBindable &) = delete;

	/// Version 4: the owner located through the stream's plain pointer (read in full the first time it is met), the
	/// LOD filter (from 2), the name (from 3), the external id (from 4, registered with the system on reading).
	void serialize(IStream &f) override;
	/// Called by the owning located right before it deletes the bindable.
	virtual void prepareForDeletion() {}
	/// Unregisters the external id from the system.
	~CPSLocatedBindable() override;

	[[nodiscard]] virtual TPSBindableKind getKind() const = 0;
	[[nodiscard]] virtual uint32 getPriority() const = 0;
	virtual void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) = 0;
	/// A located this bindable observes is going away.
	virtual void targetRemoved(CPSLocated *located);
	virtual void dropReferencesTo(CParticleSystemProcess *process) { (void)process; }
	virtual void releaseAllRefs() {}
	/// May enlarge a copy of the located's box; false leaves the box as it is.
	virtual bool extendBBox(CAxisBox &box)
	{
		(void)box;
		return false;
	}
	[[nodiscard]] virtual bool contributesToBBox() const { return true; }
	[[nodiscard]] virtual bool containsParticles() const { return false; }
	[[nodiscard]] virtual bool containsEmitters() const { return false; }
	/// The owning located changed its basis.
	virtual void setSystemBasis(bool systemBasis) { (void)systemBasis; }
	virtual void parametricMotionChanged(bool parametric) { (void)parametric; }
	/// The owning located appended an element; emitterLocated and emitterIndex name the element that caused it (null
	/// when nothing emitted it). The located's _Size still counts the elements before this one.
	virtual void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) = 0;
	/// The owning located removes element index; its last element then moves into index.
	virtual void elementRemoved(uint32 index) = 0;
	virtual void capacityChanged(uint32 capacity) = 0;
	/// Element index has just been moved by a collision.
	virtual void elementBounced(uint32 index) { (void)index; }
	/// Attaches the bindable. Detaching (null) first releases every reference and empties the per-element data.
	virtual void setOwner(CPSLocated *located);

	[[nodiscard]] CPSLocated *getOwner() const { return _Owner; }
	void setName(const std::string &name) { _BindableName = name; }
	[[nodiscard]] const std::string &getName() const { return _BindableName; }
	void setLOD(TPSLodFilter filter) { _LodFilter = filter; }
	[[nodiscard]] TPSLodFilter getLOD() const { return _LodFilter; }
	/// Registers the bindable with its system under that id (0: none), leaving the previous id.
	void setExternalId(uint32 id);
	[[nodiscard]] uint32 getExternalId() const { return _ExternalId; }

	[[nodiscard]] IDriver *getDriver() const;
	/// The driver's model matrix becomes the located's basis: the system matrix or the identity.
	void applyModelMatrix() const;
	[[nodiscard]] CMatrix localToWorldMatrix() const;
	[[nodiscard]] const CMatrix &systemMatrix() const;
	[[nodiscard]] const CMatrix &viewMatrix() const;
	[[nodiscard]] CFontGenerator *getFontGenerator() const;
	[[nodiscard]] CFontManager *getFontManager() const;

	/// The tool-pass icon of every element: segmentCount segments (two points each, x and y used) scaled by scale,
	/// along the camera's right and up axes around each element; the highlighted element in red, the others grey.
	void drawElementIcons(const CVector *segments, uint32 segmentCount, float scale);

protected:
	friend class CPSReadCheck;

	TPSLodFilter _LodFilter = PSLodAll;
	std::string _BindableName;
	CPSLocated *_Owner = nullptr;
	uint32 _ExternalId = 0;
};

/// A bindable that acts on other locateds: forces and zones.
class CPSTargetLocatedBindable : public CPSLocatedBindable
{
public:
	/// Version 1: the owner, the name and the targets; no LOD filter and no external id. Reading expects a fresh
	/// object, and leaves it to the subclass to take the targets' resources again.
	void serialize(IStream &f) override;
	/// Gives back what was taken from every target.
	void prepareForDeletion() override;
	/// Leaves every target's observer list.
	~CPSTargetLocatedBindable() override;

	void targetRemoved(CPSLocated *located) override;
	void dropReferencesTo(CParticleSystemProcess *process) override;
	void releaseAllRefs() override;

	/// Starts acting on located, at most once.
	virtual void addTarget(CPSLocated *located);
	/// Gives back what this bindable took from that target (force references, collision records).
	virtual void releaseTargetResources(CPSLocated *located) { (void)located; }

	[[nodiscard]] uint32 getNbTargets() const { return uint32(_Targets.size()); }
	[[nodiscard]] CPSLocated *getTarget(uint32 index) const { return _Targets[index]; }
	[[nodiscard]] const std::vector<CPSLocated *> &getTargets() const { return _Targets; }

protected:
	friend class CPSReadCheck;

	std::vector<CPSLocated *> _Targets;
};

} // namespace KV3D
