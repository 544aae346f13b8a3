/*
 * Owns the window, the OpenGL context and the frame-level state of the driver: clearing, swapping,
 * reading back, matrices, viewport and lights. A successful setDisplay comes first; without a
 * context the methods that call OpenGL return early, though matrices and lights are still stored
 * in members. View and model matrices are combined into one modelview matrix on every change,
 * while light parameters wait behind _LightsDirty until applyLights loads them. release takes
 * everything down in reverse order and can be followed by another setDisplay.
 */
#include "platform/driver/driver_gl.h"

#include "kiv/3d/driver/viewport.h"
#include "kiv/misc/debug.h"
#include "platform/driver/gl_records.h"
#include "platform/driver/gl_vertex_buffer_hard.h"

#include "platform/driver/gl_api.h"
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace KVDRIVER
{

namespace
{

// Looks for name as a whole word in the space-separated list. A plain substring search would also
// accept a longer extension that merely starts with or contains the name, so a hit counts when it
// stands at the start or after a space, and ends at a space or the terminator. A null list, which
// glGetString gives on error, holds nothing.
bool hasExtension(const char *extensions, const char *name)
{
	if (!extensions)
		return false;
	const size_t length = std::strlen(name);
	for (const char *at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name))
		if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == 0))
			return true;
	return false;
}

// Colour bytes 0 to 255 become floats 0 to 1, so 51 is passed as 0.2.
void loadColor(GLenum light, GLenum which, const CRGBA &c)
{
	const GLfloat v[4] = {c.R / 255.f, c.G / 255.f, c.B / 255.f, c.A / 255.f};
	glLightfv(light, which, v);
}

} // namespace

CDriverGL::CDriverGL()
{
	_ViewMatrix.setIdentity();
	_ModelMatrix.setIdentity();
	// Identity: in a 4 x 4 array the diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
	for (uint i = 0; i < 16; ++i)
		_Projection[i] = i % 5 == 0 ? 1.f : 0.f;
}

CDriverGL::~CDriverGL()
{
	// Harmless after an explicit release, since each step there checks whether its object still
	// exists.
	release();
}

// ---------------------------------------------------------------------------------------------------------------------
// Window and frame

bool CDriverGL::init()
{
	// When the host has already started SDL video, it is used as it stands and _OwnsSdlVideo stays
	// false, so release will not shut it down under the host.
	if (!SDL_WasInit(SDL_INIT_VIDEO))
	{
		// SDL would turn Ctrl+C and a kill into a quit event that no window loop reads, so that neither ended the
		// host while a window is open.
		SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
		// Without a display SDL's offscreen video driver gives a window and a context all the same. With no display
		// named at all, probing the others would only print their complaints.
		const bool displayNamed =
		    std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || SDL_GetHint(SDL_HINT_VIDEODRIVER);
		if (!displayNamed || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
		{
			const char *previous = SDL_GetHint(SDL_HINT_VIDEODRIVER);
			SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
			const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
			SDL_SetHint(SDL_HINT_VIDEODRIVER, previous);
			if (!started)
			{
				kvwarning("OpenGL driver: no video: %s", SDL_GetError());
				return false;
			}
		}
		_OwnsSdlVideo = true;
	}
	return true;
}

bool CDriverGL::setDisplay(void *window, const CDisplayMode &mode)
{
	if (!SDL_WasInit(SDL_INIT_VIDEO) && !init())
		return false;
	// A second call replaces the window. release also quits SDL video if the driver started it,
	// which is why init may have to run once more below.
	if (_Window)
		release();
	if (!SDL_WasInit(SDL_INIT_VIDEO) && !init())
		return false;

	// SDL reads these attributes when it creates the window and the context, so they must be set
	// before both. The compatibility profile keeps the fixed pipeline, client arrays and quads
	// that the draws use.
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
	SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, mode.Depth >= 32 ? 8 : 0);

	// The engine's window handles belong to the host's stand-in, not to SDL: the driver always opens its own.
	(void)window;
	Uint32 flags = SDL_WINDOW_OPENGL;
	if (!mode.Windowed)
		flags |= SDL_WINDOW_FULLSCREEN;
	_Window = SDL_CreateWindow("Kiv", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, mode.Width, mode.Height, flags);
	if (!_Window)
	{
		kvwarning("OpenGL driver: cannot open a window: %s", SDL_GetError());
		return false;
	}
	// A failure here also destroys the new window, so _Window and _Context are either both set or
	// both null when setDisplay returns.
	_Context = SDL_GL_CreateContext(_Window);
	if (!_Context)
	{
		kvwarning("OpenGL driver: cannot create a context: %s", SDL_GetError());
		SDL_DestroyWindow(_Window);
		_Window = nullptr;
		return false;
	}
	// Each context gets a state object of its own. The old one stays marked as dead for whoever
	// still shares it, so records of an earlier context cannot be mistaken for records of this
	// one.
	_State = std::make_shared<CGLContextState>();
	readExtensions();
	applyDefaultState();
	_EventSource.setActive(true);
	return true;
}

