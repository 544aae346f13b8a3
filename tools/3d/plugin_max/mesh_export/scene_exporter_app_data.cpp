// The per-node export settings: one app data chunk of zero-terminated text per setting.

#include "scene_exporter.h"

#include "platform/max/animatable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Reads and writes export settings as text chunks attached to a scene node, each found by a shared
// class id pair and its own setting id. The typed readers go through findChunk and chunkText and
// fall back to the caller's default; the typed writers format their value and hand it to
// writeChunk. The wind tree pair maps a whole record onto these calls, one chunk per value, so
// both sides must use the same ids.
const Class_ID SettingsClassId(NodeAppDataClassIdA, NodeAppDataClassIdB);

// A null node gives a null chunk, so the readers return their default for it.
AppDataChunk *findChunk(Animatable *node, KVMISC::uint32 id)
{
	return node ? node->GetAppDataChunk(SettingsClassId, NodeAppDataSuperClassId, id) : nullptr;
}

/// The chunk's text up to its first zero byte, never reading past its length.
std::string chunkText(const AppDataChunk &chunk)
{
	const char *data = static_cast<const char *>(chunk.data);
	if (!data)
		return {};
	return std::string(data, strnlen(data, chunk.length));
}

// The old chunk is removed first, so a rewritten setting does not leave its former text beside the
// new one. A null node is ignored.
void writeChunk(Animatable *node, KVMISC::uint32 id, const std::string &text)
{
	if (!node)
		return;
	node->RemoveAppDataChunk(SettingsClassId, NodeAppDataSuperClassId, id);
	// The host takes the block over and frees it with the C library.
	const size_t size = text.size() + 1;
	void *data = std::malloc(size);
	std::memcpy(data, text.c_str(), size);
	node->AddAppDataChunk(SettingsClassId, NodeAppDataSuperClassId, id, DWORD(size), data);
}

} // namespace

int CSceneExporter::readAppDataInt(Animatable *node, KVMISC::uint32 id, int defaultValue)
{
	const AppDataChunk *chunk = findChunk(node, id);
	if (!chunk)
		return defaultValue;
	int value = 0;
	// Text that does not start with a number gives the default, as does empty text. Trailing text
	// is ignored: "12abc" reads as 12.
	return std::sscanf(chunkText(*chunk).c_str(), "%d", &value) == 1 ? value : defaultValue;
}

float CSceneExporter::readAppDataFloat(Animatable *node, KVMISC::uint32 id, float defaultValue)
{
	const AppDataChunk *chunk = findChunk(node, id);
	if (!chunk)
		return defaultValue;
	float value = 0.f;
	return parseFloatText(chunkText(*chunk).c_str(), &value) ? value : defaultValue;
}

std::string CSceneExporter::readAppDataString(Animatable *node, KVMISC::uint32 id, const std::string &defaultValue)
{
	const AppDataChunk *chunk = findChunk(node, id);
	// Stricter than the number readers: the last byte must be zero, or the default is returned.
	// The length test comes before the index, as length - 1 would wrap at 0. A chunk holding just
	// the zero byte is a stored empty string and is returned as such, not as the default.
	if (!chunk || chunk->length == 0 || !chunk->data || static_cast<const char *>(chunk->data)[chunk->length - 1] != 0)
		return defaultValue;
	return chunkText(*chunk);
}

void CSceneExporter::writeAppDataInt(Animatable *node, KVMISC::uint32 id, int value)
{
	// The longest 32-bit value, -2147483648, takes 11 characters and the zero, so the buffer is
	// ample.
	char text[32];
	std::snprintf(text, sizeof(text), "%d", value);
	writeChunk(node, id, text);
}

void CSceneExporter::writeAppDataFloat(Animatable *node, KVMISC::uint32 id, float value)
{
	writeChunk(node, id, floatToText(value));
}

void CSceneExporter::writeAppDataString(Animatable *node, KVMISC::uint32 id, const std::string &text)
{
	writeChunk(node, id, text);
}

// Each value falls back on its own to that of a default record, so a node with only some of the
// settings still fills the whole record.
void CSceneExporter::readWindTreeAppData(Animatable *node, CWindTreeAppData &record)
{
	const CWindTreeAppData defaults;
	record.FreqScale = readAppDataFloat(node, AppDataWindTreeFreqScale, defaults.FreqScale);
	record.DistScale = readAppDataFloat(node, AppDataWindTreeDistScale, defaults.DistScale);
	record.SpecularLighting = readAppDataInt(node, AppDataWindTreeSpecularLighting, defaults.SpecularLighting);
	for (int level = 0; level < CWindTreeAppData::LevelCount; ++level)
	{
		// The level is added to the base id, so level 2 of Frequency is AppDataWindTreeFrequency +
		// 2. The base ids therefore have to lie at least LevelCount apart, or the arrays would
		// share chunks.
		record.Frequency[level] = readAppDataInt(node, AppDataWindTreeFrequency + level, defaults.Frequency[level]);
		record.FreqWindDep[level] =
		    readAppDataInt(node, AppDataWindTreeFreqWindDep + level, defaults.FreqWindDep[level]);
		record.DistXY[level] = readAppDataInt(node, AppDataWindTreeDistXY + level, defaults.DistXY[level]);
		record.DistZ[level] = readAppDataInt(node, AppDataWindTreeDistZ + level, defaults.DistZ[level]);
		record.Bias[level] = readAppDataInt(node, AppDataWindTreeBias + level, defaults.Bias[level]);
	}
}

// Writes every value, including those equal to the defaults, so a later change of the defaults
// does not alter nodes already written.
void CSceneExporter::writeWindTreeAppData(Animatable *node, const CWindTreeAppData &record)
{
	writeAppDataFloat(node, AppDataWindTreeFreqScale, record.FreqScale);
	writeAppDataFloat(node, AppDataWindTreeDistScale, record.DistScale);
	writeAppDataInt(node, AppDataWindTreeSpecularLighting, record.SpecularLighting);
	for (int level = 0; level < CWindTreeAppData::LevelCount; ++level)
	{
		writeAppDataInt(node, AppDataWindTreeFrequency + level, record.Frequency[level]);
		writeAppDataInt(node, AppDataWindTreeFreqWindDep + level, record.FreqWindDep[level]);
		writeAppDataInt(node, AppDataWindTreeDistXY + level, record.DistXY[level]);
		writeAppDataInt(node, AppDataWindTreeDistZ + level, record.DistZ[level]);
		writeAppDataInt(node, AppDataWindTreeBias + level, record.Bias[level]);
	}
}
