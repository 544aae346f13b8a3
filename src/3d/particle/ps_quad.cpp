/*
 * Draws particles as textured quads of four vertices, using a small set of vertex buffers shared
 * by all quad systems. A key built from the colour scheme, the textures and the scroll speeds
 * picks the buffer. createVertexBuffers must have filled _VbTab before anything is drawn.
 * beginQuadDraw then readies the material and the buffer, and writeColorsAndUVs fills in what
 * changes from batch to batch. Both derive the key from the same members, so these must not change
 * between the two calls.
 */
#include "kiv/3d/particle/ps_quad.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/material/texture_grouped.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_kind_util.h"

#include <algorithm>

namespace KV3D
{

namespace
{

constexpr uint32 VerticesPerBuffer = 4 * CPSQuad::BatchSize;

/// The keys that have a buffer: per-frame coordinates of a stage need the stage, and stage 1 needs stage 0.
constexpr uint32 PresentKeys[] = {0, 1, 2, 3, 6, 7, 10, 11, 14, 15, 26, 27, 30, 31};

// Runs parallel to PresentKeys: entry i serves key PresentKeys[i], and _VbTab points into this
// array.
CVertexBuffer QuadBuffers[std::size(PresentKeys)];

uint16 formatOfKey(uint32 key)
{
	uint16 format = CVertexBuffer::PositionFlag;
	if (key & CPSQuad::KeyColor)
		format |= CVertexBuffer::PrimaryColorFlag;
	// A per-frame flag asks for the same coordinate set as the plain stage flag; it changes who
	// writes the values, not the layout.
	if (key & (CPSQuad::KeyStage0 | CPSQuad::KeyStage0PerFrame))
		format |= CVertexBuffer::TexCoord0Flag;
	if (key & (CPSQuad::KeyStage1 | CPSQuad::KeyStage1PerFrame))
		format |= CVertexBuffer::TexCoord1Flag;
	return format;
}

bool isZero(const CPSMultiTexturedParticle::CScrollSpeed &speed)
{
	return speed.U == 0.f && speed.V == 0.f;
}

/// The four corners of every quad, shifted by t * speed.
void writeScrolledUVs(CVertexBuffer &vb, uint8 stage, uint32 numQuads, const CPSLocated &located, uint32 startIndex,
                      uint32 sourceStep, const CPSMultiTexturedParticle::CScrollSpeed &speed, bool localTime,
                      float systemDate)
{
	const auto &ages = located.getAges();
	for (uint32 k = 0; k < numQuads; ++k)
	{
		// The shift grows with the system date, or with the particle's own age when localTime is
		// set. With t = 2 and speed.U = 0.25, du is 0.5 and the quad spans U from 0.5 to 1.5.
		float t = systemDate;
		if (localTime)
		{
			// Ages are looked up by the element that the stepped index lands on; one past the end
			// counts as age 0 rather than being read.
			const uint32 element = steppedElement(startIndex + k, sourceStep);
			t = element < ages.getSize() ? ages[element] : 0.f;
		}
		const float du = t * speed.U;
		const float dv = t * speed.V;
		vb.setUV(4 * k, stage, du, dv);
		vb.setUV(4 * k + 1, stage, du + 1.f, dv);
		vb.setUV(4 * k + 2, stage, du + 1.f, dv + 1.f);
		vb.setUV(4 * k + 3, stage, du, dv + 1.f);
	}
}

} // namespace

CPSQuad::CPSQuad(ITexture *texture)
{
	setTexture(texture);
	init();
	_BindableName = "quad";
}

void CPSQuad::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(2);
	CPSParticle::serialize(f);
	serializeSizeScheme(f);
	serializeColorScheme(f);
	serializeTextureScheme(f);
	serializeMaterial(f);
	// Version 1 streams end before the multitexture part, so reading it from them would run past
	// their data.
	if (version >= 2)
		serializeMultiTex(f);
}

bool CPSQuad::extendBBox(CAxisBox &box)
{
	const float size = _SizeMaker ? _SizeMaker->maxValue() : _ConstantSize;
	box.HalfSize += CVector(size, size, size);
	return true;
}

// Creation, removal and resizing go to the colour, size and texture index makers alike, which
// keeps index i in each of them on the same particle as index i in the located.
void CPSQuad::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	newColorElement(emitterLocated, emitterIndex);
	newSizeElement(emitterLocated, emitterIndex);
	newTextureIndexElement(emitterLocated, emitterIndex);
}

void CPSQuad::elementRemoved(uint32 index)
{
	deleteColorElement(index);
	deleteSizeElement(index);
	deleteTextureIndexElement(index);
}

