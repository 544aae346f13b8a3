// Vertex sources and draws: client arrays over the engine's vertices, one draw per pass of the material.
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "platform/driver/driver_gl.h"
#include "platform/driver/gl_vertex_buffer_hard.h"

#include "platform/driver/gl_api.h"

#include <algorithm>

namespace KVDRIVER
{

// Lays the values of a vertex out without gaps, in the order of their ids. Two present values of
// 12 and 8 bytes get offsets 0 and 12 and a vertex size of 20. A value absent from formatFlags
// keeps its type but takes no space, and an unknown type adds 0 bytes.
CGLVertexBufferHard::CGLVertexBufferHard(uint16 formatFlags, const uint8 valueTypes[16], uint32 numVertices)
    : _Format(formatFlags), _NumVertices(numVertices)
{
	for (uint id = 0; id < CVertexBuffer::NumValue; ++id)
	{
		_Types[id] = valueTypes[id];
		if (formatFlags & (1u << id))
		{
			_Offsets[id] = _VertexSize;
			_VertexSize += _Types[id] < CVertexBuffer::NumType ? CVertexBuffer::SizeType[_Types[id]] : 0;
		}
	}
	// The product is formed in size_t so that it does not wrap at 32 bits. The vertices start out
	// as zero bytes.
	_Memory.assign(size_t(_VertexSize) * numVertices, 0);
}

namespace
{

/// Component count and OpenGL type of a value type.
struct CGLValueType
{
	GLint Size = 0;
	GLenum Type = GL_FLOAT;
};

// An unknown type gives Size 0, which bindArrays relies on to turn down normals and secondary
// colours it cannot use.
CGLValueType glValueType(uint8 type)
{
	switch (type)
	{
	case CVertexBuffer::Double1: return {1, GL_DOUBLE};
	case CVertexBuffer::Float1: return {1, GL_FLOAT};
	case CVertexBuffer::Short1: return {1, GL_SHORT};
	case CVertexBuffer::Double2: return {2, GL_DOUBLE};
	case CVertexBuffer::Float2: return {2, GL_FLOAT};
	case CVertexBuffer::Short2: return {2, GL_SHORT};
	case CVertexBuffer::Double3: return {3, GL_DOUBLE};
	case CVertexBuffer::Float3: return {3, GL_FLOAT};
	case CVertexBuffer::Short3: return {3, GL_SHORT};
	case CVertexBuffer::Double4: return {4, GL_DOUBLE};
	case CVertexBuffer::Float4: return {4, GL_FLOAT};
	case CVertexBuffer::Short4: return {4, GL_SHORT};
	case CVertexBuffer::UChar4: return {4, GL_UNSIGNED_BYTE};
	default: return {};
	}
}

// Vertex program inputs that have no fixed-function array of their own.
constexpr GLuint WeightAttribute = 1;
constexpr GLuint PaletteSkinAttribute = 7;

} // namespace

bool CDriverGL::activateVertexBuffer(CVertexBuffer &buffer)
{
	return activateVertexBuffer(buffer, 0, buffer.getNumVertices());
}

// Records where the vertices are, without copying them. The buffer must therefore keep its memory
// in place until the draws that use it have returned.
bool CDriverGL::activateVertexBuffer(CVertexBuffer &buffer, uint32 first, uint32 count)
{
	CVertexSource source;
	source.Data = buffer.getVertexData();
	source.Format = buffer.getVertexFormat();
	source.VertexSize = buffer.getVertexSize();
	source.NumVertices = buffer.getNumVertices();
	for (uint id = 0; id < CVertexBuffer::NumValue; ++id)
	{
		source.Types[id] = uint8(buffer.getValueType(id));
		if (source.Format & (1u << id))
			source.Offsets[id] = buffer.getValueOffset(uint8(id));
	}
	// A range past the vertices is cut to them, so that no draw reads past the buffer.
	source.First = std::min(first, source.NumVertices);
	source.Count = std::min(count, source.NumVertices - source.First);
	_Source = source;
	// Nothing has to be uploaded, since each draw reads the engine's memory directly, so the
	// changes count as taken.
	buffer.resetTouchFlags();
	// An empty buffer without memory is accepted here, but draws from it return false because Data
	// is null.
	return source.Data != nullptr || source.NumVertices == 0;
}

IVertexBufferHard *CDriverGL::makeVertexBufferHard(uint16 formatFlags, const uint8 valueTypes[16], uint32 numVertices,
                                                   uint32 hint)
{
	(void)hint;
	// The limit is 1 << 20, or 1048576 vertices; the caller must be ready for a null result.
	if (numVertices > MaxHardVertices)
		return nullptr;
	// The driver owns the buffer and the caller gets a plain pointer. That pointer stays good
	// while the list grows, because each buffer is a separate allocation, and ends with
	// dropVertexBufferHard or the driver.
	_HardBuffers.push_back(std::make_unique<CGLVertexBufferHard>(formatFlags, valueTypes, numVertices));
	return _HardBuffers.back().get();
}

void CDriverGL::dropVertexBufferHard(IVertexBufferHard *buffer)
{
	auto it = std::find_if(_HardBuffers.begin(), _HardBuffers.end(),
	                       [buffer](const auto &owned) { return owned.get() == buffer; });
	if (it == _HardBuffers.end())
		return;
	// If the dropped buffer is the current source, the source is cleared so that the next draw
	// returns false instead of reading freed memory.
	if (_Source.Data == (*it)->getData())
		_Source = {};
	_HardBuffers.erase(it);
}

void CDriverGL::activateVertexBufferHard(IVertexBufferHard *buffer)
{
	auto it = std::find_if(_HardBuffers.begin(), _HardBuffers.end(),
	                       [buffer](const auto &owned) { return owned.get() == buffer; });
	// The pointer is only compared with the owned ones, not followed, so null or an already
	// dropped buffer is harmless: it leaves no source and draws return false.
	if (it == _HardBuffers.end())
	{
		_Source = {};
		return;
	}
	const CGLVertexBufferHard &hard = **it;
	CVertexSource source;
	source.Data = hard.getData();
	source.Format = hard.getVertexFormat();
	source.VertexSize = hard.getVertexSize();
	source.NumVertices = hard.getNumVertices();
	source.Types = hard.getValueTypes();
	source.Offsets = hard.getValueOffsets();
	source.Count = source.NumVertices;
	_Source = source;
}

// Points OpenGL's arrays at _Source for the current pass. Enabled arrays persist from draw to
// draw, so each one is explicitly switched on or off; a leftover array would read through an old
// pointer. Run it after the material or pass is set up, as it depends on the lighting flags,
// _StageEnabled and _PassUVSource.
void CDriverGL::bindArrays()
{
	const CVertexSource &s = _Source;
	const auto pointer = [&s](uint value) { return s.Data + s.Offsets[value]; };
	const auto has = [&s](uint value) { return (s.Format & (1u << value)) != 0; };
	const GLsizei stride = GLsizei(s.VertexSize);
	const bool program = _Program != nullptr;

	if (has(CVertexBuffer::Position))
	{
		const CGLValueType t = glValueType(s.Types[CVertexBuffer::Position]);
		glEnableClientState(GL_VERTEX_ARRAY);
		glVertexPointer(std::max(t.Size, 2), t.Type, stride, pointer(CVertexBuffer::Position));
	}
	else
		glDisableClientState(GL_VERTEX_ARRAY);

	// glNormalPointer takes no component count and reads three, so any other size is refused.
	// Without an array, a fixed normal keeps lighting from using whatever the last draw left
	// behind.
	if (has(CVertexBuffer::Normal) && glValueType(s.Types[CVertexBuffer::Normal]).Size == 3)
	{
		glEnableClientState(GL_NORMAL_ARRAY);
		glNormalPointer(glValueType(s.Types[CVertexBuffer::Normal]).Type, stride, pointer(CVertexBuffer::Normal));
	}
	else
	{
		glDisableClientState(GL_NORMAL_ARRAY);
		glNormal3f(0.f, 0.f, 1.f);
	}

	// The colour array feeds unlit drawing, lighting by vertex colours and vertex programs; otherwise the
	// material's colour holds.
	const bool vertexColor = !_MaterialLit || _MaterialVertexColorLit || program;
	if (vertexColor && has(CVertexBuffer::PrimaryColor))
	{
		const CGLValueType t = glValueType(s.Types[CVertexBuffer::PrimaryColor]);
		glEnableClientState(GL_COLOR_ARRAY);
		glColorPointer(t.Size, t.Type, stride, pointer(CVertexBuffer::PrimaryColor));
	}
	else
		glDisableClientState(GL_COLOR_ARRAY);

	if (has(CVertexBuffer::SecondaryColor) && glValueType(s.Types[CVertexBuffer::SecondaryColor]).Size >= 3)
	{
		const CGLValueType t = glValueType(s.Types[CVertexBuffer::SecondaryColor]);
		glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
		// OpenGL takes exactly three components here. For a four-byte colour the stride steps over
		// the fourth.
		glSecondaryColorPointer(3, t.Type, stride, pointer(CVertexBuffer::SecondaryColor));
	}
	else
		glDisableClientState(GL_SECONDARY_COLOR_ARRAY);

	for (uint stage = 0; stage < CVertexBuffer::MaxStage && stage < 8; ++stage)
	{
		glClientActiveTexture(GL_TEXTURE0 + stage);
		// A program reads set n as texture coordinate n; the fixed pipeline maps each stage to a set.
		uint set = stage;
		if (!program)
			set = stage < _StageCount ? _PassUVSource[stage] : CVertexBuffer::MaxStage;
		const uint value = CVertexBuffer::TexCoord0 + set;
		const bool wanted = program || (stage < _StageCount && _StageEnabled[stage]);
		if (wanted && set < CVertexBuffer::MaxStage && has(value))
		{
			const CGLValueType t = glValueType(s.Types[value]);
			glEnableClientState(GL_TEXTURE_COORD_ARRAY);
			glTexCoordPointer(t.Size, t.Type, stride, pointer(value));
		}
		else
			glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	}
	// Later texture coordinate calls act on the selected unit, so unit 0 is made current again.
	glClientActiveTexture(GL_TEXTURE0);

	// The attribute functions below belong to the vertex program extension and must not be called
	// without it.
	if (!_HasVertexPrograms)
		return;
	if (program && has(CVertexBuffer::Weight))
	{
		const CGLValueType t = glValueType(s.Types[CVertexBuffer::Weight]);
		glEnableVertexAttribArrayARB(WeightAttribute);
		glVertexAttribPointerARB(WeightAttribute, t.Size, t.Type, GL_FALSE, stride, pointer(CVertexBuffer::Weight));
	}
	else
		glDisableVertexAttribArrayARB(WeightAttribute);
	// Compared with the whole flag, not just tested for non-zero, so that every bit of it must be
	// present.
	if (program && (s.Format & CVertexBuffer::PaletteSkinFlag) == CVertexBuffer::PaletteSkinFlag)
	{
		glEnableVertexAttribArrayARB(PaletteSkinAttribute);
		// GL_FALSE hands the bytes over as whole numbers: 3 arrives as 3.0, not as 3 / 255.
		glVertexAttribPointerARB(PaletteSkinAttribute, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride,
		                         pointer(CVertexBuffer::PaletteSkin));
	}
	else
		glDisableVertexAttribArrayARB(PaletteSkinAttribute);
}

// Runs draw once for each pass of the material, so draw must issue the same geometry every time.
// It returns false without drawing when there is no context or no vertex source, and callers then
// leave their counters alone.
template <class TDraw>
bool CDriverGL::drawPasses(CMaterial &material, TDraw draw)
{
	if (!contextReady() || !_Source.Data)
		return false;
	// Set up at every draw: the stage environments change without marking the material, and a texture may
	// have been touched since.
	setupMaterial(material);
	const uint passes = passCount(material);
	for (uint pass = 0; pass < passes; ++pass)
	{
		// setupMaterial has already set up pass 0.
		if (pass > 0)
			setupPass(material, pass);
		// Repeated in each pass because the UV set a stage reads can differ between passes.
		bindArrays();
		draw();
	}
	if (passes > 1)
	{
		// Leave the state of the first pass for the draws that follow with the same material.
		setupPass(material, 0);
	}
	return true;
}

namespace
{

/// Drops the primitives that name a vertex outside [first, first + count): the caller's indices are not trusted
/// to stay inside the buffer.
template <uint32 N>
const uint32 *checkedIndices(const uint32 *indices, uint32 &numPrimitives, uint32 first, uint32 count,
                             std::vector<uint32> &scratch)
{
	// Summed in 64 bits so that a large first plus count cannot wrap. With first 10 and count 4,
	// end is 14: of the triangles 10 11 12 and 12 13 14 the second is dropped whole and
	// numPrimitives becomes 1.
	const uint64 end = uint64(first) + count;
	const size_t n = size_t(numPrimitives) * N;
	// In the usual case everything is in range and the caller's own array is returned without a
	// copy. Otherwise the result points into scratch, which must then outlive the draw.
	if (std::all_of(indices, indices + n, [&](uint32 i) { return i >= first && i < end; }))
		return indices;
	scratch.clear();
	for (size_t p = 0; p < numPrimitives; ++p)
		if (std::all_of(indices + p * N, indices + p * N + N, [&](uint32 i) { return i >= first && i < end; }))
			scratch.insert(scratch.end(), indices + p * N, indices + p * N + N);
	numPrimitives = uint32(scratch.size() / N);
	return scratch.data();
}

} // namespace

bool CDriverGL::renderPrimitives(CRenderPrimitiveBlock &block, CMaterial &material)
{
	// One scratch list for each kind, because all three index pointers must stay valid through
	// every pass. The counts are lowered to the primitives that survive the check.
	std::vector<uint32> lines, triangles, quads;
	uint32 numLines = block.getNumLines(), numTriangles = block.getNumTriangles(), numQuads = block.getNumQuads();
	const uint32 *lineData =
	    numLines ? checkedIndices<2>(block.getLineData(), numLines, _Source.First, _Source.Count, lines) : nullptr;
	const uint32 *triangleData =
	    numTriangles ? checkedIndices<3>(block.getTriangleData(), numTriangles, _Source.First, _Source.Count, triangles)
	                 : nullptr;
	const uint32 *quadData =
	    numQuads ? checkedIndices<4>(block.getQuadData(), numQuads, _Source.First, _Source.Count, quads) : nullptr;
	const bool drawn =
	    drawPasses(material,
	               [&]
	               {
		               if (numLines)
			               glDrawElements(GL_LINES, GLsizei(numLines * 2), GL_UNSIGNED_INT, lineData);
		               if (numTriangles)
			               glDrawElements(GL_TRIANGLES, GLsizei(numTriangles * 3), GL_UNSIGNED_INT, triangleData);
		               if (numQuads)
			               glDrawElements(GL_QUADS, GLsizei(numQuads * 4), GL_UNSIGNED_INT, quadData);
	               });
	if (drawn)
	{
		// Counts each primitive once, however many passes drew it.
		_Counters.NLines += numLines;
		_Counters.NTriangles += numTriangles;
		_Counters.NQuads += numQuads;
	}
	return drawn;
}

bool CDriverGL::renderTriangles(CMaterial &material, const uint32 *indices, uint32 numTriangles)
{
	std::vector<uint32> scratch;
	const uint32 *data =
	    numTriangles ? checkedIndices<3>(indices, numTriangles, _Source.First, _Source.Count, scratch) : nullptr;
	const bool drawn =
	    drawPasses(material,
	               [&]
	               {
		               if (numTriangles)
			               glDrawElements(GL_TRIANGLES, GLsizei(numTriangles * 3), GL_UNSIGNED_INT, data);
	               });
	if (drawn)
		_Counters.NTriangles += numTriangles;
	return drawn;
}

bool CDriverGL::renderSimpleTriangles(const uint32 *indices, uint32 numTriangles)
{
	// The state of the last setupMaterial stands: its first pass is drawn again.
	if (!contextReady() || !_Source.Data || !_HasMaterial)
		return false;
	std::vector<uint32> scratch;
	const uint32 *data =
	    numTriangles ? checkedIndices<3>(indices, numTriangles, _Source.First, _Source.Count, scratch) : nullptr;
	bindArrays();
	if (numTriangles)
		glDrawElements(GL_TRIANGLES, GLsizei(numTriangles * 3), GL_UNSIGNED_INT, data);
	_Counters.NTriangles += numTriangles;
	return true;
}

bool CDriverGL::renderQuads(CMaterial &material, uint32 firstQuad, uint32 numQuads)
{
	// Quad i uses vertices 4i to 4i + 3, limited by all vertices of the source and not by First
	// and Count. With 10 vertices, firstQuad 1 and numQuads 3, end is 16, so numQuads becomes (10
	// - 4) / 4 = 1. A start at or past the end leaves 0 quads, and the call still succeeds.
	const uint64 end = (uint64(firstQuad) + numQuads) * 4;
	if (end > _Source.NumVertices)
		numQuads = firstQuad * uint64(4) >= _Source.NumVertices ? 0 : (_Source.NumVertices - firstQuad * 4) / 4;
	const bool drawn = drawPasses(material,
	                              [&]
	                              {
		                              if (numQuads)
			                              glDrawArrays(GL_QUADS, GLint(firstQuad * 4), GLsizei(numQuads * 4));
	                              });
	if (drawn)
		_Counters.NQuads += numQuads;
	return drawn;
}

bool CDriverGL::drawPoints(CMaterial &material, uint32 numPoints)
{
	// Points start at vertex 0 and may use the whole source, whatever range was activated.
	numPoints = std::min(numPoints, _Source.NumVertices);
	const bool drawn = drawPasses(material,
	                              [&]
	                              {
		                              if (numPoints)
			                              glDrawArrays(GL_POINTS, 0, GLsizei(numPoints));
	                              });
	if (drawn)
		_Counters.NPoints += numPoints;
	return drawn;
}

} // namespace KVDRIVER
