#include "kiv/3d/particle/ps_face_look_at.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"
#include "kiv/misc/vector_down.h"
#include "src/3d/particle/ps_kind_util.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

/// The angles of a maker are floored while it lives.
struct CFloorBracket
{
	CFloorBracket() { fastFloorBegin(); }
	~CFloorBracket() { fastFloorEnd(); }
	// A copy would end the floor mode a second time for a single begin.
	CFloorBracket(const CFloorBracket &) = delete;
	CFloorBracket &operator=(const CFloorBracket &) = delete;
};

/// Writes the four corners of quad k.
struct CQuadWriter
{
	uint8 *Base;
	uint32 Stride;

	void put(uint32 k, const CVector &q0, const CVector &q1, const CVector &q2, const CVector &q3) const
	{
		// Quad k starts at vertex 4k: with a stride of 24 bytes, quad 3 starts at byte 288.
		uint8 *v = Base + size_t(4 * k) * Stride;
		*reinterpret_cast<CVector *>(v) = q0;
		*reinterpret_cast<CVector *>(v + Stride) = q1;
		*reinterpret_cast<CVector *>(v + 2 * Stride) = q2;
		*reinterpret_cast<CVector *>(v + 3 * Stride) = q3;
	}
};

} // namespace

CPSFaceLookAt::CPSFaceLookAt(ITexture *texture) : CPSQuad(texture)
{
	_BindableName = "LookAt";
}

void CPSFaceLookAt::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(2);
	CPSQuad::serialize(f);
	serializeAngle2DScheme(f);
	f.serialize(_BlurStrength);
	// The threshold is in the data only when the strength is not 0. Both directions test the
	// strength just transferred, so writer and reader agree on the layout; the flag of the second
	// size works the same way.
	if (_BlurStrength != 0.f)
		f.serialize(_BlurThreshold);
	// Version 1 data ends before the second size, whose members then keep the values they have.
	if (version >= 2)
	{
		f.serialize(_SeparateSecondSize);
		if (_SeparateSecondSize)
			_SecondSizeHolder.serialize(f);
	}
	if (f.isReading())
		init();
}

// The second size's maker hears the element events too: a maker that keeps one value per element would otherwise
// fall out of step with the located.
void CPSFaceLookAt::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	CPSQuad::elementCreated(emitterLocated, emitterIndex);
	newAngle2DElement(emitterLocated, emitterIndex);
	_SecondSizeHolder.newElement(emitterLocated, emitterIndex);
}

void CPSFaceLookAt::elementRemoved(uint32 index)
{
	CPSQuad::elementRemoved(index);
	deleteAngle2DElement(index);
	_SecondSizeHolder.deleteElement(index);
}

void CPSFaceLookAt::capacityChanged(uint32 capacity)
{
	kvassertAs(capacity < (1 << 16), "capacity < (1 << 16)");
	CPSQuad::capacityChanged(capacity);
	resizeAngleMaker(capacity);
	_SecondSizeHolder.resize(capacity);
}

void CPSFaceLookAt::draw(bool opaque)
{
	(void)opaque;
	kvassertAs(_Owner, "la._Owner");
	uint32 step = 0, numToProcess = 0;
	IDriver *driver = nullptr;
	CVertexBuffer *vb = beginQuadDraw(step, numToProcess, driver);
	if (!vb)
		return;

	// The blurred quad takes its direction from the motion, so an angle maker rules blur out.
	const bool blur = !_AngleMaker && _BlurStrength != 0.f;
	float sizeTab[BatchSize], angleTab[BatchSize], secondSizeTab[BatchSize];
	uint32 leftToDo = numToProcess;
	while (leftToDo != 0)
	{
		const uint32 n = std::min(leftToDo, BatchSize);
		const uint32 start = numToProcess - leftToDo;
		const float *sizes = nullptr;
		if (_SizeMaker)
			sizes = static_cast<const float *>(_SizeMaker->fill(_Owner, start, sizeTab, sizeof(float), n, true, step));
		const float *angles = nullptr;
		if (_AngleMaker)
			angles =
			    static_cast<const float *>(_AngleMaker->fill(_Owner, start, angleTab, sizeof(float), n, true, step));
		const float *secondSizes = nullptr;
		// Filled only if writeCorners will read it. When the flag is set but there is no scheme,
		// the pointer stays null and the holder's constant size is used.
		if (!blur && _SeparateSecondSize && _SecondSizeHolder.getSizeScheme())
			secondSizes = static_cast<const float *>(
			    _SecondSizeHolder.getSizeScheme()->fill(_Owner, start, secondSizeTab, sizeof(float), n, true, step));
		writeColorsAndUVs(*vb, start, n, step);
		if (blur)
			writeBlurredCorners(*vb, start, n, step, sizes);
		else
			writeCorners(*vb, start, n, step, sizes, angles, secondSizes);
		driver->renderQuads(_Material, 0, n);
		leftToDo -= n;
	}
}

