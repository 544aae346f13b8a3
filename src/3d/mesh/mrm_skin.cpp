// Skin weights in the progressive mesh builder: the base mesh's weights sorted and normalised, and the weights of two
// vertices merged by a collapse, keeping as many influences as the skin reduction asks for.

#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KV3D
{

namespace
{

using TBoneWeights = std::vector<std::pair<uint32, float>>;

/// The pairs of the skin functions, kept between calls so that no vertex costs an allocation.
TBoneWeights &skinScratch()
{
	static TBoneWeights pairs = []
	{
		TBoneWeights v;
		v.reserve(2 * KV3D_MESH_SKINNING_MAX_MATRIX);
		return v;
	}();
	pairs.clear();
	return pairs;
}

void sortByDecreasingWeight(TBoneWeights &pairs)
{
	std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
}

/// How a weight is scaled by the sum of the kept weights. The two differ in the last bit, and each skin function
/// keeps its own.
enum class TScale
{
	ByInverse,
	ByDivision,
};

/// The first count pairs, their weights scaled by the sum of theirs; the other slots zero.
CVertexSkinWeight firstPairsNormalised(const TBoneWeights &pairs, size_t count, TScale scale)
{
	float sum = 0.f;
	for (size_t s = 0; s < count; ++s)
		sum += pairs[s].second;
	const float inverse = 1.f / sum;
	CVertexSkinWeight out;
	for (size_t s = 0; s < count; ++s)
	{
		out.MatrixId[s] = pairs[s].first;
		out.Weights[s] = scale == TScale::ByInverse ? pairs[s].second * inverse : pairs[s].second / sum;
	}
	return out;
}

} // namespace

CVertexSkinWeight CMRMGenerator::normaliseSkin(const CVertexSkinWeight &sw)
{
	TBoneWeights &pairs = skinScratch();
	for (uint32 s = 0; s < 4; ++s)
		if (sw.Weights[s] > 0.f)
			pairs.emplace_back(sw.MatrixId[s], sw.Weights[s]);
	sortByDecreasingWeight(pairs);
	return firstPairsNormalised(pairs, pairs.size(), TScale::ByInverse);
}

void CMRMGenerator::normaliseBaseSkin(CMRMLevelMesh &baseMesh)
{
	kvassert(_Skinned);
	for (CVertexSkinWeight &sw : baseMesh.SkinWeights)
		sw = normaliseSkin(sw);
}

CVertexSkinWeight CMRMGenerator::mergeSkin(const CVertexSkinWeight &sk, const CVertexSkinWeight &sr,
                                           float weightR) const
{
	if (weightR == 0.f)
		return sk;
	if (weightR == 1.f)
		return sr;

	TBoneWeights &pairs = skinScratch();
	uint32 nK = 0, nR = 0;
	for (uint32 s = 0; s < 4; ++s)
	{
		if (sk.Weights[s] > 0.f)
			++nK;
		const float w = (1.f - weightR) * sk.Weights[s];
		if (w > 0.f)
			pairs.emplace_back(sk.MatrixId[s], w);
	}
	for (uint32 s = 0; s < 4; ++s)
	{
		if (sr.Weights[s] > 0.f)
			++nR;
		const float w = weightR * sr.Weights[s];
		if (!(w > 0.f))
			continue;
		auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto &p) { return p.first == sr.MatrixId[s]; });
		if (same != pairs.end())
			same->second += w;
		else
			pairs.emplace_back(sr.MatrixId[s], w);
	}
	sortByDecreasingWeight(pairs);

	size_t nbMatsOut = 0;
	switch (_SkinReduction)
	{
	case SkinReductionMin: nbMatsOut = std::min(nK, nR); break;
	case SkinReductionMax: nbMatsOut = std::max(nK, nR); break;
	case SkinReductionBest: nbMatsOut = std::min<size_t>(4, pairs.size()); break;
	default: kvstop;
	}
	nbMatsOut = std::min(nbMatsOut, pairs.size());
	kvassertAs(nbMatsOut <= KV3D_MESH_SKINNING_MAX_MATRIX, "nbMatsOut<=KV3D_MESH_SKINNING_MAX_MATRIX");
	nbMatsOut = std::min<size_t>(nbMatsOut, KV3D_MESH_SKINNING_MAX_MATRIX);
	return firstPairsNormalised(pairs, nbMatsOut, TScale::ByDivision);
}

} // namespace KV3D
