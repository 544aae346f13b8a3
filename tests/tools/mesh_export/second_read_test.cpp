// Every file reader that can read into an object that already holds something gives, for the second file, what a
// new object gives for it: nothing of the first file may stay behind, whatever the versions of the two.
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/effect/flare_shape.h"
#include "kiv/3d/effect/seg_remanence_shape.h"
#include "kiv/3d/effect/water_shape.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/mesh/lod_character_build.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/particle/particle_system_shape.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/config_file.h"
#include "kiv/misc/exception.h"
#include "platform/max/interface.h"
#include "tests/3d/landscape/landscape_bytes.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/read_outcome.h"
#include "tools/3d/plugin_max/mesh_export/export_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace KVTEST
{
namespace
{

using namespace KV3D;
using namespace KVMISC;
using Bytes = std::vector<uint8>;

Bytes seed(const char *name)
{
	Bytes bytes = fuzzSeed(name);
	EXPECT_FALSE(bytes.empty()) << name;
	return bytes;
}

void writeFile(const std::string &path, const Bytes &bytes)
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes fileBytes(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string text(const Bytes &bytes)
{
	return std::string(bytes.begin(), bytes.end());
}

/// Reads each file in turn into one object and tells what the object holds after the last one, or what the last
/// read threw.
using TReadInOrder = std::function<std::string(const std::vector<Bytes> &files)>;

template <class T>
using TDump = std::function<std::string(T &object)>;

// Makes a reader that keeps one object through every file in the list, with a new stream for each,
// so what an earlier file left in the object is still there when the next is read. The result
// describes the last read: the dump of the object, or the exception text if that read threw.
template <class T>
TReadInOrder streamed(std::function<void(T &, IStream &)> read, TDump<T> dump)
{
	// The lambda holds its own copies of read and dump, because it is called after this function
	// has returned.
	return [read, dump](const std::vector<Bytes> &files)
	{
		T object;
		std::string outcome;
		for (const Bytes &file : files)
		{
			CMemStream in(true);
			fillReading(in, file);
			try
			{
				read(object, in);
				// Wipes the text of an earlier failure: a file that threw followed by one that
				// reads well ends in a dump of the object.
				outcome.clear();
			}
			catch (const Exception &e)
			{
				outcome = std::string("threw ") + e.what();
			}
		}
		return outcome.empty() ? dump(object) : outcome;
	};
}

template <class T>
TReadInOrder streamed()
{
	return streamed<T>([](T &object, IStream &f) { object.serialize(f); },
	                   [](T &object) { return writtenText(object); });
}

/// The object's own bytes, without the shape stream's header.
template <class T>
Bytes shapeBytes(const Bytes &shapeFile)
{
	// Reads the seed as a shape stream and writes the contained object again, so the bytes start
	// directly with the object's own data. A shape of another class than T fails the expectation
	// and gives no bytes.
	CMemStream in(true);
	fillReading(in, shapeFile);
	CShapeStream stream;
	stream.serialize(in);
	std::unique_ptr<IShape> shape(stream.getShape());
	T *object = dynamic_cast<T *>(shape.get());
	EXPECT_NE(object, nullptr);
	return object ? chars(writtenText(*object)) : Bytes{};
}

/// A new object, written.
template <class T>
Bytes empty()
{
	// These are the values of a new object: read after a full file, the bytes must bring the
	// object back to that state.
	T object;
	return chars(writtenText(object));
}

/// The same bytes stored as an older version: the version byte first, then without the last fields.
Bytes asVersion(Bytes bytes, uint8 version, size_t droppedTail)
{
	// Fits formats whose first byte is the version and whose newest fields are at the end. The
	// input must be at least droppedTail long, or the size would wrap round. A water shape of 100
	// bytes with a tail of 5 keeps 95.
	bytes[0] = version;
	bytes.resize(bytes.size() - droppedTail);
	return bytes;
}

Bytes bankVersion2()
{
	CBytes b;
	b.str("BANK").u8(2).s32(0).s32(0);
	// Version-2 tiles keep the free flag in bit 8.
	b.s32(3).repeat(3, [](CBytes &x, int) { x.u8(2).u32(0x100).str("d").str("a").str(""); });
	return b.Data;
}

Bytes bankVersion3()
{
	CBytes b;
	// Of the two hand-made banks, this one alone has a path string after the version, so reading
	// version 2 after it shows whether the path is cleared.
	b.str("BANK").u8(3).str("C:\\old\\").s32(0).s32(0).s32(0);
	return b.Data;
}

Bytes exampleBank()
{
	return seed("bank-example");
}

/// A flare whose attenuation range, view distances and dazzle are all in the file, or one whose flags leave them all
/// out.
Bytes flareWithOptionalValues(bool held)
{
	CFlareShape flare;
	flare.setAttenuable(held);
	flare.setDistanceFade(held);
	flare.enableDazzle(held);
	// A file written without these values, read after one with them, must not leave 0.5, 400 or
	// 0.75 in the flare.
	if (held)
	{
		flare.setAttenuationRange(0.5f);
		flare.setMaxViewDist(400.f);
		flare.setMaxViewDistRatio(0.75f);
		flare.setDazzleColor(CRGBA(1, 2, 3, 4));
		flare.setDazzleAttenuationRange(0.25f);
	}
	return chars(writtenText(flare));
}

Bytes zoneVersion3()
{
	CBytes b;
	b.u8(3).bytes(chars("ZONE")).u16(7);
	b.u8(0).f32(0).f32(0).f32(0).f32(1).f32(1).f32(1);
	b.f32(0).f32(0).f32(0).f32(1).s32(0).s32(0).s32(0).s32(0);
	return b.Data;
}

Bytes zoneWithALight()
{
	CZoneBuildRecord record;
	record.ZoneId = 3;
	// The one light gives later zone files something to replace; a reader that appended to the
	// list would still hold it.
	record.PointLights.resize(1);
	record.PointLights[0].setPosition(CVector(1, 2, 3));
	CTerrainZone zone;
	zone.buildFromRecord(record);
	return chars(writtenText(zone));
}

/// Instance groups of versions 0 to 2 with no instances; version 2 is placed at (1, 2, 3).
Bytes groupVersion(uint8 version)
{
	CBytes b;
	b.bytes(chars("GRPT")).u8(version);
	// The parts add up with the version: 0 has just the last count, 1 puts two zero integers
	// before it, and 2 puts the position before those.
	if (version >= 2)
		b.f32(1).f32(2).f32(3);
	if (version >= 1)
		b.s32(0).s32(0);
	b.s32(0);
	return b.Data;
}

Bytes animationVersion(uint8 version)
{
	CBytes b;
	b.bytes(chars("KIV_ANIM")).u8(version).str("walk").s32(0).s32(0);
	// Version 0 ends before this value, so after a version-1 file the reader must not leave 5 in
	// the animation.
	if (version >= 1)
		b.f32(5);
	return b.Data;
}

Bytes optionsVersion(uint8 version)
{
	CBytes b;
	b.u8(version);
	// Version 0 consists of the version byte alone, so every option must then come from the
	// defaults, not from the file read before.
	if (version >= 2)
		b.u8(0);
	if (version >= 1)
		b.u8(1).u8(1).u8(1).str("e:\\maps").s32(1).f32(2).s32(4).u8(1);
	return b.Data;
}

std::string scratch(const std::string &name)
{
	// The process id keeps test processes that run at the same time from using each other's files.
	return (std::filesystem::temp_directory_path() / ("second_read_" + std::to_string(getpid()) + name)).string();
}

std::string configInOrder(const std::vector<Bytes> &files)
{
	CConfigFile config;
	std::string outcome;
	for (size_t i = 0; i < files.size(); ++i)
	{
		// The load takes a path, so each file's bytes go to a scratch file, which is removed
		// whether the load succeeds or throws an Exception.
		const std::string path = scratch(std::to_string(i) + ".cfg");
		writeFile(path, files[i]);
		try
		{
			config.load(path);
			outcome.clear();
		}
		catch (const Exception &e)
		{
			outcome = std::string("threw ") + e.what();
		}
		std::remove(path.c_str());
	}
	return outcome.empty() ? configOutcome(config) : outcome;
}

std::string sceneInOrder(const std::vector<Bytes> &files)
{
	Interface &host = *GetCOREInterface();
	// The host is shared by the calls, unlike the new object in streamed, so emptying it first is
	// what gives each call a fresh start. The files that follow are loaded without a reset between
	// them, which is the case under test.
	host.ResetScene();
	bool loaded = false;
	for (size_t i = 0; i < files.size(); ++i)
	{
		const std::string path = scratch(std::to_string(i) + ".max");
		writeFile(path, files[i]);
		// Each load overwrites the result, so the last file alone decides between a refusal and a
		// dump.
		loaded = host.LoadFromFile(path.c_str()) != 0;
		std::remove(path.c_str());
	}
	if (!loaded)
		return "refused";
	const std::string saved = scratch("saved.max");
	EXPECT_TRUE(host.SaveToFile(saved.c_str()));
	std::ostringstream out;
	// The saved bytes stand for the scene's content, and the selection count is added so that a
	// selection left over from the first file also shows.
	out << text(fileBytes(saved)) << ' ' << host.GetSelNodeCount();
	std::remove(saved.c_str());
	host.ResetScene();
	return out.str();
}

} // namespace

TEST(SecondRead, EveryReaderGivesForTheSecondFileWhatANewObjectGives)
{
	register3dStreamableClasses();
	const Bytes flare = shapeBytes<CFlareShape>(seed("shape-sun"));
	// The same flare shown up to 50 units away: its distance is its last field.
	Bytes farFlare = flare;
	const float far = 50.f;
	std::memcpy(farFlare.data() + farFlare.size() - 4, &far, 4);
	const Bytes water = shapeBytes<CWaterShape>(seed("shape-pool"));
	const Bytes particles = shapeBytes<CParticleSystemShape>(seed("particles-fountain"));
	// The particle system's image is its first field: a count and the bytes.
	uint32 imageSize = 0;
	// Byte 0 is the version and bytes 1 to 4 the image size. With an image of 100 bytes in a shape
	// of 165, 1 + 4 + 100 = 105 are kept and afterImage is 60, the tail that asVersion drops.
	std::memcpy(&imageSize, particles.data() + 1, 4);
	const size_t afterImage = particles.size() - (1 + 4 + imageSize);

	const struct
	{
		const char *kind;
		std::vector<Bytes> files;
		TReadInOrder readInOrder;
	} readers[] = {
	    {"tile bank",
	     {exampleBank(), bankVersion2(), bankVersion3()},
	     streamed<CTerrainTileBank>([](CTerrainTileBank &bank, IStream &f) { bank.serialize(f); }, tileBankOutcome)},
	    {"zone", {seed("zone-ground"), zoneWithALight(), zoneVersion3()}, streamed<CTerrainZone>()},
	    {"instance group",
	     {seed("group-room"), seed("group-rooms"), groupVersion(0), groupVersion(1), groupVersion(2)},
	     streamed<CInstanceGroup>()},
	    {"animation", {seed("animation-figure"), animationVersion(0), animationVersion(1)}, streamed<CAnimation>()},
	    {"mesh",
	     {shapeBytes<CMesh>(seed("shape-figure")), shapeBytes<CMesh>(seed("shape-wall")), empty<CMesh>()},
	     streamed<CMesh>()},
	    {"multi-LOD mesh",
	     {shapeBytes<CMeshMultiLod>(seed("shape-crate")), empty<CMeshMultiLod>()},
	     streamed<CMeshMultiLod>()},
	    {"skeleton",
	     {shapeBytes<CSkeletonShape>(seed("skeleton-figure")), empty<CSkeletonShape>()},
	     streamed<CSkeletonShape>()},
	    // A version-1 flare has no distance at its end; a version-0 water shape neither its streamed flag nor that.
	    {"flare",
	     {flare, farFlare, asVersion(flare, 1, 4), empty<CFlareShape>(), flareWithOptionalValues(true),
	      flareWithOptionalValues(false)},
	     streamed<CFlareShape>([](CFlareShape &shape, IStream &f) { shape.serialize(f); }, flareOutcome)},
	    {"water", {water, asVersion(water, 0, 5)}, streamed<CWaterShape>()},
	    {"remanence",
	     {shapeBytes<CSegRemanenceShape>(seed("shape-trail")), empty<CSegRemanenceShape>()},
	     streamed<CSegRemanenceShape>()},
	    // Version 1 holds the image alone.
	    {"particle system",
	     {particles, asVersion(particles, 1, afterImage), empty<CParticleSystemShape>()},
	     streamed<CParticleSystemShape>()},
	    {"vegetable", {seed("vegetable-bush"), empty<CVegetableGeometry>()}, streamed<CVegetableGeometry>()},
	    {"LOD character",
	     {seed("lod-figure"), empty<CLodCharacterShapeBuildData>()},
	     streamed<CLodCharacterShapeBuildData>()},
	    {"bitmap",
	     {seed("tga-raw"), seed("tga-rle"), seed("dds-dxt1")},
	     streamed<CBitmap>([](CBitmap &bitmap, IStream &f) { bitmap.loadImage(f); }, bitmapOutcome)},
	    {"exporter options",
	     {seed("options-lighting"), optionsVersion(2), optionsVersion(0)},
	     streamed<ExportOptions>([](ExportOptions &options, IStream &f) { serialExportOptions(options, f); },
	                             optionsOutcome)},
	    {"configuration file", {seed("config-simple"), chars("Other = 2;\nWidth = 3;\n")}, configInOrder},
	    {"scene file", {seed("scene-first"), seed("scene-lightmap")}, sceneInOrder},
	};
	// A row of n files gives n reads alone and n times n ordered pairs, a file after itself
	// included: the three tile banks make 3 and 9.
	for (const auto &reader : readers)
		for (size_t second = 0; second < reader.files.size(); ++second)
		{
			const std::string alone = reader.readInOrder({reader.files[second]});
			// A reference that threw is rejected, because two equal error texts would pass the
			// comparison below without any object being compared. Searching with rfind from
			// position 0 matches the prefix only.
			EXPECT_EQ(alone.rfind("threw", 0), std::string::npos) << reader.kind << " " << second << ": " << alone;
			for (size_t first = 0; first < reader.files.size(); ++first)
				EXPECT_EQ(reader.readInOrder({reader.files[first], reader.files[second]}), alone)
				    << reader.kind << ": file " << second << " after file " << first;
		}
}

} // namespace KVTEST
