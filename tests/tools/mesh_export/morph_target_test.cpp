#include "export_fixture.h"

#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/mesh/mesh_vp_per_pixel_light.h"
#include "platform/max/modifier.h"
#include "platform/max/morpher.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_stream.h"

#include <memory>
#include <string>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

// A box with a smoothing group per side, and its morpher: every corner of the box is three vertex-buffer vertices.
class MorphTest : public ExportTest
{
protected:
	void SetUp() override
	{
		ExportTest::SetUp();
		thread_locals()->current_stdout = &output;
		base = addBox("Base");
		morpher = new MorpherMod;
		AddModifierToNode(base, morpher);
	}
	void TearDown() override
	{
		thread_locals()->current_stdout = the_listener->edit_stream;
		ExportTest::TearDown();
	}

	/// A node with the base box's mesh, vertex 0 moved by offset, standing somewhere else.
	INode *copyOfBase(const char *name, const Point3 &offset)
	{
		TriObject *tri = CreateNewTriObject();
		bool copy = false;
		TriObject *source = GetTriObjectFromObject(addBox("source")->EvalWorldState(0).obj, 0, copy);
		tri->GetMesh() = source->GetMesh();
		if (copy)
			source->DeleteThis();
		tri->GetMesh().setVert(0, tri->GetMesh().getVert(0) + offset);
		INode *node = ip->CreateObjectNode(tri);
		node->SetName(name);
		node->SetNodeTM(0, TransMatrix(Point3(100, 0, 0)));
		return node;
	}
	INode *triangle(const char *name)
	{
		TriObject *tri = CreateNewTriObject();
		Mesh &mesh = tri->GetMesh();
		mesh.setNumVerts(3);
		mesh.setVert(1, Point3(1, 0, 0));
		mesh.setVert(2, Point3(0, 1, 0));
		mesh.setNumFaces(1);
		mesh.faces[0].setVerts(0, 1, 2);
		INode *node = ip->CreateObjectNode(tri);
		node->SetName(name);
		return node;
	}

	/// A triangle set as the target of a channel, and its own build with each corner its own vertex-buffer vertex,
	/// as a base to nudge by hand.
	std::unique_ptr<CMeshBuildData> triangleTarget(const char *name, int channel)
	{
		INode *node = triangle(name);
		morpher->SetTarget(channel, node);
		CMeshBaseBuildData *baseBuild = nullptr;
		std::unique_ptr<CMeshBuildData> build(exporter->makeNodeMeshBuild(node, 0, baseBuild, CMatrix()));
		delete baseBuild;
		if (build && build->Faces.size() == 1)
			for (uint32 c = 0; c < 3; ++c)
				build->CornerLinks.push_back({0, c, c});
		return build;
	}

	StringStream output;
	INode *base = nullptr;
	MorpherMod *morpher = nullptr;
};

} // namespace

