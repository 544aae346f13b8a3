/*
 * Pins down the byte layout of a mesh, its refusal of streams it cannot use and the values it
 * hands to its instances. Expected streams are assembled by hand in field order, with material and
 * geometry bytes taken from separately written objects, so a failure points at the mesh's own
 * fields. Bad streams are made by splicing or patching good ones, since the mesh's own calls would
 * not always produce them. The closing instance tests set Shape directly on an instance that has
 * no scene, and count the assertions raised by wrong calls.
 */
#include "kiv/3d/mesh/mesh.h"

#include "kiv/3d/material/animated_material.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/scene.h"
#include "mesh_fixtures.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

// Blending decides which pass an instance is flagged for, and the shader type decides whether the
// mesh counts as lightable; the tests vary just these two.
CMaterial material(bool blend, CMaterial::TShaderKind shader = CMaterial::Normal)
{
	CMaterial m;
	m.setShaderType(shader);
	m.setBlend(blend);
	return m;
}

/// One triangle with material 0 and a 1.5 max distance.
void buildTriangle(CMesh &mesh, CMeshBaseBuildData &base)
{
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag;
	build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	build.Faces = {face(corner(0), corner(1), corner(2))};
	mesh.build(base, build);
}

// Works on a copy of the stream, so the caller has to assign the result back. It appends 13 bytes:
// a zero byte and three floats.
CBytes track3(CBytes b, CVector v)
{
	return b.u8(0).f32(v.x).f32(v.y).f32(v.z);
}

} // namespace

TEST(Mesh, WritesTheBasePartThenTheGeometry)
{
	CMeshBaseBuildData base;
	base.Materials = {material(false)};
	base.DefaultPosition = {1, 2, 3};
	base.DefaultScaling = {2, 2, 2};
	base.MorphNames = {"smile"};
	base.DefaultMorphFactors = {40.f};
	base.LightmapUses["sun"] = {{0, 1}};
	base.UseLocalAttenuation = true;
	CMesh mesh;
	buildTriangle(mesh, base);
	mesh.setMaxDistance(1.5f);

	CMaterial m = base.Materials[0];
	// Built on its own from the same triangle, to supply the geometry bytes expected at the end of
	// the mesh's stream.
	CMeshGeom geom;
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag;
	build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	build.Faces = {face(corner(0), corner(1), corner(2))};
	geom.build(build, 1);

	// Both version bytes come first, then the morph names without their factors, and then the
	// tracks, from position to scaling. The two zero tracks belong to values that base leaves at
	// their defaults.
	CBytes b;
	b.u8(6).u8(6).u32(1).str("smile");
	b = track3(b, {1, 2, 3});
	b = track3(b, {0, 0, 0});
	b = track3(b, {0, 0, 0});
	// The rotation track holds four floats with w last, so 0, 0, 0, 1 is the identity.
	b.u8(0).f32(0).f32(0).f32(0).f32(1);
	b = track3(b, {2, 2, 2});
	b.u32(1).bytes(writtenBytes(m));
	b.u32(0);                               // no animated material
	b.u32(1).str("sun").u32(1).u8(0).u8(1); // one lightmap slot
	b.u8(1).u8(1).u8(0).f32(1.5f);          // lightable, local attenuation, not self-animated, distance
	b.bytes(writtenBytes(geom));
	EXPECT_EQ(writtenBytes(mesh), b.Data);

	CMesh back;
	readBytes(back, b.Data);
	EXPECT_EQ(writtenBytes(back), b.Data);
	ASSERT_EQ(back.getMorphChannels().size(), 1u);
	EXPECT_EQ(back.getMorphChannels()[0].Name, "smile");
	EXPECT_EQ(back.getMorphChannels()[0].DefaultFactor.getDefaultValue(), 0.f); // factors are not streamed
	EXPECT_EQ(mesh.getMorphChannels()[0].DefaultFactor.getDefaultValue(), 40.f);
	// The instance flag reports local attenuation, which was set in base and must come back from
	// the stream.
	EXPECT_TRUE(back.getInstanceFlag());
	EXPECT_EQ(back.getMaxDistance(), 1.5f);
	// The mesh just read answers 0 for itself; the triangle is counted by its geometry.
	EXPECT_EQ(back.getNumTriangles(0), 0.f);
	EXPECT_EQ(back.getGeometry().getNumTriangles(0), 1.f);
}

