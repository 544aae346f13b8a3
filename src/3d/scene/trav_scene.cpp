/*
 * Ties a traversal to its scene and derives the camera data that the passes read, such as the
 * position used for distance culling.
 */
#include "kiv/3d/scene/trav_scene.h"

#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void ITravScene::addedToMot(CMOT *mot)
{
	kvassertAs(dynamic_cast<CScene *>(mot), "dynamic_cast<CScene *>(mot)");
	// The scene pointer is set once; a second scene would silently replace the first.
	kvassertAs(Scene == NULL, "Scene == NULL");
	Scene = dynamic_cast<CScene *>(mot);
}

void ITravCameraScene::setFrustum(float left, float right, float bottom, float top, float znear, float zfar,
                                  bool perspective)
{
	Left = left;
	Right = right;
	Bottom = bottom;
	Top = top;
	Near = znear;
	Far = zfar;
	Perspective = perspective;
}

// Must run after CamMatrix changes, or the values derived from it go stale. The camera looks along
// its local Y axis.
void ITravCameraScene::update()
{
	ViewMatrix = CamMatrix.inverted();
	CamPos = CamMatrix.getPos();
	CamLook = CamMatrix.transformVector(CVector(0.f, 1.f, 0.f));
}

} // namespace KV3D
