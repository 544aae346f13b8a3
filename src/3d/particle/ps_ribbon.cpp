/*
 * Draws each particle's trail as a tube: an outline is swept along the trail's points and shrinks
 * to a point at the oldest end. Setters that affect the material only raise _NeedsRebuild, and the
 * next renderTrails rebuilds it. Index lists and texture coordinates sit in batches shared by
 * ribbons of the same layout, while positions are rewritten for each batch drawn. A change to the
 * layout therefore needs matching changes in getTrailBatch, the section builders and the stage
 * setup.
 */
#include "kiv/3d/particle/ps_ribbon.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_trail_common.h"

#include <algorithm>
#include <unordered_map>

namespace KV3D
{

namespace
{

using TBatchMap = std::unordered_map<uint32, CPSTrailBatch>;

/// One map per (textured, colour maker, fading), keyed by (point count << 16) | vertices per section.
TBatchMap &batchMap(bool textured, bool colorMaker, bool fade)
{
	// Built on first use, with 100 as the initial bucket count of each map.
	static TBatchMap maps[8] = {TBatchMap(100), TBatchMap(100), TBatchMap(100), TBatchMap(100),
	                            TBatchMap(100), TBatchMap(100), TBatchMap(100), TBatchMap(100)};
	// A textured, fading ribbon without a colour maker uses map 4 + 0 + 1 = 5. The split is needed
	// because the key alone is ambiguous: an untextured square and a textured triangle both have
	// four vertices per section but different indices.
	return maps[(textured ? 4 : 0) + (colorMaker ? 2 : 0) + (fade ? 1 : 0)];
}

ITexture *gradientTexture()
{
	// Made at the first call and held by this counted pointer, so the ribbons share one texture.
	static CCountedPtr<ITexture> gradient = makeTrailGradientTexture();
	return gradient;
}

/// Reads the 2D-angle part of the first stored form, which ribbons no longer have.
class CDummy2DAngle : public CPSRotated2DParticle
{
public:
	CPSLocated *angleOwner() override { return nullptr; }
	void serializeAngle(IStream &f) { serializeAngle2DScheme(f); }
};

void readShapePoints(IStream &f, std::vector<CVector> &points)
{
	// Read into a temporary so that a refused stream leaves the current outline as it was. An
	// empty outline is refused because an untextured section would then have size 0, by which
	// getTrailsPerBatch divides.
	std::vector<CVector> read;
	f.serializeVector(read);
	if (read.empty() || read.size() >= CPSRibbon::MaxShapePoints)
		throw EInvalidDataStream(f);
	points = std::move(read);
}

} // namespace

CPSRibbon::CPSRibbon()
{
	setInterpMode(Linear);
	setSegmentDuration(0.06f);
	setName("Ribbon");
	const CVector triangle[3] = {CVector(0, 1, 0), CVector(1, -1, 0), CVector(-1, -1, 0)};
	setShapePoints(triangle, 3);
	_Material.setDoubleSided(true);
}

void CPSRibbon::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(2);
	if (version >= 2)
	{
		CPSRibbonBase::serialize(f);
		serializeColorScheme(f);
		serializeSizeScheme(f);
		serializeMaterial(f);
		if (f.isReading())
			readShapePoints(f, _ShapePoints);
		else
			f.serializeVector(_ShapePoints);
		f.serialize(_FadeAlongTrail);
		// The count read here is dropped and serves just to move past it in the stream;
		// _SegmentCount as it already stands is the one applied.
		uint32 segmentCopy = _SegmentCount;
		f.serialize(segmentCopy);
		if (f.isReading())
		{
			setTrailSegments(_SegmentCount);
			_NeedsRebuild = true;
		}
		serializeCountedTexture(f, _Texture);
		// The scales are stored only with a texture, so the texture has to be serialized first for
		// reading and writing to agree.
		if (_Texture)
			f.serialize(_TexUScale, _TexVScale);
		return;
	}
	if (version == 1)
	{
		kvassert(f.isReading());
		CPSParticle::serialize(f);
		serializeColorScheme(f);
		serializeSizeScheme(f);
		// The old angle data is read into a throwaway object, and the flags after it into ignored,
		// to keep the stream position right for the fields that follow.
		CDummy2DAngle oldAngle;
		oldAngle.serializeAngle(f);
		bool ignored = false;
		f.serialize(ignored, ignored);
		serializeMaterial(f);
		f.serialize(ignored);
		uint32 pointCount = 0;
		f.serialize(pointCount);
		serializeCountedTexture(f, _Texture);
		if (_Texture)
			f.serialize(_TexUScale, _TexVScale);
		readShapePoints(f, _ShapePoints);
		// The old form stored points, two for each segment: 9 gives 4 segments, while 0 or 1 would
		// give none and falls back to 2. Zero must not get through, because section sizes are
		// divided by the segment count.
		uint32 segments = pointCount / 2;
		if (segments == 0)
			segments = 2;
		checkSegmentCount(f, segments);
		_SegmentCount = segments;
		restartTrailsAfterOldStream();
		_NeedsRebuild = true;
	}
}