void CPSQuad::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	resizeSizeMaker(size);
	resizeColorMaker(size);
	resizeTextureIndexMaker(size);
}

// Two triangles per quad, counted for the maximum number of elements and not for those now alive.
uint32 CPSQuad::maxFaceCount() const
{
	kvassert(_Owner);
	return _Owner ? 2 * _Owner->maxElementCount() : 0;
}

void CPSQuad::init()
{
	const CRGBA black(0, 0, 0, 255);
	_Material.setLighting(false, black, black, black, black, 10.f);
	_Material.setZFunc(4);
	_Material.setDoubleSided(true);
	refreshForColorChange();
	refreshForTextureChange();
}

void CPSQuad::refreshForTextureChange()
{
	// With multitexturing on, the stages are set later by prepareMaterial through setupMaterial.
	// Otherwise a texture group wins over the single texture.
	if (multiTextureOn())
	{
		touchMultiTexture();
		return;
	}
	_Material.setStageTexture(0, _TextureGroup ? static_cast<ITexture *>(_TextureGroup) : _Texture.getPtr());
}

void CPSQuad::createVertexBuffers()
{
	for (size_t i = 0; i < std::size(PresentKeys); ++i)
	{
		const uint32 key = PresentKeys[i];
		CVertexBuffer &vb = QuadBuffers[i];
		vb.setVertexFormat(formatOfKey(key));
		vb.setNumVertices(VerticesPerBuffer);
		// Fixed corners are written once, here. Stages marked per frame are left unwritten,
		// because writeColorsAndUVs fills them for each batch.
		if ((key & KeyStage0) && !(key & KeyStage0PerFrame))
			writeStaticUVs(vb, 0);
		if ((key & KeyStage1) && !(key & KeyStage1PerFrame))
			writeStaticUVs(vb, 1);
		_VbTab[key] = &vb;
	}
}

// Gives each group of four vertices the corners of the whole picture; quad 3, for example, takes
// vertices 12 to 15.
void CPSQuad::writeStaticUVs(CVertexBuffer &vb, uint32 texCoordSet)
{
	kvassertAs(texCoordSet < 2, "texCoordSet < 2");
	if (texCoordSet >= 2)
		return;
	const uint8 stage = uint8(texCoordSet);
	for (uint32 q = 0; q < vb.getNumVertices() / 4; ++q)
	{
		vb.setUV(4 * q, stage, 0.f, 0.f);
		vb.setUV(4 * q + 1, stage, 1.f, 0.f);
		vb.setUV(4 * q + 2, stage, 1.f, 1.f);
		vb.setUV(4 * q + 3, stage, 0.f, 1.f);
	}
}

// Must yield a value listed in PresentKeys, since other keys have no buffer. A texture group ends
// the search early: its rectangles differ per particle, so stage 0 is per frame and a second
// texture is ignored.
uint32 CPSQuad::vertexBufferKey() const
{
	uint32 key = _ColorScheme ? uint32(KeyColor) : 0u;
	if (_TextureGroup)
		return key | KeyStage0 | KeyStage0PerFrame;
	if (!_Texture)
		return key;
	key |= KeyStage0;
	if (!multiTextureOn())
		return key;
	const bool fallback = fallbackTextureInUse();
	const CScrollSpeed *speeds = fallback ? _FallbackScrollSpeeds : _ScrollSpeeds;
	const TTextureOp op = fallback ? _FallbackOperator : _PrimaryOperator;
	const ITexture *second = fallback ? _FallbackSecondTexture.getPtr() : _SecondTexture.getPtr();
	// A speed of zero in both directions leaves the fixed corners valid, so the cheaper static
	// stage is enough.
	if (!isZero(speeds[0]))
		key |= KeyStage0PerFrame;
	// A decal second texture stays on the fixed corners even when its scroll speed is not zero.
	if (second)
		key |= (op == StageDecal || isZero(speeds[1])) ? uint32(KeyStage1) : uint32(KeyStage1 | KeyStage1PerFrame);
	return key;
}

CVertexBuffer *CPSQuad::selectVertexBuffer() const
{
	const uint32 flags = vertexBufferKey();
	kvassertAs(_VbTab[flags] != NULL, "_VbTab[flags] != NULL");
	return _VbTab[flags];
}

// Returns null when there is nothing to draw or nowhere to draw it, and callers must then stop.
// The step, the count and the driver come back through the references and are meaningful only with
// a non-null result.
CVertexBuffer *CPSQuad::beginQuadDraw(uint32 &sourceStep, uint32 &numToProcess, IDriver *&driver)
{
	if (!_Owner || _Owner->elementCount() == 0)
		return nullptr;
	lodSourceStep(sourceStep, numToProcess);
	if (numToProcess == 0)
		return nullptr;
	driver = getDriver();
	if (!driver || !_Owner->getOwner())
		return nullptr;
	prepareMaterial(driver);
	CVertexBuffer *vb = selectVertexBuffer();
	if (!vb)
		return nullptr;
	// Counted after the last early return, so a draw that was given up does not enter the tally.
	CPSLocated::addDrawnParticles(numToProcess);
	applyModelMatrix();
	driver->activateVertexBuffer(*vb);
	return vb;
}

