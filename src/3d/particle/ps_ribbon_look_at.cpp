/*
 * Draws trails as strips that face the viewer: each sampled point becomes a pair of vertices set
 * apart across the trail's direction on screen. renderTrails first settles the drawn segment
 * count, takes a buffer for that count from getTrailBatch, then samples and projects each trail's
 * points and has buildStripPair place the pairs. Texture coordinates and triangles are written
 * once per buffer, while positions are rewritten for every batch. Buffers and scratch arrays are
 * static and shared between ribbons, so positions left by one draw do not outlast the next.
 */
#include "kiv/3d/particle/ps_ribbon_look_at.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_trail_common.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace KV3D
{

namespace
{

using TBatchMap = std::unordered_map<uint32, CPSTrailBatch>;

TBatchMap &batchMap(bool colorMaker)
{
	// Two maps, because a buffer with vertex colours has another vertex format; a single map would
	// hand out the wrong layout for the same point count.
	static TBatchMap maps[2] = {TBatchMap(100), TBatchMap(100)};
	return maps[colorMaker ? 1 : 0];
}

/// Points nearer than this are behind the camera's near plane: a strip is not drawn across it.
constexpr float NearDepth = 0.01f;

} // namespace

void CPSRibbonLookAt::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(4);
	if (version >= 4)
		CPSRibbonBase::serialize(f);
	else
		CPSParticle::serialize(f);
	serializeColorScheme(f);
	serializeSizeScheme(f);
	serializeMaterial(f);
	if (version < 4)
	{
		// Older streams hold the duration, the segment count and one unused number here, after the
		// material. The unused number must still be read, or the fields after it would be taken
		// from the wrong place.
		kvassert(f.isReading());
		f.serialize(_SegmentDuration);
		uint32 segments = _SegmentCount;
		f.serialize(segments);
		checkSegmentCount(f, segments);
		_SegmentCount = segments;
		uint32 ignored = 0;
		f.serialize(ignored);
	}
	if (version >= 3)
		f.serialize(_Parametric);
	serializeCountedTexture(f, _Texture);
	if (f.isReading())
	{
		refreshForColorChange();
		// Sets the count to itself for the side effects: the head returns to 0, the rings are
		// resized if there is an owner, and the dates are cleared. It follows the read of
		// _Parametric because parametric trails keep no rings.
		setTrailSegments(_SegmentCount);
	}
}

void CPSRibbonLookAt::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	CPSRibbonBase::elementCreated(emitterLocated, emitterIndex);
	newColorElement(emitterLocated, emitterIndex);
	newSizeElement(emitterLocated, emitterIndex);
}

void CPSRibbonLookAt::elementRemoved(uint32 index)
{
	CPSRibbonBase::elementRemoved(index);
	deleteColorElement(index);
	deleteSizeElement(index);
}

void CPSRibbonLookAt::capacityChanged(uint32 size)
{
	// renderTrails keeps the element number in the upper 16 bits of a 32-bit value, so an index
	// has to stay below 65536.
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	CPSRibbonBase::capacityChanged(size);
	resizeColorMaker(size);
	resizeSizeMaker(size);
}

uint32 CPSRibbonLookAt::maxFaceCount() const
{
	kvassert(_Owner);
	return _Owner ? 2 * _Owner->maxElementCount() * _SegmentCount : 0;
}

void CPSRibbonLookAt::refreshForColorChange()
{
	_Material.setStageTexture(0, _Texture);
}

void CPSRibbonLookAt::setTexture(ITexture *texture)
{
	_Texture = texture;
	refreshForColorChange();
}

ITexture *CPSRibbonLookAt::getTexture() const
{
	return _Texture;
}

uint32 CPSRibbonLookAt::getTrailsPerBatch() const
{
	// 7 segments give 8 points and 256 / 8 = 32 trails. From 256 segments on the division gives 0,
	// and the batch still holds one trail.
	return std::max<uint32>(1, 256 / (_LodSegmentCount + 1));
}