TEST(Mesh, RefusesMeshesAndBasesOlderOrNewerThanItReads)
{
	// Each stream ends at the version that is too new, so the refusal has to come before any later
	// field is read.
	for (const std::vector<uint8> &newer : {std::vector<uint8>{7}, std::vector<uint8>{6, 7}})
	{
		CMesh read;
		EXPECT_THROW(readBytes(read, newer), ENewerStream) << newer.size();
	}

	// Both refusals are stream errors, so the message is compared to show which of the two version
	// checks fired.
	const struct
	{
		std::vector<uint8> Bytes;
		const char *Reason;
	} refused[] = {{{5}, "Mesh in Stream is too old (Mesh version < 6)"},
	               {{6, 0}, "Mesh in Stream is too old (MeshBase version < 1)"}};
	for (const auto &r : refused)
	{
		CMesh read;
		try
		{
			readBytes(read, r.Bytes);
			// Reached only if the read succeeds, which turns a missing exception into a failure.
			ADD_FAILURE() << r.Reason;
		}
		catch (const EStream &e)
		{
			EXPECT_NE(std::string(e.what()).find(r.Reason), std::string::npos) << e.what();
		}
	}
}

TEST(Mesh, EachBaseVersionReadsOnlyItsOwnFlags)
{
	// Stored from version 2 on: one morph name, lightable 1, local attenuation 1, self-animated 0, distance 2.5; the
	// one material is a lightmap material, so a computed lightable flag is false. The mesh read into starts with two
	// morph channels, local-attenuated, self-animated and with distance 7: a file without the flag or the distance
	// gives a new mesh's false and -1.
	CMeshBaseBuildData base;
	base.Materials = {material(false, CMaterial::LightMap)};
	CMesh source;
	buildTriangle(source, base);
	// The same geometry bytes close every version's stream, so the rows differ in the base part
	// alone.
	const std::vector<uint8> geometry = writtenBytes(source.getGeometry());
	const struct
	{
		uint8 Version;
		size_t MorphNames;
		bool Lightable, LocalAttenuation, SelfAnimated;
		float Distance;
	} cases[] = {
	    {1, 0, false, false, false, -1.f}, {2, 1, false, false, false, -1.f}, {3, 1, true, false, false, -1.f},
	    {4, 1, true, true, false, -1.f},   {5, 1, true, true, false, -1.f},   {6, 1, true, true, false, 2.5f},
	};
	for (const auto &c : cases)
	{
		CBytes b;
		b.u8(6).u8(c.Version);
		// Version 1 has no name list at all, not even a count, and reading it must still clear the
		// two channels the mesh starts with.
		if (c.Version >= 2)
			b.u32(1).str("m");
		for (int t = 0; t < 3; ++t)
			b = track3(b, {0, 0, 0});
		b.u8(0).f32(0).f32(0).f32(0).f32(1);
		b = track3(b, {1, 1, 1});
		b.u32(1).bytes(writtenBytes(base.Materials[0])).u32(0).u32(0);
		// Each field is present only from its own version on. In a version 3 stream the geometry
		// follows directly after the lightable byte, so a reader that expected one more flag would
		// swallow the geometry's first byte.
		if (c.Version >= 3)
			b.u8(1);
		if (c.Version >= 4)
			b.u8(1);
		if (c.Version >= 5)
			b.u8(0);
		if (c.Version >= 6)
			b.f32(2.5f);
		b.bytes(geometry);

		// Starts the mesh with values that differ from a new mesh's, so a field the reader forgets
		// to reset shows up as a leftover.
		CMeshBaseBuildData attenuated;
		attenuated.UseLocalAttenuation = true;
		attenuated.MorphNames = {"x", "y"};
		attenuated.DefaultMorphFactors = {0, 0};
		CMesh read;
		read.buildFromBaseData(attenuated);
		read.setSelfAnimated(true);
		read.setMaxDistance(7.f);
		readBytes(read, b.Data);
		EXPECT_EQ(read.getMorphChannels().size(), c.MorphNames) << int(c.Version);
		EXPECT_EQ(read.isLightable(), c.Lightable) << int(c.Version);
		EXPECT_EQ(read.getInstanceFlag(), c.LocalAttenuation) << int(c.Version);
		EXPECT_EQ(read.isSelfAnimated(), c.SelfAnimated) << int(c.Version);
		EXPECT_EQ(read.getMaxDistance(), c.Distance) << int(c.Version);
	}
}

