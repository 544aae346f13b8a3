/// What a reader left in an object, as text that two reads can be compared by: what the object writes back, for the
/// tile bank also the cross reference and the loaded displacement maps, which it never writes, and for the flare what
/// its getters show of the values that its flags leave out of the file.
#pragma once

#include "kiv/3d/effect/flare_shape.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/config_file.h"
#include "kiv/misc/mem_stream.h"
#include "tools/3d/plugin_max/mesh_export/export_options.h"

#include <string>

namespace KVTEST
{

template <class T>
std::string writtenText(T &object)
{
	KVMISC::CMemStream out(false);
	object.serialize(out);
	return std::string(out.getBuffer(), out.getBuffer() + out.getLength());
}

inline std::string tileBankOutcome(KV3D::CTerrainTileBank &bank)
{
	std::string out = writtenText(bank);
	for (const KV3D::CTileXRef &ref : bank._TileXRef)
		out += " " + std::to_string(ref.TileSet) + "/" + std::to_string(ref.Number) + "/" + std::to_string(ref.Kind);
	for (const KV3D::CTileDisplacementMap &map : bank._DisplacementMap)
		out += " " + std::to_string(map._TileNoiseMap.size());
	return out;
}

inline std::string flareOutcome(KV3D::CFlareShape &flare)
{
	const KVMISC::CRGBA dazzle = flare.getDazzleColor();
	return writtenText(flare) + " " + std::to_string(flare.getAttenuationRange()) + " " +
	       std::to_string(flare.getMaxViewDist()) + " " + std::to_string(flare.getMaxViewDistRatio()) + " " +
	       std::to_string(dazzle.getRGBAWord()) + " " + std::to_string(flare.getDazzleAttenuationRange());
}

inline std::string bitmapOutcome(KVMISC::CBitmap &bitmap)
{
	std::string out = std::to_string(bitmap.getPixelFormat()) + " " + std::to_string(bitmap.getMipMapCount());
	for (KVMISC::uint32 mip = 0; mip < bitmap.getMipMapCount(); ++mip)
	{
		out += " " + std::to_string(bitmap.getWidth(mip)) + "x" + std::to_string(bitmap.getHeight(mip)) + " ";
		out.append(bitmap.getPixels(mip).begin(), bitmap.getPixels(mip).end());
	}
	return out;
}

inline std::string optionsOutcome(ExportOptions &options)
{
	KVMISC::CMemStream out(false);
	serialExportOptions(options, out);
	return std::string(out.getBuffer(), out.getBuffer() + out.getLength());
}

/// Every variable with its type and values, in the order the file defined them.
inline std::string configOutcome(const KVMISC::CConfigFile &config)
{
	std::string out;
	for (const KVMISC::CConfigVar &var : config.getVars())
	{
		out += var.Name + " " + std::to_string(var.Type) + " " + std::to_string(var.isArray);
		for (KVMISC::sint32 v : var.IntValues)
			out += " " + std::to_string(v);
		for (double v : var.RealValues)
			out += " " + std::to_string(v);
		for (const std::string &v : var.StrValues)
			out += " '" + v + "'";
		out += "\n";
	}
	return out;
}

} // namespace KVTEST
