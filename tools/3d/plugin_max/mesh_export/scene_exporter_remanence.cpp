// A spline marked for remanence becomes the ribbon that a moving segment trails behind it: the spline's points
// are the corners of the segment.

#include "material_routing.h"
#include "scene_exporter.h"

#include "kiv/3d/effect/seg_remanence_shape.h"
#include "kiv/3d/material/material.h"
#include "platform/max/inode.h"
#include "platform/max/shape.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace KV3D;
using namespace KVMISC;

namespace
{

// Turns a one-curve spline node into a segment remanence shape. The node's settings are read first
// and put into range, then the single material is fetched, and last the curve's piece ends are
// carried into pivot space as corners. A node that fails a check is reported and gives null, and
// the half-built shape is deleted with its holder.
constexpr uint MinSlices = 2;
constexpr float DefaultSamplingPeriod = 0.02f;
constexpr float DefaultRollupRatio = 1.f;

} // namespace

IShape *CSceneExporter::makeRemanenceShape(INode *node, TimeValue time)
{
	auto shape = std::make_unique<CSegRemanenceShape>();

	const int slices = readAppDataInt(node, AppDataRemanenceSliceNumber, 2);
	float period = readAppDataFloat(node, AppDataRemanenceSamplingPeriod, DefaultSamplingPeriod);
	if (period <= 0.f)
		period = DefaultSamplingPeriod;
	float ratio = readAppDataFloat(node, AppDataRemanenceRollupRatio, DefaultRollupRatio);
	if (ratio <= 0.f)
		ratio = DefaultRollupRatio;
	// The comparison is done on signed values, so a stored -3 becomes 2 instead of a huge unsigned
	// count.
	shape->setNumSlices(uint(std::max(slices, int(MinSlices))));
	shape->setSliceTime(period);
	shape->setRollupRatio(ratio);

	std::vector<CMaterial> materials;
	CMaxMeshBaseBuild maxBaseBuild;
	makeMaterials(materials, maxBaseBuild, node, time);
	if (materials.size() != 1)
	{
		reportNodeError(node, "The remanent segment %s should have a single material");
		return nullptr;
	}
	shape->setMaterial(materials[0]);

	Object *object = node->EvalWorldState(time).obj;
	if (!object || object->SuperClassID() != SHAPE_CLASS_ID)
	{
		reportNodeError(node, "Can't get curves from %s");
		return nullptr;
	}
	auto *curves = static_cast<ShapeObject *>(object);
	// A shape with no curve or several counts as zero pieces, so one test below refuses these and
	// the empty curve.
	const int pieces = curves->NumberOfCurves() == 1 ? curves->NumberOfPieces(time, 0) : 0;
	if (pieces < 1)
	{
		reportNodeError(node, "Remanence export : %s should only contain one curve with at least one segment!");
		return nullptr;
	}

	// The curve is given in object space; the ribbon lives in the node's pivot space.
	const Matrix3 toPivot = node->GetObjectTM(time) * Inverse(node->GetNodeTM(time));
	// Neighbouring pieces share an end, so 3 pieces give 4 corners: the start of piece 0, then the
	// end of each piece.
	shape->setNumCorners(uint(pieces) + 1);
	CVector corner;
	pointToVector(corner, curves->InterpPiece3D(time, 0, 0, 0.f) * toPivot);
	shape->setCorner(0, corner);
	for (int piece = 0; piece < pieces; ++piece)
	{
		pointToVector(corner, curves->InterpPiece3D(time, 0, piece, 1.f) * toPivot);
		shape->setCorner(uint(piece) + 1, corner);
	}

	shape->setTextureShifting(readAppDataInt(node, AppDataRemanenceShiftTexture, 0) != 0);
	if (readAppDataInt(node, AppDataExportAnimatedMaterials, 0) != 0 && !maxBaseBuild.MaterialInfo.empty())
		shape->setAnimatedMaterial(maxBaseBuild.MaterialInfo[0].MaterialName);
	// The caller owns the shape from here on.
	return shape.release();
}
