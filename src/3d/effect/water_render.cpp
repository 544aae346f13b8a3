// The water surface's draw: a grid fixed in screen space around the viewer, projected onto the water plane.
//
// The polygon of the surface is clipped by the view into a near part, up to the transition distance, and a far
// part beyond it. The near part is scan-converted into cells of a 40 x 40 screen grid; each covered grid row is
// drawn as soon as its two vertex rows are filled, so only two rows of vertices exist at a time. A grid vertex is
// the point where its view ray meets the water plane, lifted by the pool's height map there, with the map's slopes
// as its texture coordinate; the vertex program shades it from those. The far part is drawn flat.
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/driver/vertex_program.h"
#include "kiv/3d/effect/water_height_map.h"
#include "kiv/3d/effect/water_model.h"
#include "kiv/3d/effect/water_pool_manager.h"
#include "kiv/3d/effect/water_shape.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_bump.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/clock.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/hierarchical_timer.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/polygon.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

CHierarchicalTimer TimerWaterRender("KV3D_Water_Render");

constexpr sint NumStepX = 40;
constexpr sint NumStepY = 40;
constexpr sint BorderX = 4;
constexpr sint BorderY = 4;
// Cells of the map's edges that are never sampled: the slopes read one cell beyond the one sampled.
constexpr sint32 SampleMargin = 3;

constexpr sint maxGridSize()
{
	const sint hx = NumStepX / 2, hy = NumStepY / 2;
	sint r = 0;
	while (r * r < hx * hx + hy * hy)
		++r;
	return 2 * r;
}

constexpr sint MaxGridSize = maxGridSize();
constexpr sint GridVerticesPerRow = MaxGridSize + 2 * BorderX;
constexpr sint RotBorderSize = (2 * BorderX + MaxGridSize - NumStepX) / 2;
static_assert(MaxGridSize == 58 && GridVerticesPerRow == 66 && RotBorderSize == 13);

// Inputs: v[0] the position relative to the grid origin, v[8] the height map's slopes. Every program starts alike:
// R1 = vertex to eye, R3 = 1 / distance, R5 = attenuation, R6 = normal, R0 = the attenuated position, then the
// position, the fog and the reflection vector R9.
#define KV3D_WATER_VP_HEAD                                                                                             \
	"!!VP1.0\n"                                                                                                        \
	"ADD R1, c[7], -v[0];\n"                                                                                           \
	"DP3 R2, R1, R1;\n"                                                                                                \
	"MAX R2, R2, c[16].x;\n"                                                                                           \
	"RSQ R3, R2.x;\n"                                                                                                  \
	"RCP R4, R3.x;\n"                                                                                                  \
	"MUL R5, c[6], R4.x;\n"                                                                                            \
	"ADD R5, c[15], -R5;\n"                                                                                            \
	"MAX R5, c[5], R5;\n"                                                                                              \
	"MUL R6.xy, R5.x, v[8];\n"                                                                                         \
	"MOV R6.z, c[4].x;\n"                                                                                              \
	"DP3 R7, R6, R6;\n"                                                                                                \
	"RSQ R7, R7.x;\n"                                                                                                  \
	"MUL R6.xyz, R6, R7.x;\n"                                                                                          \
	"MOV R0, v[0];\n"                                                                                                  \
	"MUL R0.z, R5.x, v[0].z;\n"                                                                                        \
	"DP4 o[HPOS].x, c[0], R0;\n"                                                                                       \
	"DP4 o[HPOS].y, c[1], R0;\n"                                                                                       \
	"DP4 o[HPOS].z, c[2], R0;\n"                                                                                       \
	"DP4 o[HPOS].w, c[3], R0;\n"                                                                                       \
	"DP4 o[FOGC].x, -c[2], R0;\n"                                                                                      \
	"MUL R1.xyz, R1, R3.x;\n"                                                                                          \
	"DP3 R8, R1, R6;\n"                                                                                                \
	"ADD R8, R8, R8;\n"                                                                                                \
	"MAD R9, R8.x, R6, -R1;\n"

#define KV3D_WATER_VP_BUMP_UV                                                                                          \
	"MUL R10, v[0], c[10];\n"                                                                                          \
	"ADD o[TEX0], R10, c[9];\n"                                                                                        \
	"MUL R11, v[0], c[12];\n"                                                                                          \
	"ADD o[TEX1], R11, c[11];\n"

