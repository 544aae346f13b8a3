/*
 * Builds small spline scenes in the host, stores remanence settings on their nodes as application
 * data, and compares the shape the exporter makes with the expected corners and settings. Each
 * test first finishes its node, with its offset, material and data, and then passes it to make,
 * because the exporter works from what the node holds at that moment. Refused nodes give a null
 * shape and one line of text in the listener.
 */
#include "export_fixture.h"

#include "kiv/3d/effect/seg_remanence_shape.h"
#include "kiv/3d/material/animated_material.h"
#include "platform/max/mtl.h"
#include "platform/max/shape.h"

#include <memory>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

class RemanenceExport : public ExportTest
{
protected:
	/// A spline of straight pieces through the points, one curve per list, marked for remanence.
	INode *addSpline(const char *name, std::initializer_list<std::initializer_list<Point3>> curves)
	{
		auto *shape = new SplineShape;
		for (const auto &points : curves)
		{
			Spline3D *spline = shape->NewSpline();
			for (const Point3 &p : points)
				spline->AddKnot(SplineKnot(KTYPE_CORNER, 0, p, p, p));
		}
		INode *node = ip->CreateObjectNode(shape);
		node->SetName(name);
		CSceneExporter::writeAppDataInt(node, AppDataUseRemanence, 1);
		return node;
	}
	// A null result is a valid answer, the exporter's refusal, so it passes through to the caller;
	// a shape of another class fails the expectation here instead of looking like a refusal. The
	// caller owns the shape.
	std::unique_ptr<CSegRemanenceShape> make(INode *node)
	{
		IShape *shape = exporter->makeRemanenceShape(node, 0);
		auto *remanence = dynamic_cast<CSegRemanenceShape *>(shape);
		EXPECT_EQ(remanence != nullptr, shape != nullptr);
		return std::unique_ptr<CSegRemanenceShape>(remanence);
	}
};

TEST_F(RemanenceExport, CornersAreThePieceEndsInPivotSpace)
{
	INode *node = addSpline("blade", {{Point3(0, 0, 0), Point3(0, 0, 1), Point3(0, 1, 1), Point3(2, 1, 1)}});
	// The object sits one unit along x from the pivot.
	node->SetObjOffsetPos(Point3(1, 0, 0));
	CSceneExporter::writeAppDataInt(node, AppDataRemanenceSliceNumber, 8);
	CSceneExporter::writeAppDataString(node, AppDataRemanenceSamplingPeriod, "0.05");
	CSceneExporter::writeAppDataString(node, AppDataRemanenceRollupRatio, "2.5");
	CSceneExporter::writeAppDataInt(node, AppDataRemanenceShiftTexture, 1);
	const auto shape = make(node);
	ASSERT_NE(shape, nullptr);
	ASSERT_EQ(shape->getNumCorners(), 4u);
	// Each corner is the knot plus the object offset: the last knot (2, 1, 1) moved by (1, 0, 0)
	// gives (3, 1, 1). Three straight pieces give four corners, so an end shared by two pieces
	// counts once.
	const CVector expected[] = {CVector(1, 0, 0), CVector(1, 0, 1), CVector(1, 1, 1), CVector(3, 1, 1)};
	for (uint i = 0; i < 4; ++i)
		EXPECT_TRUE((shape->getCorner(i) - expected[i]).norm() < 1e-5f) << i;
	EXPECT_EQ(shape->getNumSlices(), 8u);
	EXPECT_FLOAT_EQ(shape->getSliceTime(), 0.05f);
	EXPECT_FLOAT_EQ(shape->getRollupRatio(), 2.5f);
	EXPECT_TRUE(shape->getTextureShifting());
	EXPECT_EQ(shape->getAnimatedMaterial(), nullptr);
}

TEST_F(RemanenceExport, OutOfRangeSettingsTakeTheirFloors)
{
	INode *node = addSpline("blade", {{Point3(0, 0, 0), Point3(0, 0, 1)}});
	// One slice becomes two, a period of -1 becomes 0.02 and a ratio of 0 becomes 1. The texture
	// switch isn't written, so it reads as off.
	CSceneExporter::writeAppDataInt(node, AppDataRemanenceSliceNumber, 1);
	CSceneExporter::writeAppDataString(node, AppDataRemanenceSamplingPeriod, "-1");
	CSceneExporter::writeAppDataString(node, AppDataRemanenceRollupRatio, "0");
	const auto shape = make(node);
	ASSERT_NE(shape, nullptr);
	EXPECT_EQ(shape->getNumCorners(), 2u);
	EXPECT_EQ(shape->getNumSlices(), 2u);
	EXPECT_FLOAT_EQ(shape->getSliceTime(), 0.02f);
	EXPECT_FLOAT_EQ(shape->getRollupRatio(), 1.f);
	EXPECT_FALSE(shape->getTextureShifting());
}

TEST_F(RemanenceExport, RefusesWhatIsNotOneMaterialAndOneCurve)
{
	INode *twoMaterials = addSpline("two", {{Point3(0, 0, 0), Point3(0, 0, 1)}});
	MultiMtl *multi = NewDefaultMultiMtl();
	multi->SetNumSubMtls(2);
	multi->SetSubMtl(0, NewDefaultStdMat());
	multi->SetSubMtl(1, NewDefaultStdMat());
	twoMaterials->SetMtl(multi);
	INode *box = addBox("box");
	INode *twoCurves = addSpline("pair", {{Point3(0, 0, 0), Point3(0, 0, 1)}, {Point3(1, 0, 0), Point3(1, 0, 1)}});
	// A single knot makes a curve without a segment, so it is refused with the same message as two
	// curves.
	INode *dot = addSpline("dot", {{Point3(0, 0, 0)}});

	const struct
	{
		INode *node;
		const char *text;
	} cases[] = {
	    {twoMaterials, "The remanent segment two should have a single material\n"},
	    {box, "Can't get curves from box\n"},
	    {twoCurves, "Remanence export : pair should only contain one curve with at least one segment!\n"},
	    {dot, "Remanence export : dot should only contain one curve with at least one segment!\n"},
	};
	for (const auto &c : cases)
	{
		// A new capture for each case keeps the text of one refusal out of the next comparison.
		CListenerCapture listener;
		EXPECT_EQ(make(c.node), nullptr);
		EXPECT_EQ(listener.text(), c.text);
	}
}

TEST_F(RemanenceExport, AnimatedMaterialTakesTheMaterialsName)
{
	INode *node = addSpline("blade", {{Point3(0, 0, 0), Point3(0, 0, 1)}});
	StdMat2 *paint = NewDefaultStdMat();
	paint->SetName("steel");
	node->SetMtl(paint);
	// The flag is written on the node, while the expected name comes from the material set on it.
	CSceneExporter::writeAppDataInt(node, AppDataExportAnimatedMaterials, 1);
	const auto shape = make(node);
	ASSERT_NE(shape, nullptr);
	ASSERT_NE(shape->getAnimatedMaterial(), nullptr);
	EXPECT_EQ(shape->getAnimatedMaterial()->MaterialName, "steel");
}

} // namespace
