/// OpenGL with the entry points of its extensions declared: the driver calls the compatibility profile's
/// functions directly, as the system's OpenGL library exports them.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