CPSTrailBatch &CPSRibbonLookAt::getTrailBatch()
{
	const bool colorMaker = _ColorScheme != nullptr;
	const uint32 segments = _LodSegmentCount;
	const uint32 points = segments + 1;
	// The number of trails per batch follows from the point count alone, so that count is enough
	// of a key for the buffer's size as well.
	auto [it, inserted] = batchMap(colorMaker).try_emplace(points);
	CPSTrailBatch &batch = it->second;
	if (!inserted)
		return batch;

	const uint32 trails = getTrailsPerBatch();
	CVertexBuffer &vb = batch.VB;
	vb.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag |
	                   (colorMaker ? CVertexBuffer::PrimaryColorFlag : 0));
	vb.setNumVertices(2 * trails * points);
	batch.PB.reserveTriangles(2 * trails * segments);
	for (uint32 t = 0; t < trails; ++t)
	{
		for (uint32 k = 0; k < points; ++k)
		{
			const uint32 a = 2 * (t * points + k);
			// u falls from 1 at the first point to 0 at the last: 4 segments give 1, 0.75, 0.5,
			// 0.25, 0. The divisor is not 0 because beginTrailDraw turns away counts below 2.
			const float u = 1.f - float(k) / float(segments);
			vb.setUV(a, 0, u, 0.f);
			vb.setUV(a + 1, 0, u, 1.f);
			// The last point starts no quad, which keeps neighbouring trails in the buffer
			// unconnected.
			if (k < segments)
			{
				batch.PB.addTriangle(a + 1, a + 2, a);
				batch.PB.addTriangle(a + 1, a + 3, a + 2);
			}
		}
	}
	return batch;
}

void CPSRibbonLookAt::projectPoint(const CVector &p, CVector &out)
{
	// Depth is y and is kept undivided: (2, 4, 1) becomes (0.5, 4, 0.25). At a depth of almost 0,
	// out keeps its former value.
	if (std::fabs(p.y) > 1e-14f)
	{
		const float invDepth = 1.f / p.y;
		out = CVector(p.x * invDepth, p.y, p.z * invDepth);
	}
}

void CPSRibbonLookAt::buildStripPair(const CPointRecord &next, const CPointRecord &current, const CPointRecord &prev,
                                     uint8 *dest, uint32 stride, const CVector &axisI, const CVector &axisK, float size,
                                     const CMatrix &view)
{
	CVector &v0 = *reinterpret_cast<CVector *>(dest);
	CVector &v1 = *reinterpret_cast<CVector *>(dest + stride);
	const float prevDepth = prev.Projected.y;
	const float nextDepth = next.Projected.y;
	// The point of the segment prev-next at the near depth, on screen.
	const auto crossing = [&]
	{
		// The share of the way from next to prev at which the depth equals NearDepth: depths of
		// -0.99 and 1.01 give -1 / -2 = 0.5.
		const float t = (nextDepth - NearDepth) / (nextDepth - prevDepth);
		const CVector x = (1.f - t) * next.Position + t * prev.Position;
		CVector projected;
		projectPoint(view * x, projected);
		return projected;
	};
	float dx = 0.f, dz = 0.f;
	if (prevDepth > NearDepth && nextDepth > NearDepth)
	{
		dx = next.Projected.x - prev.Projected.x;
		dz = next.Projected.z - prev.Projected.z;
	}
	else if (prevDepth > NearDepth && std::fabs(prevDepth - nextDepth) > 0.0000001f)
	{
		// next lies behind the near depth, where dividing by a negative depth would mirror it on
		// screen and turn the direction round. The crossing point stands in for it.
		const CVector x = crossing();
		dx = x.x - prev.Projected.x;
		dz = x.z - prev.Projected.z;
	}
	else if (nextDepth > NearDepth && std::fabs(prevDepth - nextDepth) > 0.0000001f)
	{
		const CVector x = crossing();
		dx = next.Projected.x - x.x;
		dz = next.Projected.z - x.z;
	}
	else
	{
		// No direction can be had from the neighbours, so the strip narrows to a point here.
		v0 = current.Position;
		v1 = current.Position;
		return;
	}
	const float length = std::sqrt(dx * dx + dz * dz);
	const float f = length > 0.0000001f ? 1.f / length : 1.f;
	// The screen direction turned by a quarter. A direction of (1, 0) gives size * axisK, so the
	// strip is 2 * size wide; with no movement on screen both vertices fall on the point.
	const CVector offset = (f * size) * (dx * axisK - dz * axisI);
	v0 = current.Position + offset;
	v1 = current.Position - offset;
}