TEST(Mesh, InstancesTakeTheDefaultValuesAndThePassesOfTheirMaterials)
{
	CScene::registerModelClasses();
	const struct
	{
		std::vector<CMaterial> Materials;
		uint32 Flags;
	} cases[] = {
	    {{}, 0},
	    {{material(true), material(true)}, CTransform::IsTransparent},
	    {{material(false)}, CTransform::IsOpaque},
	    {{material(true), material(false)}, CTransform::IsTransparent | CTransform::IsOpaque},
	};
	for (const auto &c : cases)
	{
		CMeshBaseBuildData base;
		base.Materials = c.Materials;
		base.DefaultPosition = {1, 2, 3};
		base.DefaultPivotPoint = {4, 5, 6};
		base.DefaultEulerRotation = {0.5f, 0, 0};
		base.DefaultRotation = CQuat(0, 0, 0.6f, 0.8f);
		base.DefaultScaling = {2, 3, 4};
		base.MorphNames = {"a", "b"};
		base.DefaultMorphFactors = {25.f, 75.f};
		base.UseLocalAttenuation = true;
		CCountedPtr<CMesh> mesh = new CMesh;
		mesh->buildFromBaseData(base);

		CScene scene;
		scene.createDefaultTraversals();
		auto *mi = static_cast<CMeshBaseInstance *>(mesh->createInstance(scene));
		// The mask returns both pass bits at once, so a bit that should not be set fails too. One
		// blended and one opaque material give both bits; no materials give 0.
		EXPECT_EQ(mi->getStateFlag(CTransform::IsTransparent | CTransform::IsOpaque), c.Flags) << c.Materials.size();
		// These materials all use the Normal shader, so a single one is enough to make the
		// instance lightable.
		EXPECT_EQ(mi->getStateFlag(CTransform::IsLightable) != 0, !c.Materials.empty());
		EXPECT_TRUE(mi->getStateFlag(CTransform::IsBigLightable));
		EXPECT_EQ(mi->Materials.size(), c.Materials.size());
		EXPECT_EQ(mi->getOwnerScene(), &scene);
		EXPECT_EQ(mi->getPos(), CVector(1, 2, 3));
		EXPECT_EQ(mi->getPivot(), CVector(4, 5, 6));
		EXPECT_EQ(mi->getScale(), CVector(2, 3, 4));
		EXPECT_EQ(mi->getRotQuat(), CQuat(0, 0, 0.6f, 0.8f));
		EXPECT_EQ(mi->getRotEuler(), CVector(0, 0, 0)) << "the Euler rotation is not applied";
		ASSERT_EQ(mi->getMorphFactors().size(), 2u);
		EXPECT_EQ(mi->getMorphFactors()[0].getFactor(), 25.f);
		EXPECT_EQ(mi->getMorphFactors()[1].getFactor(), 75.f);
		// The factor points at the mesh's own channel, not at a copy, so the mesh has to outlive
		// its instances.
		EXPECT_EQ(mi->getMorphFactors()[1].getMorphBase(), &mesh->getMorphChannels()[1]);
		scene.release();
	}
}