void CPSRibbon::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	CPSRibbonBase::elementCreated(emitterLocated, emitterIndex);
	newColorElement(emitterLocated, emitterIndex);
	newSizeElement(emitterLocated, emitterIndex);
}

void CPSRibbon::elementRemoved(uint32 index)
{
	CPSRibbonBase::elementRemoved(index);
	deleteColorElement(index);
	deleteSizeElement(index);
}

void CPSRibbon::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	CPSRibbonBase::capacityChanged(size);
	resizeColorMaker(size);
	resizeSizeMaker(size);
}

uint32 CPSRibbon::maxFaceCount() const
{
	kvassert(_Owner);
	return _Owner ? _Owner->maxElementCount() * _SegmentCount : 0;
}

// Whether there is a texture decides the stage layout, hence the rebuild. The vertex layout needs
// no flag, since getTrailBatch chooses its batch anew at each draw.
void CPSRibbon::setTexture(ITexture *texture)
{
	_Texture = texture;
	_NeedsRebuild = true;
}

ITexture *CPSRibbon::getTexture() const
{
	return _Texture;
}

void CPSRibbon::setTrailFading(bool on)
{
	_FadeAlongTrail = on;
	_NeedsRebuild = true;
}

// Fewer than three points leave the old outline in place. No rebuild is flagged because the
// material does not depend on the outline.
void CPSRibbon::setShapePoints(const CVector *points, uint32 nbPointsInShape)
{
	kvassertAs(nbPointsInShape >= 3, "nbPointsInShape >= 3");
	if (nbPointsInShape < 3)
		return;
	_ShapePoints.assign(points, points + nbPointsInShape);
}

void CPSRibbon::setTexUScale(float scale)
{
	_TexUScale = scale;
	_NeedsRebuild = true;
}

void CPSRibbon::setTexVScale(float scale)
{
	_TexVScale = scale;
	_NeedsRebuild = true;
}

// A textured outline repeats its first point, so that the seam can carry both ends of the V range.
// A triangle then has 4 vertices per section, with V at 1, 2/3, 1/3 and 0.
uint32 CPSRibbon::sectionSize() const
{
	return uint32(_ShapePoints.size()) + (_Texture ? 1 : 0);
}

uint32 CPSRibbon::getTrailsPerBatch() const
{
	// Aims at 512 vertices a batch: a textured triangle with 7 segments takes 4 * 8 = 32 per
	// trail, so 16 trails fit. The minimum of 1 lets very long trails through and keeps the loop
	// in renderTrails advancing.
	return std::max<uint32>(1, 512 / (sectionSize() * (_LodSegmentCount + 1)));
}

