/*
 * Holds one character shape: its triangles, its bones with the vertices they influence, and its
 * packed animation keys. getAnimationKey picks the set of vertices for a given time. Vertex colors
 * are averaged in steps that must run in order on the same buffer: startColorAccumulation,
 * accumulateBoneColor for each bone to be colored, then finishColorAccumulation.
 */
#include "kiv/3d/mesh/lod_character_shape.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

void CLodCharacterShape::init(uint32 numVertices, std::vector<uint32> triangles, std::vector<CLodCharacterBone> bones,
                              std::vector<CLodCharacterAnimation> animations)
{
	_NumVertices = numVertices;
	_NumTriangles = uint32(triangles.size() / 3);
	_Triangles = std::move(triangles);
	_Bones = std::move(bones);
	_Animations = std::move(animations);
	_BoneIdByName.clear();
	// emplace keeps the first entry, so of two bones with the same name the lower index is found.
	for (uint32 i = 0; i < _Bones.size(); ++i)
		_BoneIdByName.emplace(_Bones[i].Name, i);
}

sint32 CLodCharacterShape::findBoneId(const std::string &name) const
{
	const auto it = _BoneIdByName.find(name);
	return it == _BoneIdByName.end() ? -1 : sint32(it->second);
}

const uint32 *CLodCharacterShape::getTriangles() const
{
	return _NumTriangles == 0 ? nullptr : _Triangles.data();
}

// unpackScale is written only when a key is returned.
const CLodPackedVertex *CLodCharacterShape::getAnimationKey(uint32 animId, double time, bool loop,
                                                            CVector &unpackScale) const
{
	if (animId >= _Animations.size())
		return nullptr;
	const CLodCharacterAnimation &anim = _Animations[animId];
	// An animation without keys has nothing to show.
	if (anim.KeyCount == 0 || anim.Keys.size() < size_t(anim.KeyCount) * _NumVertices)
		return nullptr;
	unpackScale = anim.UnpackScale;

	uint32 key = 0;
	if (anim.Length > 0.f)
	{
		double t = time;
		if (loop)
			t = std::fmod(t, double(anim.Length));
		// fmod keeps the sign, so a negative time, looped or not, ends at 0 and shows the first
		// key.
		t = std::clamp(t, 0.0, double(anim.Length));
		// With Length 2, KeyCount 10 and time 4.5, looping gives t = 0.5, then 2.5 and key 2.
		// Without looping t is held at 2, which gives 10 and is clamped to the last key, 9.
		const double k = std::floor(t / anim.Length * anim.KeyCount);
		key = uint32(std::clamp(k, 0.0, double(anim.KeyCount - 1)));
	}
	return anim.Keys.data() + size_t(key) * _NumVertices;
}

void CLodCharacterShape::startColorAccumulation(std::vector<CLodColorAccumulator> &tmpColors) const
{
	tmpColors.assign(_NumVertices, CLodColorAccumulator());
}

void CLodCharacterShape::accumulateBoneColor(uint32 boneId, CRGBA color,
                                             std::vector<CLodColorAccumulator> &tmpColors) const
{
	kvassertAs(boneId < _Bones.size(), "boneId<_Bones.size()");
	if (boneId >= _Bones.size())
		return;
	for (const CLodVertexInfluence &influence : _Bones[boneId].Influences)
	{
		if (influence.VertexId >= tmpColors.size())
			continue;
		CLodColorAccumulator &acc = tmpColors[influence.VertexId];
		acc.R += float(color.R) * influence.Influence;
		acc.G += float(color.G) * influence.Influence;
		acc.B += float(color.B) * influence.Influence;
		acc.Weight += influence.Influence;
	}
}

void CLodCharacterShape::finishColorAccumulation(const std::vector<CLodColorAccumulator> &tmpColors,
                                                 std::vector<CRGBA> &colors) const
{
	kvassertAs(tmpColors.size() == getNumVertices(), "tmpColors.size() == getNumVertices()");
	colors.resize(_NumVertices);
	// The fast conversion outside a fast-floor bracket: each average rounds to nearest, halves to even.
	for (uint32 v = 0; v < _NumVertices; ++v)
	{
		// A vertex that no bone has colored gets mid-grey with alpha 0; the test also avoids a
		// division by zero.
		if (v >= tmpColors.size() || tmpColors[v].Weight == 0.f)
		{
			colors[v] = CRGBA(128, 128, 128, 0);
			continue;
		}
		// Dividing by the summed weight normalizes the color: red 200 at 0.75 with red 100 at 0.25
		// gives 175, and a single 200 at 0.5 still gives 200.
		const CLodColorAccumulator &acc = tmpColors[v];
		colors[v] = CRGBA(uint8(fastFloor24(acc.R / acc.Weight)), uint8(fastFloor24(acc.G / acc.Weight)),
		                  uint8(fastFloor24(acc.B / acc.Weight)), 255);
	}
}

} // namespace KV3D