bool CDriverGL::activate()
{
	if (!_Window || !_Context)
		return false;
	return SDL_GL_MakeCurrent(_Window, static_cast<SDL_GLContext>(_Context)) == 0;
}

void CDriverGL::readExtensions()
{
	const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
	// Starts at 1 so that a failed query still leaves one usable stage. The clamp keeps
	// _StageCount within the per-stage arrays, which hold StageCount entries.
	GLint units = 1;
	glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
	_StageCount = uint(std::clamp<GLint>(units, 1, StageCount));
	_HasVertexPrograms = hasExtension(extensions, "GL_ARB_vertex_program");
	_HasCombine3 = hasExtension(extensions, "GL_ATI_texture_env_combine3");
	_HasS3tc = hasExtension(extensions, "GL_EXT_texture_compression_s3tc");
	kvinfo("OpenGL driver: %s, %s, %s; %u texture stages%s", glGetString(GL_VENDOR), glGetString(GL_RENDERER),
	       glGetString(GL_VERSION), _StageCount, _HasVertexPrograms ? ", vertex programs" : "");
}

void CDriverGL::applyDefaultState()
{
	// Rows are taken as tightly packed. With OpenGL's default alignment of 4, a row of 5
	// three-byte texels would be read as 16 bytes instead of 15 and each following row would
	// shift.
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glEnable(GL_DEPTH_TEST);
	glFrontFace(GL_CCW);
	glCullFace(GL_BACK);
	// Normals are rescaled to unit length after the modelview transform; a scaling model matrix
	// would otherwise change the brightness of lit surfaces.
	glEnable(GL_NORMALIZE);
	glShadeModel(GL_SMOOTH);
	// Keeps the specular part out of texturing and adds it afterwards, so that highlights are not
	// darkened by the texture.
	glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
	glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
	glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
	int width = 0, height = 0;
	SDL_GL_GetDrawableSize(_Window, &width, &height);
	glViewport(0, 0, width, height);
	// A new context knows none of the earlier settings, so what the members remember about loaded
	// state is reset to match it.
	_LightsDirty = true;
	_Program = nullptr;
	_HasMaterial = false;
	_StageEnabled = {};
}

void CDriverGL::release()
{
	// The order matters: events stop first, then the shared state is marked dead while the context
	// still exists, then context, window and SDL video go, each needing the next one until it is
	// gone.
	_EventSource.setActive(false);
	// Hard buffers are plain memory that meshes may still hold: they live until the driver is deleted.
	_Source = {};
	_Program = nullptr;
	_HasMaterial = false;
	if (_State)
	{
		// The context's objects go with it; records still held by engine objects must not touch them.
		_State->Alive = false;
		_State->SharedTextures.clear();
		// Drops the driver's share only; other holders of the pointer keep the object and can
		// still read Alive.
		_State.reset();
	}
	if (_Context)
	{
		SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_Context));
		_Context = nullptr;
	}
	if (_Window)
	{
		SDL_DestroyWindow(_Window);
		_Window = nullptr;
	}
	if (_OwnsSdlVideo)
	{
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		_OwnsSdlVideo = false;
	}
}

void CDriverGL::clearColorBuffer(const CRGBA &color)
{
	if (!contextReady())
		return;
	// glClear obeys the write mask, so a mask switched off by an earlier draw would leave the old
	// colours in place. The mask stays on afterwards.
	glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	glClearColor(color.R / 255.f, color.G / 255.f, color.B / 255.f, color.A / 255.f);
	glClear(GL_COLOR_BUFFER_BIT);
}

