/// The bases of the traversals that a scene runs each frame.
///
/// `ITravScene` is a traversal that knows its scene and has a place in the frame (its render order). The scene owns
/// it. `ITravCameraScene` adds what the clip, render and load-balancing passes share about the camera: the frustum,
/// the camera matrix (camera to world) and what follows from it, refreshed by `update` at the start of each pass.
#pragma once

#include "kiv/3d/scene/mot.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

class CScene;

class ITravScene : public ITrav
{
public:
	/// Only a scene may take a scene traversal, and only once.
	void addedToMot(CMOT *mot) override;

	/// The scene runs its traversals by increasing render order; 0 keeps a traversal out of the frame.
	[[nodiscard]] virtual sint32 getRenderOrder() const = 0;
	/// One pass.
	virtual void traverse() = 0;
	/// The clip pass empties the visible lists of the passes that follow it before it fills them again.
	virtual void clearVisibleList() {}

	/// Null until the traversal is added to a scene, and again once the scene has released it.
	CScene *Scene = nullptr;
};

class ITravCameraScene : public ITravScene
{
public:
	void setFrustum(float left, float right, float bottom, float top, float znear, float zfar, bool perspective);
	void setCamMatrix(const CMatrix &camMatrix) { CamMatrix = camMatrix; }

	/// The view matrix, the camera position and its look direction from the camera matrix; the J axis looks forward.
	void update();

	float Left = -0.5f;
	float Right = 0.5f;
	float Bottom = -0.5f;
	float Top = 0.5f;
	float Near = 0.01f;
	float Far = 1.f;
	bool Perspective = true;

	/// Camera to world.
	CMatrix CamMatrix;
	/// World to camera.
	CMatrix ViewMatrix;
	CVector CamPos{0.f, 0.f, 0.f};
	CVector CamLook{0.f, 0.f, 0.f};
};

} // namespace KV3D
