// Textures: created on first use, shared by name, sent whole or by their touched rectangles.
#include "kiv/3d/material/texture_cube.h"
#include "kiv/misc/debug.h"
#include "platform/driver/driver_gl.h"
#include "platform/driver/gl_records.h"

#include "platform/driver/gl_api.h"

#include <algorithm>

namespace KVDRIVER
{

CGLTexture::CGLTexture(std::shared_ptr<CGLContextState> state, GLenum target, std::string shareName)
    : Target(target), _State(std::move(state)), _ShareName(std::move(shareName))
{
	glGenTextures(1, &Name);
}

CGLTexture::~CGLTexture()
{
	// When the context is gone its textures went with it, so neither the name nor the table of
	// shared textures needs any care.
	if (!_State->Alive)
		return;
	glDeleteTextures(1, &Name);
	if (_ShareName.empty())
		return;
	auto it = _State->SharedTextures.find(_ShareName);
	// The entry goes only if it has expired: a newer texture may have registered under the same
	// name in the meantime, and its entry must stay.
	if (it != _State->SharedTextures.end() && it->second.expired())
		_State->SharedTextures.erase(it);
}

namespace
{

/// How a pixel format travels to OpenGL.
struct CGLFormat
{
	GLenum Internal = GL_RGBA;
	GLenum Format = GL_RGBA;
	bool Compressed = false;
	/// Bytes of a pixel, or of a 4 x 4 block when compressed.
	uint32 Bytes = 4;
};

// Compressed formats carry no transfer format, because the compressed calls take the internal
// format alone. Formats not listed are sent as RGBA with four bytes a pixel.
CGLFormat glFormat(CBitmap::TPixelFormat format)
{
	switch (format)
	{
	case CBitmap::Luminance: return {GL_LUMINANCE, GL_LUMINANCE, false, 1};
	case CBitmap::Alpha: return {GL_ALPHA, GL_ALPHA, false, 1};
	case CBitmap::AlphaLuminance: return {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, false, 2};
	// The two differences of a bump picture, for lack of a signed two-channel format in the fixed pipeline.
	case CBitmap::DsDt: return {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, false, 2};
	case CBitmap::DXTC1: return {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, true, 8};
	case CBitmap::DXTC1Alpha: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, true, 8};
	case CBitmap::DXTC3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, true, 16};
	case CBitmap::DXTC5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, true, 16};
	default: return {};
	}
}

uint32 levelBytes(const CGLFormat &format, uint32 width, uint32 height)
{
	// Partial blocks count as whole ones: a 10 x 6 level of DXTC1 has 3 x 2 blocks of 8 bytes, 48
	// in all, and a 1 x 1 level still takes one block.
	if (format.Compressed)
		return std::max(1u, (width + 3) / 4) * std::max(1u, (height + 3) / 4) * format.Bytes;
	return width * height * format.Bytes;
}

/// The levels to send: the picture's chain when the filter asks for mip maps, else level 0 alone.
uint32 levelsToSend(const ITexture &texture)
{
	return texture.mipMapOn() ? std::max(1u, texture.getMipMapCount()) : 1u;
}

GLint minFilter(sint32 filter, bool mipMaps)
{
	static constexpr GLint Filters[] = {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR,
	                                    GL_LINEAR,  GL_LINEAR_MIPMAP_NEAREST,  GL_LINEAR_MIPMAP_LINEAR};
	const GLint gl = Filters[std::clamp(filter, 0, 5)];
	// A mip-mapping filter on a texture without a full chain makes it incomplete, and OpenGL then
	// treats the unit as untextured. Without mip maps the filter is therefore cut down to its
	// nearest or linear base.
	if (mipMaps)
		return gl;
	return filter <= ITexture::NearestMipMapLinear ? GL_NEAREST : GL_LINEAR;
}

