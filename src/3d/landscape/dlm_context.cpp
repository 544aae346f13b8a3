// The dynamic lightmap of one patch: a surface sample per tile corner, a flattened tree of bounding spheres over
// them, the lightmap that the lights of a pass add into, and its upload into the landscape's dynamic lightmap.
#include "kiv/3d/landscape/dlm_context.h"

#include "kiv/3d/landscape/far_bank.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/texture_dlm.h"
#include "kiv/3d/light/point_light.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"
#include "kiv/misc/vector_down.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace KV3D
{

namespace
{

/// A box being grown from points.
struct CBounds
{
	CVector Min{1e30f, 1e30f, 1e30f};
	CVector Max{-1e30f, -1e30f, -1e30f};

	void add(const CVector &p)
	{
		Min = CVector(std::min(Min.x, p.x), std::min(Min.y, p.y), std::min(Min.z, p.z));
		Max = CVector(std::max(Max.x, p.x), std::max(Max.y, p.y), std::max(Max.z, p.z));
	}
	void add(const CBounds &b)
	{
		add(b.Min);
		add(b.Max);
	}
};

/// One level of the sphere tree: Columns x Rows boxes and the clusters below each of them.
struct CClusterLevel
{
	uint Columns = 0;
	uint Rows = 0;
	/// Children per cluster along x and y (1 or 2); 0 for the leaves.
	uint RatioX = 0;
	uint RatioY = 0;
	uint32 SkipCount = 0;
	std::vector<CBounds> Boxes;
};

/// Clusters of a side of n leaves on the next level: halved while more than 3, else one.
uint nextLevelSide(uint n)
{
	return n > 3 ? n / 2 : 1;
}

CRGBA blendLayer(CRGBA src, CRGBA dst)
{
	const uint a = src.A;
	return {uint8((src.R * a + dst.R * (256 - a)) >> 8), uint8((src.G * a + dst.G * (256 - a)) >> 8),
	        uint8((src.B * a + dst.B * (256 - a)) >> 8), dst.A};
}

/// The picture of the layers of every tile at 2 x 2 texels per tile, framed by one texel; shared by all contexts.
std::vector<CRGBA> &meanColorScratch()
{
	static std::vector<CRGBA> scratch;
	return scratch;
}

/// Texel (i, j) (column, row) of an n x n tile picture turned by orientation quarter turns.
CRGBA orientedTexel(const CRGBA *texels, uint stride, uint n, uint orientation, uint i, uint j)
{
	const uint last = n - 1;
	switch (orientation & 3)
	{
	case 1: return texels[i * stride + (last - j)];
	case 2: return texels[(last - j) * stride + (last - i)];
	case 3: return texels[(last - i) * stride + j];
	default: return texels[j * stride + i];
	}
}

bool placeableSide(uint side)
{
	return side == 3 || side == 5 || side == 9 || side == 17;
}

// The lighting loop runs with the processor at 24-bit precision, rounding toward minus infinity: every operation
// rounds its exact result down to a float. Worked in double, a product of two floats is exact, a sum carries its
// error apart, and a quotient or square root of floats never lies so near a float that rounding it to a double
// reaches that float.

/// A double just below the nearest sum still rounds down to the float below the true sum.
float sumDown(float a, float b)
{
	return floatDown(KVMISC::sumDown(a, b));
}

float productDown(float a, float b)
{
	return floatDown(double(a) * double(b));
}

float quotientDown(float a, float b)
{
	return floatDown(double(a) / double(b));
}

float dotDown(const CVector &a, const CVector &b)
{
	return sumDown(sumDown(productDown(a.x, b.x), productDown(a.y, b.y)), productDown(a.z, b.z));
}

/// The range factor: 1 up to RangeBegin, 0 from RangeEnd on, linear between. A light whose two distances are equal
/// lights fully up to RangeEnd.
float rangeFactor(const CTerrainDLMPointLight &light, float dist)
{
	if (!(light.RangeBegin < light.RangeEnd))
		return dist < light.RangeEnd ? 1.f : 0.f;
	return std::clamp(productDown(sumDown(dist, -light.RangeEnd), light.InvRangeDelta), 0.f, 1.f);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// The light

void CTerrainDLMPointLight::prepare(const CPointLight &light, CRGBA factor, float maxRange)
{
	const float maxAttEnd = maxRange;
	kvassertAs(maxAttEnd > 0, "maxAttEnd>0");
	const CRGBA diffuse = light.getDiffuse();
	Red = float((uint(diffuse.R) * (uint(factor.R) + 1)) >> 8);
	Green = float((uint(diffuse.G) * (uint(factor.G) + 1)) >> 8);
	Blue = float((uint(diffuse.B) * (uint(factor.B) + 1)) >> 8);
	Spot = light.getKind() == CPointLight::SpotKind;
	Position = light.getPosition();
	Direction = light.getSpotDirection();

	if (Spot)
	{
		CosBegin = std::cos(light.getSpotAngleBegin());
		CosEnd = std::cos(light.getSpotAngleEnd());
	}
	else
	{
		CosBegin = -1.f;
		CosEnd = -2.f;
	}
	InvCosRange = 1.f / (CosBegin - CosEnd);

	RangeEnd = light.getAttenuationEnd();
	RangeBegin = light.getAttenuationBegin();
	if (RangeEnd == 0.f)
	{
		RangeEnd = maxRange;
		RangeBegin = 0.99f * maxRange;
	}
	else if (maxRange < RangeEnd)
	{
		RangeEnd = maxRange;
		RangeBegin = std::min(0.99f * maxRange, RangeBegin);
	}
	InvRangeDelta = 1.f / (RangeBegin - RangeEnd);

	// A spot's reach is its cone: the smaller of the sphere around the cone's middle and the one around its cap.
	if (Spot && CosEnd >= 0.f)
	{
		const float k = CosEnd;
		const float s = std::sqrt(1.f - k * k);
		const float rA = std::max(0.5f, std::sqrt((k - 0.5f) * (k - 0.5f) + s * s));
		const float rB = std::max({k, 1.f - k, s});
		if (rA < rB)
		{
			BoundSphereCenter = Position + Direction * (0.5f * RangeEnd);
			BoundSphereRadius = rA * RangeEnd;
		}
		else
		{
			BoundSphereCenter = Position + Direction * (k * RangeEnd);
			BoundSphereRadius = rB * RangeEnd;
		}
	}
	else
	{
		BoundSphereCenter = Position;
		BoundSphereRadius = RangeEnd;
	}
	BoundBoxCenter = BoundSphereCenter;
	BoundBoxHalfSize = CVector(BoundSphereRadius, BoundSphereRadius, BoundSphereRadius);
}

// ---------------------------------------------------------------------------------------------------------------------
// The context

CTerrainDLMContext::~CTerrainDLMContext()
{
	if (PlaceTexture)
		PlaceTexture->freeLightmap(PlaceX, PlaceY);
	if (OwnerList)
		OwnerList->remove(this);
}

bool CTerrainDLMContext::build(CTerrainPatch *patch, CTextureDLM *textureDLM,
                               CTerrainNodeList<CTerrainDLMContext> *ctxList)
{
	kvassert(patch);
	kvassert(textureDLM);
	kvassert(ctxList);
	CTextureDLM *texture = textureDLM;
	CTerrainNodeList<CTerrainDLMContext> *list = ctxList;
	if (!patch)
		return false;
	LitPatch = patch;
	PlaceTexture = texture;
	OwnerList = list;
	if (list)
		list->insertFront(this);
	VertexColumns = uint32(patch->OrderS) + 1;
	VertexRows = uint32(patch->OrderT) + 1;

	// The place in the dynamic lightmap, and the uv that hit its texel centres.
	uint x = 0, y = 0;
	if (!texture || !placeableSide(VertexColumns) || !placeableSide(VertexRows) ||
	    !texture->placeLightmap(VertexColumns, VertexRows, x, y))
		PlaceTexture = nullptr;
	if (PlaceTexture)
	{
		PlaceX = x;
		PlaceY = y;
		const float width = float(texture->getWidth()), height = float(texture->getHeight());
		UVScaleU = float(VertexColumns - 1) / width;
		UVScaleV = float(VertexRows - 1) / height;
		UVBiasU = (float(PlaceX) + 0.5f) / width;
		UVBiasV = (float(PlaceY) + 0.5f) / height;
	}
	else
	{
		// Every point of the patch addresses the texture's last texel, which stays black.
		UVScaleU = 0.f;
		UVScaleV = 0.f;
		UVBiasU = 1.f;
		UVBiasV = 1.f;
	}
	const auto byteRange = [](float bias, float scale, uint8 &lo, uint8 &hi)
	{
		const float minimum = std::clamp(std::ceil(255.f * bias), 0.f, 255.f);
		const float maximum = std::clamp(std::floor(255.f * (bias + scale)), minimum, 255.f);
		lo = uint8(minimum);
		hi = uint8(maximum);
	};
	byteRange(UVBiasU, UVScaleU, ByteUMin, ByteUMax);
	byteRange(UVBiasV, UVScaleV, ByteVMin, ByteVMax);

	// A surface sample per tile corner, without the noise.
	const uint32 count = VertexColumns * VertexRows;
	_LightMap.resize(count);
	Samples.resize(count);
	CCubicPatch cubic;
	patch->unpack(cubic);
	const float ds = 1.f / float(VertexColumns - 1), dt = 1.f / float(VertexRows - 1);
	float t = 0.f;
	for (uint32 j = 0; j < VertexRows; ++j, t += dt)
	{
		float s = 0.f;
		for (uint32 i = 0; i < VertexColumns; ++i, s += ds)
		{
			CTerrainDLMSample &sample = Samples[j * VertexColumns + i];
			sample.Pos = cubic.eval(s, t);
			sample.Normal = cubic.evalNormal(s, t);
		}
	}

	// Leaves of 3 x 3 samples overlapping by one, then at most two levels above them.
	std::vector<CClusterLevel> levels(1);
	CClusterLevel &leaves = levels[0];
	leaves.Columns = patch->OrderS > 3 ? patch->OrderS / 2 : 1;
	leaves.Rows = patch->OrderT > 3 ? patch->OrderT / 2 : 1;
	leaves.Boxes.resize(size_t(leaves.Columns) * leaves.Rows);
	for (uint by = 0; by < leaves.Rows; ++by)
		for (uint bx = 0; bx < leaves.Columns; ++bx)
		{
			CBounds &box = leaves.Boxes[by * leaves.Columns + bx];
			for (uint j = 2 * by; j < std::min(VertexRows, 2 * by + 3); ++j)
				for (uint i = 2 * bx; i < std::min(VertexColumns, 2 * bx + 3); ++i)
					box.add(Samples[j * VertexColumns + i].Pos);
		}
	while (levels.size() < 3)
	{
		const CClusterLevel &below = levels.back();
		CClusterLevel next;
		next.Columns = nextLevelSide(below.Columns);
		next.Rows = nextLevelSide(below.Rows);
		if (next.Columns * next.Rows <= 1)
			break;
		next.RatioX = below.Columns / next.Columns;
		next.RatioY = below.Rows / next.Rows;
		next.SkipCount = (below.SkipCount + 1) * next.RatioX * next.RatioY;
		next.Boxes.resize(size_t(next.Columns) * next.Rows);
		for (uint cy = 0; cy < next.Rows; ++cy)
			for (uint cx = 0; cx < next.Columns; ++cx)
				for (uint dy = 0; dy < next.RatioY; ++dy)
					for (uint dx = 0; dx < next.RatioX; ++dx)
						next.Boxes[cy * next.Columns + cx].add(
						    below.Boxes[(cy * next.RatioY + dy) * below.Columns + cx * next.RatioX + dx]);
		levels.push_back(std::move(next));
	}

	// Flattened depth first from the top, each cluster before its children, children in row order.
	uint32 total = 0;
	for (const CClusterLevel &level : levels)
		total += uint32(level.Boxes.size());
	_Clusters.resize(total);
	uint32 iDstCluster = 0;
	const auto flatten = [&](auto &self, uint levelIndex, uint cx, uint cy) -> void
	{
		const CClusterLevel &level = levels[levelIndex];
		const CBounds &box = level.Boxes[cy * level.Columns + cx];
		kvassertAs(iDstCluster < _Clusters.size(), "iDstCluster<_Clusters.size()");
		if (iDstCluster >= _Clusters.size())
			return;
		CTerrainDLMCluster &cluster = _Clusters[iDstCluster++];
		cluster.Center = (box.Min + box.Max) * 0.5f;
		cluster.Radius = ((box.Max - box.Min) * 0.5f).norm();
		cluster.SkipCount = level.SkipCount;
		cluster.X = uint16(levelIndex == 0 ? cx : 0);
		cluster.Y = uint16(levelIndex == 0 ? cy : 0);
		if (levelIndex == 0)
			return;
		for (uint dy = 0; dy < level.RatioY; ++dy)
			for (uint dx = 0; dx < level.RatioX; ++dx)
				self(self, levelIndex - 1, cx * level.RatioX + dx, cy * level.RatioY + dy);
	};
	const uint top = uint(levels.size() - 1);
	for (uint cy = 0; cy < levels[top].Rows; ++cy)
		for (uint cx = 0; cx < levels[top].Columns; ++cx)
			flatten(flatten, top, cx, cy);
	kvassertAs(iDstCluster == _Clusters.size(), "iDstCluster == _Clusters.size()");

	computeMeanTileColors();
	clearLights();
	return true;
}

void CTerrainDLMContext::computeMeanTileColors()
{
	const CTerrainPatch &patch = *LitPatch;
	const uint orderS = patch.OrderS, orderT = patch.OrderT;
	const uint width = 2 * orderS + 2, height = 2 * orderT + 2;
	std::vector<CRGBA> &scratch = meanColorScratch();
	scratch.assign(size_t(width) * height, CRGBA(0, 0, 0, 0));

	const CTerrain *terrain = patch.getLandscape();
	const CTerrainFarBank *bank = terrain ? &terrain->_FarBank : nullptr;
	for (uint tt = 0; tt < orderT; ++tt)
		for (uint ts = 0; ts < orderS; ++ts)
		{
			const size_t cellIndex = size_t(ts) + size_t(tt) * orderS;
			if (!bank || cellIndex >= patch.Tiles.size())
				continue;
			const CPatchTileCell &cell = patch.Tiles[cellIndex];
			bool is256 = false;
			uint8 uvOffset = 0;
			cell.getLargeTileInfo(is256, uvOffset);
			CRGBA *dst = scratch.data() + (1 + 2 * tt) * width + 1 + 2 * ts;
			for (uint layer = 0; layer < 3; ++layer)
			{
				const uint16 tileId = cell.TilesId[layer];
				const CTerrainFarTile *farTile = tileId == CPatchTileCell::NoTile ? nullptr : bank->getTile(tileId);
				if (!farTile || farTile->Diffuse[0].empty())
					break;
				// Level 1: 2 x 2 texels per tile, the quarter of a 4 x 4 picture for a 256-pixel tile.
				const std::vector<CRGBA> &picture = farTile->Diffuse[1];
				const uint side = is256 ? 4 : 2;
				if (picture.size() < size_t(side) * side)
					break;
				const CRGBA *src = picture.data();
				if (is256)
				{
					if (uvOffset == 2 || uvOffset == 3)
						src += 2;
					if (uvOffset == 1 || uvOffset == 2)
						src += 2 * side;
				}
				const uint orientation = cell.getLayerOrientation(sint(layer));
				for (uint j = 0; j < 2; ++j)
					for (uint i = 0; i < 2; ++i)
					{
						const CRGBA texel = orientedTexel(src, side, 2, orientation, i, j);
						CRGBA &out = dst[j * width + i];
						out = layer == 0 ? texel : blendLayer(texel, out);
					}
			}
		}

	// The frame repeats its inner neighbours.
	for (uint x = 1; x + 1 < width; ++x)
	{
		scratch[x] = scratch[width + x];
		scratch[(height - 1) * width + x] = scratch[(height - 2) * width + x];
	}
	for (uint y = 1; y + 1 < height; ++y)
	{
		scratch[y * width] = scratch[y * width + 1];
		scratch[y * width + width - 1] = scratch[y * width + width - 2];
	}
	scratch[0] = scratch[1];
	scratch[width - 1] = scratch[width - 2];
	scratch[(height - 1) * width] = scratch[(height - 1) * width + 1];
	scratch[height * width - 1] = scratch[height * width - 2];

	// One colour per tile corner: the mean of the 2 x 2 texels around it, times the corner's tile colour.
	MeanTileColors.resize(VertexColumns * VertexRows);
	for (uint y = 0; y < VertexRows; ++y)
		for (uint x = 0; x < VertexColumns; ++x)
		{
			const CRGBA *s = scratch.data() + 2 * y * width + 2 * x;
			const CRGBA c[4] = {s[0], s[1], s[width], s[width + 1]};
			CRGBA mean((c[0].R + c[1].R + c[2].R + c[3].R + 1) >> 2, (c[0].G + c[1].G + c[2].G + c[3].G + 1) >> 2,
			           (c[0].B + c[1].B + c[2].B + c[3].B + 1) >> 2, (c[0].A + c[1].A + c[2].A + c[3].A + 1) >> 2);
			const size_t corner = size_t(y) * VertexColumns + x;
			const uint color = corner < patch.TileColors.size() ? patch.TileColors[corner] : 0xFFFF;
			mean.R = uint8(((color >> 11) * mean.R) >> 5);
			mean.G = uint8((((color >> 5) & 0x3F) * mean.G) >> 6);
			mean.B = uint8(((color & 0x1F) * mean.B) >> 5);
			MeanTileColors[y * VertexColumns + x] = mean;
		}
}

void CTerrainDLMContext::clearLights()
{
	if (LightsCleared)
		return;
	if (_LightMap.size())
		std::memset(static_cast<void *>(_LightMap.getPtr()), 0, _LightMap.size() * sizeof(CRGBA));
	LightsCleared = true;
}

void CTerrainDLMContext::addLight(const CTerrainDLMPointLight &light)
{
	const uint32 nverts = VertexColumns * VertexRows;
	kvassertAs(nverts == _LightMap.size(), "nverts==_LightMap.size()");
	if (_LightMap.size() == 0 || nverts != _LightMap.size() || Samples.size() != nverts)
		return;

	// The leaves whose spheres meet the light's. A missed inner cluster moves on by its skip count, which lands on
	// its last leaf: one test more than needed, never a leaf missed.
	sint32 minX = 0x7FFFFFFF, maxX = -1, minY = 0x7FFFFFFF, maxY = -1;
	for (uint32 i = 0; i < _Clusters.size();)
	{
		const CTerrainDLMCluster &cluster = _Clusters[i];
		const float reach = cluster.Radius + light.BoundSphereRadius;
		if (reach * reach < (cluster.Center - light.BoundSphereCenter).sqrnorm())
			i += cluster.SkipCount ? cluster.SkipCount : 1;
		else
		{
			++i;
			if (cluster.SkipCount == 0)
			{
				minX = std::min<sint32>(minX, cluster.X);
				maxX = std::max<sint32>(maxX, cluster.X);
				minY = std::min<sint32>(minY, cluster.Y);
				maxY = std::max<sint32>(maxY, cluster.Y);
			}
		}
	}
	if (maxX < 0)
		return;

	const uint32 x0 = uint32(2 * minX), x1 = std::min(VertexColumns, uint32(2 * maxX + 3));
	const uint32 y0 = uint32(2 * minY), y1 = std::min(VertexRows, uint32(2 * maxY + 3));
	const float channels[3] = {light.Red, light.Green, light.Blue};
	for (uint32 y = y0; y < y1; ++y)
		for (uint32 x = x0; x < x1; ++x)
		{
			const CTerrainDLMSample &sample = Samples[y * VertexColumns + x];
			const CVector d = differenceDown(sample.Pos, light.Position);
			const float dist = floatDown(std::sqrt(double(dotDown(d, d))));
			const CVector u(quotientDown(d.x, dist), quotientDown(d.y, dist), quotientDown(d.z, dist));
			float factor = productDown(rangeFactor(light, dist), std::clamp(-dotDown(u, sample.Normal), 0.f, 1.f));
			if (light.Spot)
			{
				const float cone = productDown(sumDown(dotDown(u, light.Direction), -light.CosEnd), light.InvCosRange);
				factor = productDown(factor, std::clamp(cone, 0.f, 1.f));
			}
			// A sample at the light's position, or on the edge of a cone whose two angles are equal, has no
			// direction to the light: it gets nothing.
			if (!(factor > 0.f))
				continue;
			CRGBA &texel = _LightMap[y * VertexColumns + x];
			uint8 *out[3] = {&texel.R, &texel.G, &texel.B};
			// Rounded down, the product is floored as it is, never first rounded up to the integer above it:
			// 0.7f x 10 adds 6.
			for (uint c = 0; c < 3; ++c)
				*out[c] = uint8(std::min(255.0, double(*out[c]) + std::floor(double(factor) * double(channels[c]))));
		}
	LightsCleared = false;
}

void CTerrainDLMContext::uploadLights(uint compileType, CRGBA modulateColour)
{
	if (LightsCleared && TextureCleared)
		return;
	const uint32 count = VertexColumns * VertexRows;
	if (_LightMap.size() != 0 && PlaceTexture)
	{
		const CRGBA *src = _LightMap.getPtr();
		if (LightsCleared)
			PlaceTexture->fillBlock(PlaceX, PlaceY, VertexColumns, VertexRows, 0);
		else if (compileType == 0 && LitPatch->TileColors.size() >= count)
			PlaceTexture->writeModulated565(PlaceX, PlaceY, VertexColumns, VertexRows, src,
			                                LitPatch->TileColors.data());
		else if (compileType == 1 && MeanTileColors.size() >= count)
			PlaceTexture->writeModulated8888(PlaceX, PlaceY, VertexColumns, VertexRows, src, MeanTileColors.getPtr());
		else if (compileType == 2)
			PlaceTexture->writeModulatedConstant(PlaceX, PlaceY, VertexColumns, VertexRows, src, modulateColour);
		else if (compileType > 2)
			PlaceTexture->copyBlock(PlaceX, PlaceY, VertexColumns, VertexRows, src);
	}
	TextureCleared = LightsCleared;
}

} // namespace KV3D
