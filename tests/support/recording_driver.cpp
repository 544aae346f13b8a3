/*
 * Implements the driver interface without drawing: calls are written into lists and counters that
 * tests read, and misuse is reported as a test failure. Activating a vertex buffer sets _Source; a
 * render call then usually sets up its material and textures, has beginDraw copy the current state
 * into a new draw record, and checks the indices against the active range. A draw therefore needs
 * an active buffer first, and renderSimpleTriangles also an earlier setupMaterial. Most checks are
 * non-fatal, so the code after them still has to cope with the bad value.
 */
#include "tests/support/recording_driver.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/texture_cube.h"
#include "kiv/3d/mesh/primitive_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace KVTEST
{

// ---------------------------------------------------------------------------------------------------------------------
// Hard buffers

CRecordingVertexBufferHard::CRecordingVertexBufferHard(uint16 formatFlags, const uint8 valueTypes[16],
                                                       uint32 numVertices)
    : _Format(formatFlags), _NumVertices(numVertices)
{
	// The array parameter is really a pointer, so the size has to come from the member.
	std::memcpy(_Types, valueTypes, sizeof(_Types));
	// The same packing as the engine's buffers, so that a vertex written through one reads the same through the other.
	for (uint id = 0; id < CVertexBuffer::NumValue; ++id)
	{
		if (formatFlags & (1u << id))
		{
			// Values are packed in id order without padding: two present values of 12 and 8 bytes
			// get offsets 0 and 12, and the vertex size becomes 20.
			_Offsets[id] = _VertexSize;
			// A type outside the table adds no bytes, which keeps the lookup within SizeType.
			_VertexSize += _Types[id] < CVertexBuffer::NumType ? CVertexBuffer::SizeType[_Types[id]] : 0;
		}
	}
	_Memory.assign(size_t(_VertexSize) * numVertices, 0);
}

void *CRecordingVertexBufferHard::lock()
{
	EXPECT_FALSE(_Locked) << "a hard vertex buffer locked twice";
	_Locked = true;
	++_LockCount;
	// The caller writes straight into the memory that beginDraw later copies, so unlock has
	// nothing to transfer.
	return _Memory.data();
}

void CRecordingVertexBufferHard::unlock()
{
	EXPECT_TRUE(_Locked) << "a hard vertex buffer unlocked without a lock";
	_Locked = false;
}

// ---------------------------------------------------------------------------------------------------------------------
// Draw records

CVector CRecordingDriver::CDraw::vector3(uint32 i, uint value) const
{
	// Stays zero when the value is missing, so the caller gets a defined vector along with the
	// test failure.
	float v[3] = {};
	const size_t at = size_t(i) * VertexSize + ValueOffsets[value];
	// Both the format bit and the end of the bytes are checked, since an absent value has no
	// meaningful offset. The copy goes through memcpy because the bytes need not be aligned for
	// floats.
	if ((VertexFormat & (1u << value)) && at + sizeof(v) <= Vertices.size())
		std::memcpy(v, Vertices.data() + at, sizeof(v));
	else
		ADD_FAILURE() << "vertex " << i << " has no value " << value;
	return CVector(v[0], v[1], v[2]);
}

std::array<float, 2> CRecordingDriver::CDraw::uv(uint32 i, uint stage) const
{
	std::array<float, 2> v = {};
	// Texture stages follow one another in the value ids, so stage 2 is the value TexCoord0 + 2.
	const uint value = CVertexBuffer::TexCoord0 + stage;
	const size_t at = size_t(i) * VertexSize + ValueOffsets[value];
	if ((VertexFormat & (1u << value)) && at + sizeof(v) <= Vertices.size())
		std::memcpy(v.data(), Vertices.data() + at, sizeof(v));
	else
		ADD_FAILURE() << "vertex " << i << " has no coordinates of stage " << stage;
	return v;
}

CRGBA CRecordingDriver::CDraw::color(uint32 i, uint value) const
{
	const size_t at = size_t(i) * VertexSize + ValueOffsets[value];
	if (!(VertexFormat & (1u << value)) || at + 4 > Vertices.size())
	{
		ADD_FAILURE() << "vertex " << i << " has no colour " << value;
		return CRGBA();
	}
	// The four bytes are taken in memory order as red, green, blue and alpha.
	const uint8 *c = Vertices.data() + at;
	return CRGBA(c[0], c[1], c[2], c[3]);
}

CRecordingDriver::~CRecordingDriver()
{
	// Catches a lock that was never followed by unlock, which no later call would otherwise
	// reveal.
	for (const auto &buffer : _HardBuffers)
		EXPECT_FALSE(buffer->isLocked()) << "a hard vertex buffer is still locked when the driver goes";
}

void CRecordingDriver::clearRecords()
{
	// Only the lists are emptied. Counters, constants, the active buffer and the current material
	// stay, and textures keep their driver record, so a known texture is not uploaded again just
	// because the records were cleared.
	Draws.clear();
	Uploads.clear();
	MaterialSetups.clear();
	ConstantMatrices.clear();
	ActivatedPrograms.clear();
	DepthReads.clear();
}

// ---------------------------------------------------------------------------------------------------------------------
// Window

bool CRecordingDriver::setDisplay(void *window, const CDisplayMode &mode)
{
	(void)window;
	// The size is kept in Caps, where getWindowSize reads it; no real window is touched.
	Caps.WindowWidth = mode.Width;
	Caps.WindowHeight = mode.Height;
	return true;
}

IEventSource &CRecordingDriver::getEventSource()
{
	if (!EventSource)
		ADD_FAILURE() << "the recording driver has no event source: the test must give it one";
	return *EventSource;
}

bool CRecordingDriver::swapBuffers()
{
	++SwapCount;
	return true;
}

void CRecordingDriver::getWindowSize(uint32 &width, uint32 &height)
{
	width = Caps.WindowWidth;
	height = Caps.WindowHeight;
}

void CRecordingDriver::readZBufferRect(std::span<float> depths, const CIntRect &rect)
{
	// A negative width or height counts as 0; converted directly to size_t it would become
	// enormous.
	const size_t wanted = size_t(std::max(rect.Width, 0)) * size_t(std::max(rect.Height, 0));
	EXPECT_GE(depths.size(), wanted) << "readZBufferRect given less room than its rectangle";
	DepthReads.push_back(rect);
	// Every depth reads as Caps.Depth. The fill stops at the smaller of the rectangle and the
	// span, so a span that is too short is not overrun.
	std::fill(depths.begin(), depths.begin() + std::min(wanted, depths.size()), Caps.Depth);
}

void CRecordingDriver::readColorBufferRect(std::span<CRGBA> pixels, const CIntRect &rect)
{
	const size_t wanted = size_t(std::max(rect.Width, 0)) * size_t(std::max(rect.Height, 0));
	EXPECT_GE(pixels.size(), wanted) << "readColorBufferRect given less room than its rectangle";
	// Every pixel reads as the clear colour, whatever was drawn. Unlike depth reads, these calls
	// are not listed.
	std::fill(pixels.begin(), pixels.begin() + std::min(wanted, pixels.size()), ClearColor);
}

// ---------------------------------------------------------------------------------------------------------------------
// Transforms

void CRecordingDriver::setFrustum(float left, float right, float bottom, float top, float znear, float zfar,
                                  bool perspective)
{
	// Column-major, the usual clip space: x and y in [-1, 1], depth from -1 at near to 1 at far.
	float m[16] = {};
	// With near 1 and far 3, m[10] is -2 and m[14] is -3. A point at z = -1 gets depth 2 - 3 = -1
	// with w = 1, and one at z = -3 gets 6 - 3 = 3 with w = 3, which divides to 1.
	if (perspective)
	{
		m[0] = 2 * znear / (right - left);
		m[5] = 2 * znear / (top - bottom);
		m[8] = (right + left) / (right - left);
		m[9] = (top + bottom) / (top - bottom);
		m[10] = -(zfar + znear) / (zfar - znear);
		// Puts -z into w, so that the later division by w makes distant things smaller.
		m[11] = -1;
		m[14] = -2 * zfar * znear / (zfar - znear);
	}
	else
	{
		// Here w stays 1 and depth is linear: near 1 and far 3 give m[10] = -1 and m[14] = -2, so
		// z = -1 maps to -1 and z = -3 to 1.
		m[0] = 2 / (right - left);
		m[5] = 2 / (top - bottom);
		m[10] = -2 / (zfar - znear);
		m[12] = -(right + left) / (right - left);
		m[13] = -(top + bottom) / (top - bottom);
		m[14] = -(zfar + znear) / (zfar - znear);
		m[15] = 1;
	}
	_Projection.setCoefficients(m);
}

void CRecordingDriver::setViewMatrixAndPosition(const CMatrix &view, const CVector &eye)
{
	(void)eye;
	ViewMatrix = view;
}

// ---------------------------------------------------------------------------------------------------------------------
// Textures and materials

namespace
{

/// Marks the textures the driver has seen, as a real driver keeps its own side of them.
struct CRecordedTexture : IDriverRecord
{
	// Counts the uploads made by setupTexture; uploadTextureRect does not add to it.
	uint32 Uploads = 0;
};

} // namespace

bool CRecordingDriver::setupTexture(ITexture &texture)
{
	// A texture met for the first time is sent whole; a known one only when it marks something.
	const bool known = texture.getDriverTexture() != nullptr;
	if (!known)
		texture.setDriverTexture(new CRecordedTexture);
	else if (!texture.needsUpload())
		return true;

	// Must come before the size, format and pixels are read, since an earlier upload may have
	// released the picture.
	texture.ensurePicture();
	CUpload upload;
	upload.Texture = &texture;
	upload.ShareName = texture.supportSharing() ? texture.makeShareName() : std::string();
	upload.Width = texture.getWidth();
	upload.Height = texture.getHeight();
	upload.Format = texture.getPixelFormat();
	upload.MipMapCount = texture.getMipMapCount();
	// Touched rectangles count only for a known texture. A new one ignores them and goes whole, as
	// does a known one that needs an upload but lists no rectangle.
	if (known)
		upload.Rects.assign(texture.getDirtyRects().begin(), texture.getDirtyRects().end());
	upload.Whole = upload.Rects.empty();
	const std::vector<uint8> &pixels = texture.getPixels(0);
	if (upload.Whole)
	{
		upload.Pixels = pixels;
	}
	else if (!CBitmap::isCompressed(upload.Format))
	{
		// Single pixel rows cannot be cut out of compressed blocks, so a partial upload in such a
		// format leaves Pixels empty.
		const uint32 bytesPerPixel = CBitmap::bitsPerPixel(upload.Format) / 8;
		for (const CIntRect &rect : upload.Rects)
		{
			EXPECT_TRUE(rect.X >= 0 && rect.Y >= 0 && uint32(rect.X + rect.Width) <= upload.Width &&
			            uint32(rect.Y + rect.Height) <= upload.Height)
			    << "a touched rectangle leaves the picture";
			// The expectation above does not stop the test, so the rows are also limited to the
			// picture here.
			for (sint32 y = std::max(rect.Y, 0); y < rect.Y + rect.Height && uint32(y) < upload.Height; ++y)
			{
				// Offsets are in bytes: in a picture 8 pixels wide with 4 bytes each, a rectangle
				// at X 2, Y 1 starts at (8 + 2) * 4 = 40. Rows of all rectangles are appended one
				// after another without gaps.
				const size_t row = (size_t(y) * upload.Width + size_t(std::max(rect.X, 0))) * bytesPerPixel;
				const size_t width =
				    size_t(std::min<sint32>(rect.Width, sint32(upload.Width) - rect.X)) * bytesPerPixel;
				upload.Pixels.insert(upload.Pixels.end(), pixels.begin() + row, pixels.begin() + row + width);
			}
		}
	}
	// A missing face adds an empty entry, so that the position in Faces remains the face number.
	if (auto *cube = texture.isCubeMap() ? dynamic_cast<CTextureCube *>(&texture) : nullptr)
		for (uint face = 0; face < CTextureCube::NumFaces; ++face)
			upload.Faces.push_back(cube->getFace(face) ? cube->getFace(face)->getPixels(0) : std::vector<uint8>());
	Uploads.push_back(std::move(upload));
	++static_cast<CRecordedTexture *>(texture.getDriverTexture())->Uploads;
	// The marks go only after the rectangles were copied; left in place, they would cause the same
	// upload at the next setup.
	texture.clearUploadMarks();
	// Comes last because the pixels, which are read by reference, must have been copied before the
	// picture goes.
	if (texture.getReleasable())
		texture.releasePicture();
	return true;
}

bool CRecordingDriver::hasTexture(const ITexture &texture) const
{
	return texture.getDriverTexture() != nullptr;
}

bool CRecordingDriver::prepareTexture(ITexture &texture, bool asyncUpload, bool &complete)
{
	(void)asyncUpload;
	// Creates the driver record without recording an upload. From then on setupTexture treats the
	// texture as known and sends it only if it still marks something.
	if (!texture.getDriverTexture())
		texture.setDriverTexture(new CRecordedTexture);
	complete = !texture.needsUpload();
	return true;
}

bool CRecordingDriver::uploadTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel)
{
	(void)mipLevel;
	// Records the rectangle without pixel data and leaves the texture's upload marks alone, so a
	// pending upload still happens in setupTexture.
	texture.ensurePicture();
	CUpload upload;
	upload.Texture = &texture;
	upload.Rects.push_back(rect);
	upload.Width = texture.getWidth();
	upload.Height = texture.getHeight();
	upload.Format = texture.getPixelFormat();
	Uploads.push_back(std::move(upload));
	return true;
}