TEST_F(MorphTest, TargetsKeepTheirChannelsAndListTheVerticesThatMove)
{
	morpher->SetTarget(0, copyOfBase("Same", Point3(0, 0, 0)));
	morpher->SetTarget(4, triangle("Small"));
	morpher->SetTarget(6, copyOfBase("Moved", Point3(0.f, 0.f, -0.5f)));

	std::unique_ptr<IShape> shape(exporter->makeShape(base, 0, nullptr, true));
	auto *mesh = dynamic_cast<CMesh *>(shape.get());
	ASSERT_NE(mesh, nullptr);
	const std::vector<CMorphTarget> &targets = mesh->getGeometry().getMorpher().getBlendShapes();
	ASSERT_EQ(targets.size(), 3u);

	// An identical target lists nothing.
	EXPECT_EQ(targets[0].Name, "Same");
	EXPECT_TRUE(targets[0].VertexIndices.empty());
	EXPECT_TRUE(targets[0].PositionDeltas.empty());
	EXPECT_TRUE(targets[0].NormalDeltas.empty());
	EXPECT_TRUE(targets[0].UVDeltas.empty());
	EXPECT_TRUE(targets[0].ColorDeltas.empty());

	// A target of another vertex count is reported with its slot and keeps its place, empty.
	EXPECT_EQ(targets[1].Name, "Small");
	EXPECT_TRUE(targets[1].VertexIndices.empty());
	EXPECT_NE(output.text().find("The morph target \"Small\" in slot 5 has not the same vertex count than the original "
	                             "object \"Base\"."),
	          std::string::npos)
	    << output.text();

	// The moved corner is three vertex-buffer vertices, each moved alike; the neighbours only turn.
	const CMorphTarget &moved = targets[2];
	EXPECT_EQ(moved.Name, "Moved");
	ASSERT_EQ(moved.PositionDeltas.size(), moved.VertexIndices.size());
	ASSERT_EQ(moved.NormalDeltas.size(), moved.VertexIndices.size());
	EXPECT_TRUE(moved.UVDeltas.empty());
	int movedVertices = 0;
	const CVertexBuffer &vb = mesh->getGeomVertexBuffer();
	const CVector corner = *static_cast<const CVector *>(vb.getPositionPointer(0));
	for (size_t e = 0; e < moved.VertexIndices.size(); ++e)
	{
		if (moved.PositionDeltas[e].norm() == 0.f)
			continue;
		++movedVertices;
		EXPECT_NEAR((moved.PositionDeltas[e] - CVector(0, 0, -0.5f)).norm(), 0.f, 1e-5f) << e;
		const CVector p = *static_cast<const CVector *>(vb.getPositionPointer(moved.VertexIndices[e]));
		EXPECT_NEAR((p - corner).norm(), 0.f, 1e-5f) << e;
	}
	EXPECT_EQ(movedVertices, 3);
	for (size_t e = 1; e < moved.VertexIndices.size(); ++e)
		EXPECT_LT(moved.VertexIndices[e - 1], moved.VertexIndices[e]);
}

TEST_F(MorphTest, ProgressiveMeshTargetsAreWholeBuildsPlacedLikeTheBase)
{
	base->SetNodeTM(0, TransMatrix(Point3(5, 0, 0)));
	morpher->SetTarget(1, copyOfBase("Moved", Point3(0, 0, 1)));
	morpher->SetTarget(3, triangle("Small"));

	std::vector<CMeshBuildData *> builds;
	exporter->makeBlendShapes(builds, base, 0, true);
	ASSERT_EQ(builds.size(), 2u);
	std::unique_ptr<CMeshBuildData> moved(builds[0]), small(builds[1]);
	EXPECT_NE(output.text().find("slot 4"), std::string::npos) << output.text();

	bool copy = false;
	TriObject *tri = GetTriObjectFromObject(base->EvalWorldState(0).obj, 0, copy);
	const Mesh &mesh = tri->GetMesh();
	ASSERT_EQ(moved->Vertices.size(), size_t(mesh.getNumVerts()));
	// Skinned, the base lies in world space: the target's vertices are carried there by the base node's transform.
	for (int i = 0; i < mesh.getNumVerts(); ++i)
	{
		const Point3 p = mesh.getVert(i) + Point3(5.f, 0.f, i == 0 ? 1.f : 0.f);
		EXPECT_NEAR((moved->Vertices[size_t(i)] - CVector(p.x, p.y, p.z)).norm(), 0.f, 1e-5f) << i;
	}
	// The mismatched target is a copy of the base, so that the progressive mesh can still reduce them together.
	ASSERT_EQ(small->Vertices.size(), size_t(mesh.getNumVerts()));
	EXPECT_EQ(small->Faces.size(), size_t(mesh.getNumFaces()));
	const Point3 first = mesh.getVert(0) + Point3(5, 0, 0);
	EXPECT_NEAR((small->Vertices[0] - CVector(first.x, first.y, first.z)).norm(), 0.f, 1e-5f);
	if (copy)
		tri->DeleteThis();
}

