/*
 * Draws particles as flickering discs of light, each a fan of triangles in the viewer's plane with
 * a coloured centre and a black rim. Rim colours, texture coordinates and index lists depend only
 * on the fan count and the kind of buffer, so getBuffers builds them once and instances share
 * them. A draw brings the material up to date, then drawFanLights rewrites the positions, and the
 * centre colours if there is a colour scheme, batch by batch. The rim's radius follows the
 * element's age through a table of random phases, which buildRandomPhaseTab must have filled
 * before the first draw.
 */
#include "kiv/3d/particle/ps_fan_light.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_kind_util.h"

#include <algorithm>
#include <unordered_map>

namespace KV3D
{

namespace
{

/// The largest vertex of a fan buffer: position, colour and one pair of coordinates.
constexpr uint64 MaxFanVertexSize = 12 + 4 + 8;

// Aims at 512 vertices per buffer but allows at least one fan: 8 triangles need 10 vertices,
// giving 51 fans, while 600 triangles give 1. The 64-bit type keeps the + 2 from wrapping for huge
// counts.
uint64 fansPerBuffer(uint64 fanCount)
{
	return std::max<uint64>(1, 512 / (fanCount + 2));
}

/// Whether the buffer and the index list of that many fans can be sized in 32 bits.
bool fanBuffersFit(uint32 fanCount)
{
	// For large counts one fan fills the buffer and the vertices set the limit: at 24 bytes each,
	// the largest count that passes is 178956968.
	const uint64 f = fansPerBuffer(fanCount);
	const uint64 vertexBytes = f * (uint64(fanCount) + 2) * MaxFanVertexSize;
	const uint64 indexBytes = f * fanCount * 3 * sizeof(uint32);
	return vertexBytes <= 0xFFFFFFFFull && indexBytes <= 0xFFFFFFFFull;
}

using TFanBufferMap = std::unordered_map<uint32, CVertexBuffer>;

// Keyed by fan count. References into an unordered_map survive rehashing, so the pointers that
// getBuffers hands out stay valid when other counts are added.
TFanBufferMap _VBMapPlain(100);
TFanBufferMap _VBMapTextured(100);
TFanBufferMap _VBMapColored(100);
TFanBufferMap _VBMapColoredTextured(100);
/// Index lists by fan count, shared by the four kinds of buffer.
std::unordered_map<uint32, std::vector<uint32>> _IBMap(100);

// Scratch space shared by all instances and overwritten by each batch, so two fan lights must not
// be drawn at the same time.
float SizeTab[CPSFanLight::MaxFansPerBatch];
float AngleTab[CPSFanLight::MaxFansPerBatch];

/// The generator of the phase table: its own, so that building the table leaves the process's sequence alone.
class CPhaseRandom
{
public:
	uint32 next()
	{
		// Relies on unsigned wrap-around. The seed is fixed, so each new generator repeats the
		// same sequence, which starts with 16838.
		_State = _State * 1103515245u + 12345u;
		return (_State >> 16) & 0x7fff;
	}

private:
	uint32 _State = 1;
};

} // namespace

CPSFanLight::CPSFanLight(uint32 nbFans) : _FanCount(nbFans)
{
	kvassertAs(nbFans >= 3, "nbFans >= 3");
	init();
	_BindableName = "FanLight";
}

void CPSFanLight::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(2);
	CPSParticle::serialize(f);
	serializeColorScheme(f);
	serializeSizeScheme(f);
	serializeAngle2DScheme(f);
	// Read into a local, so that a refused count does not reach _FanCount.
	uint32 fanCount = _FanCount;
	f.serialize(fanCount);
	// The count sizes the shared buffer and its index list.
	if (f.isReading() && (fanCount == 0 || !fanBuffersFit(fanCount)))
		throw EInvalidDataStream(f);
	_FanCount = fanCount;
	serializeMaterial(f);
	// Version 1 data has no flicker settings or texture; the members keep the values they have.
	if (version >= 2)
	{
		f.serialize(_FlickerSmoothing, _FlickerAmplitude);
		serializeCounted(f, _Texture);
	}
	if (f.isReading())
		init();
}

void CPSFanLight::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	newColorElement(emitterLocated, emitterIndex);
	newSizeElement(emitterLocated, emitterIndex);
	newAngle2DElement(emitterLocated, emitterIndex);
}

void CPSFanLight::elementRemoved(uint32 index)
{
	deleteColorElement(index);
	deleteSizeElement(index);
	deleteAngle2DElement(index);
}