void CPSQuad::prepareMaterial(IDriver *driver)
{
	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	const CParticleSystem &system = *_Owner->getOwner();
	if (multiTextureOn())
	{
		setupMaterial(_Texture, driver, _Material);
		_Material.setColor(system.globalColor());
		return;
	}
	// Here the vertices carry the particles' own colours, so the global colour has to come in as a
	// separate constant. In the last case below it is folded into the material colour instead.
	if (_ColorScheme && system.globalColorMaker())
	{
		useConstantColorModulation(true, system.globalColor());
		return;
	}
	useConstantColorModulation(false, system.globalColor());
	_Material.setColor(globallyModulated(system, _ConstantColor));
}

void CPSQuad::writeColorsAndUVs(CVertexBuffer &vb, uint32 startIndex, uint32 numQuads, uint32 sourceStep)
{
	kvassert(_Owner);
	kvassert(numQuads <= BatchSize);
	if (!_Owner || numQuads == 0)
		return;
	// localIndices holds BatchSize entries, so a larger count would write past it once asserts are
	// compiled out.
	numQuads = std::min(numQuads, BatchSize);
	const uint32 key = vertexBufferKey();

	if (_ColorScheme)
		_ColorScheme->fill4(_Owner, startIndex, vb.getPrimaryColorPointer(0), vb.getVertexSize(), numQuads, sourceStep);

	if (_TextureGroup)
	{
		sint32 localIndices[BatchSize];
		const sint32 *indices = localIndices;
		// fill may hand back a pointer other than localIndices, so the loop below reads through
		// indices.
		if (_TextureIndexMaker)
			indices = static_cast<const sint32 *>(
			    _TextureIndexMaker->fill(_Owner, startIndex, localIndices, sizeof(sint32), numQuads, true, sourceStep));
		else
			std::fill_n(localIndices, numQuads, _ConstantTextureIndex);
		const auto &rects = _TextureGroup->getSubTexRects();
		const uint32 n = uint32(rects.size());
		for (uint32 k = 0; k < numQuads; ++k)
		{
			CTextureGrouped::CSubTexRect corners{CUV(0, 0), CUV(1, 0), CUV(1, 1), CUV(0, 1)};
			// A group without sub-textures shows the whole picture rather than dividing by its empty count.
			if (n != 0)
			{
				// The cast comes before the wrap, so a negative index turns into a large unsigned
				// one and still lands in range: with n = 4, 5 gives 1 and -1 gives 3.
				const uint32 i = uint32(indices[k]);
				corners = rects[i < n ? i : i % n];
			}
			vb.setUV(4 * k, 0, corners.uv0.U, corners.uv0.V);
			vb.setUV(4 * k + 1, 0, corners.uv1.U, corners.uv1.V);
			vb.setUV(4 * k + 2, 0, corners.uv2.U, corners.uv2.V);
			vb.setUV(4 * k + 3, 0, corners.uv3.U, corners.uv3.V);
		}
	}

	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	if (!multiTextureOn() || !_Owner->getOwner())
		return;
	const float date = _Owner->getOwner()->systemTime();
	const bool fallback = fallbackTextureInUse();
	const CScrollSpeed *speeds = fallback ? _FallbackScrollSpeeds : _ScrollSpeeds;
	// The fallback texture has its own speeds and its own local-time flag, and the two must be
	// taken from the same side.
	const bool localTime = (_MultiTextureFlags & (fallback ? FallbackScrollLocalTime : ScrollLocalTime)) != 0;
	const ITexture *second = fallback ? _FallbackSecondTexture.getPtr() : _SecondTexture.getPtr();

	// Scrolled coordinates go only into a buffer that takes them per frame: the static corners of the shared
	// buffers must survive, and a buffer without the stage has no room for them.
	if (!_TextureGroup && _Texture && !isZero(speeds[0]) && (key & KeyStage0PerFrame))
		writeScrolledUVs(vb, 0, numQuads, *_Owner, startIndex, sourceStep, speeds[0], localTime, date);
	if (second && !isZero(speeds[1]) && (key & KeyStage1PerFrame))
		writeScrolledUVs(vb, 1, numQuads, *_Owner, startIndex, sourceStep, speeds[1], localTime, date);
}

} // namespace KV3D
