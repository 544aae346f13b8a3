/// The cheapest way to show a skinned character far away: one small mesh whose vertices are stored already
/// animated, as packed key frames per animation. The skeleton model asks it for bones, keys, triangles and the
/// per-vertex colours that it accumulates from its skins' colours; `CLodCharacterManager` draws many of them in one
/// batch. Keys are three sint16 per vertex, scaled back by one `UnpackScale` per animation.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <map>
#include <string>
#include <vector>

namespace KV3D
{
using namespace KVMISC;

struct CLodVertexInfluence
{
	uint32 VertexId = 0;
	float Influence = 0.f;
};

struct CLodCharacterBone
{
	std::string Name;
	std::vector<CLodVertexInfluence> Influences;
};

struct CLodPackedVertex
{
	sint16 x = 0;
	sint16 y = 0;
	sint16 z = 0;
};

struct CLodCharacterAnimation
{
	std::string Name;
	uint32 KeyCount = 0;
	/// In seconds.
	float Length = 0.f;
	CVector UnpackScale;
	/// KeyCount x the shape's vertex count entries: key k of vertex v is entry k x vertex count + v.
	std::vector<CLodPackedVertex> Keys;
};

/// Red, green, blue weighted by influence, and the sum of the influences.
struct CLodColorAccumulator
{
	float R = 0.f;
	float G = 0.f;
	float B = 0.f;
	float Weight = 0.f;
};

class CLodCharacterShape
{
public:
	/// Fills the shape; the bone ids are the positions in bones.
	void init(uint32 numVertices, std::vector<uint32> triangles, std::vector<CLodCharacterBone> bones,
	          std::vector<CLodCharacterAnimation> animations);

	[[nodiscard]] uint32 getNumVertices() const { return _NumVertices; }
	[[nodiscard]] uint32 getNumTriangles() const { return _NumTriangles; }
	/// -1 when no bone has that name.
	[[nodiscard]] sint32 findBoneId(const std::string &name) const;
	/// Three indices per triangle, or null without triangles.
	[[nodiscard]] const uint32 *getTriangles() const;
	/// The packed vertices of the key shown at that time, and the animation's unpack scale; null for an unknown
	/// animation or one without keys.
	[[nodiscard]] const CLodPackedVertex *getAnimationKey(uint32 animId, double time, bool loop,
	                                                      CVector &unpackScale) const;

	void startColorAccumulation(std::vector<CLodColorAccumulator> &tmpColors) const;
	void accumulateBoneColor(uint32 boneId, CRGBA color, std::vector<CLodColorAccumulator> &tmpColors) const;
	/// Averages the accumulators; a vertex that no bone influenced becomes (128, 128, 128, 0).
	void finishColorAccumulation(const std::vector<CLodColorAccumulator> &tmpColors, std::vector<CRGBA> &colors) const;

private:
	uint32 _NumVertices = 0;
	uint32 _NumTriangles = 0;
	std::vector<CLodCharacterBone> _Bones;
	std::map<std::string, uint32> _BoneIdByName;
	std::vector<uint32> _Triangles;
	std::vector<CLodCharacterAnimation> _Animations;
};

} // namespace KV3D