void CPSFanLight::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	resizeColorMaker(size);
	resizeAngleMaker(size);
	resizeSizeMaker(size);
}

uint32 CPSFanLight::maxFaceCount() const
{
	kvassert(_Owner);
	// Each element has one triangle per step round its rim, so 50 elements with a fan count of 8
	// make 400.
	return _Owner ? saturatedProduct(_Owner->maxElementCount(), _FanCount) : 0;
}

void CPSFanLight::init()
{
	const CRGBA black(0, 0, 0, 255);
	_Material.setLighting(false, black, black, black, black, 10.f);
	_Material.setZFunc(4);
	_Material.setDoubleSided(true);
	_Material.setColor(CRGBA(255, 255, 255, 255));
	refreshForColorChange();
}

void CPSFanLight::setTexture(ITexture *texture)
{
	_Texture = texture;
	// The material is not changed here: the flag makes updateMaterial rebuild the stages at the
	// next draw. getBuffers looks at the texture itself and switches to the matching buffer.
	_FanFlags |= MaterialTouched;
}

ITexture *CPSFanLight::getTexture() const
{
	return _Texture;
}

uint32 CPSFanLight::getNumFansInBuffer() const
{
	return uint32(std::min<uint64>(fansPerBuffer(_FanCount), 0xFFFFFFFFull));
}

// Row k serves a flicker smoothing of k: its slopes are longer and it is averaged more often, so
// neighbouring entries differ less than in the rows before it.
void CPSFanLight::buildRandomPhaseTab()
{
	CPhaseRandom random;
	for (uint32 k = 0; k < PhaseRows; ++k)
	{
		uint8 *row = _RandomPhaseTab[k];
		// Straight slopes of k + 1 entries between random values.
		const uint32 n = k + 1;
		sint32 prev = sint32(random.next() & 0xff);
		uint32 written = 0;
		while (written < PhaseRowLength)
		{
			const sint32 next = sint32(random.next() & 0xff);
			// In row 3 a slope from 40 to 80 has steps of 10 and writes 40, 50, 60 and 70; the 80
			// opens the next slope.
			const float step = float(next - prev) / float(n);
			float v = float(prev);
			// The second condition cuts the last slope off at the end of the row.
			for (uint32 i = 0; i < n && written < PhaseRowLength; ++i, v += step)
				row[written++] = uint8(std::clamp(truncToInt(v), 0, 255));
			prev = next;
		}
		// Each pass replaces an inner entry by the mean of its two neighbours; the ends stay.
		for (uint32 pass = 0; pass < 2 * k; ++pass)
		{
			// The means must come from the values before this pass; working in place would mix in
			// neighbours already replaced. Row 0 gets no pass and stays purely random.
			uint8 old[PhaseRowLength];
			std::copy_n(row, PhaseRowLength, old);
			for (uint32 i = 1; i + 1 < PhaseRowLength; ++i)
				row[i] = uint8((uint32(old[i - 1]) + uint32(old[i + 1])) >> 1);
		}
	}
	_RandomPhaseTabInitialized = true;
}

void CPSFanLight::getBuffers(CVertexBuffer *&vb, std::vector<uint32> *&indices)
{
	const bool textured = _Texture != nullptr;
	TFanBufferMap &map =
	    _ColorScheme ? (textured ? _VBMapColoredTextured : _VBMapColored) : (textured ? _VBMapTextured : _VBMapPlain);
	const auto vbIt = map.find(_FanCount);
	if (vbIt != map.end())
	{
		const auto pbIt = _IBMap.find(_FanCount);
		kvassertAs(pbIt != _IBMap.end(), "pbIt != _IBMap.end()");
		// An existing pair is returned as it stands, so what is built below must not depend on the
		// instance beyond the fan count, the texture's presence and the colour scheme's presence.
		if (pbIt != _IBMap.end())
		{
			vb = &vbIt->second;
			indices = &pbIt->second;
			return;
		}
	}

	const uint32 f = getNumFansInBuffer();
	const uint32 n = _FanCount;
	// try_emplace leaves an entry that is already there in place, and it is then set up again.
	CVertexBuffer &buffer = map.try_emplace(n).first->second;
	buffer.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag |
	                       (textured ? CVertexBuffer::TexCoord0Flag : 0));
	buffer.setNumVertices(f * (n + 2));
	// Vertex 0 of a fan is its centre, vertices 1 to n + 1 its rim, the last one closing it on the first.
	for (uint32 j = 0; j < f; ++j)
	{
		const uint32 base = j * (n + 2);
		if (textured)
			buffer.setUV(base, 0, 0.f, 0.f);
		// With a colour scheme, the centres are left out here because drawFanLights fills them for
		// each batch.
		if (!_ColorScheme)
			buffer.setPrimaryColor(base, CRGBA(255, 255, 255, 255));
		for (uint32 r = 1; r <= n + 1; ++r)
		{
			buffer.setPrimaryColor(base + r, CRGBA(0, 0, 0, 255));
			// Four triangles give u = 0, 0.25, 0.5, 0.75 and 1. The closing vertex shares its
			// position with vertex 1 but needs u = 1 instead of 0, which is why the rim has n + 1
			// vertices.
			if (textured)
				buffer.setUV(base + r, 0, float(r - 1) / float(n), 1.f);
		}
	}
	// The list depends only on the fan count, so another kind of buffer may already have created
	// it.
	const auto [ibIt, created] = _IBMap.try_emplace(n);
	if (created)
	{
		std::vector<uint32> &list = ibIt->second;
		list.resize(size_t(f) * n * 3);
		size_t at = 0;
		for (uint32 j = 0; j < f; ++j)
		{
			const uint32 base = j * (n + 2);
			for (uint32 t = 0; t < n; ++t)
			{
				// With 8 triangles per fan, fan 1 has base 10: its first triangle is 10, 11, 12
				// and its last 10, 18, 19.
				list[at++] = base;
				list[at++] = base + t + 1;
				list[at++] = base + t + 2;
			}
		}
	}
	vb = &buffer;
	indices = &ibIt->second;
}