void CDriverGL::clearDepthBuffer(float depth)
{
	if (!contextReady())
		return;
	// As with colour, a disabled depth mask would make the clear do nothing.
	glDepthMask(GL_TRUE);
	glClearDepth(depth);
	glClear(GL_DEPTH_BUFFER_BIT);
}

bool CDriverGL::swapBuffers()
{
	if (!contextReady())
		return false;
	SDL_GL_SwapWindow(_Window);
	return true;
}

void CDriverGL::getWindowSize(uint32 &width, uint32 &height)
{
	int w = 0, h = 0;
	// Gives the size in pixels, which can differ from the window size on high-density displays;
	// viewports and readbacks need pixels. Without a window the answer is 0 x 0.
	if (_Window)
		SDL_GL_GetDrawableSize(_Window, &w, &h);
	width = uint32(w);
	height = uint32(h);
}

namespace
{

/// Reads the part of rect that lies in the window, rows from the top, into out; the rest of out is left as it is.
template <class T>
void readRect(std::span<T> out, const CIntRect &rect, uint32 windowWidth, uint32 windowHeight, GLenum format,
              GLenum type)
{
	// An empty rectangle, or an output too small for the whole rectangle, is refused before
	// anything is written.
	if (rect.Width <= 0 || rect.Height <= 0 || out.size() < size_t(rect.Width) * size_t(rect.Height))
		return;
	// The rectangle is cut to the window, with rect.Y counted from the bottom as in OpenGL. For X
	// = -2, Y = 0, Width = 4, Height = 3 in a large window, columns 0 and 1 are read. Row y = 0
	// then goes to output row 0 + 3 - 1 - 0 = 2, the last one, starting at column 0 - (-2) = 2.
	const sint32 x0 = std::max(rect.X, 0), y0 = std::max(rect.Y, 0);
	const sint32 x1 = std::min(rect.X + rect.Width, sint32(windowWidth));
	const sint32 y1 = std::min(rect.Y + rect.Height, sint32(windowHeight));
	if (x0 >= x1 || y0 >= y1)
		return;
	std::vector<T> rows(size_t(x1 - x0) * size_t(y1 - y0));
	glReadBuffer(GL_BACK);
	glReadPixels(x0, y0, x1 - x0, y1 - y0, format, type, rows.data());
	for (sint32 y = y0; y < y1; ++y)
	{
		// OpenGL gives the bottom row first; the rectangle is answered from its top row.
		const size_t outRow = size_t(rect.Y + rect.Height - 1 - y);
		const T *from = rows.data() + size_t(y - y0) * size_t(x1 - x0);
		std::copy(from, from + (x1 - x0), out.begin() + outRow * size_t(rect.Width) + size_t(x0 - rect.X));
	}
}

} // namespace

void CDriverGL::readZBufferRect(std::span<float> depths, const CIntRect &rect)
{
	// Negative sizes count as 0. The zeros written first are what the caller sees for parts
	// outside the window, or for everything when there is no context.
	const size_t count = size_t(std::max(rect.Width, 0)) * size_t(std::max(rect.Height, 0));
	std::fill(depths.begin(), depths.begin() + std::min(count, depths.size()), 0.f);
	if (!contextReady())
		return;
	uint32 width, height;
	getWindowSize(width, height);
	readRect(depths, rect, width, height, GL_DEPTH_COMPONENT, GL_FLOAT);
}

