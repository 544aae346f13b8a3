/// The record a rendering driver hangs on an engine object (a vertex buffer, a material, a texture, a vertex
/// program) to keep its own side of it: an uploaded texture, a compiled program, a cached state block.
///
/// The engine object holds the record through a weak pointer and deletes it when it dies; the driver may delete it
/// earlier, and the object then reads null.
#pragma once

#include "kiv/misc/smart_ptr.h"

namespace KV3D
{
using namespace KVMISC;

class IDriverRecord : public CRefCount
{
public:
	IDriverRecord() = default;
	IDriverRecord(const IDriverRecord &) = delete;
	IDriverRecord &operator=(const IDriverRecord &) = delete;
	virtual ~IDriverRecord() = default;
};

} // namespace KV3D