void CPSFanLight::updateMaterial()
{
	const CParticleSystem &system = *_Owner->getOwner();
	const bool globalColor = system.globalColorMaker() != nullptr;
	// A switch in either direction forces a rebuild. Without it, the stage would keep the last
	// global colour after the maker is gone.
	if (globalColor != ((_FanFlags & GlobalColorUsed) != 0))
	{
		_FanFlags = uint8(globalColor ? _FanFlags | GlobalColorUsed : _FanFlags & ~GlobalColorUsed);
		_FanFlags |= MaterialTouched;
	}
	if (_FanFlags & MaterialTouched)
	{
		if (_Texture)
		{
			// Texture times the constant colour, then times the vertex colour.
			_Material.setStageTexture(0, _Texture);
			forceTextureStages(2);
			setModulateStage(_Material, 0, CMaterial::Texture, CMaterial::StageConstant);
			setModulateStage(_Material, 1, CMaterial::PrevStage, CMaterial::LitDiffuse);
		}
		else
		{
			forceTextureStages(1);
			setModulateStage(_Material, 0, CMaterial::LitDiffuse, CMaterial::StageConstant);
		}
		// With a scheme the vertices carry the colour and the constant is a neutral white; without
		// one the centres are white and the constant carries it. This is set only on a rebuild, so
		// a change of colour has to raise MaterialTouched.
		if (!globalColor)
			_Material.setStageConstantColor(0, _ColorScheme ? CRGBA(255, 255, 255, 255) : _ConstantColor);
		_FanFlags = uint8(_FanFlags & ~MaterialTouched);
	}
	// The global colour follows the viewer's distance: it is taken at every draw.
	if (globalColor)
		_Material.setStageConstantColor(0, _ColorScheme ? system.globalColor()
		                                                : globallyModulated(system, _ConstantColor));
}

void CPSFanLight::draw(bool opaque)
{
	(void)opaque;
	if (!_Owner || _Owner->elementCount() == 0)
		return;
	uint32 step = 0, numToProcess = 0;
	lodSourceStep(step, numToProcess);
	// The system is tested here because updateMaterial dereferences it unchecked.
	if (numToProcess == 0 || !_Owner->getOwner())
		return;
	updateMaterial();
	drawFanLights(numToProcess, step);
}

