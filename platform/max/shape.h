/// Shapes: sets of curves. A `SplineShape` holds Bezier splines of knots, each knot a point with an incoming and
/// an outgoing handle; piece i of a spline runs from knot i to knot i + 1 (and from the last knot back to the first
/// when the spline is closed).
#pragma once

#include "platform/max/object.h"

#include <vector>

constexpr ulong SPLINESHAPE_CLASS_ID = 0x0000000A;
inline const Class_ID splineShapeClassID(SPLINESHAPE_CLASS_ID, 0);

// Knot types.
constexpr int KTYPE_AUTO = 0;
constexpr int KTYPE_CORNER = 1;
constexpr int KTYPE_BEZIER = 2;
constexpr int KTYPE_BEZIER_CORNER = 3;

class SplineKnot
{
public:
	SplineKnot() = default;
	SplineKnot(int type, int lineType, Point3 point, Point3 inVec, Point3 outVec)
	    : ktype(type), ltype(lineType), p(point), in(inVec), out(outVec)
	{
	}

	int Ktype() const { return ktype; }
	Point3 Knot() const { return p; }
	Point3 InVec() const { return in; }
	Point3 OutVec() const { return out; }

	int ktype = KTYPE_CORNER;
	int ltype = 0;
	Point3 p;
	/// Handles, as absolute positions.
	Point3 in;
	Point3 out;
};

class Spline3D
{
public:
	int KnotCount() const { return int(_Knots.size()); }
	/// Adds a knot at index (at the end when -1).
	int AddKnot(const SplineKnot &knot, int where = -1);
	void DeleteKnot(int i);
	SplineKnot GetKnot(int i) const { return _Knots[size_t(i)]; }
	void SetKnot(int i, const SplineKnot &knot) { _Knots[size_t(i)] = knot; }
	Point3 GetKnotPoint(int i) const { return _Knots[size_t(i)].p; }
	Point3 GetInVec(int i) const { return _Knots[size_t(i)].in; }
	Point3 GetOutVec(int i) const { return _Knots[size_t(i)].out; }
	void SetClosed(int closed = 1) { _Closed = closed != 0; }
	int Closed() const { return _Closed ? 1 : 0; }
	/// Pieces: knots - 1, or knots when closed (none without two knots).
	int Segments() const;
	/// The point at param (0 to 1) of a piece, on the cubic Bezier curve of its knots and handles.
	Point3 InterpBezier3D(int segment, float param) const;
	/// The point at param (0 to 1) along the whole spline, pieces taking equal shares.
	Point3 InterpCurve3D(float param) const;

private:
	std::vector<SplineKnot> _Knots;
	bool _Closed = false;
};

class ShapeObject : public GeomObject
{
public:
	SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
	BOOL IsShapeObject() override { return TRUE; }
	virtual int NumberOfCurves() = 0;
	virtual int NumberOfPieces(TimeValue t, int curve) = 0;
	virtual Point3 InterpPiece3D(TimeValue t, int curve, int piece, float param) = 0;
	virtual Point3 InterpCurve3D(TimeValue t, int curve, float param) = 0;
	virtual BOOL CurveClosed(TimeValue t, int curve) = 0;
};

class SplineShape : public ShapeObject
{
public:
	Class_ID ClassID() override { return splineShapeClassID; }
	void GetClassName(MSTR &s) override { s = "SplineShape"; }
	const TCHAR *GetObjectName() override { return "Line"; }
	Interval ObjectValidity(TimeValue) override { return FOREVER; }

	int SplineCount() const { return int(_Splines.size()); }
	Spline3D *GetSpline(int i) { return i >= 0 && i < SplineCount() ? &_Splines[size_t(i)] : nullptr; }
	Spline3D *NewSpline();

	int NumberOfCurves() override { return SplineCount(); }
	int NumberOfPieces(TimeValue t, int curve) override;
	Point3 InterpPiece3D(TimeValue t, int curve, int piece, float param) override;
	Point3 InterpCurve3D(TimeValue t, int curve, float param) override;
	BOOL CurveClosed(TimeValue t, int curve) override;

	int IsDeformable() override { return 1; }
	int NumPoints() override;
	Point3 GetPoint(int i) override;
	void SetPoint(int i, const Point3 &p) override;
	RefTargetHandle Clone(RemapDir &remap) override;
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

private:
	std::vector<Spline3D> _Splines;
};