void CDriverGL::readColorBufferRect(std::span<CRGBA> pixels, const CIntRect &rect)
{
	const size_t count = size_t(std::max(rect.Width, 0)) * size_t(std::max(rect.Height, 0));
	std::fill(pixels.begin(), pixels.begin() + std::min(count, pixels.size()), CRGBA(0, 0, 0, 0));
	if (!contextReady())
		return;
	uint32 width, height;
	getWindowSize(width, height);
	static_assert(sizeof(CRGBA) == 4);
	readRect(pixels, rect, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
}

// ---------------------------------------------------------------------------------------------------------------------
// Transforms

void CDriverGL::setFrustum(float left, float right, float bottom, float top, float znear, float zfar, bool perspective)
{
	// Column-major, OpenGL's clip space.
	float *m = _Projection;
	// The planes of each pair must differ, since their differences are divisors. Depth runs from
	// -1 at znear to 1 at zfar. With znear = 1 and zfar = 3, m[10] is -2 and m[14] is -3: at eye z
	// = -1 the result is (2 - 3) / 1 = -1, and at z = -3 it is (6 - 3) / 3 = 1. The divisor is w =
	// -z, which m[11] produces.
	std::fill(m, m + 16, 0.f);
	if (perspective)
	{
		m[0] = 2 * znear / (right - left);
		m[5] = 2 * znear / (top - bottom);
		m[8] = (right + left) / (right - left);
		m[9] = (top + bottom) / (top - bottom);
		m[10] = -(zfar + znear) / (zfar - znear);
		m[11] = -1;
		m[14] = -2 * zfar * znear / (zfar - znear);
	}
	else
	{
		m[0] = 2 / (right - left);
		m[5] = 2 / (top - bottom);
		m[10] = -2 / (zfar - znear);
		m[12] = -(right + left) / (right - left);
		m[13] = -(top + bottom) / (top - bottom);
		m[14] = -(zfar + znear) / (zfar - znear);
		m[15] = 1;
	}
	if (!contextReady())
		return;
	glMatrixMode(GL_PROJECTION);
	glLoadMatrixf(m);
	// Other methods expect the modelview matrix to be current, so the mode is put back.
	glMatrixMode(GL_MODELVIEW);
}

CMatrix CDriverGL::eyeFromEngine() const
{
	// Engine camera space (X right, Y forward, Z up) into OpenGL's eye space (X right, Y up, -Z forward).
	static const float axes[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
	// The point (1, 2, 3), that is 2 forward and 3 up, becomes (1, 3, -2).
	CMatrix m;
	m.setCoefficients(axes);
	return m;
}

void CDriverGL::setViewMatrix(const CMatrix &view)
{
	_ViewMatrix = view;
	// OpenGL stores light positions in eye space, so a moved camera makes the loaded ones stale. A
	// new model matrix does not, as lights are given in world space.
	_LightsDirty = true;
	loadModelView();
}

void CDriverGL::setViewMatrixAndPosition(const CMatrix &view, const CVector &eye)
{
	(void)eye;
	setViewMatrix(view);
}

void CDriverGL::setModelMatrix(const CMatrix &model)
{
	_ModelMatrix = model;
	loadModelView();
}

void CDriverGL::loadModelView()
{
	if (!contextReady())
		return;
	// Applied right to left: model to world, world to engine camera, then the change of axes.
	const CMatrix modelView = eyeFromEngine() * _ViewMatrix * _ModelMatrix;
	glMatrixMode(GL_MODELVIEW);
	glLoadMatrixf(modelView.getCoefficients());
}

void CDriverGL::setViewport(const CViewportRect &viewport)
{
	if (!contextReady())
		return;
	uint32 width, height;
	getWindowSize(width, height);
	// Rounds the edges and takes the size from their difference, so neighbouring viewports meet
	// without gap or overlap. In a window 101 wide, the left half spans 0 to 51 and the right half
	// 51 to 101; rounding each width of 50.5 alone would give 51 twice.
	const auto x = GLint(std::lround(viewport.X * float(width)));
	const auto y = GLint(std::lround(viewport.Y * float(height)));
	const auto w = GLsizei(std::lround((viewport.X + viewport.Width) * float(width))) - x;
	const auto h = GLsizei(std::lround((viewport.Y + viewport.Height) * float(height))) - y;
	glViewport(x, y, std::max(w, 0), std::max(h, 0));
}

// ---------------------------------------------------------------------------------------------------------------------
// Lights

void CDriverGL::enableDriverLight(uint index, bool enable)
{
	if (index >= LightCount)
		return;
	// The switch takes effect at once, whereas the light's values wait for applyLights. That loads
	// all lights, enabled or not, so switching one on needs no reload.
	_LightEnabled[index] = enable;
	if (contextReady())
	{
		if (enable)
			glEnable(GL_LIGHT0 + index);
		else
			glDisable(GL_LIGHT0 + index);
	}
}

void CDriverGL::setDriverLight(uint index, const CDriverLight &light)
{
	if (index >= LightCount)
		return;
	_Lights[index] = light;
	_LightsDirty = true;
}

void CDriverGL::setGlobalAmbient(const CRGBA &color)
{
	if (!contextReady())
		return;
	const GLfloat v[4] = {color.R / 255.f, color.G / 255.f, color.B / 255.f, color.A / 255.f};
	glLightModelfv(GL_LIGHT_MODEL_AMBIENT, v);
}

void CDriverGL::applyLights()
{
	if (!_LightsDirty || !contextReady())
		return;
	_LightsDirty = false;
	// Light positions are given in world space: OpenGL takes them through the modelview matrix of the moment.
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	// The model matrix is left out here, or the lights would move with the object being drawn. The
	// pop at the end brings the object's matrix back.
	glLoadMatrixf((eyeFromEngine() * _ViewMatrix).getCoefficients());
	for (uint i = 0; i < LightCount; ++i)
	{
		const CDriverLight &light = _Lights[i];
		const GLenum id = GL_LIGHT0 + i;
		loadColor(id, GL_AMBIENT, light.Ambient);
		loadColor(id, GL_DIFFUSE, light.Diffuse);
		loadColor(id, GL_SPECULAR, light.Specular);
		if (light.Mode == CDriverLight::DirectionalMode)
		{
			// OpenGL wants the direction towards the light, opposite to the way it shines. The
			// last component 0 marks a light at infinity.
			const GLfloat towards[4] = {-light.Direction.x, -light.Direction.y, -light.Direction.z, 0.f};
			glLightfv(id, GL_POSITION, towards);
			// 180 is OpenGL's special value for no cone. It must be set explicitly, because the
			// same slot may have held a spot light before.
			glLightf(id, GL_SPOT_CUTOFF, 180.f);
		}
		else
		{
			const GLfloat position[4] = {light.Position.x, light.Position.y, light.Position.z, 1.f};
			glLightfv(id, GL_POSITION, position);
			if (light.Mode == CDriverLight::SpotMode)
			{
				const GLfloat direction[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
				glLightfv(id, GL_SPOT_DIRECTION, direction);
				glLightf(id, GL_SPOT_EXPONENT, std::clamp(light.Exponent, 0.f, 128.f));
				// Radians to degrees, so 0.7854 becomes 45. Apart from 180, OpenGL accepts 0 to
				// 90; it rejects other values and would keep the previous cutoff.
				glLightf(id, GL_SPOT_CUTOFF, std::clamp(light.Cutoff * 180.f / 3.14159265f, 0.f, 90.f));
			}
			else
				glLightf(id, GL_SPOT_CUTOFF, 180.f);
		}
		const bool directional = light.Mode == CDriverLight::DirectionalMode;
		// Negative factors are an OpenGL error that would leave the old factor in place, hence the
		// lower limit of 0. Directional lights get the neutral set 1, 0, 0.
		glLightf(id, GL_CONSTANT_ATTENUATION, directional ? 1.f : std::max(light.ConstantAttenuation, 0.f));
		glLightf(id, GL_LINEAR_ATTENUATION, directional ? 0.f : std::max(light.LinearAttenuation, 0.f));
		glLightf(id, GL_QUADRATIC_ATTENUATION, directional ? 0.f : std::max(light.QuadraticAttenuation, 0.f));
	}
	glPopMatrix();
}

// ---------------------------------------------------------------------------------------------------------------------
// Per-pixel lighting and bump offsets, which this driver does not offer

bool CDriverGL::supportsTextureAddressing(uint mode) const
{
	// Plain fetches only: the offset lookup of bump mapping has no fixed-function form here.
	return mode == 0 || mode == CMaterial::FetchTexture;
}

void CDriverGL::setTextureOffsetMatrix(uint stage, const float matrix[4])
{
	(void)stage;
	(void)matrix;
}

bool CDriverGL::supportsPerPixelLighting(bool specular) const
{
	(void)specular;
	return false;
}

void CDriverGL::setPerPixelLight(const CRGBA &diffuse, const CRGBA &specular, float shininess)
{
	(void)diffuse;
	(void)specular;
	(void)shininess;
}

void CDriverGL::setConstantBlendColor(const CRGBA &color)
{
	if (contextReady())
		glBlendColor(color.R / 255.f, color.G / 255.f, color.B / 255.f, color.A / 255.f);
}

void CDriverGL::setTwoSidedVertexColor(bool on)
{
	if (!contextReady())
		return;
	// Vertex programs and fixed-function lighting have separate switches for back-face colours, so
	// both are set together.
	if (on)
		glEnable(GL_VERTEX_PROGRAM_TWO_SIDE_ARB);
	else
		glDisable(GL_VERTEX_PROGRAM_TWO_SIDE_ARB);
	glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, on ? GL_TRUE : GL_FALSE);
}

} // namespace KVDRIVER
