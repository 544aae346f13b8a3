// One fuzzing target over every file reader. The first input byte picks the reader (modulo their number), the rest
// is the file. A reader may refuse the bytes with its format's exception or error code; anything else (a crash, a
// sanitizer report, a leak, a hang or a giant allocation) is a finding.
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/mesh/lod_character_build.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/config_file.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/mem_stream.h"
#include "platform/max/interface.h"
#include "tools/3d/plugin_max/mesh_export/export_options.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

using namespace KVMISC;
using namespace KV3D;

// Readers that take a path get the bytes through a file of this process's own.
std::string scratchPath(const char *extension)
{
	return "/tmp/kivfuzz." + std::to_string(getpid()) + extension;
}

bool writeScratch(const std::string &path, const uint8_t *data, size_t size)
{
	FILE *file = std::fopen(path.c_str(), "wb");
	if (!file)
		return false;
	const bool written = std::fwrite(data, 1, size, file) == size;
	return std::fclose(file) == 0 && written;
}

template <class TRead>
void readFromMemory(const uint8_t *data, size_t size, TRead read)
{
	CMemStream stream(true);
	// An empty file is an empty stream: filling with nothing is a caller's error of its own.
	if (size > 0)
		stream.fill(data, static_cast<uint32>(size));
	try
	{
		read(stream);
	}
	catch (const Exception &)
	{
		// The reader refused the bytes, as it should.
	}
}

void readShape(IStream &f)
{
	CShapeStream shapeStream;
	try
	{
		shapeStream.serialize(f);
	}
	catch (...)
	{
		delete shapeStream.getShape();
		throw;
	}
	delete shapeStream.getShape();
}

void readSceneFile(const uint8_t *data, size_t size)
{
	const std::string path = scratchPath(".max");
	if (writeScratch(path, data, size))
		GetCOREInterface()->LoadFromFile(path.c_str());
	std::remove(path.c_str());
}

void readConfigFile(const uint8_t *data, size_t size)
{
	const std::string path = scratchPath(".cfg");
	if (writeScratch(path, data, size))
	{
		try
		{
			CConfigFile config;
			config.load(path);
		}
		catch (const Exception &)
		{
		}
	}
	std::remove(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// The class registry lives once per process.
	KV3D::register3dStreamableClasses();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize)
{
	if (inputSize == 0)
		return 0;
	const uint8_t *data = input + 1;
	const size_t size = inputSize - 1;
	enum TReader : uint8_t
	{
		Shape,
		Animation,
		InstanceGroup,
		Zone,
		TileBank,
		Vegetable,
		LodCharacter,
		Bitmap,
		Config,
		Scene,
		Options,
		ReaderCount
	};
	switch (static_cast<TReader>(input[0] % ReaderCount))
	{
	case Shape:
		// Meshes, progressive meshes, skeletons, particle systems, flares and the other shapes.
		readFromMemory(data, size, readShape);
		break;
	case Animation: readFromMemory(data, size, [](IStream &f) { CAnimation().serialize(f); }); break;
	case InstanceGroup: readFromMemory(data, size, [](IStream &f) { CInstanceGroup().serialize(f); }); break;
	case Zone: readFromMemory(data, size, [](IStream &f) { CTerrainZone().serialize(f); }); break;
	case TileBank:
		// A bank holds the tiles' vegetation descriptions too.
		readFromMemory(data, size, [](IStream &f) { CTerrainTileBank().serialize(f); });
		break;
	case Vegetable: readFromMemory(data, size, [](IStream &f) { CVegetableGeometry().serialize(f); }); break;
	case LodCharacter:
		readFromMemory(data, size, [](IStream &f) { CLodCharacterShapeBuildData().serialize(f); });
		break;
	case Bitmap:
		// TGA and DDS.
		readFromMemory(data, size, [](IStream &f) { CBitmap().loadImage(f); });
		break;
	case Config: readConfigFile(data, size); break;
	case Scene: readSceneFile(data, size); break;
	case Options:
		readFromMemory(data, size,
		               [](IStream &f)
		               {
			               ExportOptions options;
			               serialExportOptions(options, f);
		               });
		break;
	case ReaderCount: break;
	}
	return 0;
}
