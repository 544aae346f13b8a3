#include "tools/3d/plugin_max/shared/patch_allocator.h"

// Built when the library loads and destroyed when it unloads; arrays still held by clients then go with their
// blocks.
static KV3D::CPatchAllocator allocator;

KV3D::CPatchAllocator &GetAllocator()
{
	return allocator;
}