TEST(Mesh, RefusesMaterialIndicesPastTheMaterials)
{
	CMeshBaseBuildData base;
	base.Materials = {material(false), material(true)};
	CMeshBuildData build = gridBuild(1, 1);
	build.Faces[1].MaterialId = 1;
	CMesh mesh;
	mesh.build(base, build);
	const std::vector<uint8> good = writtenBytes(mesh);
	// Shows that the unchanged mesh reads well, so the failures below come from the changed index.
	CMesh ok;
	readBytes(ok, good);

	// The same mesh with one material: pass 1 draws with a material that is not there.
	CMeshBaseBuildData one = base;
	one.Materials.resize(1);
	CMesh fewer;
	fewer.buildFromBaseData(one);
	std::vector<uint8> bytes = writtenBytes(fewer);
	// The geometry is the last part of the stream, so cutting off the length of the empty geometry
	// leaves just the base part. The two-material geometry is then appended to a base that lists
	// one material.
	bytes.resize(bytes.size() - writtenBytes(fewer.getGeometry()).size());
	CBytes b;
	b.bytes(bytes).bytes(writtenBytes(mesh.getGeometry()));
	CMesh read;
	EXPECT_THROW(readBytes(read, b.Data), EInvalidDataStream);

	// A lightmap slot or an animated material of material 5.
	for (int kind = 0; kind < 2; ++kind)
	{
		CMeshBaseBuildData bad = base;
		if (kind == 0)
			bad.LightmapUses["sun"] = {{5, 0}};
		CMesh badMesh;
		badMesh.build(bad, build);
		if (kind == 1)
		{
			// Index 1 is declared because the mesh ignores an animation past its materials; index
			// 5 can therefore only be put in by patching the bytes.
			badMesh.setMaterialAnimation(1, "glow");
			std::vector<uint8> withAnimation = writtenBytes(badMesh);
			// The map key sits right after the material list: material 1 becomes material 5.
			const std::vector<uint8> key = {1, 0, 0, 0};
			// The map is found by its entry count 1 followed by its key 1, each a 32-bit word with
			// the low byte first.
			const CBytes mapStart = CBytes().u32(1).u32(1);
			auto at = std::search(withAnimation.begin() + 50, withAnimation.end(), mapStart.Data.begin(),
			                      mapStart.Data.end());
			ASSERT_NE(at, withAnimation.end());
			// Byte 4 is the low byte of the key, after the four bytes of the count, so this turns
			// material 1 into material 5.
			at[4] = 5;
			CMesh r;
			EXPECT_THROW(readBytes(r, withAnimation), EInvalidDataStream);
			continue;
		}
		CMesh r;
		// Building and writing accept the slot of material 5; the reader is what refuses it.
		EXPECT_THROW(readBytes(r, writtenBytes(badMesh)), EInvalidDataStream) << kind;
	}
}