// Four stages, no colour map.
const char *const WaterProgramBump = KV3D_WATER_VP_HEAD KV3D_WATER_VP_BUMP_UV "MAD o[TEX2], R9, c[8], c[8];\n"
                                                                              "END\n";
// Four stages, with a colour map mapped from the attenuated position.
const char *const WaterProgramBumpColor = KV3D_WATER_VP_HEAD KV3D_WATER_VP_BUMP_UV "MAD o[TEX2], R9, c[8], c[8];\n"
                                                                                   "DP4 o[TEX3].x, R0, c[13];\n"
                                                                                   "DP4 o[TEX3].y, R0, c[14];\n"
                                                                                   "END\n";
// Fewer stages: the environment map alone, modulated by the vertex colour, which must then be white: a colour
// result that a program leaves unwritten is black.
const char *const WaterProgramEnv = KV3D_WATER_VP_HEAD "MAD o[TEX0], R9, c[8], c[8];\n"
                                                       "MOV o[COL0], c[4];\n"
                                                       "END\n";
// Fewer stages, with a colour map mapped from the unattenuated vertex.
const char *const WaterProgramEnvColor = KV3D_WATER_VP_HEAD "MAD o[TEX0], R9, c[8], c[8];\n"
                                                            "DP4 o[TEX1].x, v[0], c[13];\n"
                                                            "DP4 o[TEX1].y, v[0], c[14];\n"
                                                            "MOV o[COL0], c[4];\n"
                                                            "END\n";

#undef KV3D_WATER_VP_HEAD
#undef KV3D_WATER_VP_BUMP_UV

/// The process-wide grid: two rows of vertices and the two windings of the strip between them.
struct CWaterGrid
{
	bool Dirty = true;
	CVertexBuffer VB;
	std::vector<uint32> Indices[2];
	CCountedPtr<CVertexProgram> Programs[4];

	void build()
	{
		const uint32 n = GridVerticesPerRow;
		VB.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
		VB.setNumVertices(2 * n + 2);
		for (std::vector<uint32> &list : Indices)
			list.clear();
		for (uint32 k = 0; k < n; ++k)
		{
			Indices[0].insert(Indices[0].end(), {k, n + 2 + k, k + 1, k, n + 2 + k, n + 1 + k});
			Indices[1].insert(Indices[1].end(), {k, k + 1, n + 2 + k, k, n + 1 + k, n + 2 + k});
		}
		Dirty = false;
	}
};

CWaterGrid &grid()
{
	static CWaterGrid g;
	return g;
}

void createPrograms()
{
	CWaterGrid &g = grid();
	if (g.Programs[0])
		return;
	g.Programs[0] = new CVertexProgram(WaterProgramBump);
	g.Programs[1] = new CVertexProgram(WaterProgramBumpColor);
	g.Programs[2] = new CVertexProgram(WaterProgramEnv);
	g.Programs[3] = new CVertexProgram(WaterProgramEnvColor);
}

/// The plane through the eye (the origin of camera space) and two corners, facing away from the view axis.
CPlane sidePlane(const CVector &p0, const CVector &p1, float znear)
{
	CPlane plane;
	plane.make(p0 ^ p1, CVector(0, 0, 0));
	if (plane * CVector(0, znear, 0) > 0.f)
		plane = CPlane(-plane.a, -plane.b, -plane.c, -plane.d);
	return plane;
}

/// The six planes of camera space (x right, y forward, z up) around [front, back] along the view axis.
std::vector<CPlane> viewPlanes(float right, float top, float znear, float front, float back)
{
	const float grow = (float(NumStepX) + float(BorderX) * 1.34f) / float(NumStepX);
	const float r = right * grow;
	const float t = top * grow;
	const CVector c00(-r, znear, -t), c10(r, znear, -t), c11(r, znear, t), c01(-r, znear, t);
	return {CPlane(0, -1, 0, front),    CPlane(0, 1, 0, -back),     sidePlane(c00, c01, znear),
	        sidePlane(c01, c11, znear), sidePlane(c11, c10, znear), sidePlane(c10, c00, znear)};
}

std::vector<CPlane> toLocal(const std::vector<CPlane> &planes, const CMatrix &localToView)
{
	std::vector<CPlane> local;
	local.reserve(planes.size());
	for (const CPlane &p : planes)
		local.push_back(p * localToView);
	return local;
}