bool CRecordingDriver::uploadCubeTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel, uint face)
{
	(void)face;
	// The face is not recorded, so these uploads look the same as those of a flat texture.
	return uploadTextureRect(texture, rect, mipLevel);
}

bool CRecordingDriver::setupMaterial(CMaterial &material)
{
	// The flags must be saved here, because the end of this method clears them on the material.
	MaterialSetups.emplace_back(material, material.getTouchedFlags());
	for (uint8 stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
		if (ITexture *texture = material.getStageTexture(stage))
			setupTexture(*texture);
	// Lightmap textures are held in their own list and not in the stages, so the loop above does
	// not reach them.
	if (material.getShaderType() == CMaterial::LightMap)
		for (const CMaterial::CLightmapEntry &lightmap : material.getLightMaps())
			if (lightmap.Texture)
				setupTexture(*lightmap.Texture);
	// Kept for renderSimpleTriangles, which is given no material of its own.
	_CurrentMaterial = material;
	_HasMaterial = true;
	material.clearTouchedFlags();
	return true;
}

void CRecordingDriver::setTextureOffsetMatrix(uint stage, const float matrix[4])
{
	EXPECT_LT(stage, 4u);
	// The expectation above lets execution go on, so this guard keeps a bad stage from writing
	// past the array.
	if (stage < 4)
		std::copy(matrix, matrix + 4, TextureOffsetMatrix[stage].begin());
}

bool CRecordingDriver::supportsTextureAddressing(uint mode) const
{
	return std::find(Caps.TextureAddressingModes.begin(), Caps.TextureAddressingModes.end(), mode) !=
	       Caps.TextureAddressingModes.end();
}

bool CRecordingDriver::supportsPerPixelLighting(bool specular) const
{
	// Specular lighting needs both capabilities; without specular, the first alone decides.
	return Caps.PerPixelLighting && (!specular || Caps.PerPixelLightingSpecular);
}

void CRecordingDriver::setPerPixelLight(const CRGBA &diffuse, const CRGBA &specular, float shininess)
{
	(void)diffuse;
	(void)specular;
	(void)shininess;
}

// ---------------------------------------------------------------------------------------------------------------------
// Lights

void CRecordingDriver::enableDriverLight(uint index, bool enable)
{
	EXPECT_LT(index, Caps.MaxLights);
	EnabledLights[index] = enable;
	++LightCalls;
}

void CRecordingDriver::setDriverLight(uint index, const CDriverLight &light)
{
	(void)light;
	EXPECT_LT(index, Caps.MaxLights);
	++LightCalls;
	// Counts setups for each light separately, while LightCalls adds up enabling and setup calls
	// together.
	++LightSetups[index];
}

// ---------------------------------------------------------------------------------------------------------------------
// Vertex buffers

bool CRecordingDriver::activateVertexBuffer(CVertexBuffer &buffer)
{
	return activateVertexBuffer(buffer, 0, buffer.getNumVertices());
}

bool CRecordingDriver::activateVertexBuffer(CVertexBuffer &buffer, uint32 first, uint32 count)
{
	// Added in 64 bits: a first of 4294967295 with a count of 2 would wrap to 1 in 32 bits and
	// pass.
	EXPECT_LE(uint64(first) + count, buffer.getNumVertices()) << "an activated range past the buffer's vertices";
	++ActivateVertexBufferCount;
	// Clearing everything first ensures that only one of Soft and Hard is set.
	_Source = {};
	// Only the address is kept. The vertices are read when a draw happens, so the buffer must live
	// until then, and changes made in between show in the record.
	_Source.Soft = &buffer;
	_Source.First = first;
	_Source.Count = count;
	buffer.resetTouchFlags();
	return true;
}

IVertexBufferHard *CRecordingDriver::makeVertexBufferHard(uint16 formatFlags, const uint8 valueTypes[16],
                                                          uint32 numVertices, uint32 hint)
{
	(void)hint;
	// A null result is how the driver says that it has no hard buffers or that this one is too
	// large; it is not a test failure.
	if (!Caps.VertexBufferHard || numVertices > Caps.MaxHardVertices)
		return nullptr;
	// The driver owns the buffer, and holding it through a unique_ptr keeps the returned address
	// valid while the list grows.
	_HardBuffers.push_back(std::make_unique<CRecordingVertexBufferHard>(formatFlags, valueTypes, numVertices));
	return _HardBuffers.back().get();
}

CRecordingVertexBufferHard *CRecordingDriver::findHard(IVertexBufferHard *buffer) const
{
	// Comparing addresses with the owned buffers yields the concrete type without a cast and null
	// for a foreign pointer.
	for (const auto &owned : _HardBuffers)
		if (owned.get() == buffer)
			return owned.get();
	return nullptr;
}

void CRecordingDriver::dropVertexBufferHard(IVertexBufferHard *buffer)
{
	auto it = std::find_if(_HardBuffers.begin(), _HardBuffers.end(),
	                       [buffer](const auto &owned) { return owned.get() == buffer; });
	if (it == _HardBuffers.end())
	{
		ADD_FAILURE() << "dropVertexBufferHard of a buffer this driver did not make";
		return;
	}
	// Has to happen before the erase, so that no later draw reads a destroyed buffer; such a draw
	// is reported as having no active buffer.
	if (_Source.Hard == it->get())
		_Source = {};
	_HardBuffers.erase(it);
}

void CRecordingDriver::activateVertexBufferHard(IVertexBufferHard *buffer)
{
	CRecordingVertexBufferHard *hard = findHard(buffer);
	if (!hard)
	{
		ADD_FAILURE() << "activateVertexBufferHard of a buffer this driver did not make";
		return;
	}
	EXPECT_FALSE(hard->isLocked()) << "a hard vertex buffer activated while locked";
	_Source = {};
	// Hard buffers are activated whole: the reset above leaves First as set by default, and Count
	// covers all vertices.
	_Source.Hard = hard;
	_Source.Count = hard->getNumVertices();
}

// ---------------------------------------------------------------------------------------------------------------------
// Drawing

CRecordingDriver::CDraw *CRecordingDriver::beginDraw(TDrawKind kind, const CMaterial &material)
{
	if (!_Source.Soft && !_Source.Hard)
	{
		ADD_FAILURE() << "a draw without an active vertex buffer";
		return nullptr;
	}
	// Callers fill in the returned record at once, before another draw is added to the list.
	CDraw &draw = Draws.emplace_back();
	draw.Kind = kind;
	// Material, matrix and constants are copied, so later changes do not alter the record. The
	// program is kept only as a pointer.
	draw.Material = material;
	draw.ModelMatrix = ModelMatrix;
	draw.Program = _Program;
	draw.Constants = Constants;
	if (_Source.Soft)
	{
		const CVertexBuffer &vb = *_Source.Soft;
		draw.VertexFormat = vb.getVertexFormat();
		draw.VertexSize = vb.getVertexSize();
		draw.NumVertices = vb.getNumVertices();
		const uint8 *bytes = vb.getVertexData();
		// The whole buffer is copied even when a smaller range is active, so the indices of the
		// draw can be used on Vertices unchanged.
		draw.Vertices.assign(bytes, bytes + size_t(draw.NumVertices) * draw.VertexSize);
		for (uint id = 0; id < CVertexBuffer::NumValue; ++id)
			if (draw.VertexFormat & (1u << id))
				draw.ValueOffsets[id] = vb.getValueOffset(uint8(id));
	}
	else
	{
		const CRecordingVertexBufferHard &hard = *_Source.Hard;
		EXPECT_FALSE(hard.isLocked()) << "a draw from a locked hard vertex buffer";
		draw.FromHardBuffer = true;
		draw.VertexFormat = hard.getVertexFormat();
		draw.VertexSize = hard.getVertexSize();
		draw.NumVertices = hard.getNumVertices();
		draw.Vertices = hard.getMemory();
		for (uint id = 0; id < CVertexBuffer::NumValue; ++id)
			draw.ValueOffsets[id] = hard.getValueOffset(id);
	}
	return &draw;
}

void CRecordingDriver::checkIndices(const std::vector<uint32> &indices, const char *what) const
{
	// One failure for the whole draw, naming the first index at fault.
	const uint64 end = uint64(_Source.First) + _Source.Count;
	size_t bad = 0, first = 0;
	// bad++ runs only for an index out of range, so first keeps the place of the earliest one.
	// With vertices 10 to 14 active, the indices 12, 3, 20 give two bad ones, the first at
	// position 1 with value 3.
	for (size_t i = 0; i < indices.size(); ++i)
		if ((indices[i] < _Source.First || indices[i] >= end) && bad++ == 0)
			first = i;
	if (bad)
		ADD_FAILURE() << bad << " " << what << " indices outside the vertices " << _Source.First << " to " << end
		              << ", the first at " << first << ": " << indices[first];
}

bool CRecordingDriver::renderPrimitives(CRenderPrimitiveBlock &block, CMaterial &material)
{
	// Runs before beginDraw, so the material setup and its uploads are recorded even when the draw
	// is then refused for lack of a buffer.
	setupMaterial(material);
	CDraw *draw = beginDraw(DrawPrimitives, material);
	if (!draw)
		return false;
	auto used = [](const auto &list)
	{
		// A list without storage has a null pointer and gives an empty vector. Otherwise its count
		// is in primitives, so five triangles make 15 indices.
		const uint32 *data = list.data();
		const size_t n = size_t(list.getNum()) * list.IndicesPerPrimitive;
		return data ? std::vector<uint32>(data, data + n) : std::vector<uint32>();
	};
	draw->Lines = used(block.lines());
	draw->Triangles = used(block.triangles());
	draw->Quads = used(block.quads());
	checkIndices(draw->Lines, "line");
	checkIndices(draw->Triangles, "triangle");
	checkIndices(draw->Quads, "quad");
	_Counters.NLines += block.getNumLines();
	_Counters.NTriangles += block.getNumTriangles();
	_Counters.NQuads += block.getNumQuads();
	return true;
}

bool CRecordingDriver::renderTriangles(CMaterial &material, const uint32 *indices, uint32 numTriangles)
{
	setupMaterial(material);
	CDraw *draw = beginDraw(DrawTriangles, material);
	if (!draw)
		return false;
	// With no triangles the index pointer is not touched, so it may be null.
	if (numTriangles)
		draw->Triangles.assign(indices, indices + size_t(numTriangles) * 3);
	checkIndices(draw->Triangles, "triangle");
	_Counters.NTriangles += numTriangles;
	return true;
}

bool CRecordingDriver::renderSimpleTriangles(const uint32 *indices, uint32 numTriangles)
{
	// The material comes from the last setupMaterial, which other render calls also run. This call
	// adds no material setup and uploads no texture.
	if (!_HasMaterial)
	{
		ADD_FAILURE() << "renderSimpleTriangles before any setupMaterial";
		return false;
	}
	CDraw *draw = beginDraw(DrawSimpleTriangles, _CurrentMaterial);
	if (!draw)
		return false;
	if (numTriangles)
		draw->Triangles.assign(indices, indices + size_t(numTriangles) * 3);
	checkIndices(draw->Triangles, "triangle");
	_Counters.NTriangles += numTriangles;
	return true;
}

bool CRecordingDriver::renderQuads(CMaterial &material, uint32 firstQuad, uint32 numQuads)
{
	setupMaterial(material);
	CDraw *draw = beginDraw(DrawQuads, material);
	if (!draw)
		return false;
	draw->First = firstQuad;
	draw->Count = numQuads;
	std::vector<uint32> corners;
	// Quads have no index list: quad n uses vertices 4n to 4n + 3, so 3 quads from quad 2 cover
	// vertices 8 to 19. The corners serve the range check only; the record keeps First and Count.
	for (uint64 v = uint64(firstQuad) * 4; v < (uint64(firstQuad) + numQuads) * 4; ++v)
		corners.push_back(uint32(v));
	checkIndices(corners, "quad corner");
	_Counters.NQuads += numQuads;
	return true;
}

bool CRecordingDriver::drawPoints(CMaterial &material, uint32 numPoints)
{
	setupMaterial(material);
	CDraw *draw = beginDraw(DrawPoints, material);
	if (!draw)
		return false;
	draw->Count = numPoints;
	// The limit is the end of the active range: a buffer of 10 vertices activated whole allows up
	// to 10 points.
	EXPECT_LE(uint64(numPoints), uint64(_Source.First) + _Source.Count) << "points past the vertices";
	_Counters.NPoints += numPoints;
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// Vertex programs

bool CRecordingDriver::activeVertexProgram(CVertexProgram *program)
{
	// Null is always accepted and switches programs off. A refused program changes neither the
	// active one nor the list.
	if (program && (!Caps.VertexPrograms || !Caps.AcceptVertexPrograms))
		return false;
	_Program = program;
	ActivatedPrograms.push_back(program);
	return true;
}

void CRecordingDriver::setConstant(uint index, float x, float y, float z, float w)
{
	Constants[index] = {x, y, z, w};
}

void CRecordingDriver::setConstant(uint index, const CVector &value)
{
	// The fourth component is set to 0, not 1, which matters to a program that uses the constant
	// as a position.
	Constants[index] = {value.x, value.y, value.z, 0.f};
}

void CRecordingDriver::setConstant(uint index, uint count, const float *values)
{
	// Each constant takes four floats, so a count of 2 reads eight values and fills index and
	// index + 1.
	for (uint i = 0; i < count; ++i)
		Constants[index + i] = {values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]};
}

void CRecordingDriver::setConstantMatrix(uint index, uint matrix, uint transform)
{
	ConstantMatrices.push_back({index, matrix, transform});
	EXPECT_EQ(transform, 0u) << "only the identity transform of a constant matrix is recorded";
	// The model matrix applies to a vertex first, then the view and, for matrix 2, the projection.
	CMatrix m = ViewMatrix * ModelMatrix;
	if (matrix == 2)
		m = _Projection * m;
	else
		EXPECT_EQ(matrix, 0u) << "only the model-view and model-view-projection matrices are recorded";
	// Row 1, for example, takes elements 1, 5, 9 and 13. Stored as rows, the matrix lets a program
	// transform a position with one dot product per constant.
	const float *c = m.getCoefficients();
	// The four rows of the column-major matrix.
	for (uint row = 0; row < 4; ++row)
		Constants[index + row] = {c[row], c[4 + row], c[8 + row], c[12 + row]};
}

} // namespace KVTEST