void CPSRibbonLookAt::renderTrails(uint32 count, uint32 sourceStep)
{
	_Material.setColor(_Owner->getOwner()->globalColor());
	if (!beginTrailDraw())
		return;
	const uint32 segments = _LodSegmentCount;
	const uint32 points = segments + 1;
	CPSTrailBatch &batch = getTrailBatch();
	CVertexBuffer &vb = batch.VB;
	const uint32 stride = vb.getVertexSize();

	const CVector axisI = _Owner->computeViewI();
	const CVector axisK = _Owner->computeViewK();
	CMatrix view = viewMatrix();
	if (_Owner->systemBasisFlag())
		view = view * systemMatrix();

	IDriver *driver = activateTrailBuffer(vb, count);
	if (!driver)
		return;
	const uint32 perBatch = getTrailsPerBatch();

	const CParticleSystem &system = *_Owner->getOwner();
	if (system.globalColorMaker())
	{
		useConstantColorModulation(true, system.globalColor());
	}
	else
	{
		useConstantColorModulation(false, system.globalColor());
		_Material.setColor(system.globalColor());
	}

	// A record keeps its projection when a later point sits at depth 0, so the scratch lives across draws.
	static std::vector<CPointRecord> records;
	static std::vector<float> sizes;
	static std::vector<CRGBA> colors;
	records.resize(points);
	sizes.resize(perBatch);
	colors.resize(perBatch);

	uint32 done = 0;
	// Element number in 16.16 fixed point, carried on across batches. A step of 0x18000 is 1.5 and
	// visits elements 0, 1, 3, 4.
	uint32 index = 0;
	while (done < count)
	{
		const uint32 b = std::min(perBatch, count - done);
		const float *trailSizes = nullptr;
		if (_SizeMaker)
			trailSizes = static_cast<const float *>(
			    _SizeMaker->fill(_Owner, done, sizes.data(), sizeof(float), b, true, sourceStep));
		const CRGBA *trailColors = nullptr;
		if (_ColorScheme)
			trailColors = static_cast<const CRGBA *>(
			    _ColorScheme->fill(_Owner, done, colors.data(), sizeof(CRGBA), b, true, sourceStep));
		auto *dest = static_cast<uint8 *>(vb.getPositionPointer(0));
		for (uint32 t = 0; t < b; ++t)
		{
			// The stride makes the samples land directly in the Position fields, one record apart;
			// records must hold _LodSegmentCount + 1 entries.
			sampleTrail(index >> 16, &records[0].Position, sizeof(CPointRecord));
			for (CPointRecord &r : records)
				projectPoint(view * r.Position, r.Projected);
			if (trailColors)
			{
				auto *color = static_cast<uint8 *>(vb.getPrimaryColorPointer(0)) + size_t(t) * 2 * points * stride;
				for (uint32 v = 0; v < 2 * points; ++v, color += stride)
					*reinterpret_cast<CRGBA *>(color) = trailColors[t];
			}
			const float size = trailSizes ? trailSizes[t] : _ConstantSize;
			for (uint32 k = 0; k < points; ++k)
			{
				// The end points have one neighbour and stand in for the other, so their direction
				// comes from a single segment.
				const CPointRecord &prev = records[k == 0 ? 0 : k - 1];
				const CPointRecord &next = records[k == segments ? k : k + 1];
				buildStripPair(next, records[k], prev, dest, stride, axisI, axisK, size, view);
				dest += 2 * stride;
			}
			index += sourceStep;
		}
		// The last batch may be short: 70 trails at 32 per batch are drawn as 32, 32 and 6, and
		// the leftover vertices are not used.
		batch.PB.setNumTriangles(2 * segments * b);
		driver->renderPrimitives(batch.PB, _Material);
		done += b;
	}
}

} // namespace KV3D
