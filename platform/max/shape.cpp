/*
 * Evaluates, edits and stores Bezier splines, and registers SplineShape with the host. The shape's
 * curve queries find a spline by index and hand over to Spline3D, so a curve index out of range
 * gives zero, FALSE or a default point. The point methods show the same knots as one flat run
 * across all splines. Load rebuilds them through NewSpline and AddKnot from the chunks that Save
 * writes.
 */
#include "platform/max/shape.h"

#include "platform/max/chunk_io.h"
#include "platform/max/host_class_desc.h"

#include <algorithm>
#include <cmath>

namespace
{

HostClassDesc splineShapeDesc("SplineShape", "SplineShape", SHAPE_CLASS_ID, splineShapeClassID,
                              []() -> void * { return new SplineShape; });

} // namespace

int Spline3D::AddKnot(const SplineKnot &knot, int where)
{
	// Any index outside 0 to KnotCount() appends; the index really used is returned.
	if (where < 0 || where > KnotCount())
		where = KnotCount();
	_Knots.insert(_Knots.begin() + where, knot);
	return where;
}

void Spline3D::DeleteKnot(int i)
{
	if (i >= 0 && i < KnotCount())
		_Knots.erase(_Knots.begin() + i);
}

int Spline3D::Segments() const
{
	if (KnotCount() < 2)
		return 0;
	return _Closed ? KnotCount() : KnotCount() - 1;
}

Point3 Spline3D::InterpBezier3D(int segment, float param) const
{
	if (KnotCount() == 0)
		return Point3();
	// Without a valid piece the nearest knot stands in: 3 open knots make 2 pieces, so piece 2
	// gives knot 2 and piece -1 gives knot 0.
	if (segment < 0 || segment >= Segments())
		return _Knots[size_t(std::clamp(segment, 0, KnotCount() - 1))].p;
	const SplineKnot &a = _Knots[size_t(segment)];
	const SplineKnot &b = _Knots[size_t((segment + 1) % KnotCount())];
	const float s = 1.0f - param;
	return a.p * (s * s * s) + a.out * (3.0f * s * s * param) + b.in * (3.0f * s * param * param) +
	       b.p * (param * param * param);
}

Point3 Spline3D::InterpCurve3D(float param) const
{
	const int n = Segments();
	if (n == 0)
		return KnotCount() ? _Knots.front().p : Point3();
	const float scaled = std::clamp(param, 0.0f, 1.0f) * float(n);
	// Capped at the last piece so that param 1 reaches its end: with 4 pieces, 0.6 scales to 2.4,
	// piece 2 at 0.4, while 1.0 scales to 4 and becomes piece 3 at 1.0.
	const int segment = std::min(int(std::floor(scaled)), n - 1);
	return InterpBezier3D(segment, scaled - float(segment));
}

Spline3D *SplineShape::NewSpline()
{
	// Growing the vector may move the splines, so pointers from earlier calls or from GetSpline
	// must not be kept across this one.
	_Splines.emplace_back();
	return &_Splines.back();
}

int SplineShape::NumberOfPieces(TimeValue, int curve)
{
	Spline3D *spline = GetSpline(curve);
	return spline ? spline->Segments() : 0;
}

Point3 SplineShape::InterpPiece3D(TimeValue, int curve, int piece, float param)
{
	Spline3D *spline = GetSpline(curve);
	return spline ? spline->InterpBezier3D(piece, param) : Point3();
}

Point3 SplineShape::InterpCurve3D(TimeValue, int curve, float param)
{
	Spline3D *spline = GetSpline(curve);
	return spline ? spline->InterpCurve3D(param) : Point3();
}

BOOL SplineShape::CurveClosed(TimeValue, int curve)
{
	Spline3D *spline = GetSpline(curve);
	return spline ? spline->Closed() : FALSE;
}

// Points run knot by knot: in handle, knot, out handle.
int SplineShape::NumPoints()
{
	int n = 0;
	for (const Spline3D &spline : _Splines)
		n += spline.KnotCount() * 3;
	return n;
}

Point3 SplineShape::GetPoint(int i)
{
	for (const Spline3D &spline : _Splines)
	{
		// The index is made relative to each spline in turn: with splines of 2 and 3 knots, point
		// 10 becomes 4 in the second, the position of its knot 1.
		if (i < spline.KnotCount() * 3)
		{
			const SplineKnot knot = spline.GetKnot(i / 3);
			return i % 3 == 0 ? knot.in : i % 3 == 1 ? knot.p : knot.out;
		}
		i -= spline.KnotCount() * 3;
	}
	return Point3();
}

void SplineShape::SetPoint(int i, const Point3 &p)
{
	for (Spline3D &spline : _Splines)
	{
		if (i < spline.KnotCount() * 3)
		{
			SplineKnot knot = spline.GetKnot(i / 3);
			(i % 3 == 0 ? knot.in : i % 3 == 1 ? knot.p : knot.out) = p;
			// Handles are absolute positions, so moving a knot's point leaves both handles where
			// they were.
			spline.SetKnot(i / 3, knot);
			return;
		}
		i -= spline.KnotCount() * 3;
	}
}

RefTargetHandle SplineShape::Clone(RemapDir &remap)
{
	auto *copy = new SplineShape;
	copy->_Splines = _Splines;
	remap.AddEntry(this, copy);
	return copy;
}

// One chunk per spline: closed flag, knot count, then each knot's type, line type, point and handles.
namespace
{

constexpr USHORT SplineChunk = 0x0100;

// Written and read as one value, so its fields and their order are the stored format.
struct StoredKnot
{
	int ktype;
	int ltype;
	Point3 p, in, out;
};

} // namespace

IOResult SplineShape::Save(ISave *save)
{
	for (const Spline3D &spline : _Splines)
	{
		save->BeginChunk(SplineChunk);
		writeValue(save, spline.Closed());
		writeValue(save, spline.KnotCount());
		for (int k = 0; k < spline.KnotCount(); ++k)
		{
			const SplineKnot knot = spline.GetKnot(k);
			writeValue(save, StoredKnot{knot.ktype, knot.ltype, knot.p, knot.in, knot.out});
		}
		save->EndChunk();
	}
	return IO_OK;
}

IOResult SplineShape::Load(ILoad *load)
{
	_Splines.clear();
	IOResult result;
	// Chunks with another id are closed unread, and any end of the loop other than IO_ERROR counts
	// as success.
	while ((result = load->OpenChunk()) == IO_OK)
	{
		bool ok = true;
		if (load->CurChunkID() == SplineChunk)
		{
			int closed = 0, count = 0;
			ok = readValue(load, closed) && readCount(load, sizeof(int), sizeof(StoredKnot), count);
			Spline3D *spline = ok ? NewSpline() : nullptr;
			for (int k = 0; ok && k < count; ++k)
			{
				StoredKnot knot{};
				ok = readValue(load, knot);
				spline->AddKnot(SplineKnot(knot.ktype, knot.ltype, knot.p, knot.in, knot.out));
			}
			if (spline)
				spline->SetClosed(closed);
		}
		load->CloseChunk();
		if (!ok)
			return IO_ERROR;
	}
	return result == IO_ERROR ? IO_ERROR : IO_OK;
}