// Has a path for each mix of makers, so that what is constant over the batch is computed once
// outside the loops. Null arrays stand for constant values; the arrays are indexed by place in the
// batch, the positions by element.
void CPSFaceLookAt::writeCorners(CVertexBuffer &vb, uint32 first, uint32 n, uint32 step, const float *sizes,
                                 const float *angles, const float *secondSizes)
{
	const CVector I = _Owner->computeViewI();
	const CVector K = _Owner->computeViewK();
	const CVector *positions = _Owner->getPositions().data();
	const CQuadWriter out{static_cast<uint8 *>(vb.getPositionPointer(0)), vb.getVertexSize()};
	const float constantSize = _ConstantSize;
	const auto sizeOf = [&](uint32 k) { return sizes ? sizes[k] : constantSize; };

	if (!_SeparateSecondSize)
	{
		// One size: the rotation table gives two corners, the other two are their opposites.
		const float *table = angleTable();
		if (angles)
		{
			// The maker's angles are floored, unlike the constant angle, which is truncated; the mode that floors
			// them rounds every operation of the corners down as well.
			const CFloorBracket bracket;
			for (uint32 k = 0; k < n; ++k)
			{
				// The table holds four factors for each of 256 angles, and the mask wraps the
				// rest: 300.7 floors to 300, which becomes entry 44, and -0.5 floors to -1, which
				// becomes entry 255.
				const float *e = table + 4 * (uint32(fastFloor(angles[k])) & 0xff);
				const float s = sizeOf(k);
				// The axes are summed first and scaled afterwards. As each operation rounds down,
				// regrouping them could change the last bits of the corners.
				const CVector p0 = productDown(sumDown(productDown(I, e[0]), productDown(K, e[1])), s);
				const CVector p1 = productDown(sumDown(productDown(I, e[2]), productDown(K, e[3])), s);
				const CVector &pos = positions[steppedElement(first + k, step)];
				out.put(k, sumDown(pos, p0), sumDown(pos, p1), differenceDown(pos, p0), differenceDown(pos, p1));
			}
			return;
		}
		// A constant angle gives the whole batch the same two directions; only their scale can
		// still vary.
		const float *e = table + 4 * truncatedAngleIndex(_ConstantAngle);
		const CVector a0 = I * e[0] + K * e[1];
		const CVector a1 = I * e[2] + K * e[3];
		// With a constant size too, the corner offsets are the same for all quads and only the
		// centre changes.
		if (!sizes)
		{
			const CVector p0 = a0 * constantSize;
			const CVector p1 = a1 * constantSize;
			for (uint32 k = 0; k < n; ++k)
			{
				const CVector &pos = positions[steppedElement(first + k, step)];
				out.put(k, pos + p0, pos + p1, pos - p0, pos - p1);
			}
			return;
		}
		for (uint32 k = 0; k < n; ++k)
		{
			const CVector p0 = a0 * sizes[k];
			const CVector p1 = a1 * sizes[k];
			const CVector &pos = positions[steppedElement(first + k, step)];
			out.put(k, pos + p0, pos + p1, pos - p0, pos - p1);
		}
		return;
	}

	// Separate width and height: the turned right and up axes, each scaled by its own size.
	const float constantSecondSize = _SecondSizeHolder.getSize();
	const auto secondSizeOf = [&](uint32 k) { return secondSizes ? secondSizes[k] : constantSecondSize; };
	if (angles)
	{
		// The maker's angles are truncated here, and the corners rounded down as with one size.
		for (uint32 k = 0; k < n; ++k)
		{
			const uint32 index = truncatedAngleIndex(angles[k]);
			const float co = CPSToolkit::tableCos(index);
			const float si = CPSToolkit::tableSin(index);
			const CVector u = sumDown(productDown(I, co), productDown(K, si));
			const CVector v = differenceDown(productDown(K, co), productDown(I, si));
			const CVector us = productDown(u, sizeOf(k));
			const CVector vs = productDown(v, secondSizeOf(k));
			const CVector &pos = positions[steppedElement(first + k, step)];
			const CVector left = differenceDown(pos, us);
			const CVector right = sumDown(pos, us);
			out.put(k, sumDown(left, vs), sumDown(right, vs), differenceDown(right, vs), differenceDown(left, vs));
		}
		return;
	}
	const uint32 index = truncatedAngleIndex(_ConstantAngle);
	const float co = CPSToolkit::tableCos(index);
	const float si = CPSToolkit::tableSin(index);
	const CVector u = co * I + si * K;
	const CVector v = co * K - si * I;
	for (uint32 k = 0; k < n; ++k)
	{
		const CVector us = u * sizeOf(k);
		const CVector vs = v * secondSizeOf(k);
		const CVector &pos = positions[steppedElement(first + k, step)];
		// Both sizes are half extents: sizes 2 and 1 at angle 0 make a quad 4 wide and 2 high. The
		// corners run from upper left through upper right and lower right to lower left.
		out.put(k, pos - us + vs, pos + us + vs, pos + us - vs, pos - us - vs);
	}
}

