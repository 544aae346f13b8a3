/// The part of the window a view or an overlay occupies, in window units: the whole window is 0 to 1 on both axes,
/// x from the left edge and y from the bottom edge.
#pragma once

namespace KVMISC
{
class CMatrix;
class CVector;
} // namespace KVMISC

namespace KV3D
{
using namespace KVMISC;

struct CViewFrustum;

struct CViewportRect
{
	float X = 0.f;
	float Y = 0.f;
	float Width = 1.f;
	float Height = 1.f;

	void initFullScreen() { *this = CViewportRect(); }

	/// The ray from the camera through the window point (wx, wy) of this viewport: it starts at the camera's
	/// position and reaches the near plane at start + direction (the direction is not normalised).
	void getRayWithPoint(float wx, float wy, CVector &start, CVector &direction, const CMatrix &camera,
	                     const CViewFrustum &frustum) const;
};

} // namespace KV3D