void setParameters(GLenum target, const ITexture &texture, bool mipMaps)
{
	glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter(texture.getMinFilter(), mipMaps));
	glTexParameteri(target, GL_TEXTURE_MAG_FILTER,
	                texture.getMagFilter() == ITexture::Nearest ? GL_NEAREST : GL_LINEAR);
	// Cube maps ignore the texture's own wrap modes: repeating would blend in the opposite edge of
	// a face and show as seams.
	const bool cube = target == GL_TEXTURE_CUBE_MAP;
	glTexParameteri(target, GL_TEXTURE_WRAP_S,
	                cube || texture.getWrapS() == ITexture::WrapClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
	glTexParameteri(target, GL_TEXTURE_WRAP_T,
	                cube || texture.getWrapT() == ITexture::WrapClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
}

/// Allocates every level of the picture on target (a 2D texture or one cube face) and fills it, or fills it with
/// zeros when withPixels is false. Answers the number of levels allocated.
uint32 allocateLevels(GLenum target, const CBitmap &picture, uint32 levels, bool withPixels)
{
	const CGLFormat format = glFormat(picture.getPixelFormat());
	uint32 allocated = 0;
	for (uint32 mip = 0; mip < levels; ++mip)
	{
		const uint32 width = picture.getWidth(mip), height = picture.getHeight(mip);
		// Stopping at the first empty level keeps the allocated levels unbroken from 0, so the
		// returned count is also one more than the highest level.
		if (width == 0 || height == 0)
			break;
		const uint32 bytes = levelBytes(format, width, height);
		const std::vector<uint8> &pixels = picture.getPixels(mip);
		std::vector<uint8> zeros;
		const uint8 *data = pixels.data();
		// A short level (a damaged file) is sent as zeros rather than read past its end.
		if (!withPixels || pixels.size() < bytes)
		{
			zeros.assign(bytes, 0);
			data = zeros.data();
		}
		if (format.Compressed)
			glCompressedTexImage2D(target, GLint(mip), format.Internal, GLsizei(width), GLsizei(height), 0,
			                       GLsizei(bytes), data);
		else
			glTexImage2D(target, GLint(mip), GLint(format.Internal), GLsizei(width), GLsizei(height), 0, format.Format,
			             GL_UNSIGNED_BYTE, data);
		++allocated;
	}
	return allocated;
}

/// Sends one rectangle of one level, clipped to the level.
void sendRect(GLenum target, const CBitmap &picture, CIntRect rect, uint32 mip)
{
	const uint32 width = picture.getWidth(mip), height = picture.getHeight(mip);
	const CGLFormat format = glFormat(picture.getPixelFormat());
	// The corners are signed so that a rectangle starting outside clips properly: X = -4 with a
	// width of 10 becomes columns 0 to 6, the end not included.
	const sint32 x0 = std::max(rect.X, 0), y0 = std::max(rect.Y, 0);
	const sint32 x1 = std::min(rect.X + rect.Width, sint32(width)), y1 = std::min(rect.Y + rect.Height, sint32(height));
	if (x0 >= x1 || y0 >= y1)
		return;
	const std::vector<uint8> &pixels = picture.getPixels(mip);
	// A level shorter than its size demands is skipped whole, since the pointers computed below
	// would run past the end of its pixels.
	if (pixels.size() < levelBytes(format, width, height))
		return;
	if (!format.Compressed)
	{
		// The rectangle is read straight out of the full picture, so OpenGL must step by the
		// picture's width from row to row. The setting is put back to 0 afterwards because
		// allocateLevels sends tightly packed rows.
		glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(width));
		glTexSubImage2D(target, GLint(mip), x0, y0, x1 - x0, y1 - y0, format.Format, GL_UNSIGNED_BYTE,
		                pixels.data() + (size_t(y0) * width + size_t(x0)) * format.Bytes);
		glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
		return;
	}
	// Compressed pictures go by whole 4 x 4 blocks.
	const uint32 blocksWide = std::max(1u, (width + 3) / 4);
	// The rectangle grows outwards to block borders: columns 5 to 9 touch blocks 1 and 2, since 5
	// / 4 = 1 and (9 + 3) / 4 = 3 is the end, so pixels 4 to 12 are sent.
	const uint32 bx0 = uint32(x0) / 4, by0 = uint32(y0) / 4;
	const uint32 bx1 = (uint32(x1) + 3) / 4, by1 = (uint32(y1) + 3) / 4;
	std::vector<uint8> blocks;
	for (uint32 by = by0; by < by1; ++by)
	{
		// The touched blocks are copied together row by row, because the compressed call expects
		// them without gaps.
		const uint8 *row = pixels.data() + (size_t(by) * blocksWide + bx0) * format.Bytes;
		blocks.insert(blocks.end(), row, row + size_t(bx1 - bx0) * format.Bytes);
	}
	// At the border the size stops at the level's edge, not the block's: in a level 10 wide,
	// blocks 1 and 2 give min(12, 10) - 4 = 6. OpenGL accepts a size that is no multiple of 4 only
	// where it reaches the edge.
	const GLsizei w = GLsizei(std::min(bx1 * 4, width) - bx0 * 4), h = GLsizei(std::min(by1 * 4, height) - by0 * 4);
	glCompressedTexSubImage2D(target, GLint(mip), GLint(bx0 * 4), GLint(by0 * 4), w, h, format.Internal,
	                          GLsizei(blocks.size()), blocks.data());
}

