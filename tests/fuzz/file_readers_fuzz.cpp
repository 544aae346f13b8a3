// One fuzzing target over every file reader. The first input byte picks the reader (modulo their number), the rest
// is the file. A reader may refuse the bytes with its format's exception or error code; anything else (a crash, a
// sanitizer report, a leak, a hang or a giant allocation) is a finding. Each input is also read twice into one object
// that first read a committed seed of the same kind: both reads must give what a new object gives, so that nothing of
// an earlier file stays behind.
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/mesh/lod_character_build.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/config_file.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/mem_stream.h"
#include "platform/max/interface.h"
#include "tests/support/read_outcome.h"
#include "tools/3d/plugin_max/mesh_export/export_options.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace KVMISC;
using namespace KV3D;
using Bytes = std::vector<uint8_t>;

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

Bytes fileBytes(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// A shape file: the check word, the shape's number in the stream, its class name, then the shape's own bytes.
struct CShapeFile
{
	std::string ClassName;
	Bytes Body;
};

bool splitShapeFile(const uint8_t *data, size_t size, CShapeFile &out)
{
	constexpr size_t nameAt = 4 + 8 + 4;
	if (size < nameAt || std::memcmp(data, "SHAP", 4) != 0)
		return false;
	uint32_t length = 0;
	std::memcpy(&length, data + nameAt - 4, 4);
	if (length > size - nameAt)
		return false;
	out.ClassName.assign(reinterpret_cast<const char *>(data + nameAt), length);
	out.Body.assign(data + nameAt + length, data + size);
	return true;
}

/// The committed seeds, found where the build was configured: the first of each reader, and for shapes the first of
/// each class.
struct CSeeds
{
	std::map<uint8_t, Bytes> ByReader;
	std::map<std::string, Bytes> ShapeBodies;

	const Bytes *of(uint8_t reader) const
	{
		const auto it = ByReader.find(reader);
		return it == ByReader.end() ? nullptr : &it->second;
	}
};

CSeeds &seeds()
{
	static CSeeds loaded;
	return loaded;
}

void loadSeeds()
{
	std::vector<std::filesystem::path> paths;
	std::error_code error;
	for (const auto &entry : std::filesystem::directory_iterator(KIV_FUZZ_SEED_DIR, error))
		paths.push_back(entry.path());
	std::sort(paths.begin(), paths.end());
	for (const std::filesystem::path &path : paths)
	{
		const Bytes bytes = fileBytes(path.string());
		if (bytes.empty())
			continue;
		const uint8_t reader = bytes[0] % ReaderCount;
		seeds().ByReader.emplace(reader, Bytes(bytes.begin() + 1, bytes.end()));
		CShapeFile shape;
		if (reader == Shape && splitShapeFile(bytes.data() + 1, bytes.size() - 1, shape))
			seeds().ShapeBodies.emplace(shape.ClassName, shape.Body);
	}
}

[[noreturn]] void reportLeftOver(const char *reader, const char *when)
{
	std::fprintf(stderr, "kivfuzz_readers: the %s reader gave %s something else than a new object gives\n", reader,
	             when);
	std::abort();
}

/// What the object holds, as the writer or a dump tells it, or "threw" when the read refused the bytes.
template <class T, class TRead, class TDump>
std::string outcome(T &object, const uint8_t *data, size_t size, TRead read, TDump dump)
{
	CMemStream stream(true);
	// An empty file is an empty stream: filling with nothing is a caller's error of its own.
	if (size > 0)
		stream.fill(data, static_cast<uint32>(size));
	try
	{
		read(object, stream);
	}
	catch (const Exception &)
	{
		// The reader refused the bytes, as it should.
		return "threw";
	}
	return dump(object);
}

/// Reads the file into a new object, then twice into one that read the seed first; the three must agree.
template <class T, class TMake, class TRead, class TDump>
void readFresh(const char *reader, const Bytes *seed, const uint8_t *data, size_t size, TMake make, TRead read,
               TDump dump)
{
	std::string fresh;
	{
		const std::unique_ptr<T> object = make();
		fresh = outcome(*object, data, size, read, dump);
	}
	const std::unique_ptr<T> used = make();
	if (seed)
		outcome(*used, seed->data(), seed->size(), read, dump);
	if (outcome(*used, data, size, read, dump) != fresh)
		reportLeftOver(reader, "after its seed");
	if (outcome(*used, data, size, read, dump) != fresh)
		reportLeftOver(reader, "for the same file twice");
}

template <class T>
void readStreamed(const char *reader, uint8_t kind, const uint8_t *data, size_t size)
{
	readFresh<T>(
	    reader, seeds().of(kind), data, size, [] { return std::make_unique<T>(); },
	    [](T &object, IStream &f) { object.serialize(f); }, [](T &object) { return KVTEST::writtenText(object); });
}

void readShape(const uint8_t *data, size_t size)
{
	// Meshes, progressive meshes, skeletons, particle systems, flares and the other shapes.
	CMemStream stream(true);
	if (size > 0)
		stream.fill(data, static_cast<uint32>(size));
	try
	{
		CShapeStream shapeStream;
		try
		{
			shapeStream.serialize(stream);
		}
		catch (...)
		{
			delete shapeStream.getShape();
			throw;
		}
		delete shapeStream.getShape();
	}
	catch (const Exception &)
	{
	}

	// The shape's own bytes, read into a shape of its class.
	CShapeFile file;
	if (!splitShapeFile(data, size, file))
		return;
	const auto make = [&file]
	{
		std::unique_ptr<IClassable> made(CClassRegistry::createObject(file.ClassName));
		IShape *shape = dynamic_cast<IShape *>(made.get());
		if (shape)
			made.release();
		return std::unique_ptr<IShape>(shape);
	};
	if (!make())
		return;
	const auto seed = seeds().ShapeBodies.find(file.ClassName);
	readFresh<IShape>(
	    "shape", seed == seeds().ShapeBodies.end() ? nullptr : &seed->second, file.Body.data(), file.Body.size(), make,
	    [](IShape &shape, IStream &f) { shape.serialize(f); },
	    [](IShape &shape)
	    {
		    // A flare's flags leave values out of its file that its getters still show.
		    if (auto *flare = dynamic_cast<CFlareShape *>(&shape))
			    return KVTEST::flareOutcome(*flare);
		    return KVTEST::writtenText(shape);
	    });
}

/// What a configuration object holds after loading path, or "threw".
std::string loadConfig(CConfigFile &config, const std::string &path)
{
	try
	{
		config.load(path);
	}
	catch (const Exception &)
	{
		return "threw";
	}
	return KVTEST::configOutcome(config);
}

void readConfigFile(const uint8_t *data, size_t size)
{
	const std::string path = scratchPath(".cfg"), seedPath = scratchPath(".seed.cfg");
	const Bytes *seed = seeds().of(Config);
	if (writeScratch(path, data, size) && seed && writeScratch(seedPath, seed->data(), seed->size()))
	{
		std::string fresh;
		{
			CConfigFile config;
			fresh = loadConfig(config, path);
		}
		CConfigFile used;
		loadConfig(used, seedPath);
		if (loadConfig(used, path) != fresh)
			reportLeftOver("configuration file", "after its seed");
		if (loadConfig(used, path) != fresh)
			reportLeftOver("configuration file", "for the same file twice");
	}
	std::remove(path.c_str());
	std::remove(seedPath.c_str());
}

/// The host's scene after opening path, as the host saves it, or "refused".
std::string loadScene(const std::string &path)
{
	Interface *ip = GetCOREInterface();
	if (!ip->LoadFromFile(path.c_str()))
		return "refused";
	const std::string saved = scratchPath(".saved.max");
	const std::string out = ip->SaveToFile(saved.c_str()) ? std::string() : std::string("unsaved");
	const Bytes bytes = fileBytes(saved);
	std::remove(saved.c_str());
	return out + std::string(bytes.begin(), bytes.end());
}

void readSceneFile(const uint8_t *data, size_t size)
{
	const std::string path = scratchPath(".max"), seedPath = scratchPath(".seed.max");
	const Bytes *seed = seeds().of(Scene);
	if (writeScratch(path, data, size) && seed && writeScratch(seedPath, seed->data(), seed->size()))
	{
		// The host holds one scene: a new one stands for a new object.
		GetCOREInterface()->ResetScene();
		const std::string fresh = loadScene(path);
		GetCOREInterface()->ResetScene();
		loadScene(seedPath);
		if (loadScene(path) != fresh)
			reportLeftOver("scene file", "after its seed");
		if (loadScene(path) != fresh)
			reportLeftOver("scene file", "for the same file twice");
		GetCOREInterface()->ResetScene();
	}
	std::remove(path.c_str());
	std::remove(seedPath.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// The class registry lives once per process.
	KV3D::register3dStreamableClasses();
	loadSeeds();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize)
{
	if (inputSize == 0)
		return 0;
	const uint8_t *data = input + 1;
	const size_t size = inputSize - 1;
	switch (static_cast<TReader>(input[0] % ReaderCount))
	{
	case Shape: readShape(data, size); break;
	case Animation: readStreamed<CAnimation>("animation", Animation, data, size); break;
	case InstanceGroup: readStreamed<CInstanceGroup>("instance group", InstanceGroup, data, size); break;
	case Zone: readStreamed<CTerrainZone>("zone", Zone, data, size); break;
	case TileBank:
		// A bank holds the tiles' vegetation descriptions too.
		readFresh<CTerrainTileBank>(
		    "tile bank", seeds().of(TileBank), data, size, [] { return std::make_unique<CTerrainTileBank>(); },
		    [](CTerrainTileBank &bank, IStream &f) { bank.serialize(f); }, KVTEST::tileBankOutcome);
		break;
	case Vegetable: readStreamed<CVegetableGeometry>("vegetable", Vegetable, data, size); break;
	case LodCharacter: readStreamed<CLodCharacterShapeBuildData>("LOD character", LodCharacter, data, size); break;
	case Bitmap:
	{
		// TGA and DDS. A file refused by the answer 0 rather than by an exception may leave the bitmap as it was, or
		// partly changed, as a refused file does; it is compared as refused.
		bool taken = false;
		readFresh<CBitmap>(
		    "bitmap", seeds().of(Bitmap), data, size, [] { return std::make_unique<CBitmap>(); },
		    [&taken](CBitmap &bitmap, IStream &f) { taken = bitmap.loadImage(f) != 0; },
		    [&taken](CBitmap &bitmap) { return taken ? KVTEST::bitmapOutcome(bitmap) : std::string("refused"); });
		break;
	}
	case Config: readConfigFile(data, size); break;
	case Scene: readSceneFile(data, size); break;
	case Options:
		readFresh<ExportOptions>(
		    "options", seeds().of(Options), data, size, [] { return std::make_unique<ExportOptions>(); },
		    [](ExportOptions &options, IStream &f) { serialExportOptions(options, f); }, KVTEST::optionsOutcome);
		break;
	case ReaderCount: break;
	}
	return 0;
}
