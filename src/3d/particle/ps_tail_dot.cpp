/*
 * Draws a trail of line segments behind each element. Line indices and fade data depend only on
 * the point count, on fading and on whether a colour scheme is set, so they are built once and
 * shared by the instances through static maps. A draw fetches the matching batch, brings the
 * material up to date, then rewrites positions, and colours if there is a scheme, for one group of
 * trails at a time. Changes that affect the texture stages raise _NeedsRebuild, which the next
 * draw clears.
 */
#include "kiv/3d/particle/ps_tail_dot.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_trail_common.h"

#include <algorithm>
#include <unordered_map>

namespace KV3D
{

namespace
{

using TBatchMap = std::unordered_map<uint32, CPSTrailBatch>;

/// One map per (colour maker present, fading), keyed by the point count of a trail.
TBatchMap &batchMap(bool colorMaker, bool fade)
{
	// Fading alone selects map 1, a colour maker alone map 2 and both map 3. They are kept apart
	// because the vertex format or the baked fade data differs.
	static TBatchMap maps[4] = {TBatchMap(100), TBatchMap(100), TBatchMap(100), TBatchMap(100)};
	return maps[(colorMaker ? 2 : 0) + (fade ? 1 : 0)];
}

ITexture *gradientTexture()
{
	// The static counted pointer keeps its reference for the rest of the run, so the raw pointer
	// handed out stays valid.
	static CCountedPtr<ITexture> gradient = makeTrailGradientTexture();
	return gradient;
}

} // namespace

CPSTailDot::CPSTailDot()
{
	setInterpMode(Linear);
	setSegmentDuration(0.06f);
	setName("TailDot");
}

void CPSTailDot::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(3);
	if (version >= 2)
	{
		CPSRibbonBase::serialize(f);
		serializeColorScheme(f);
		serializeMaterial(f);
		f.serialize(_FadeAlongTrail);
		if (version >= 3)
		{
			// On reading, the extra count lands in the copy and is dropped, which leaves
			// _SegmentCount untouched.
			uint32 segmentCopy = _SegmentCount;
			f.serialize(segmentCopy);
		}
		if (f.isReading())
		{
			setTrailSegments(_SegmentCount);
			_NeedsRebuild = true;
		}
		return;
	}
	if (version == 1)
	{
		// Writing uses version 3, so the version 1 layout can only be met while reading.
		kvassert(f.isReading());
		CPSParticle::serialize(f);
		serializeColorScheme(f);
		uint32 pointCount = 0;
		f.serialize(pointCount);
		f.serialize(_FadeAlongTrail);
		bool ignored = false;
		f.serialize(ignored);
		serializeMaterial(f);
		// Two stored points make one segment, with a floor of two: 10 points give 5 segments, 3
		// points give 2.
		const uint32 segments = std::max<uint32>(pointCount / 2, 2);
		checkSegmentCount(f, segments);
		_SegmentCount = segments;
		restartTrailsAfterOldStream();
		_NeedsRebuild = true;
	}
}

void CPSTailDot::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	CPSRibbonBase::elementCreated(emitterLocated, emitterIndex);
	newColorElement(emitterLocated, emitterIndex);
}

void CPSTailDot::elementRemoved(uint32 index)
{
	CPSRibbonBase::elementRemoved(index);
	deleteColorElement(index);
}

void CPSTailDot::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	CPSRibbonBase::capacityChanged(size);
	resizeColorMaker(size);
}

uint32 CPSTailDot::maxFaceCount() const
{
	kvassert(_Owner);
	return _Owner ? _Owner->maxElementCount() * _SegmentCount : 0;
}

void CPSTailDot::setTrailFading(bool on)
{
	_FadeAlongTrail = on;
	_NeedsRebuild = true;
}

uint32 CPSTailDot::getTrailsPerBatch() const
{
	// With 8 segments a trail has 9 points, so 28 trails share a batch. The floor of 1 covers
	// trails of more than 256 points; a result of 0 would keep the loop in renderTrails from
	// advancing.
	return std::max<uint32>(1, 256 / (_LodSegmentCount + 1));
}