// Rectangles can be patched into an existing texture only while size and format match; otherwise
// setupTexture has to allocate it again.
bool sameLayout(const CGLTexture &gl, const ITexture &texture)
{
	return gl.Width == texture.getWidth() && gl.Height == texture.getHeight() &&
	       gl.Format == sint32(texture.getPixelFormat());
}

} // namespace

// Finds the OpenGL texture without creating or uploading anything. Null means that there is no
// record, that it belongs to another context, or that its share name is out of date; the name is
// compared only while an upload is pending.
CGLTexture *CDriverGL::textureOf(const ITexture &texture) const
{
	auto *record = dynamic_cast<CGLTextureRecord *>(texture.getDriverTexture());
	if (!record || !record->Texture || !_State || !record->Texture->belongsTo(_State.get()))
		return nullptr;
	// A texture that now goes by another name (another file) no longer shares the picture of the old one.
	if (texture.needsUpload() && !record->Texture->getShareName().empty() &&
	    (!texture.supportSharing() || texture.makeShareName() != record->Texture->getShareName()))
		return nullptr;
	return record->Texture.get();
}

CGLTexture *CDriverGL::createTexture(ITexture &texture)
{
	// A record of an earlier context or an earlier name goes: the texture holds one record at a time.
	delete texture.getDriverTexture();
	auto *record = new CGLTextureRecord;
	texture.setDriverTexture(record);
	const GLenum target = texture.isCubeMap() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
	const std::string shareName = texture.supportSharing() ? texture.makeShareName() : std::string();
	if (!shareName.empty())
	{
		// The lookup adds an empty entry for a new name, and lock() gives null both for that and
		// for a texture that has since died. The table holds weak pointers, so the records alone
		// keep a shared texture alive.
		std::weak_ptr<CGLTexture> &shared = _State->SharedTextures[shareName];
		record->Texture = shared.lock();
		if (record->Texture)
			return record->Texture.get();
		record->Texture = std::make_shared<CGLTexture>(_State, target, shareName);
		shared = record->Texture;
	}
	else
		record->Texture = std::make_shared<CGLTexture>(_State, target, std::string());
	return record->Texture.get();
}

bool CDriverGL::hasTexture(const ITexture &texture) const
{
	// The answer is also yes while changed pixels are still waiting to be sent, as long as the
	// share name fits.
	return textureOf(texture) != nullptr;
}