void CPSFanLight::drawFanLights(uint32 numToProcess, uint32 step)
{
	const CPSFanLight &f = *this;
	kvassert(f._RandomPhaseTabInitialized);
	IDriver *driver = getDriver();
	if (!driver)
		return;
	applyModelMatrix();
	const CVector I = _Owner->computeViewI();
	const CVector K = _Owner->computeViewK();
	CVertexBuffer *vb = nullptr;
	std::vector<uint32> *indices = nullptr;
	getBuffers(vb, indices);
	driver->activateVertexBuffer(*vb);

	// A batch must fit both the shared buffer and the scratch tables.
	const uint32 perBatch = std::min(getNumFansInBuffer(), MaxFansPerBatch);
	// A smoothing beyond the table reads its last row; fans beyond a row's length wrap round it.
	const uint8 *row = _RandomPhaseTab[std::min(_FlickerSmoothing, PhaseRows - 1)];
	CPSLocated::addDrawnParticles(numToProcess);
	const uint32 n = _FanCount;
	const uint32 s = _FlickerSmoothing;
	// Angles count 256 to a full turn.
	const float angleStep = 256.f / float(n);
	// A smoothing of 0 has no steps to blend, and the test avoids the division.
	const float inv = s != 0 ? 1.f / float(s) : 0.f;
	// Rim steps 1 to lastFree take their own radius; the others blend back to the first one.
	const sint64 lastFree = sint64(n) - sint64(s) - 1;
	// With n = 8 and s = 2, lastFree is 5: steps 1 to 5 are free, 6 and 7 blend. It is signed
	// because s can exceed n; from s = n - 1 on no step is free and the whole rim takes the first
	// radius.
	const CVector *positions = _Owner->getPositions().data();
	const float *ages = _Owner->getAges().data();
	const uint32 stride = vb->getVertexSize();
	const uint32 fanStride = stride * (n + 2);

	uint32 leftToDo = numToProcess;
	while (leftToDo != 0)
	{
		const uint32 d = std::min(perBatch, leftToDo);
		const uint32 start = numToProcess - leftToDo;
		// The stride of a whole fan makes the scheme write one colour per fan, at its centre, and
		// leaves the black rim alone.
		if (_ColorScheme)
			_ColorScheme->fill(_Owner, start, vb->getPrimaryColorPointer(0), fanStride, d, false, step);
		const float *sizes = nullptr;
		if (_SizeMaker)
			sizes = static_cast<const float *>(_SizeMaker->fill(_Owner, start, SizeTab, sizeof(float), d, true, step));
		const float *angles = nullptr;
		if (_AngleMaker)
			angles =
			    static_cast<const float *>(_AngleMaker->fill(_Owner, start, AngleTab, sizeof(float), d, true, step));

		auto *fan = static_cast<uint8 *>(vb->getPositionPointer(0));
		for (uint32 e = 0; e < d; ++e, fan += fanStride)
		{
			const uint32 element = steppedElement(start + e, step);
			const CVector &center = positions[element];
			const float size = sizes ? sizes[e] : _ConstantSize;
			const float firstAngle = angles ? angles[e] : _ConstantAngle;
			// The flicker advances with age and repeats every 256 units: age 1.5 at speed 200
			// gives 300, which wraps to 44.
			const uint32 phase = uint32(truncToInt(ages[element] * _FlickerSpeed)) & 0xff;
			const float half = size * 0.5f;
			const float amplitude = half * _FlickerAmplitude;
			// Size is a diameter: size 4 with a flicker amplitude of 0.5 gives half = 2 and
			// amplitude = 1, so the radius swings between 1 and 3.
			const auto radius = [&](uint32 k)
			{ return half + amplitude * CPSToolkit::tableCos(uint32(row[k % PhaseRowLength]) + phase); };
			const auto rim = [&](uint32 vertex, float angle, float r)
			{
				const uint32 a = uint32(truncToInt(angle));
				*reinterpret_cast<CVector *>(fan + size_t(vertex) * stride) =
				    center + (r * CPSToolkit::tableCos(a)) * I + (r * CPSToolkit::tableSin(a)) * K;
			};

			*reinterpret_cast<CVector *>(fan) = center;
			const float r0 = radius(0);
			float angle = firstAngle;
			rim(1, angle, r0);
			angle += angleStep;
			float current = r0;
			// k counts rim steps and vertex 0 is the centre, so step k is written to vertex k + 1.
			uint32 k = 1;
			for (; sint64(k) <= lastFree; ++k, angle += angleStep)
			{
				current = radius(k);
				rim(k + 1, angle, current);
			}
			// After the free steps, current holds the last free radius. In the example above, step
			// 6 repeats it, step 7 lies halfway to r0, and the closing vertex reaches r0.
			const float increment = (r0 - current) * inv;
			for (; k < n; ++k, angle += angleStep, current += increment)
				rim(k + 1, angle, current);
			// Uses the first angle again, not the running sum, whose rounding could select another
			// table entry and leave a gap in the rim.
			rim(n + 1, firstAngle, r0);
		}
		// The index list is ordered by fan, so its first n * d triangles cover exactly the fans
		// just written, even in a short last batch.
		driver->renderTriangles(_Material, indices->data(), n * d);
		leftToDo -= d;
	}
}

} // namespace KV3D