TEST(Mesh, LightableAndGroupRendering)
{
	// A mesh is lightable as soon as one material is not a lightmap material, and a mesh without
	// materials is not.
	const struct
	{
		std::vector<CMaterial> Materials;
		bool Lightable;
	} cases[] = {{{}, false},
	             {{material(false, CMaterial::LightMap), material(false, CMaterial::LightMap)}, false},
	             {{material(false, CMaterial::LightMap), material(false, CMaterial::UserColor)}, true}};
	for (const auto &c : cases)
	{
		CMeshBaseBuildData base;
		base.Materials = c.Materials;
		CMesh mesh;
		mesh.buildFromBaseData(base);
		EXPECT_EQ(mesh.isLightable(), c.Lightable) << c.Materials.size();
	}

	CMeshBaseBuildData base;
	base.Materials = {material(false)};
	CMesh plain;
	buildTriangle(plain, base);
	// Starts at a value the call does not give, so the 0 expected below must have been written by
	// it.
	float factor = -1;
	EXPECT_EQ(plain.getGroupRenderGeom(nullptr, factor), &plain.getGeometry());
	EXPECT_EQ(factor, 0.f);
	// A single blend shape, even an empty one, is enough to take the mesh out of group rendering.
	plain.setBlendShapes({CMorphTarget{}});
	EXPECT_EQ(plain.getGroupRenderGeom(nullptr, factor), nullptr);

	CMesh empty;
	// Fills the base part only, so there is no geometry to offer for group rendering.
	empty.buildFromBaseData(base);
	EXPECT_EQ(empty.getGroupRenderGeom(nullptr, factor), nullptr);

	// An animated material declared past the materials is ignored.
	plain.setMaterialAnimation(1, "glow");
	EXPECT_TRUE(plain.getMaterialAnimations().empty());
	plain.setMaterialAnimation(0, "glow");
	EXPECT_EQ(plain.getMaterialAnimations().at(0).MaterialName, "glow");
}

TEST(Mesh, DamagedShapeFilesEndInStreamErrors)
{
	// The stream stores a shape by its class name, so the class must be registered before the
	// reader can create one.
	register3dStreamableClasses();
	CMeshBaseBuildData base;
	base.Materials = {material(false)};
	base.MorphNames = {"a"};
	base.DefaultMorphFactors = {0};
	CMeshBuildData build = gridBuild(2, 2);
	CMesh *mesh = new CMesh;
	mesh->build(base, build);
	// Holds a reference to the mesh while the stream works with the raw pointer, and frees it at
	// the end of the test.
	CCountedPtr<IShape> keep = mesh;
	CShapeStream out(mesh);
	CMemStream bytes(false);
	out.serialize(bytes);
	// The check word, the shape's number 1 and its class name, then the mesh's version and its base part's.
	const std::vector<uint8> head = {'S', 'H', 'A', 'P', 1,   0,   0,   0,   0,   0, 0, 0,
	                                 5,   0,   0,   0,   'C', 'M', 'e', 's', 'h', 6, 6};
	// Checked first because the next line copies 23 bytes from the buffer: 4 of check word, 8 of
	// shape number, 4 of name length, 5 of name and 2 versions.
	ASSERT_GE(bytes.getLength(), head.size());
	EXPECT_EQ(std::vector<uint8>(bytes.getBuffer(), bytes.getBuffer() + head.size()), head);
	expectDamagedDataFails(std::vector<uint8>(bytes.getBuffer(), bytes.getBuffer() + bytes.getLength()),
	                       [](IStream &s)
	                       {
		                       CShapeStream in;
		                       in.serialize(s);
		                       // Takes over whatever was read, so that a shape which did load is
		                       // freed on return, after the comparison with null.
		                       CCountedPtr<IShape> drop = in.getShape();
		                       return drop != nullptr;
	                       });
}

