/*
 * Writes placed vegetables into the shared vertex buffers and later refreshes their lighting a
 * little at a time. appendInstance picks a pass and an allocator, transforms and colours the
 * vertices of a shape, and records the buffer ids and indices in the group, whose arrays must have
 * been sized beforehand. Lit instances also leave a record and put their group into a ring.
 * refreshLighting walks that ring under a vertex budget and has relightInstance rewrite the
 * colours from the records with the current sun and point lights.
 */
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace KV3D
{

namespace
{

/// The centre of a triangle from the sum of its corners.
constexpr float OneThird = 0.33333334f;
/// The blend distance goes to the vertex as a tenth: the program fades over the last 10 metres.
constexpr float BlendDistanceScale = 0.1f;

uint8 modulate(uint8 a, uint32 b)
{
	// The factor is 32 bits wide so that 256 fits and leaves the value unchanged: 200 x 256 >> 8
	// is 200. With 255 a little is lost: 255 x 255 >> 8 is 254.
	return uint8((uint32(a) * b) >> 8);
}

/// R, G and B of a times b, per channel (a x b) >> 8; alpha from a.
CRGBA modulateRGB(CRGBA a, CRGBA b)
{
	return CRGBA(modulate(a.R, b.R), modulate(a.G, b.G), modulate(a.B, b.B), a.A);
}

uint8 addClamped(uint32 a, uint32 b)
{
	return uint8(std::min<uint32>(a + b, 255));
}

/// A colour factor in [0, 255] from a float in [0, 1], floor in the terrain's update.
uint8 toByte(float value)
{
	// The clamp catches factors outside [0, 1], which would otherwise wrap in the byte. For
	// example 0.5 gives floor(127.5) = 127, and 1.2 gives 306, limited to 255.
	return uint8(std::clamp(fastFloor(value * 255.f), 0, 255));
}

CRGBA toRGBA(const CRGBAFloat &c)
{
	return CRGBA(toByte(c.R), toByte(c.G), toByte(c.B), 255);
}

/// color += add x factor (0..256) per channel, each limited to 255.
void addScaled(CRGBA &color, CRGBA add, sint32 factor)
{
	// A factor of 256 adds the whole colour and 128 adds half, so 150 becomes 75. The alpha of
	// color is left alone; callers set it afterwards.
	const uint32 f = uint32(std::clamp(factor, 0, 256));
	color.R = addClamped(color.R, modulate(add.R, f));
	color.G = addClamped(color.G, modulate(add.G, f));
	color.B = addClamped(color.B, modulate(add.B, f));
}

CVector readVector3(const CVertexBuffer &vb, uint8 value, uint32 i)
{
	// Three floats are copied without a look at the value's type, so the value must hold at least
	// that many. The copy goes through memcpy because the bytes of a vertex carry no float type of
	// their own.
	float xyz[3] = {0.f, 0.f, 0.f};
	const uint8 *at = vb.getVertexData() + size_t(i) * vb.getVertexSize() + vb.getValueOffset(value);
	std::memcpy(xyz, at, sizeof(xyz));
	return CVector(xyz[0], xyz[1], xyz[2]);
}

void readUV(const CVertexBuffer &vb, uint8 stage, uint32 i, float uv[2])
{
	const uint8 *at = vb.getVertexData() + size_t(i) * vb.getVertexSize() + vb.getUVOffset(stage);
	std::memcpy(uv, at, 2 * sizeof(float));
}

void writeFloats(uint8 *vertex, uint32 offset, std::initializer_list<float> values)
{
	std::memcpy(vertex + offset, values.begin(), values.size() * sizeof(float));
}

void writeColor(uint8 *vertex, uint32 offset, CRGBA color)
{
	std::memcpy(vertex + offset, &color, sizeof(color));
}

CVector normalizedOrSame(const CVector &n)
{
	// A zero normal is returned as it is, which avoids a division by zero; it then receives
	// ambient light only.
	const float length = n.norm();
	return length != 0.f ? n / length : n;
}

/// Where the values of the vertices of one allocator's layout lie.
struct CVertexOffsets
{
	// Stays 0 for a layout without normals. That is also where the position is written, so this
	// offset may be used only when the pass keeps normals.
	uint32 Normal = 0;
	uint32 Primary = 0;
	uint32 Secondary = 0;
	uint32 TexCoord0 = 0;
	uint32 TexCoord1 = 0;
	uint32 TexCoord2 = 0;

	explicit CVertexOffsets(const CVertexBuffer &vb)
	    : Normal((vb.getVertexFormat() & CVertexBuffer::NormalFlag) ? vb.getNormalOffset() : 0),
	      Primary(vb.getPrimaryColorOffset()), Secondary(vb.getSecondaryColorOffset()), TexCoord0(vb.getUVOffset(0)),
	      TexCoord1(vb.getUVOffset(1)), TexCoord2(vb.getValueOffset(CVertexBuffer::TexCoord2))
	{
	}
};

/// The colours of one vertex lit on the processor, written into its primary and (two-sided) secondary colours.
void writePrecomputedColors(uint8 *vertex, const CVertexOffsets &offsets, const CVector &normal, bool twoSided,
                            bool bestSide, const CVector &lightDir, CRGBA diffuse, CRGBA ambient,
                            const CVegetationPointLights &lights, const CRGBA pointLightColors[2])
{
	CRGBA primary, secondary;
	// Both variants take the same inputs; they differ in whether the two faces are lit separately
	// or share the light of the better lit side.
	if (bestSide)
		CVegetationManager::lightVertexBestSide(normal, twoSided, lightDir, diffuse, ambient, lights, pointLightColors,
		                                        primary, secondary);
	else
		CVegetationManager::lightVertex(normal, twoSided, lightDir, diffuse, ambient, lights, pointLightColors, primary,
		                                secondary);
	writeColor(vertex, offsets.Primary, primary);
	if (twoSided)
		writeColor(vertex, offsets.Secondary, secondary);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Lighting on the processor

void CVegetationManager::lightVertex(const CVector &normal, bool twoSided, const CVector &lightDir, CRGBA diffuse,
                                     CRGBA ambient, const CVegetationPointLights &lights,
                                     const CRGBA pointLightColors[2], CRGBA &primary, CRGBA &secondary)
{
	// The light direction points the way the light travels, so a front face turned towards it has
	// a negative product g. With normal (0, 0, 1) and direction (0, 0.707, -0.707) the factor is
	// floor(0.707 x 256) = 181; diffuse 150 adds 106 and ambient 64 adds 64, giving 170. The back
	// of the same vertex gets the ambient 64 alone.
	const uint lightCount = std::min<uint32>(lights.LightCount, 2);
	const float g = normal * lightDir;

	CRGBA front(0, 0, 0, 0);
	addScaled(front, diffuse, fastFloor(std::max(0.f, -g) * 256.f));
	addScaled(front, ambient, 256);
	for (uint i = 0; i < lightCount; ++i)
		addScaled(front, pointLightColors[i], fastFloor(std::max(0.f, -(normal * lights.LightDirections[i])) * 256.f));
	// Alpha carries no light: the callers put one dynamic lightmap coordinate in the alpha of each
	// input colour, and it must reach the vertex unchanged.
	front.A = diffuse.A;
	primary = front;

	if (!twoSided)
		return;
	CRGBA back(0, 0, 0, 0);
	addScaled(back, diffuse, fastFloor(std::max(0.f, g) * 256.f));
	addScaled(back, ambient, 256);
	for (uint i = 0; i < lightCount; ++i)
		addScaled(back, pointLightColors[i], fastFloor(std::max(0.f, normal * lights.LightDirections[i]) * 256.f));
	back.A = ambient.A;
	secondary = back;
}

void CVegetationManager::lightVertexBestSide(const CVector &normal, bool twoSided, const CVector &lightDir,
                                             CRGBA diffuse, CRGBA ambient, const CVegetationPointLights &lights,
                                             const CRGBA pointLightColors[2], CRGBA &primary, CRGBA &secondary)
{
	// The absolute value of each product lights the vertex as if its normal faced the light, so
	// both sides come out with the same R, G and B.
	const uint lightCount = std::min<uint32>(lights.LightCount, 2);
	CRGBA color(0, 0, 0, 0);
	addScaled(color, diffuse, fastFloor(std::fabs(normal * lightDir) * 256.f));
	addScaled(color, ambient, 256);
	for (uint i = 0; i < lightCount; ++i)
		addScaled(color, pointLightColors[i], fastFloor(std::fabs(normal * lights.LightDirections[i]) * 256.f));
	color.A = diffuse.A;
	primary = color;
	if (twoSided)
	{
		// Only alpha differs between the two colours, because each carries its own lightmap
		// coordinate.
		color.A = ambient.A;
		secondary = color;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Instances

void CVegetationManager::appendInstance(CVegetationGroup *ig, CVegetableGeometry *shape, const CMatrix &mat,
                                        const CRGBAFloat &ambientColor, const CRGBAFloat &diffuseColor,
                                        float bendWeight, float bendPhase, float bendFreqFactor, float blendDistMax,
                                        TVegetationWater vegetWaterState, CVegetationDlmUV dlmUV)
{
	// All the capacity checks come before the first vertex is allocated, so a refused instance
	// leaves the group, the allocators and the clip block as they were. The shape, the water state
	// and the number of instances have to match what was counted for the reserve.
	kvassert(ig && shape);
	if (!ig || !shape)
		return;
	bool instanceLighted, instanceDoubleSided, instanceZSort, destLighted, precomputeLighting;
	const uint rdrPass = passForShape(*shape, vegetWaterState, instanceLighted, instanceDoubleSided, instanceZSort,
	                                  destLighted, precomputeLighting);
	const bool bestSidedPrecomputeLighting = precomputeLighting && shape->hasPrecomputedLightingVariant();
	CVegetationPass &vegetRdrPass = ig->Passes[rdrPass];

	const CVertexBuffer &shapeVB = shape->VB;
	const uint32 numNewVertices = shapeVB.getNumVertices();
	const std::vector<uint32> &shapeIndices = shape->getTriangleIndices();
	const uint32 numNewIndices = uint32(shapeIndices.size());
	const uint32 numNewTriangles = numNewIndices / 3;

	// The reserve must hold the instance; a group filled past it would write outside its arrays.
	const uint32 offVertex = vegetRdrPass.NVertices;
	// The counters hold what is already written, while the array sizes hold the reserve, so the
	// new data goes right behind the earlier instances of this pass.
	const uint32 offTriIdx = vegetRdrPass.TriangleCount * 3;
	kvassertAs(offVertex + numNewVertices <= vegetRdrPass.Vertices.size(),
	           "offVertex + numNewVertices <= vegetRdrPass.Vertices.size()");
	kvassertAs(offTriIdx + numNewIndices <= vegetRdrPass.TriangleIndices.size(),
	           "offTriIdx + numNewIndices <= vegetRdrPass.TriangleIndices.size()");
	kvassertAs(offTriIdx + numNewIndices <= vegetRdrPass.TriangleLocalIndices.size(),
	           "offTriIdx + numNewIndices <= vegetRdrPass.TriangleLocalIndices.size()");
	if (offVertex + numNewVertices > vegetRdrPass.Vertices.size() ||
	    offTriIdx + numNewIndices > vegetRdrPass.TriangleIndices.size() ||
	    offTriIdx + numNewIndices > vegetRdrPass.TriangleLocalIndices.size())
		return;
	// Each lit instance needs a record for later relighting, and these are reserved separately
	// from vertices and triangles.
	if (instanceLighted && vegetRdrPass.LightedInstanceCount >= vegetRdrPass.LightedInstances.size())
	{
		kvstopMessage("LightedInstanceCount < LightedInstances.size()");
		return;
	}
	// The sorted pass stores one depth per triangle and quadrant, so the array needs
	// KV3D_VEGETABLE_NUM_QUADRANT entries for each triangle. Other passes keep no depths and
	// always fit.
	const bool quadrantsFit =
	    rdrPass != 4 || (ig->_TriangleQuadrantOrderNumTriangles + numNewTriangles) * KV3D_VEGETABLE_NUM_QUADRANT <=
	                        ig->_TriangleQuadrantOrderArray.size();
	kvassertAs(quadrantsFit, "ig->_TriangleQuadrantOrderNumTriangles * KV3D_VEGETABLE_NUM_QUADRANT <= "
	                         "ig->_TriangleQuadrantOrderArray.size()");
	if (!quadrantsFit)
		return;

	// Colours.
	const CRGBA diffuseRGBA = toRGBA(diffuseColor);
	const CRGBA ambientRGBA = toRGBA(ambientColor);
	// The instance's own colours are scaled by the sun's. With white instance colours, diffuse 150
	// and ambient 64 this gives 149 and 63.
	CRGBA primaryRGBA = modulateRGB(diffuseRGBA, _DiffuseColor);
	CRGBA secondaryRGBA = modulateRGB(ambientRGBA, _AmbientColor);
	if (!instanceLighted)
	{
		// Without a normal there is no angle to the light, so diffuse and ambient are added once
		// and used for both sides: 149 + 63 = 212.
		const CRGBA sum(addClamped(primaryRGBA.R, secondaryRGBA.R), addClamped(primaryRGBA.G, secondaryRGBA.G),
		                addClamped(primaryRGBA.B, secondaryRGBA.B), 255);
		primaryRGBA = secondaryRGBA = sum;
	}
	// This must follow the sum above, which replaces both colours along with their alpha.
	primaryRGBA.A = dlmUV.U;
	secondaryRGBA.A = dlmUV.V;
	CRGBA pointLightColors[2];
	// Point lights are scaled by the instance's diffuse colour but not by the sun's, so a dark sun
	// does not dim them.
	for (uint i = 0; i < std::min<uint32>(ig->PointLights.LightCount, 2); ++i)
		pointLightColors[i] = modulateRGB(ig->PointLights.LightColors[i], diffuseRGBA);

	// The programs animate a whole number of sixteenths, so the phase may wrap at 16 without a jump.
	const float bendRate = float(std::floor(double(bendFreqFactor) * 16.0 + 0.5) / 16.0);

	// Allocator: a full hard allocator sends the pass (or the sort block's blended pass) to the software one.
	CVegetationVBAllocator *allocator = nullptr;
	if (vegetRdrPass.UsesHardBuffer)
	{
		allocator = &selectAllocator(rdrPass, true);
		// The question is asked for the whole instance before any allocation, since one pass of a
		// group has to lie in a single buffer.
		if (allocator->wouldExceedHardCapacity(numNewVertices))
		{
			if (rdrPass != 4)
				moveGroupPass(ig, rdrPass);
			else
			{
				// The triangles of a sort block are drawn in one call from one buffer, so the
				// blended passes of all its groups must move together, not just that of ig.
				CVegetationSortBlock *sortBlock = ig->_SortOwner;
				kvassert(ig->_SortOwner->ZSortHardMode);
				for (CVegetationGroup *group = sortBlock->_InstanceGroupList.Root; group; group = group->Next)
					if (group->Passes[4].UsesHardBuffer)
						moveGroupPass(group, 4);
				// Groups added to the block later copy this flag, which makes them start in the
				// software buffer too.
				sortBlock->ZSortHardMode = false;
			}
			// The moves above have switched the pass to software, so the new vertices must come
			// from the same allocator as the old ones.
			allocator = &selectAllocator(rdrPass, false);
		}
	}
	else
		allocator = &selectAllocator(rdrPass, false);

	// The normals follow the inverse transpose of the rotation and scale.
	CMatrix normalMat;
	{
		// Under uneven scaling the plain matrix would tilt normals off their surface. A scale of 2
		// along Z, for instance, halves the Z part of a normal here instead of doubling it.
		float m[9];
		mat.getRotation3x3(m);
		normalMat.setRotation3x3(m);
		normalMat.invert();
		normalMat.transpose3x3();
	}
	CMatrix rotScale = mat;
	// Rotation and scale are kept apart from the position because the vertex stores its offset
	// from the bend centre and that centre separately.
	rotScale.setTranslation(CVector::Null);
	const CVector instancePos = mat.getPos();
	CVegetationClipBlock *clipBlock = ig->_ClipHolder;
	clipBlock->extendBoxAndSphere(instancePos);

	const CVertexOffsets offsets(allocator->getSoftwareVertexBuffer());
	// The vector is static to reuse its memory between calls, so two calls must not run at the
	// same time.
	static std::vector<CVector> worldPositions;
	if (rdrPass == 4)
		worldPositions.resize(numNewVertices);

	// This array of the shape is scratch space that maps a shape vertex to its buffer id. Each
	// append or relight overwrites it, so its content holds only within one call.
	std::vector<uint32> &instanceVertices = shape->getInstanceVertices();
	instanceVertices.resize(numNewVertices);
	for (uint32 i = 0; i < numNewVertices; ++i)
	{
		const uint32 vid = allocator->allocVertex();
		instanceVertices[i] = vid;
		uint8 *vertex = allocator->vertexPointer(vid);

		float uv0[2], uv1[2];
		readUV(shapeVB, 0, i, uv0);
		readUV(shapeVB, 1, i, uv1);
		const float vertexBendWeight = bendWeight * uv1[0];
		const CVector shapePos = readVector3(shapeVB, CVertexBuffer::Position, i);
		const CVector rotated = rotScale.transformVector(shapePos);
		// With a nonzero centre mode each vertex bends about the point at height 0 right below it;
		// otherwise the whole plant bends about its origin.
		const CVector bendCenter = shape->getCenterMode() != 0
		                               ? rotScale.transformVector(CVector(shapePos.x, shapePos.y, 0.f))
		                               : CVector::Null;
		const CVector relative = rotated - bendCenter;
		const float relativeLength = relative.norm();
		// The two layouts place the bend data differently. The lit one keeps the bare weight in
		// TexCoord1, while the unlit one stores weight times length as the fourth position value
		// and the length in TexCoord1.
		if (destLighted)
			writeFloats(vertex, 0, {relative.x, relative.y, relative.z});
		else
			writeFloats(vertex, 0, {relative.x, relative.y, relative.z, vertexBendWeight * relativeLength});
		// Adding this centre to the relative position gives back the vertex's world position at
		// rest.
		const CVector center = bendCenter + instancePos;
		writeFloats(vertex, offsets.TexCoord2, {center.x, center.y, center.z});

		clipBlock->extendBox(rotated + instancePos);
		// The world positions are needed again after the loop, for the triangle centres of the
		// sorted pass.
		if (rdrPass == 4)
			worldPositions[i] = rotated + instancePos;

		if (precomputeLighting)
		{
			kvassert(!destLighted);
			const CVector normal =
			    normalizedOrSame(normalMat.transformVector(readVector3(shapeVB, CVertexBuffer::Normal, i)));
			// The light is worked out here and stored as colours; the layout of these passes
			// receives no normal, so a change of light needs relightInstance.
			writePrecomputedColors(vertex, offsets, normal, instanceDoubleSided, bestSidedPrecomputeLighting,
			                       _LightDirection, primaryRGBA, secondaryRGBA, ig->PointLights, pointLightColors);
		}
		else
		{
			writeColor(vertex, offsets.Primary, primaryRGBA);
			if (destLighted)
			{
				const CVector normal = normalMat.transformVector(readVector3(shapeVB, CVertexBuffer::Normal, i));
				writeFloats(vertex, offsets.Normal, {normal.x, normal.y, normal.z});
			}
			// A one-sided unlit vertex gets no secondary colour. The lit layout needs it even when
			// one-sided, as it holds the ambient part.
			if (destLighted || instanceDoubleSided)
				writeColor(vertex, offsets.Secondary, secondaryRGBA);
		}

		writeFloats(vertex, offsets.TexCoord0, {uv0[0], uv0[1]});
		if (destLighted)
			writeFloats(vertex, offsets.TexCoord1, {vertexBendWeight, bendPhase, bendRate});
		else
			writeFloats(vertex, offsets.TexCoord1,
			            {relativeLength, bendPhase, bendRate, rdrPass == 4 ? blendDistMax * BlendDistanceScale : 0.f});

		allocator->flushVertex(vid);
	}
	// The loop extends only the box, so the sphere is brought up to date once at the end.
	clipBlock->updateSphere();

	if (rdrPass == 4)
	{
		CVegetationSortBlock *sortBlock = ig->_SortOwner;
		// The block's merged triangle lists do not contain the new triangles yet.
		sortBlock->_NeedsRebuild = true;
		ig->_HasZSortedInstances = true;
		// The third state, crossing the surface, cannot occur here, because passForShape keeps
		// such vegetables out of the sorted pass.
		if (vegetWaterState == AboveSurface)
			sortBlock->_Submerged = false;
		else if (vegetWaterState == BelowSurface)
			sortBlock->_Submerged = true;
		const uint32 base = ig->_TriangleQuadrantOrderNumTriangles;
		ig->_TriangleQuadrantOrderNumTriangles += numNewTriangles;
		for (uint32 j = 0; j < numNewTriangles; ++j)
		{
			// Centres are taken relative to the centre of the sort block, so the depths of all its
			// groups share one origin and can be compared.
			const CVector triCenter = (worldPositions[shapeIndices[j * 3]] + worldPositions[shapeIndices[j * 3 + 1]] +
			                           worldPositions[shapeIndices[j * 3 + 2]]) *
			                              OneThird -
			                          sortBlock->_CenterPos;
			// The depth along each fixed direction is computed once here, which spares a new
			// projection of every triangle when the view turns.
			for (uint q = 0; q < KV3D_VEGETABLE_NUM_QUADRANT; ++q)
				ig->_QuadrantOrderStart[q][base + j] = triCenter * QuadrantDirections[q];
		}
	}

	vegetRdrPass.Vertices.copy(offVertex, offVertex + numNewVertices, instanceVertices.data());
	for (uint32 k = 0; k < numNewIndices; ++k)
	{
		// Two index sets are kept. With offVertex 100, local index 3 and buffer id 517,
		// TriangleIndices gets 517 for drawing and TriangleLocalIndices gets 103, the place in
		// Vertices. The second survives a move to another buffer and lets moveGroupPass rebuild
		// the first.
		const uint32 local = shapeIndices[k];
		vegetRdrPass.TriangleIndices[offTriIdx + k] = instanceVertices[local];
		vegetRdrPass.TriangleLocalIndices[offTriIdx + k] = offVertex + local;
	}
	vegetRdrPass.TriangleCount += numNewTriangles;
	vegetRdrPass.NVertices += numNewVertices;

	if (instanceLighted)
	{
		ig->_ULVertexCount += numNewVertices;
		_ULTotalVertices += numNewVertices;
		// The first lit group becomes the root of the ring. Any other is put just before the root,
		// which makes it the last in the current lap.
		if (!_ULRootIg)
			_ULRootIg = ig;
		else if (ig != _ULRootIg)
			ig->linkBeforeInRing(_ULRootIg);
		CVegetationLitInstance &record = vegetRdrPass.LightedInstances[vegetRdrPass.LightedInstanceCount];
		record.Shape = shape;
		record.Matrix = mat;
		// The colours are stored before the sun is applied, so relighting can combine them with
		// whatever sun is set by then.
		record.Ambient = ambientRGBA;
		record.Diffuse = diffuseRGBA;
		record.DlmUV = dlmUV;
		record.FirstVertex = offVertex;
		++vegetRdrPass.LightedInstanceCount;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Lighting refresh

uint32 CVegetationManager::relightInstance(CVegetationGroup *ig, uint rdrPassId, uint32 instanceId)
{
	kvassert(ig);
	kvassertAs(rdrPassId < KV3D_VEGETABLE_NRDRPASS, "rdrPassId<KV3D_VEGETABLE_NRDRPASS");
	if (!ig || rdrPassId >= KV3D_VEGETABLE_NRDRPASS)
		return 0;
	CVegetationPass &vegetRdrPass = ig->Passes[rdrPassId];
	kvassertAs(instanceId < vegetRdrPass.LightedInstances.size(), "instanceId<vegetRdrPass.LightedInstances.size()");
	// Unwritten records beyond LightedInstanceCount return 0, which costs the caller no budget.
	if (instanceId >= vegetRdrPass.LightedInstances.size() || instanceId >= vegetRdrPass.LightedInstanceCount)
		return 0;
	const CVegetationLitInstance &record = vegetRdrPass.LightedInstances[instanceId];
	CVegetableGeometry *shape = record.Shape;
	kvassert(shape);
	if (!shape)
		return 0;
	kvassertAs(shape->isLighted(), "shape->Lighted");

	bool instanceLighted, instanceDoubleSided, instanceZSort, destLighted, precomputeLighting;
	// The water state decides only whether blended vegetation is sorted, not how it is lit.
	passForShape(*shape, AboveSurface, instanceLighted, instanceDoubleSided, instanceZSort, destLighted,
	             precomputeLighting);
	const bool bestSide = precomputeLighting && shape->hasPrecomputedLightingVariant();

	CRGBA pointLightColors[2];
	for (uint i = 0; i < std::min<uint32>(ig->PointLights.LightCount, 2); ++i)
		pointLightColors[i] = modulateRGB(ig->PointLights.LightColors[i], record.Diffuse);
	CRGBA primaryRGBA = modulateRGB(record.Diffuse, _DiffuseColor);
	primaryRGBA.A = record.DlmUV.U;
	CRGBA secondaryRGBA = modulateRGB(record.Ambient, _AmbientColor);
	secondaryRGBA.A = record.DlmUV.V;

	CVegetationVBAllocator &allocator = selectAllocator(rdrPassId, vegetRdrPass.UsesHardBuffer);
	const CVertexOffsets offsets(allocator.getSoftwareVertexBuffer());
	const uint32 numVertices = shape->VB.getNumVertices();
	// Vertices that the pass has not written have no valid buffer ids, so a record reaching past
	// NVertices is refused.
	if (record.FirstVertex + numVertices > vegetRdrPass.NVertices)
		return 0;
	std::vector<uint32> &instanceVertices = shape->getInstanceVertices();
	instanceVertices.resize(numVertices);
	for (uint32 i = 0; i < numVertices; ++i)
	{
		// The ids are read from the group each time, as a move between buffers may have changed
		// them since the instance was added.
		const uint32 vid = vegetRdrPass.Vertices[record.FirstVertex + i];
		instanceVertices[i] = vid;
		uint8 *vertex = allocator.vertexPointer(vid);
		if (precomputeLighting)
		{
			kvassert(!destLighted);
			const CVector normal =
			    normalizedOrSame(record.Matrix.transformVector(readVector3(shape->VB, CVertexBuffer::Normal, i)));
			writePrecomputedColors(vertex, offsets, normal, instanceDoubleSided, bestSide, _LightDirection, primaryRGBA,
			                       secondaryRGBA, ig->PointLights, pointLightColors);
		}
		else
		{
			// When the vertex program does the lighting, only the material colours change here;
			// the normals in the buffer stay valid.
			writeColor(vertex, offsets.Primary, primaryRGBA);
			writeColor(vertex, offsets.Secondary, secondaryRGBA);
		}
		allocator.flushVertex(vid);
	}
	return numVertices;
}

bool CVegetationManager::updateLightingIGPart()
{
	kvassert(_ULRootIg);
	if (!_ULRootIg)
		return true;
	// An instance is relit whole, so the budget can drop below zero: 10 left and an instance of 24
	// vertices give -14, which later time must first pay back. Returning false keeps _ULPass and
	// _ULInstance, and the next call goes on from there.
	while (_ULBudget > 0.f)
	{
		if (_ULPass >= KV3D_VEGETABLE_NRDRPASS)
		{
			// The cursor is reset before reporting the group as done, so the next group in the
			// ring starts from its first pass.
			_ULPass = 0;
			_ULInstance = 0;
			return true;
		}
		CVegetationPass &vegetRdrPass = _ULRootIg->Passes[_ULPass];
		if (_ULInstance < vegetRdrPass.LightedInstances.size())
		{
			_ULBudget -= float(relightInstance(_ULRootIg, _ULPass, _ULInstance));
			++_ULInstance;
		}
		else
		{
			++_ULPass;
			_ULInstance = 0;
		}
	}
	if (_ULPass >= KV3D_VEGETABLE_NRDRPASS)
	{
		_ULPass = 0;
		_ULInstance = 0;
		return true;
	}
	return false;
}

void CVegetationManager::refreshLighting()
{
	if (!_ULLastClockSet)
	{
		// The first call only sets the reference time, so dt is 0 and no budget arises from the
		// clock's starting value.
		_ULLastClock = _ULClock;
		_ULLastClockSet = true;
	}
	const double dt = _ULClock - _ULLastClock;
	_ULLastClock = _ULClock;
	// The budget is counted in vertices: with a rate of 0.1, 1000 lit vertices and a step of 0.5,
	// it grows by 50.
	_ULBudget += float(dt * _ULRate * _ULTotalVertices);
	// After a long pause at most one full round is due, since relighting the same vertices twice
	// in one call would bring nothing.
	_ULBudget = std::min(_ULBudget, float(_ULTotalVertices));
	// A lap of the ring that relights nothing (instances left unwritten) ends the refresh, or it would never end.
	CVegetationGroup *lapStart = _ULRootIg;
	float lapBudget = _ULBudget;
	while (_ULBudget > 0.f && _ULRootIg)
		if (updateLightingIGPart())
		{
			// The root itself is the position in the ring, so the next refresh continues with the
			// group reached here.
			_ULRootIg = _ULRootIg->_ULNext;
			if (_ULRootIg == lapStart)
			{
				// An unchanged budget after a full lap means that no vertex was relit; otherwise
				// the new value becomes the mark for the next lap.
				if (_ULBudget == lapBudget)
					break;
				lapBudget = _ULBudget;
			}
		}
}

} // namespace KV3D