CPSTrailBatch &CPSRibbon::getTrailBatch()
{
	const bool textured = _Texture != nullptr;
	const bool colorMaker = _ColorScheme != nullptr;
	const uint32 w = sectionSize();
	const uint32 m = uint32(_ShapePoints.size());
	const uint32 segments = _LodSegmentCount;
	const uint32 points = segments + 1;
	TBatchMap &map = batchMap(textured, colorMaker, _FadeAlongTrail);
	// The batch is filled only when its key is new. Its trail count follows from the section size
	// and the segment count, both fixed by the key, so a stored batch always has the size that
	// getTrailsPerBatch reports.
	auto [it, inserted] = map.try_emplace((points << 16) | w);
	CPSTrailBatch &batch = it->second;
	if (!inserted)
		return batch;

	const uint32 trails = getTrailsPerBatch();
	// With a colour maker the vertex colours are taken, so fading moves to a gradient texture on
	// stage 0 and pushes the ribbon's own texture to stage 1.
	uint32 format = CVertexBuffer::PositionFlag;
	if (colorMaker || _FadeAlongTrail)
		format |= CVertexBuffer::PrimaryColorFlag;
	if ((colorMaker && _FadeAlongTrail) || textured)
		format |= CVertexBuffer::TexCoord0Flag;
	if (textured && colorMaker && _FadeAlongTrail)
		format |= CVertexBuffer::TexCoord1Flag;
	CVertexBuffer &vb = batch.VB;
	vb.setVertexFormat(format);
	vb.setNumVertices(trails * points * w);

	CRenderPrimitiveBlock &pb = batch.PB;
	pb.reserveTriangles(trails * segments * m * 2);
	for (uint32 t = 0; t < trails; ++t)
	{
		for (uint32 k = 0; k < segments; ++k)
		{
			// First vertex of section k in trail t; the matching vertex of the next section is w
			// further on. k stops before the last section, so one trail is never joined to the
			// next.
			const uint32 a = (t * points + k) * w;
			for (uint32 e = 0; e + 1 < m; ++e)
			{
				const uint32 l = a + e;
				pb.addTriangle(l, l + w, l + w + 1);
				pb.addTriangle(l, l + w + 1, l + 1);
			}
			// The closing edge, from the last outline point back to the first (or to its copy when textured).
			const uint32 l = a + m - 1;
			const uint32 o = textured ? a + m : a;
			pb.addTriangle(l, l + w, o + w);
			pb.addTriangle(l, o + w, o);
		}
	}

	const uint8 uvStage = colorMaker && _FadeAlongTrail ? 1 : 0;
	uint32 vbIndex = 0;
	for (uint32 t = 0; t < trails; ++t)
	{
		for (uint32 k = 0; k < points; ++k)
		{
			// Runs from 0 at the first section to 1 at the last, whatever the segment count.
			const float along = float(k) / float(segments);
			for (uint32 e = 0; e < w; ++e, ++vbIndex)
			{
				kvassertAs(vbIndex < vb.getNumVertices(), "vbIndex < vb.getNumVertices()");
				if (textured)
					vb.setUV(vbIndex, uvStage, along, e == m ? 0.f : 1.f - float(e) / float(m));
				if (_FadeAlongTrail && colorMaker)
				{
					vb.setUV(vbIndex, 0, 0.5f - 0.5f * along, 0.f);
				}
				else if (_FadeAlongTrail)
				{
					// Fading without a maker sits in the vertex colours, from 255 down to 0, with
					// 127 halfway. These are written once, as renderTrails overwrites colours only
					// when there is a colour scheme.
					const uint8 g = uint8((1.f - along) * 255.f);
					vb.setPrimaryColor(vbIndex, CRGBA(g, g, g, g));
				}
			}
		}
	}
	return batch;
}