// Compares where an element appears now with where its speed would take it, and pulls one corner
// of the quad out along that line. Elements behind the viewer or without visible motion get an
// ordinary square.
void CPSFaceLookAt::writeBlurredCorners(CVertexBuffer &vb, uint32 first, uint32 n, uint32 step, const float *sizes)
{
	const CVector I = _Owner->computeViewI();
	const CVector J = _Owner->computeViewJ();
	const CVector K = _Owner->computeViewK();
	CMatrix toView = viewMatrix();
	// With the flag set, positions and speeds are relative to the system, so its matrix has to be
	// applied before the view matrix.
	if (_Owner->systemBasisFlag())
		toView = toView * systemMatrix();
	const CVector *positions = _Owner->getPositions().data();
	const CVector *speeds = _Owner->getSpeeds().data();
	const CQuadWriter out{static_cast<uint8 *>(vb.getPositionPointer(0)), vb.getVertexSize()};
	constexpr float nearDepth = 0.0001f;
	constexpr float tiny = 0.00001f;

	for (uint32 k = 0; k < n; ++k)
	{
		const uint32 element = steppedElement(first + k, step);
		const CVector &pos = positions[element];
		const float s = sizes ? sizes[k] : _ConstantSize;
		// The unturned square with half side s, used when no screen direction can be found.
		const auto plain = [&]
		{ out.put(k, pos - (K - I) * s, pos + (K + I) * s, pos + (K - I) * s, pos - (K + I) * s); };

		// The position now and one second later, in view space (y is the depth), clipped to the near depth.
		CVector p = toView * pos;
		CVector q = toView * (pos + speeds[element]);
		// Past this test at least one end lies beyond the near depth, so at most one end needs
		// clipping below.
		if (!(p.y > nearDepth) && !(q.y > nearDepth))
		{
			plain();
			continue;
		}
		if (p.y < nearDepth)
		{
			// Slides p along the segment to the near depth: with q at depth 3 and p at -1, the
			// ratio is about 3/4 and p ends close to depth 0. Nearly equal depths skip the
			// division.
			if (std::fabs(q.y - p.y) > tiny)
				p = q + (p - q) * ((q.y - nearDepth) / (q.y - p.y));
			// Set outright, because the clip may round or be skipped and this depth is a divisor
			// further down.
			p.y = nearDepth;
		}
		else if (q.y < nearDepth)
		{
			if (std::fabs(q.y - p.y) > tiny)
				q = p + (q - p) * ((p.y - nearDepth) / (p.y - q.y));
			q.y = nearDepth;
		}

		// The motion on the screen, brought back along the viewer's axes.
		const float dx = p.x / p.y - q.x / q.y;
		const float dz = p.z / p.y - q.z / q.y;
		CVector d = dx * I + dz * K;
		float length = d.norm();
		// The cap shortens the vector but keeps its direction, which bounds the stretch for fast
		// elements and for ends close to the near depth.
		if (length > _BlurThreshold)
		{
			d *= _BlurThreshold / length;
			length = _BlurThreshold;
		}
		// Too short a vector has no usable direction, and the division by length below would fail
		// on 0.
		if (length <= tiny)
		{
			plain();
			continue;
		}
		const CVector u = d / length;
		const CVector side = (J ^ u) * s;
		// The stretch grows with the square of the motion: length 0.5 and strength 8 give 0.25 * 8
		// + 1 = 3, so this corner lies 3s from the centre, while the opposite one stays at s.
		const CVector front = u * (length * length * _BlurStrength + 1.f) * s;
		out.put(k, pos - side, pos + front, pos + side, pos - u * s);
	}
}

} // namespace KV3D
