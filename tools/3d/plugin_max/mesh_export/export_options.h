/// The exporter's options, all about static lighting. The plug-in keeps one record, persists it in its options
/// file and gives every scene exporter a copy.
#pragma once

#include "kiv/misc/types.h"

#include <string>

class IProgress;

namespace KVMISC
{
class IStream;
}

struct ExportOptions
{
	bool Shadow = false;
	/// Compute lightmaps while shapes are exported.
	bool ExportLighting = false;
	bool ExportBgColor = true;
	std::string LightmapDir = "c:\\temp";
	/// 0 ray-traced shadows, 1 soft shadows.
	KVMISC::uint32 LightMethod = 0;
	/// In metres.
	float LumelSize = 0.25f;
	/// 1, 2, 4 or 8.
	KVMISC::uint32 OverSampling = 1;
	bool ExcludeNonSelected = false;
	/// Where the lightmap calculation reports its progress; not owned and never saved.
	IProgress *Progress = nullptr;
	bool ShowLumel = false;
	bool TestSurfaceLighting = true;
	float SurfaceCellSize = 1.5f;
	float SurfaceDeltaZ = 0.8f;
};

/// The record's stream form, version 4, newest fields first; an older version reads only the fields it has and leaves
/// the others.
void serialExportOptions(ExportOptions &options, KVMISC::IStream &stream);
