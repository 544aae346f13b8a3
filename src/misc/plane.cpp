#include "kiv/misc/plane.h"

namespace KVMISC
{

namespace
{

// Keeps the side where side x plane(p) < 0. A corner exactly on the plane is kept, once, when one of its neighbours
// is kept: an edge lying on the plane stays in the polygon, and a corner that only touches the plane is dropped.
sint clipPolygon(const CPlane &plane, float side, const CVector *in, CVector *out, sint count)
{
	if (count <= 2)
		return 0;
	const auto dist = [&](sint i) { return side * (plane * in[i]); };
	sint written = 0;
	sint prev = count - 1;
	float prevDist = dist(prev);
	float curDist = dist(0);
	for (sint cur = 0; cur < count; ++cur)
	{
		const sint next = cur + 1 < count ? cur + 1 : 0;
		const float nextDist = dist(next);
		if (curDist < 0.f)
		{
			if (prevDist > 0.f)
				out[written++] = plane.intersectSegment(in[prev], in[cur]);
			out[written++] = in[cur];
		}
		else if (curDist > 0.f)
		{
			if (prevDist < 0.f)
				out[written++] = plane.intersectSegment(in[prev], in[cur]);
		}
		else if (prevDist < 0.f || nextDist < 0.f)
			out[written++] = in[cur];
		prev = cur;
		prevDist = curDist;
		curDist = nextDist;
	}
	return written;
}

} // namespace

sint CPlane::clipPolygonBack(const CVector *in, CVector *out, sint count) const
{
	return clipPolygon(*this, 1.f, in, out, count);
}

sint CPlane::clipPolygonFront(const CVector *in, CVector *out, sint count) const
{
	return clipPolygon(*this, -1.f, in, out, count);
}

} // namespace KVMISC
