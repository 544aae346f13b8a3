/// The part of the window a view or an overlay occupies, in window units: the whole window is 0 to 1 on both axes.
#pragma once

namespace KV3D
{

struct CViewportRect
{
	float X = 0.f;
	float Y = 0.f;
	float Width = 1.f;
	float Height = 1.f;

	void initFullScreen() { *this = CViewportRect(); }
};

} // namespace KV3D