/// The material and vertex program of one water model for one frame.
void setupMaterialAndProgram(IDriver &driver, CWaterShape &shape, CMaterial &material, const CVector &eye, bool above,
                             float attenuationDistance, float waterHeight)
{
	const CRGBA black(0, 0, 0, 255);
	material = CMaterial();
	material.setLighting(false, black, black, black, black, 10.f);
	material.setColor(CRGBA(255, 255, 255, 255));
	material.setDoubleSided(true);
	material.setBlend(true);
	material.setBlendFunc(CMaterial::TBlendFactor(2), CMaterial::TBlendFactor(3));
	material.setZWrite(true);

	if (!driver.isVertexProgramSupported())
	{
		material.setColor(CRGBA(0, 32, 190, 128));
		driver.setupMaterial(material);
		return;
	}

	ITexture *colorMap = shape.getColorMap();
	// The four-stage set-up bends the environment lookup by the bump stages; a driver that cannot offset a lookup
	// would fetch the bump maps as colours and blend the surface away, so it takes the environment map alone.
	const bool fourStages =
	    driver.getTextureStageCount() >= 4 && driver.supportsTextureAddressing(CMaterial::OffsetTexture);
	uint envStage = 0, colorStage = 1;
	if (fourStages)
	{
		shape.updateHeightMapNormalizationFactors();
		const float f0 = shape.getHeightMapNormalizationFactor(0);
		const float f1 = shape.getHeightMapNormalizationFactor(1);
		const float offset1[4] = {0.25f * f0, 0, 0, 0.25f * f0};
		const float offset2[4] = {f1, 0, 0, f1};
		driver.setTextureOffsetMatrix(1, offset1);
		driver.setTextureOffsetMatrix(2, offset2);
		material.setStageTexture(0, shape.getBumpTexture(0));
		material.setStageTexture(1, shape.getBumpTexture(1));
		material.setStageColorOperator(2, CMaterial::EnvReplace);
		material.setTexAddressingEnabled(true);
		material.setStageAddressingMode(0, CMaterial::FetchTexture);
		material.setStageAddressingMode(1, CMaterial::OffsetTexture);
		material.setStageAddressingMode(2, CMaterial::OffsetTexture);
		material.setStageAddressingMode(3, colorMap ? CMaterial::FetchTexture : CMaterial::TAddressingMode(0));
		envStage = 2;
		colorStage = 3;
	}
	else
	{
		material.setStageColorOperator(0, CMaterial::EnvModulate);
	}

	ITexture *envMap = (above || !shape.getEnvMap(1)) ? shape.getEnvMap(0) : shape.getEnvMap(1);
	material.setStageTexture(uint8(envStage), envMap);
	shape.envMapUpdate();

	const std::array<float, 6> &m = shape.getColorMapMatValues();
	float constants[13][4] = {};
	if (colorMap)
	{
		material.setStageTexture(uint8(colorStage), colorMap);
		material.setStageColorOperator(colorStage, CMaterial::EnvModulate);
		material.setStageAlphaOperator(colorStage, CMaterial::EnvModulate);
		const float c13[4] = {m[0], m[2], 0, m[0] * eye.x + m[2] * eye.y + m[4]};
		const float c14[4] = {m[1], m[3], 0, m[1] * eye.x + m[3] * eye.y + m[5]};
		std::copy(c13, c13 + 4, constants[13 - 4]);
		std::copy(c14, c14 + 4, constants[14 - 4]);
	}

	driver.setConstantMatrix(0, 2, 0);
	const float t = float(double(CClock::getMilliseconds()) * 0.001);
	const CVectorXY speed0 = shape.getHeightMapSpeed(0), scale0 = shape.getHeightMapScale(0);
	const CVectorXY speed1 = shape.getHeightMapSpeed(1), scale1 = shape.getHeightMapScale(1);
	const float heightFactor = shape.getHeightFactor();
	const auto set = [&](uint index, float x, float y, float z, float w)
	{
		float *c = constants[index - 4];
		c[0] = x;
		c[1] = y;
		c[2] = z;
		c[3] = w;
	};
	set(4, 1, 1, 1, 1);
	set(5, 0, 0, 0, 0);
	const float att = heightFactor / attenuationDistance;
	set(6, att, att, att, att);
	set(7, 0, 0, eye.z - waterHeight, 0);
	set(8, 0.5f, 0.5f, 0, 0);
	set(9, t * speed0.x + eye.x * scale0.x, t * speed0.y + eye.y * scale0.y, 0, 0);
	set(10, scale0.x, scale0.y, 0, 0);
	set(11, t * speed1.x + eye.x * scale1.x, t * speed1.y + eye.y * scale1.y, 0, 0);
	set(12, scale1.x, scale1.y, 0, 0);
	set(15, heightFactor, heightFactor, heightFactor, heightFactor);
	set(16, 0.1f, 0, 0, 0);
	driver.setConstant(4, 13, &constants[0][0]);

	CWaterGrid &g = grid();
	CVertexProgram *program = fourStages ? g.Programs[colorMap ? 1 : 0] : g.Programs[colorMap ? 3 : 2];
	if (!driver.activeVertexProgram(program))
		kvwarning("no vertex program setupped");
	driver.setupMaterial(material);
}

