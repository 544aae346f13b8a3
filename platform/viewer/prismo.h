/// The viewer's interface: a window that shows the shapes, skeletons, animations, instance groups and lights it is
/// handed, with a camera that frames them, until its user closes it. The exporter previews a scene through it
/// without writing files.
///
/// The viewer takes ownership of every shape, skeleton, animation and instance group given to it; the caller never
/// deletes them. Skeletons, instances and the instances of groups share one id space, handed out from 0.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <string>

namespace KVCOLL
{
class CGlobalRetriever;
}

namespace KV3D
{
using namespace KVMISC;

class CAnimation;
class CInstanceGroup;
class CSkeletonShape;
class CWaterPoolManager;
class IShape;

class IPrismo
{
public:
	/// The version of this interface; getInterface refuses every other.
	static constexpr uint32 InterfaceVersion = 4;

	/// The viewer of the process, or null when the version differs. Give it back with releaseInterface.
	static IPrismo *getInterface(uint32 version);
	static void releaseInterface(IPrismo *viewer);

	virtual ~IPrismo() = default;

	/// Prepares the window, under the parent window given (null: a window of its own).
	virtual void createUserInterface(void *parentWindow) = 0;
	/// True while runViewer of this process has not returned.
	[[nodiscard]] virtual bool isAlreadyRunning() const = 0;
	/// Forgets the window's settings; the first of the two release calls.
	virtual void destroyUserInterface() = 0;
	/// Deletes everything the viewer was given; the second release call.
	virtual void releaseResources() = 0;

	/// Adds a shape under its name. With createInstance, the shape is shown at the origin, bound to the skeleton
	/// skeletonId (-1: none), and its instance id is answered; otherwise the shape only joins the shapes that
	/// instance groups find by name, and -1 is answered.
	virtual sint32 addShape(IShape *shape, const std::string &name, sint32 skeletonId, void *reserved,
	                        bool createInstance) = 0;
	/// Adds a skeleton, shown where its root bone was bound until an animation of the root moves it; answers its id.
	virtual uint32 addSkeletonShape(CSkeletonShape *skeleton, const std::string &name) = 0;
	/// Shows the window and draws frames until the user closes it.
	virtual void runViewer() = 0;
	/// Gives the skeleton or instance id an animation, played in a loop; an unknown id deletes the animation.
	virtual void addAnimationTo(CAnimation *animation, const std::string &name, uint32 id) = 0;
	/// The animation of the scene's lights (null: none); it replaces the previous one, which is deleted.
	virtual void setAutomaticAnimation(CAnimation *animation) = 0;
	/// The colour that the lights of the scene add to every lit surface.
	virtual void setLightingColor(const KVMISC::CRGBA &color) = 0;
	virtual void setBackgroundColor(const KVMISC::CRGBA &color) = 0;
	/// The water pools that the water shapes handed over refer to; not owned.
	virtual void shareWaterPools(CWaterPoolManager &pools) = 0;
	/// Adds the group to the scene; answers the id of its first instance (instance i has this id plus i).
	virtual uint32 addInstanceGroup(CInstanceGroup *group) = 0;
	/// Lighting with a sun: its direction (any length), the ambient colour and the sun's diffuse and specular.
	virtual void setupSceneLights(uint32 lightingMode, const KVMISC::CVector &sunDirection,
	                              const KVMISC::CRGBA &ambient, const KVMISC::CRGBA &diffuse,
	                              const KVMISC::CRGBA &specular) = 0;
	/// The collision data of the group; not owned, and valid until releaseResources.
	virtual void setupCollisionData(KVCOLL::CGlobalRetriever *retriever, CInstanceGroup *group) = 0;
};

} // namespace KV3D
