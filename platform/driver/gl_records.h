/// The driver's own side of engine objects: textures and vertex programs in the OpenGL context, and the records
/// that the engine's objects hold on them. A record may outlive the driver (an engine texture dies after the
/// driver was released); it then finds its context gone and frees nothing in it.
#pragma once

#include "kiv/3d/driver/driver_record.h"

#include "platform/driver/gl_api.h"

#include <map>
#include <memory>
#include <string>

namespace KVDRIVER
{

using namespace KV3D;

class CGLTexture;

/// What outlives a context: whether it is still there, and its textures shared by name.
struct CGLContextState
{
	bool Alive = true;
	std::map<std::string, std::weak_ptr<CGLTexture>> SharedTextures;
};

/// One texture object of the context; textures that share a name share one.
class CGLTexture
{
public:
	CGLTexture(std::shared_ptr<CGLContextState> state, GLenum target, std::string shareName);
	CGLTexture(const CGLTexture &) = delete;
	CGLTexture &operator=(const CGLTexture &) = delete;
	~CGLTexture();

	[[nodiscard]] bool belongsTo(const CGLContextState *state) const { return _State.get() == state; }
	[[nodiscard]] const std::string &getShareName() const { return _ShareName; }

	GLuint Name = 0;
	GLenum Target = GL_TEXTURE_2D;
	/// The size and format of level 0 as it was last allocated; a change reallocates.
	uint32 Width = 0;
	uint32 Height = 0;
	sint32 Format = -1;
	uint32 Levels = 0;

private:
	std::shared_ptr<CGLContextState> _State;
	std::string _ShareName;
};

/// The record an engine texture holds: its share in the context's texture.
struct CGLTextureRecord : IDriverRecord
{
	std::shared_ptr<CGLTexture> Texture;
};

/// A vertex program compiled in the context, or the failure to compile it (kept, so it is not tried again).
struct CGLProgramRecord : IDriverRecord
{
	explicit CGLProgramRecord(std::shared_ptr<CGLContextState> state) : State(std::move(state)) {}
	~CGLProgramRecord() override;

	std::shared_ptr<CGLContextState> State;
	GLuint Name = 0;
	bool Valid = false;
};

} // namespace KVDRIVER