void CPSRibbon::setupTrailMaterial()
{
	// Stages are set up again only after a change; the colours, which may differ each frame, are
	// left to setupTrailColor.
	if (!_NeedsRebuild)
		return;
	const bool globalMaker = _Owner && _Owner->getOwner() && _Owner->getOwner()->globalColorMaker();
	const bool colorMaker = _ColorScheme != nullptr;
	if (!_Texture)
	{
		setupUntexturedTrailStages(*this, colorMaker && _FadeAlongTrail ? gradientTexture() : nullptr, colorMaker,
		                           globalMaker, _FadeAlongTrail);
		_NeedsRebuild = false;
		return;
	}
	CMaterial &mat = _Material;
	if (colorMaker && _FadeAlongTrail)
	{
		mat.setStageTexture(0, gradientTexture());
		mat.setStageTexture(1, _Texture);
		// A global colour maker needs one more stage, which multiplies the result so far by the
		// constant that setupTrailColor puts there.
		forceTextureStages(globalMaker ? 3 : 2);
		setModulateStage(mat, 0, CMaterial::Texture, CMaterial::LitDiffuse);
		setModulateStage(mat, 1, CMaterial::Texture, CMaterial::PrevStage);
		if (globalMaker)
			setModulateStage(mat, 2, CMaterial::PrevStage, CMaterial::StageConstant);
	}
	else if (colorMaker)
	{
		mat.setStageTexture(0, _Texture);
		forceTextureStages(globalMaker ? 2 : 1);
		setModulateStage(mat, 0, CMaterial::Texture, CMaterial::LitDiffuse);
		if (globalMaker)
			setModulateStage(mat, 1, CMaterial::PrevStage, CMaterial::StageConstant);
	}
	else
	{
		mat.setStageTexture(0, _Texture);
		// The vertex colours hold the fade here, so the ribbon's colour has to enter through a
		// constant on a second stage.
		forceTextureStages(_FadeAlongTrail ? 2 : 1);
		setModulateStage(mat, 0, CMaterial::Texture, CMaterial::LitDiffuse);
		if (_FadeAlongTrail)
			setModulateStage(mat, 1, CMaterial::PrevStage, CMaterial::StageConstant);
	}
	setupTextureMatrix();
	_NeedsRebuild = false;
}

void CPSRibbon::setupTextureMatrix()
{
	// The stage that holds the ribbon's own texture, by the same rule as in setupTrailMaterial.
	// The other stage's matrix is switched off at the end, as an earlier setup may have left it
	// on.
	const uint stage = _ColorScheme && _FadeAlongTrail ? 1 : 0;
	if (_TexUScale == 1.f && _TexVScale == 1.f)
	{
		_Material.setUserTexMatEnabled(stage, false);
	}
	else
	{
		_Material.setUserTexMatEnabled(stage, true);
		CMatrix scale;
		scale.setRotationAxes(CVector(_TexUScale, 0, 0), CVector(0, _TexVScale, 0), CVector(0, 0, 1));
		_Material.setUserTexMatrix(stage, scale);
	}
	_Material.setUserTexMatEnabled(1 - stage, false);
}

void CPSRibbon::setupTrailColor()
{
	const CParticleSystem &system = *_Owner->getOwner();
	if (!_Texture)
	{
		setupUntexturedTrailColor(_Material, _ColorScheme != nullptr, system, _ConstantColor, _FadeAlongTrail);
		return;
	}
	const bool globalMaker = system.globalColorMaker() != nullptr;
	if (_ColorScheme)
	{
		// The stage number must match the one setupTrailMaterial gave to the global colour: 2 when
		// the gradient and the texture take the first two, otherwise 1.
		_Material.setStageConstantColor(globalMaker && _FadeAlongTrail ? 2 : 1, system.globalColor());
		return;
	}
	CRGBA color = _ConstantColor;
	if (globalMaker)
		color.setModulated(system.globalColor(), _ConstantColor);
	if (_FadeAlongTrail)
		_Material.setStageConstantColor(1, color);
	else
		_Material.setColor(color);
}

// Places the outline around p in a basis taken from the direction p - next. With size 2, outline
// point (0, 1, 0) lands at p plus twice the J axis. Returns the address just past the section,
// where the next one starts.
uint8 *CPSRibbon::buildSection(uint8 *dest, const CVector &p, const CVector &next, uint32 stride, float size) const
{
	// Two equal points give a null basis and a section collapsed on p.
	CMatrix basis;
	CPSToolkit::buildBasis(p - next, basis);
	const CVector i = basis.getAxisI() * size;
	const CVector j = basis.getAxisJ() * size;
	const CVector k = basis.getAxisK() * size;
	for (const CVector &q : _ShapePoints)
	{
		*reinterpret_cast<CVector *>(dest) = p + q.x * i + q.y * j + q.z * k;
		dest += stride;
	}
	return dest;
}