/// Reads the two last states of the map around world cell (x0, y0): the height and the slopes, each blended with
/// the map's time ratio, then mixed bilinearly.
void sampleMap(const CWaterHeightMap &map, sint32 x0, sint32 y0, float dx, float dy, float &height, float &slopeX,
               float &slopeY)
{
	const float ratio = map.getBufferRatio();
	const auto cell = [&](sint32 x, sint32 y)
	{ return ratio * map.getCell(0, x, y) + (1.f - ratio) * map.getCell(2, x, y); };
	const auto mix = [&](float v00, float v10, float v01, float v11)
	{ return (1.f - dx) * ((1.f - dy) * v00 + dy * v01) + dx * ((1.f - dy) * v10 + dy * v11); };
	const auto gradX = [&](sint32 x, sint32 y) { return cell(x + 1, y) - cell(x - 1, y); };
	const auto gradY = [&](sint32 x, sint32 y) { return cell(x, y + 1) - cell(x, y - 1); };
	height = mix(cell(x0, y0), cell(x0 + 1, y0), cell(x0, y0 + 1), cell(x0 + 1, y0 + 1));
	slopeX = mix(gradX(x0, y0), gradX(x0 + 1, y0), gradX(x0, y0 + 1), gradX(x0 + 1, y0 + 1));
	slopeY = mix(gradY(x0, y0), gradY(x0 + 1, y0), gradY(x0, y0 + 1), gradY(x0 + 1, y0 + 1));
}

} // namespace