CPSTrailBatch &CPSTailDot::getTrailBatch()
{
	const bool colorMaker = _ColorScheme != nullptr;
	TBatchMap &map = batchMap(colorMaker, _FadeAlongTrail);
	const uint32 points = _LodSegmentCount + 1;
	// A new entry is filled in below. References into an unordered_map survive later insertions,
	// so the caller can hold on to the batch.
	auto [it, inserted] = map.try_emplace(points);
	CPSTrailBatch &batch = it->second;
	if (!inserted)
		return batch;

	const uint32 segments = _LodSegmentCount;
	const uint32 trails = getTrailsPerBatch();
	uint32 format = CVertexBuffer::PositionFlag;
	// With both options on, the maker needs the vertex colour for itself, so the fade moves to a
	// texture coordinate.
	if (colorMaker || _FadeAlongTrail)
		format |= CVertexBuffer::PrimaryColorFlag;
	if (colorMaker && _FadeAlongTrail)
		format |= CVertexBuffer::TexCoord0Flag;
	CVertexBuffer &vb = batch.VB;
	vb.setVertexFormat(format);
	vb.setNumVertices(trails * points);
	batch.PB.reserveLines(trails * segments);
	batch.PB.setNumLines(trails * segments);
	uint32 *lines = batch.PB.getLineData();
	for (uint32 t = 0; t < trails; ++t)
	{
		for (uint32 k = 0; k < points; ++k)
		{
			const uint32 v = t * points + k;
			const float along = float(k) / float(segments);
			if (colorMaker && _FadeAlongTrail)
				vb.setUV(v, 0, 0.5f - 0.5f * along, 0.f);
			else if (_FadeAlongTrail)
			{
				// With 4 segments, point 1 has along = 0.25 and gets grey 191; the last point gets
				// 0.
				const uint8 g = uint8((1.f - along) * 255.f);
				vb.setPrimaryColor(v, CRGBA(g, g, g, g));
			}
			if (k < segments)
			{
				uint32 *line = lines + 2 * (t * segments + k);
				line[0] = v;
				line[1] = v + 1;
			}
		}
	}
	return batch;
}

void CPSTailDot::setupTrailMaterial()
{
	if (!_NeedsRebuild)
		return;
	const bool globalMaker = _Owner && _Owner->getOwner() && _Owner->getOwner()->globalColorMaker();
	setupUntexturedTrailStages(*this, _ColorScheme && _FadeAlongTrail ? gradientTexture() : nullptr,
	                           _ColorScheme != nullptr, globalMaker, _FadeAlongTrail);
	_NeedsRebuild = false;
}

void CPSTailDot::setupTrailColor()
{
	setupUntexturedTrailColor(_Material, _ColorScheme != nullptr, *_Owner->getOwner(), _ConstantColor, _FadeAlongTrail);
}

void CPSTailDot::renderTrails(uint32 count, uint32 sourceStep)
{
	// Set first, because setupTrailColor replaces it with the trail's own colour when there is
	// neither a scheme nor fading.
	_Material.setColor(_Owner->getOwner()->globalColor());
	if (!beginTrailDraw())
		return;
	const uint32 segments = _LodSegmentCount;
	const uint32 points = segments + 1;
	CPSTrailBatch &batch = getTrailBatch();
	CVertexBuffer &vb = batch.VB;
	const uint32 stride = vb.getVertexSize();

	IDriver *driver = activateTrailBuffer(vb, count);
	if (!driver)
		return;

	const uint32 perBatch = getTrailsPerBatch();
	// Must precede setupTrailMaterial, which does nothing unless the flag is up.
	if (globalColorMakerChanged(*_Owner->getOwner(), _HadGlobalColorMaker))
		_NeedsRebuild = true;
	setupTrailMaterial();
	setupTrailColor();

	uint32 done = 0;
	uint32 index = 0;
	while (done < count)
	{
		const uint32 m = std::min(perBatch, count - done);
		auto *dest = static_cast<uint8 *>(vb.getPositionPointer(0));
		if (_ColorScheme)
			_ColorScheme->fillN(_Owner, done, vb.getPrimaryColorPointer(0), stride, m, points, sourceStep);
		for (uint32 t = 0; t < m; ++t)
		{
			auto *trail = reinterpret_cast<CVector *>(dest);
			// The index is 16.16 fixed point and runs on across batches: a step of 0x18000 picks
			// elements 0, 1, 3, 4.
			sampleTrail(index >> 16, trail, stride);
			dest += size_t(points) * stride;
			index += sourceStep;
		}
		// Set for each batch, since the last one may be shorter and the shared block keeps the
		// count of the draw before.
		batch.PB.setNumLines(m * segments);
		driver->renderPrimitives(batch.PB, _Material);
		done += m;
	}
}

} // namespace KV3D