// The points array must hold one entry more than there are segments. Size falls evenly: from size
// 1 over 4 segments the sections measure 1, 0.75, 0.5 and 0.25, and the last point, which has no
// next point to give a direction, gets the closing tip.
template <bool Textured>
uint8 *CPSRibbon::buildTrailSections(uint8 *dest, const CVector *points, uint32 stride, float size) const
{
	const uint32 segments = _LodSegmentCount;
	const float sizeStep = size / float(segments);
	for (uint32 k = 0; k < segments; ++k)
	{
		uint8 *first = dest;
		dest = buildSection(dest, points[k], points[k + 1], stride, size - float(k) * sizeStep);
		// The repeated seam vertex has the position of the first one and differs from it only in
		// its V coordinate.
		if constexpr (Textured)
		{
			*reinterpret_cast<CVector *>(dest) = *reinterpret_cast<const CVector *>(first);
			dest += stride;
		}
	}
	// The oldest end closes to a point.
	const uint32 w = uint32(_ShapePoints.size()) + (Textured ? 1 : 0);
	for (uint32 e = 0; e < w; ++e)
	{
		*reinterpret_cast<CVector *>(dest) = points[segments];
		dest += stride;
	}
	return dest;
}

uint8 *CPSRibbon::buildSections(uint8 *dest, const CVector *points, uint32 stride, float size) const
{
	return buildTrailSections<false>(dest, points, stride, size);
}

uint8 *CPSRibbon::buildTexturedSections(uint8 *dest, const CVector *points, uint32 stride, float size) const
{
	return buildTrailSections<true>(dest, points, stride, size);
}

void CPSRibbon::renderTrails(uint32 count, uint32 sourceStep)
{
	_Material.setColor(_Owner->getOwner()->globalColor());
	if (!beginTrailDraw())
		return;
	const uint32 segments = _LodSegmentCount;
	const uint32 points = segments + 1;
	const uint32 m = uint32(_ShapePoints.size());
	const uint32 w = sectionSize();
	const bool textured = _Texture != nullptr;
	CPSTrailBatch &batch = getTrailBatch();
	CVertexBuffer &vb = batch.VB;
	const uint32 stride = vb.getVertexSize();

	IDriver *driver = activateTrailBuffer(vb, count);
	if (!driver)
		return;
	const uint32 perBatch = getTrailsPerBatch();

	// A global colour maker that appears or goes away changes the number of stages, so this test
	// must come before setupTrailMaterial.
	if (globalColorMakerChanged(*_Owner->getOwner(), _HadGlobalColorMaker))
		_NeedsRebuild = true;
	setupTrailMaterial();
	setupTrailColor();

	// Scratch space kept between calls to save allocations. It is shared by all ribbons, so two
	// renders must not overlap.
	static std::vector<CVector> trailPoints;
	static std::vector<float> sizes;
	trailPoints.resize(points);
	sizes.resize(perBatch);

	uint32 done = 0;
	// Fixed point with 16 fraction bits: a sourceStep of 0x18000 means 1.5, and successive trails
	// come from elements 0, 1, 3 and 4. The whole part also has 16 bits, which covers the sizes
	// that capacityChanged allows.
	uint32 index = 0;
	while (done < count)
	{
		const uint32 b = std::min(perBatch, count - done);
		const float *trailSizes = nullptr;
		if (_SizeMaker)
			trailSizes = static_cast<const float *>(
			    _SizeMaker->fill(_Owner, done, sizes.data(), sizeof(float), b, true, sourceStep));
		// Each trail's colour is repeated over its points * w vertices.
		if (_ColorScheme)
			_ColorScheme->fillN(_Owner, done, vb.getPrimaryColorPointer(0), stride, b, points * w, sourceStep);
		auto *dest = static_cast<uint8 *>(vb.getPositionPointer(0));
		for (uint32 t = 0; t < b; ++t)
		{
			sampleTrail(index >> 16, trailPoints.data(), sizeof(CVector));
			const float size = trailSizes ? trailSizes[t] : _ConstantSize;
			dest = textured ? buildTexturedSections(dest, trailPoints.data(), stride, size)
			                : buildSections(dest, trailPoints.data(), stride, size);
			index += sourceStep;
		}
		// Set for each batch because the last may be short and the block is shared: 20 trails at
		// 16 a batch draw 16 and then 4.
		batch.PB.setNumTriangles(segments * b * m * 2);
		driver->renderPrimitives(batch.PB, _Material);
		done += b;
	}
}

} // namespace KV3D