void CWaterRenderObs::traverse(IObs *caller)
{
	(void)caller;
	CHierarchicalTimerGuard guard(TimerWaterRender);
	auto *trav = static_cast<CRenderTrav *>(Trav);
	auto *model = static_cast<CWaterModel *>(Model);
	IDriver *driver = trav->getDriver();
	auto *shape = dynamic_cast<CWaterShape *>(model->Shape.getPtr());
	if (!driver || !shape)
		return;

	createPrograms();
	CWaterGrid &g = grid();
	if (g.Dirty)
		g.build();

	const CVector eye = trav->CamPos;
	const CMatrix &world = model->getWorldMatrix();
	const float waterHeight = world.getPos().z;
	const bool above = eye.z > waterHeight;
	const float aboveShift = above ? 1.f : 0.f;

	// A view basis without roll, so that grid rows stay horizontal on the water.
	CVector axisJ = trav->CamMatrix.getAxisJ();
	axisJ.normalize();
	CMatrix basis;
	if (1.f - std::fabs(axisJ.z) < 0.00001f)
	{
		basis = trav->CamMatrix;
		basis.setTranslation(CVector(0, 0, 0));
	}
	else
	{
		CVector axisK = CVector(0, 0, 1) - axisJ * axisJ.z;
		axisK.normalize();
		basis.setRotationAxes(axisJ ^ axisK, axisJ, axisK, true);
	}
	const CVector axisI = basis.getAxisI(), axisK = basis.getAxisK();
	axisJ = basis.getAxisJ();
	basis.setTranslation(eye);
	const CMatrix view = basis.inverted();

	const float left = trav->Left, right = trav->Right, bottom = trav->Bottom, top = trav->Top;
	const float znear = trav->Near, zfar = trav->Far;
	const float transition = zfar * shape->getTransitionRatio();
	const CMatrix localToView = view * world;

	CPolygon nearPart;
	for (const CVectorXY &v : shape->getShape().Vertices)
		nearPart.Vertices.emplace_back(v.x, v.y, 0.f);
	CPolygon farPart = nearPart;
	nearPart.clip(toLocal(viewPlanes(right, top, znear, znear, transition), localToView));
	farPart.clip(toLocal(viewPlanes(right, top, znear, transition, zfar), localToView));
	if (nearPart.Vertices.empty() && farPart.Vertices.empty())
		return;

	CMatrix gridOrigin;
	gridOrigin.setTranslation(CVector(eye.x, eye.y, waterHeight));
	driver->setModelMatrix(gridOrigin);
	CWaterHeightMap &map = CWaterPoolManager::getPoolManager().getPool(shape->getWaterPoolId());
	const sint32 mapSize = sint32(map.getSize());
	const float invUnit = 1.f / map.getUnitSize();
	static CMaterial material;
	setupMaterialAndProgram(*driver, *shape, material, eye, above, map.getUnitSize() * float(mapSize / 2), waterHeight);
	driver->activateVertexBuffer(g.VB);

	// The near part in grid coordinates.
	TBorderRows rows;
	sint32 firstRow = 0;
	if (nearPart.Vertices.size() >= 3)
	{
		CPolygonXY gridPoly;
		const float half = float(NumStepX / 2);
		for (const CVector &local : nearPart.Vertices)
		{
			const CVector v = localToView * local;
			gridPoly.Vertices.emplace_back((v.x / v.y) * znear * half / right + half + 0.5f,
			                               -(v.z / v.y) * znear * half / top + half - 0.5f * aboveShift);
		}
		gridPoly.computeScanBorders(rows, firstRow);
	}
	const uint rotBorderSize = RotBorderSize, numStepX = NumStepX;
	for (auto &[startX, endX] : rows)
	{
		kvassertAs(startX >= -(sint)rotBorderSize, "startX >= - (sint) rotBorderSize");
		kvassertAs(endX <= (sint)(numStepX + rotBorderSize), "endX <= (sint) (numStepX + rotBorderSize)");
		startX = std::max<sint32>(startX, -RotBorderSize);
		endX = std::min<sint32>(endX, NumStepX + RotBorderSize - 1);
	}

	if (!rows.empty())
	{
		// The first water model of a pool drawn in a frame animates the pool.
		CScene *scene = model->_Scene;
		const CHrcTrav *hrc = scene ? scene->getHrcTrav() : nullptr;
		const uint64 date = hrc ? hrc->getPassCounter() : 0;
		if (map._LastAnimationDate != date)
		{
			map.setUserPos(CWaterHeightMap::truncatedCell(eye.x * invUnit) - mapSize / 2,
			               CWaterHeightMap::truncatedCell(eye.y * invUnit) - mapSize / 2);
			const CWaterModel *m = model;
			kvassert(m->_Scene);
			map.animate(scene ? float(scene->getEllapsedTime()) : 0.f);
			map._LastAnimationDate = date;
		}
		sint32 bufX = 0, bufY = 0;
		map.getBufferPos(bufX, bufY);
		const sint32 minX = bufX + SampleMargin, maxX = bufX + mapSize - SampleMargin;
		const sint32 minY = bufY + SampleMargin, maxY = bufY + mapSize - SampleMargin;

		const uint32 n = GridVerticesPerRow;
		const sint numRows = sint(rows.size());
		const sint horizonRow = above ? 0 : numRows;
		const float stepX = (right - left) / float(NumStepX);
		const float stepY = (bottom - top) / float(NumStepY);
		for (sint vr = 0; vr <= numRows; ++vr)
		{
			const sint gridRow = firstRow + vr;
			// The vertices under the grid rows above and below this one.
			sint32 startX = rows[size_t(std::min(vr, numRows - 1))].first;
			sint32 endX = rows[size_t(std::min(vr, numRows - 1))].second;
			if (vr > 0 && vr < numRows)
			{
				startX = std::min(startX, rows[size_t(vr - 1)].first);
				endX = std::max(endX, rows[size_t(vr - 1)].second);
			}
			else if (vr == numRows && numRows > 0)
			{
				startX = rows[size_t(numRows - 1)].first;
				endX = rows[size_t(numRows - 1)].second;
			}

			// All rays of a row share their z and their distance along J: only the vertical coefficient moves.
			float verticalCoef = top + (float(gridRow) - 0.5f * aboveShift) * stepY;
			const auto rayZ = [&](float coef) { return znear * axisJ.z + coef * axisK.z; };
			if (vr == horizonRow && axisK.z != 0.f)
			{
				// A ray that misses the plane is turned just toward it; one that meets it, however far, is kept.
				const float toward = above ? -0.001f : 0.001f;
				if ((above && rayZ(verticalCoef) >= 0.f) || (!above && rayZ(verticalCoef) <= 0.f))
					verticalCoef = (toward - znear * axisJ.z) / axisK.z;
				const float along = znear * (waterHeight - eye.z) / rayZ(verticalCoef);
				if (along > transition)
					verticalCoef = (znear * (waterHeight - eye.z) / transition - znear * axisJ.z) / axisK.z;
			}

			const uint32 rowBase = (vr & 1) ? n + 1 : 0;
			for (sint32 c = startX; c <= endX + 1; ++c)
			{
				const CVector ray = axisJ * znear + axisI * (left + (float(c) - 0.5f) * stepX) + axisK * verticalCoef;
				const float param = (waterHeight - eye.z) / ray.z;
				const float wx = ray.x * param, wy = ray.y * param;
				const float fx = (eye.x + wx) * invUnit, fy = (eye.y + wy) * invUnit;
				const float floorX = std::floor(fx), floorY = std::floor(fy);
				const uint32 index = rowBase + uint32(c + RotBorderSize);
				if (!(floorX >= float(minX) && floorX < float(maxX) && floorY >= float(minY) && floorY < float(maxY)))
				{
					g.VB.setPosition(index, wx, wy, 0.f);
					g.VB.setUV(index, 0, 0.f, 0.f);
					continue;
				}
				const float deltaU = fx - floorX, deltaV = fy - floorY;
				kvassertAs(deltaU >= 0.f && deltaU <= 1.f && deltaV >= 0.f && deltaV <= 1.f,
				           "deltaU >= 0.f && deltaU <= 1.f && deltaV >= 0.f && deltaV <= 1.f");
				float height = 0, slopeX = 0, slopeY = 0;
				sampleMap(map, sint32(floorX), sint32(floorY), deltaU, deltaV, height, slopeX, slopeY);
				g.VB.setPosition(index, wx, wy, height);
				g.VB.setUV(index, 0, 4.5f * slopeX, 4.5f * slopeY);
			}

			if (vr == 0)
				continue;
			const auto &[rowStart, rowEnd] = rows[size_t(vr - 1)];
			if (rowEnd < rowStart)
				continue;
			// The upper row is the previous vertex row: row A for an odd vr, row B for an even one.
			const std::vector<uint32> &indices = g.Indices[(vr & 1) ? 0 : 1];
			driver->renderTriangles(material, indices.data() + 6 * size_t(rowStart + RotBorderSize),
			                        2 * uint32(rowEnd - rowStart + 1));
		}
	}

	// The far part, flat, as a fan over its vertices, relative to the grid origin; a long outline is drawn in
	// several fans from its first vertex, as many as the grid's buffer holds at a time.
	if (farPart.Vertices.size() >= 3)
	{
		const CVector origin(eye.x, eye.y, waterHeight);
		const auto put = [&](uint32 index, const CVector &local)
		{
			const CVector p = world * local - origin;
			g.VB.setPosition(index, p.x, p.y, 0.f);
			g.VB.setUV(index, 0, 0.f, 0.f);
		};
		const uint32 count = uint32(farPart.Vertices.size());
		const uint32 room = g.VB.getNumVertices();
		std::vector<uint32> fan;
		for (uint32 first = 1; first + 1 < count;)
		{
			const uint32 batch = std::min(count - first, room - 1);
			put(0, farPart.Vertices[0]);
			fan.clear();
			for (uint32 i = 0; i < batch; ++i)
			{
				put(i + 1, farPart.Vertices[first + i]);
				if (i >= 1)
					fan.insert(fan.end(), {0, i, i + 1});
			}
			driver->renderTriangles(material, fan.data(), uint32(fan.size() / 3));
			first += batch - 1;
		}
	}

	if (driver->isVertexProgramSupported() && !driver->activeVertexProgram(nullptr))
		kvwarning("no vertex program setupped");
	// The frame's material must not keep the shape's textures alive after it.
	material = CMaterial();
}

} // namespace KV3D
