/*
 * Reads or writes the build data of a character shape behind three four-character tags and a
 * version; the order of the calls is the stream layout.
 */
#include "kiv/3d/mesh/lod_character_build.h"

#include "kiv/misc/stream.h"

namespace KV3D
{

namespace
{

constexpr uint32 fourCC(const char (&tag)[5])
{
	// The first character lands in the lowest byte: "KIV_" gives 0x5F56494B.
	return uint32(uint8(tag[0])) | uint32(uint8(tag[1])) << 8 | uint32(uint8(tag[2])) << 16 |
	       uint32(uint8(tag[3])) << 24;
}

} // namespace

void CLodCharacterShapeBuildData::serialize(IStream &f)
{
	f.serializeCheck(fourCC("KIV_"));
	f.serializeCheck(fourCC("CLOD"));
	f.serializeCheck(fourCC("BULD"));
	f.serializeVersion(0);

	f.serializeVector(Vertices);
	f.serializeVector(SkinWeights);
	f.serializeVector(BoneNames);
	f.serializeVector(Triangles);
}

} // namespace KV3D