bool CDriverGL::setupTexture(ITexture &texture)
{
	if (!contextReady())
		return false;
	CGLTexture *gl = textureOf(texture);
	const bool created = gl == nullptr;
	if (created)
	{
		gl = createTexture(texture);
		// Another texture of the same name has sent the pixels already.
		if (gl->Levels > 0)
		{
			// With the marks cleared, the next call finds nothing to upload and returns early.
			texture.clearUploadMarks();
			return true;
		}
	}
	else if (!texture.needsUpload())
		return true;

	// The picture may have been released after an earlier upload, so it is brought back before its
	// size, format and pixels are read.
	texture.ensurePicture();
	glBindTexture(gl->Target, gl->Name);
	if (gl->Target == GL_TEXTURE_CUBE_MAP)
	{
		auto *cube = dynamic_cast<CTextureCube *>(&texture);
		for (uint face = 0; cube && face < CTextureCube::NumFaces; ++face)
			if (ITexture *picture = cube->getFace(face))
			{
				picture->ensurePicture();
				// Levels and size are kept once for the whole cube, so they end up as those of the
				// last face present.
				gl->Levels =
				    allocateLevels(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, *picture, levelsToSend(*picture), true);
				gl->Width = picture->getWidth();
				gl->Height = picture->getHeight();
			}
		// Cube maps are sampled from level 0 alone, even when the faces sent more levels.
		setParameters(GL_TEXTURE_CUBE_MAP, texture, false);
	}
	else
	{
		const std::list<CIntRect> &rects = texture.getDirtyRects();
		const CGLFormat format = glFormat(texture.getPixelFormat());
		const uint32 levels = levelsToSend(texture);
		// Mip maps that the picture lacks are made by OpenGL, also again after a rectangle changed.
		const bool generate = texture.mipMapOn() && texture.getMipMapCount() <= 1 && !format.Compressed;
		// This must be set before any pixels go out: OpenGL builds the smaller levels at the
		// moment level 0 changes.
		glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, generate ? GL_TRUE : GL_FALSE);
		if (!rects.empty() && (created || !sameLayout(*gl, texture)))
		{
			// Only the listed rectangles have pixels worth sending: the rest of a new picture is zero.
			gl->Levels = allocateLevels(GL_TEXTURE_2D, texture, levels, false);
			for (const CIntRect &rect : rects)
				sendRect(GL_TEXTURE_2D, texture, rect, 0);
		}
		else if (!rects.empty())
			for (const CIntRect &rect : rects)
				sendRect(GL_TEXTURE_2D, texture, rect, 0);
		else
			gl->Levels = allocateLevels(GL_TEXTURE_2D, texture, levels, true);
		gl->Width = texture.getWidth();
		gl->Height = texture.getHeight();
		gl->Format = sint32(texture.getPixelFormat());
		// Without generation the chain ends at the last level allocated, so three levels give a
		// maximum of 2. A higher limit would make OpenGL look for levels that do not exist and
		// find the texture incomplete.
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, generate ? 1000 : GLint(std::max(gl->Levels, 1u)) - 1);
		// A generated chain counts as one level in Levels, so generate has to be asked separately.
		setParameters(GL_TEXTURE_2D, texture, texture.mipMapOn() && (generate || gl->Levels > 1));
	}
	texture.clearUploadMarks();
	// The pixels are dropped only after the last upload has read them.
	if (texture.getReleasable())
		texture.releasePicture();
	return true;
}

