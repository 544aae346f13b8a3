/*
 * Moves an options record to or from a stream in a versioned layout, with one function for both
 * directions. The version number decides which groups of fields take part, the latest group first.
 * The sequence of serialize calls is the file format, so reordering them would misread existing
 * files.
 */
#include "export_options.h"

#include "kiv/misc/stream.h"

using namespace KVMISC;

namespace
{

constexpr uint32 OptionsVersion = 4;

} // namespace

// Progress takes no part, so a read leaves the caller's pointer as it was.
void serialExportOptions(ExportOptions &options, IStream &stream)
{
	const uint32 version = stream.serializeVersion(OptionsVersion);
	if (stream.isReading())
	{
		// What an older file does not hold takes its default, whatever the record held before.
		const ExportOptions defaults;
		// For a version 2 file, SurfaceDeltaZ becomes 0.8, TestSurfaceLighting true and
		// SurfaceCellSize 1.5; ExportBgColor and the version 1 group then come from the stream.
		if (version < 4)
			options.SurfaceDeltaZ = defaults.SurfaceDeltaZ;
		if (version < 3)
		{
			options.TestSurfaceLighting = defaults.TestSurfaceLighting;
			options.SurfaceCellSize = defaults.SurfaceCellSize;
		}
		if (version < 2)
			options.ExportBgColor = defaults.ExportBgColor;
		if (version < 1)
		{
			options.ShowLumel = defaults.ShowLumel;
			options.Shadow = defaults.Shadow;
			options.ExportLighting = defaults.ExportLighting;
			options.LightmapDir = defaults.LightmapDir;
			options.LightMethod = defaults.LightMethod;
			options.LumelSize = defaults.LumelSize;
			options.OverSampling = defaults.OverSampling;
			options.ExcludeNonSelected = defaults.ExcludeNonSelected;
		}
	}
	if (version >= 4)
		stream.serialize(options.SurfaceDeltaZ);
	if (version >= 3)
		stream.serialize(options.TestSurfaceLighting, options.SurfaceCellSize);
	if (version >= 2)
		stream.serialize(options.ExportBgColor);
	if (version >= 1)
	{
		stream.serialize(options.ShowLumel, options.Shadow, options.ExportLighting, options.LightmapDir);
		// The stream holds this as a signed 32-bit value, hence the detour through a local in both
		// directions.
		sint32 method = sint32(options.LightMethod);
		stream.serialize(method);
		options.LightMethod = uint32(method);
		stream.serialize(options.LumelSize);
		sint32 overSampling = sint32(options.OverSampling);
		stream.serialize(overSampling);
		options.OverSampling = uint32(overSampling);
		stream.serialize(options.ExcludeNonSelected);
	}
}