TEST_F(MorphTest, DifferencesCountOnlyAboveTheirThresholds)
{
	// The base record is the target's own build, each corner its own vertex-buffer vertex, then nudged by hand:
	// positions count above a length of 0.001, texture coordinates and colours above a squared length of 0.0001.
	const std::unique_ptr<CMeshBuildData> build = triangleTarget("Nudged", 2);
	ASSERT_NE(build, nullptr);
	ASSERT_EQ(build->Faces.size(), 1u);
	CMeshBuildData nudged = *build;
	CBuildCorner *corners = nudged.Faces[0].Corners;
	nudged.Vertices[corners[0].VertexIndex].x -= 0.0015f; // length 0.0015: counts
	nudged.Vertices[corners[1].VertexIndex].y -= 0.0005f; // 0.0005: does not
	corners[1].TexCoords[0].U -= 0.012f;                  // squared 0.000144: counts
	corners[2].TexCoords[0].V -= 0.009f;                  // squared 0.000081: does not
	corners[2].Color.R = uint8(corners[2].Color.R - 3);   // (3 / 255)^2 = 0.000138: counts
	corners[0].Color.G = uint8(corners[0].Color.G - 2);   // (2 / 255)^2 = 0.0000615: does not

	exporter->makeMorphTargets(nudged, base, 0, false);
	ASSERT_EQ(nudged.MorphTargets.size(), 1u);
	const CMorphTarget &morph = nudged.MorphTargets[0];
	EXPECT_EQ(morph.Name, "Nudged");
	EXPECT_EQ(morph.VertexIndices, (std::vector<uint32>{0, 1, 2}));
	// Each delta is target minus base; a vertex marked by another kind of change keeps a zero delta.
	ASSERT_EQ(morph.PositionDeltas.size(), 3u);
	EXPECT_NEAR(morph.PositionDeltas[0].x, 0.0015f, 1e-6f);
	EXPECT_EQ(morph.PositionDeltas[2], CVector(0, 0, 0));
	ASSERT_EQ(morph.UVDeltas.size(), 3u);
	EXPECT_NEAR(morph.UVDeltas[1].U, 0.012f, 1e-6f);
	EXPECT_EQ(morph.UVDeltas[2].V, 0.f);
	ASSERT_EQ(morph.ColorDeltas.size(), 3u);
	EXPECT_NEAR(morph.ColorDeltas[2].R, 3.f / 255.f, 1e-6f);
	EXPECT_EQ(morph.ColorDeltas[0].G, 0.f);
	EXPECT_TRUE(morph.NormalDeltas.empty());
	EXPECT_TRUE(morph.TangentDeltas.empty());

	// One face more in the base is a polygon count error, with the slot counted from 1.
	CMeshBuildData twoFaces = *build;
	twoFaces.Faces.push_back(twoFaces.Faces[0]);
	exporter->makeMorphTargets(twoFaces, base, 0, false);
	EXPECT_NE(output.text().find("The morph target \"Nudged\" in slot 3 has not the same polygon count than the "
	                             "original object \"Base\"."),
	          std::string::npos)
	    << output.text();
	ASSERT_EQ(twoFaces.MorphTargets.size(), 1u);
	EXPECT_TRUE(twoFaces.MorphTargets[0].VertexIndices.empty());
}

TEST_F(MorphTest, TangentDeltasComeFromTheTangentSetWhateverSetsFollowIt)
{
	// A per-pixel-lit base keeps its tangents in set 1, where the mesh's morpher applies their deltas; a set 2
	// flagged after it is a texture set like any other and gives no tangent delta.
	const std::unique_ptr<CMeshBuildData> build = triangleTarget("Turned", 0);
	ASSERT_NE(build, nullptr);
	ASSERT_EQ(build->Faces.size(), 1u);
	CMeshBuildData lit = *build;
	lit.VertexProgram = new CMeshVPPerPixelLight;
	lit.FormatFlags |= CVertexBuffer::TexCoord1Flag | CVertexBuffer::TexCoord2Flag;
	lit.CoordCounts[1] = 3;
	CBuildCorner *corners = lit.Faces[0].Corners;
	const CTexCoord3 targetTangent = build->Faces[0].Corners[1].TexCoords[1];
	corners[1].TexCoords[1] = {targetTangent.U, targetTangent.V, targetTangent.W - 0.002f}; // length 0.002: counts
	corners[2].TexCoords[2].U += 0.5f;                                                      // set 2 only: no tangent

	exporter->makeMorphTargets(lit, base, 0, false);
	ASSERT_EQ(lit.MorphTargets.size(), 1u);
	const CMorphTarget &morph = lit.MorphTargets[0];
	EXPECT_EQ(morph.VertexIndices, (std::vector<uint32>{1}));
	ASSERT_EQ(morph.TangentDeltas.size(), 1u);
	EXPECT_NEAR(morph.TangentDeltas[0].z, 0.002f, 1e-6f);
	EXPECT_EQ(morph.TangentDeltas[0].x, 0.f);
	EXPECT_TRUE(morph.PositionDeltas.empty());
}