// Gives the texture its storage, filled with zeros, and leaves the pixels to the caller, who sends
// them through uploadTextureRect or uploadCubeTextureRect. When complete comes back true, nothing
// was allocated here. The asyncUpload flag has no effect.
bool CDriverGL::prepareTexture(ITexture &texture, bool asyncUpload, bool &complete)
{
	(void)asyncUpload;
	complete = false;
	if (!contextReady())
		return false;
	CGLTexture *gl = textureOf(texture);
	if (gl && !texture.needsUpload())
	{
		complete = true;
		return true;
	}
	if (!gl)
	{
		gl = createTexture(texture);
		// A texture just made has no levels, so a positive count shows that another texture of the
		// same share name has already set up this one.
		if (gl->Levels > 0)
		{
			texture.clearUploadMarks();
			complete = true;
			return true;
		}
	}
	texture.ensurePicture();
	glBindTexture(gl->Target, gl->Name);
	if (gl->Target == GL_TEXTURE_CUBE_MAP)
	{
		auto *cube = dynamic_cast<CTextureCube *>(&texture);
		for (uint face = 0; cube && face < CTextureCube::NumFaces; ++face)
			if (ITexture *picture = cube->getFace(face))
			{
				picture->ensurePicture();
				gl->Levels =
				    allocateLevels(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, *picture, levelsToSend(*picture), false);
			}
		setParameters(GL_TEXTURE_CUBE_MAP, texture, false);
	}
	else
	{
		gl->Levels = allocateLevels(GL_TEXTURE_2D, texture, levelsToSend(texture), false);
		gl->Width = texture.getWidth();
		gl->Height = texture.getHeight();
		gl->Format = sint32(texture.getPixelFormat());
		// Generation stays off because the caller sends the smaller levels itself; otherwise each
		// change to level 0 would overwrite them.
		glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(std::max(gl->Levels, 1u)) - 1);
		setParameters(GL_TEXTURE_2D, texture, gl->Levels > 1);
	}
	// The caller sends every level by rectangles from now on.
	texture.clearUploadMarks();
	return true;
}

bool CDriverGL::uploadTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel)
{
	CGLTexture *gl = contextReady() ? textureOf(texture) : nullptr;
	// Cube maps are refused here and have their own method. A rectangle wholly outside the level
	// still answers true, although sendRect then sends nothing.
	if (!gl || gl->Target != GL_TEXTURE_2D || mipLevel >= std::max(gl->Levels, 1u))
		return false;
	texture.ensurePicture();
	glBindTexture(GL_TEXTURE_2D, gl->Name);
	sendRect(GL_TEXTURE_2D, texture, rect, mipLevel);
	return true;
}

bool CDriverGL::uploadCubeTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel, uint face)
{
	CGLTexture *gl = contextReady() ? textureOf(texture) : nullptr;
	auto *cube = dynamic_cast<CTextureCube *>(&texture);
	if (!gl || !cube || gl->Target != GL_TEXTURE_CUBE_MAP || face >= CTextureCube::NumFaces || !cube->getFace(face) ||
	    mipLevel >= std::max(gl->Levels, 1u))
		return false;
	// The pixels come from the face's picture, but the OpenGL texture and its level count belong
	// to the cube. The six face targets are consecutive values, so the face number is simply
	// added.
	ITexture &picture = *cube->getFace(face);
	picture.ensurePicture();
	glBindTexture(GL_TEXTURE_CUBE_MAP, gl->Name);
	sendRect(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, picture, rect, mipLevel);
	return true;
}

// Leaves the unit active, which the callers rely on when they set the environment afterwards.
// Nothing is uploaded here: a texture without an OpenGL object turns the stage off, as null does,
// and _StageEnabled reports which it was.
void CDriverGL::bindStageTexture(uint stage, ITexture *texture)
{
	glActiveTexture(GL_TEXTURE0 + stage);
	CGLTexture *gl = texture ? textureOf(*texture) : nullptr;
	// Both targets are switched off first because an enabled cube map takes precedence over a 2D
	// texture on the same unit.
	glDisable(GL_TEXTURE_2D);
	glDisable(GL_TEXTURE_CUBE_MAP);
	_StageEnabled[stage] = gl != nullptr;
	if (!gl)
		return;
	glEnable(gl->Target);
	glBindTexture(gl->Target, gl->Name);
}

} // namespace KVDRIVER