namespace KVTEST
{
namespace
{

TEST(MeshInstance, LightmapFactorsReachEveryPairListedUnderTheName)
{
	CMaterial lightmapped;
	lightmapped.setShaderType(CMaterial::LightMap);
	CMeshBaseBuildData base;
	base.Materials = {lightmapped, lightmapped};
	// Each pair is a material and a lightmap stage, so "lm" reaches stage 0 of material 0 and
	// stage 1 of material 1.
	base.LightmapUses["lm"] = {{0, 0}, {1, 1}};
	base.LightmapUses["other"] = {{1, 0}};
	CMeshBuildData build = gridBuild(1, 1);
	CCountedPtr<CMesh> mesh = new CMesh;
	mesh->build(base, build);

	CMeshBaseInstance instance;
	instance.Shape = mesh.getPtr();
	// The instance gets its own copies, which is why setting a factor can leave the shape's
	// materials untouched.
	instance.Materials = base.Materials;
	instance.setLightmapFactor("lm", CRGBA(1, 2, 3, 4));
	instance.setLightmapFactor("absent", CRGBA(9, 9, 9, 9));

	ASSERT_EQ(instance.Materials[0].getLightMaps().size(), 1u);
	EXPECT_EQ(instance.Materials[0].getLightMaps()[0].Factor, CRGBA(1, 2, 3, 4));
	// No lightmaps were set up beforehand: naming stage 1 makes the list grow to two, and stage 0
	// is filled in without the new factor.
	ASSERT_EQ(instance.Materials[1].getLightMaps().size(), 2u);
	EXPECT_EQ(instance.Materials[1].getLightMaps()[1].Factor, CRGBA(1, 2, 3, 4));
	EXPECT_NE(instance.Materials[1].getLightMaps()[0].Factor, CRGBA(1, 2, 3, 4)) << "listed only under another name";
	EXPECT_TRUE(mesh->getMaterial(0).getLightMaps().empty()) << "the shape's materials stay as they are";
}

} // namespace
} // namespace KVTEST

namespace KVTEST
{
namespace
{

TEST(MeshInstance, DefaultTracksAreTheShapes)
{
	CCountedPtr<CMesh> mesh = new CMesh;
	CMeshBaseInstance instance;
	instance.Shape = mesh.getPtr();
	// Addresses are compared, so the instance has to return the mesh's own tracks and not equal
	// copies of them.
	const struct
	{
		uint32 id;
		ITrack *track;
	} cases[] = {{CTransform::PosValue, &mesh->_DefaultPosition},
	             {CTransform::RotEulerValue, &mesh->_DefaultEulerRotation},
	             {CTransform::RotQuatValue, &mesh->_DefaultRotation},
	             {CTransform::ScaleValue, &mesh->_DefaultScaling},
	             {CTransform::PivotValue, &mesh->_DefaultPivotPoint}};
	for (const auto &[id, track] : cases)
		EXPECT_EQ(instance.getDefaultTrack(id), track) << id;

	CRecordingDisplayer &asserts = linesShown(KVMISC::AssertLog);
	// Neither id names one of the five tracks above; each must give null and raise exactly one
	// assertion.
	for (const uint32 id : {0u, 6u})
	{
		asserts.Lines.clear();
		EXPECT_EQ(instance.getDefaultTrack(id), nullptr) << id;
		ASSERT_EQ(asserts.Lines.size(), 1u) << id;
		EXPECT_EQ(asserts.Lines[0].Text, "STOP\n") << id;
	}
	// Accounts for the assertions raised on purpose, one for each of the two ids.
	expectAssertions(2);
}

TEST(MeshInstance, StartsWithSevenTouchBitsAndNoSceneAndChecksItsTextureSets)
{
	CMeshBaseInstance instance;
	EXPECT_EQ(instance.getNumTouchBits(), 7u);
	EXPECT_EQ(instance.getOwnerScene(), nullptr);

	CRecordingDisplayer &asserts = linesShown(KVMISC::AssertLog);
	asserts.Lines.clear();
	// Without a shape the call stops at its first check: the material count is not compared, and
	// just one line is logged.
	instance.selectTextureSet(0);
	CCountedPtr<CMesh> mesh = new CMesh;
	CMeshBaseBuildData base;
	base.Materials.resize(2);
	CMeshBuildData build = gridBuild(1, 1);
	mesh->build(base, build);
	instance.Shape = mesh.getPtr();
	// One material against the mesh's two makes the second call pass the shape check and fail on
	// the count.
	instance.Materials.resize(1);
	instance.selectTextureSet(0);
	EXPECT_EQ(asserts.texts(), (std::vector<std::string>{"\"Shape\" \n", "\"numMat == Materials.size()\" \n"}));
	expectAssertions(2);
}

} // namespace
} // namespace KVTEST
