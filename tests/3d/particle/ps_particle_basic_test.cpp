#include "kiv/3d/particle/ps_particle_basic.h"

#include "kiv/3d/material/texture_grouped.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/particle/ps_util.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_fixtures.h"
#include "tests/3d/particle/ps_kind_fixtures.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// A maker that answers one value for every element; as a float and as a colour maker.
template <class T>
class CConstantMaker : public CPSAttribMaker<T>
{
public:
	explicit CConstantMaker(T value = T()) : Value(value) {}
	std::string getClassName() override;
	void serialize(IStream &f) override
	{
		f.serializeVersion(1);
		CPSAttribMaker<T>::serialize(f);
		f.serialize(Value);
	}
	CPSAttribMakerBase *duplicate() const override { return new CConstantMaker(Value); }
	T valueFor(const CPSLocated *, uint32) override { return Value; }
	void *fill(CPSLocated *, uint32, void *dest, uint32 stride, uint32 count, bool, uint32) override
	{
		for (uint32 i = 0; i < count; ++i)
			*reinterpret_cast<T *>(static_cast<uint8 *>(dest) + i * stride) = Value;
		return dest;
	}
	void fill4(CPSLocated *, uint32, void *, uint32, uint32, uint32) override {}
	void fillN(CPSLocated *, uint32, void *, uint32, uint32, uint32, uint32) override {}

	T Value;
};
template <>
std::string CConstantMaker<float>::getClassName()
{
	return "CConstantFloatMaker";
}
template <>
std::string CConstantMaker<CRGBA>::getClassName()
{
	return "CConstantColorMaker";
}
template <>
std::string CConstantMaker<sint32>::getClassName()
{
	return "CConstantIntMaker";
}

void registerMakers()
{
	static const bool done = []
	{
		registerTestParticleClasses();
		CClassRegistry::registerClass(
		    "CConstantFloatMaker", []() -> IClassable * { return new CConstantMaker<float>; }, "float maker");
		CClassRegistry::registerClass(
		    "CConstantColorMaker", []() -> IClassable * { return new CConstantMaker<CRGBA>; }, "colour maker");
		CClassRegistry::registerClass(
		    "CConstantIntMaker", []() -> IClassable * { return new CConstantMaker<sint32>; }, "integer maker");
		return true;
	}();
	(void)done;
}

/// A kind with a size part, a colour part and a plane-basis part.
struct CSizedKind : CRecorderParticle, CPSSizedParticle, CPSColoredParticle, CPSRotated3DPlaneParticle
{
	CPSLocated *sizeOwner() override { return _Owner; }
	CPSLocated *colorOwner() override { return _Owner; }
	CPSLocated *basisOwner() override { return _Owner; }
	void refreshForColorChange() override {}
	void serializeParts(IStream &f)
	{
		serializeSizeScheme(f);
		serializeColorScheme(f);
		serializePlaneBasisScheme(f);
	}
};

/// A kind with a 2D angle part and a texture part.
struct CAngleTexturedKind : CRecorderParticle, CPSRotated2DParticle, CPSTexturedParticle
{
	CPSLocated *angleOwner() override { return _Owner; }
	CPSLocated *textureOwner() override { return _Owner; }
	void refreshForTextureChange() override {}
	void serializeParts(IStream &f)
	{
		serializeAngle2DScheme(f);
		serializeTextureScheme(f);
	}
};

/// The particle part alone.
struct CBareParticle : CRecorderParticle
{
	void serialize(IStream &f) override { CPSParticle::serialize(f); }
};

} // namespace

TEST(PSParticle, AutomaticLodThinsWithTheDistance)
{
	const struct
	{
		bool On;
		uint32 Elements;
		float Distance; // as a share of the LOD distance
		bool Spread;
		uint32 Step, Count;
		uint8 Exponent = 1;
	} cases[] = {
	    {false, 10, 0.9f, false, 0x10000, 10},     // automatic LOD off
	    {true, 0, 0.9f, false, 0x10000, 0},        // an empty located
	    {true, 10, 0.3f, false, 0x10000, 10},      // at the start fraction: everything
	    {true, 10, 0.65f, false, 0x10000, 2},      // v = 0.5, f = v^2
	    {true, 10, 0.65f, true, 5 * 65536, 2},     // spread over the array
	    {true, 10, 1.5f, false, 0x10000, 1},       // beyond the LOD distance: one element
	    {true, 12, 0.65f, true, 12 * 65536, 1, 2}, // exponent 2: f = v^3, 12 / 8 truncated
	};
	for (const auto &c : cases)
	{
		CSystemFixture f(16);
		f.fill(c.Elements);
		f.System->setAutoLod(c.On, 0.3f, c.Exponent, c.Spread);
		CMatrix view;
		view.setTranslation(CVector(0, -c.Distance * 300.f, 0));
		f.System->setViewMatrix(view.inverted());
		f.System->step(SystemPassAnim, 0.f);
		uint32 step = 0, count = 0;
		f.Recorder->lodSourceStep(step, count);
		EXPECT_EQ(step, c.Step) << c.Distance << " " << c.Spread;
		EXPECT_EQ(count, c.Count) << c.Distance << " " << c.Spread;
	}
}

TEST(PSParticle, RenderPassesReachTheDrawOfTheirContent)
{
	CSystemFixture f;
	f.fill(1);
	f.Recorder->step(PassSolidRender, 0, 0);
	f.Recorder->step(PassBlendRender, 0, 0);
	f.Recorder->step(PassMotion, 0, 0);
	EXPECT_EQ(f.Recorder->Draws, (std::vector<bool>{false}));
	EXPECT_TRUE(f.System->containsTransparent());
	EXPECT_FALSE(f.System->containsOpaque());
	EXPECT_TRUE(f.System->containsParticles());
	f.Located->removeElement(0);
	EXPECT_FALSE(f.System->containsParticles());
}

TEST(PSParticle, TablesOfAnglesAndTurns)
{
	registerTestParticleClasses();
	EXPECT_EQ(CPSToolkit::tableCos(256), CPSToolkit::tableCos(0));
	EXPECT_EQ(CPSToolkit::tableCos(0), 1.f);
	EXPECT_FLOAT_EQ(CPSToolkit::tableSin(64), 1.f);
	const float *table = CPSRotated2DParticle::angleTable();
	EXPECT_EQ(std::vector<float>(table, table + 4), (std::vector<float>{-1, 1, 1, 1}));
	for (int k = 0; k < 4; ++k)
		EXPECT_NEAR(table[4 * 64 + k], (std::vector<float>{-1, -1, -1, 1})[k], 1e-6) << k;

	CMatrix basis;
	CPSToolkit::buildBasis(CVector(2, 0, 0), basis);
	EXPECT_EQ(basis.getAxisK(), CVector(1, 0, 0));
	EXPECT_NEAR((basis.getAxisI() - CVector(0, 0, 1)).norm(), 0.f, 1e-6);
	EXPECT_NEAR((basis.getAxisJ() - CVector(0, -1, 0)).norm(), 0.f, 1e-6);
}

TEST(PSMaterial, BlendModesAreReadBackFromTheMaterial)
{
	struct CKindMaterial : CPSMaterial
	{
	} m;
	EXPECT_EQ(m.blendMode(), CPSMaterial::BlendAdd);
	EXPECT_FALSE(m.getMaterial().getZWrite());
	for (auto mode :
	     {CPSMaterial::BlendModulate, CPSMaterial::BlendAlpha, CPSMaterial::BlendAlphaTest, CPSMaterial::BlendAdd})
	{
		m.setBlendMode(mode);
		EXPECT_EQ(m.blendMode(), mode);
	}
	EXPECT_TRUE(m.getMaterial().getBlend());
	m.getMaterial().setBlendFunc(CMaterial::BlendOne, CMaterial::BlendZero);
	EXPECT_EQ(m.blendMode(), CPSMaterial::BlendAlphaTest);
	expectAssertions(1);

	m.forceTextureStages(4);
	for (uint8 s = 0; s < 4; ++s)
		EXPECT_NE(m.getMaterial().getStageTexture(s), nullptr) << int(s);
	m.forceTextureStages(0);
	for (uint8 s = 0; s < 4; ++s)
		EXPECT_EQ(m.getMaterial().getStageTexture(s), nullptr) << int(s);
}

TEST(PSParticle, MixinsStoreTheirMakerOrTheirConstant)
{
	registerMakers();
	CSizedKind kind;
	kind.setSize(2.5f);
	kind.setColor(CRGBA(1, 2, 3, 4));
	kind.setPlaneBasis(CPlaneBasis(CVector(0, 0, 1)));
	CBytes constants;
	constants.u8(1).u8(0).f32(2.5f);                                   // size
	constants.u8(1).u8(0).u8(1).u8(2).u8(3).u8(4);                     // colour
	constants.u8(1).u64(0).f32(0).f32(1).f32(0).f32(-1).f32(0).f32(0); // no basis maker, the basis
	CMemStream out(false);
	kind.serializeParts(out);
	EXPECT_EQ(std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength()), constants.Data);

	// With makers: each part writes its maker by class name.
	CBytes makers;
	makers.u8(1).u8(1).u64(1).str("CConstantFloatMaker").u8(1).u8(1).f32(1.f).f32(0.75f);
	makers.u8(1).u8(1).u64(2).str("CConstantColorMaker").u8(1).u8(1).f32(1.f).u8(9).u8(8).u8(7).u8(6);
	makers.u8(1).u64(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0);
	CSizedKind read;
	CMemStream in(true);
	in.fill(makers.Data.data(), uint32(makers.Data.size()));
	read.serializeParts(in);
	ASSERT_NE(read.getSizeScheme(), nullptr);
	EXPECT_EQ(read.getSizeScheme()->valueFor(nullptr, 0), 0.75f);
	ASSERT_NE(read.getColorScheme(), nullptr);
	EXPECT_EQ(read.getColorScheme()->valueFor(nullptr, 0), CRGBA(9, 8, 7, 6));

	// Read again from the constants: the makers read before are gone, and the constants are written back.
	CMemStream again(true);
	again.fill(constants.Data.data(), uint32(constants.Data.size()));
	read.serializeParts(again);
	EXPECT_EQ(read.getSizeScheme(), nullptr);
	EXPECT_EQ(read.getColorScheme(), nullptr);
	EXPECT_EQ(read.getSize(), 2.5f);
	EXPECT_EQ(read.getColor(), CRGBA(1, 2, 3, 4));
	CMemStream rewritten(false);
	read.serializeParts(rewritten);
	EXPECT_EQ(std::vector<uint8>(rewritten.getBuffer(), rewritten.getBuffer() + rewritten.getLength()), constants.Data);
}

TEST(PSParticle, ThePartStoresTheAutomaticLodSwitchFromVersionTwo)
{
	registerMakers();
	// The bindable part: version 4, no owner, LOD setting 2, the name, external id 7.
	const auto bindable = [] { return CBytes().u8(4).u64(0).u32(2).str("p").u32(7); };
	CBareParticle off;
	off.setName("p");
	off.setLOD(TPSLodFilter(2));
	off.disableAutoLod(true);
	EXPECT_EQ(writtenBytes(off), CBytes().u8(2).u8(4).u64(0).u32(2).str("p").u32(0).u8(1).Data);

	const struct
	{
		uint8 Version;
		std::vector<uint8> Tail;
		bool AutoLodOff;
	} cases[] = {{2, {1}, true}, {2, {0}, false}, {1, {}, false}};
	for (const auto &c : cases)
	{
		CBareParticle read;
		readBytes(read, CBytes().u8(c.Version).bytes(bindable().Data).bytes(c.Tail).Data);
		EXPECT_EQ(read.isAutoLodDisabled(), c.AutoLodOff) << int(c.Version);
		EXPECT_EQ(read.getName(), "p") << int(c.Version);
		EXPECT_EQ(read.getExternalId(), 7u) << int(c.Version);
		EXPECT_EQ(read.getLOD(), TPSLodFilter(2)) << int(c.Version);
	}
	CBareParticle newer;
	EXPECT_THROW(readBytes(newer, CBytes().u8(3).bytes(bindable().Data).u8(0).Data), ENewerStream);
}

TEST(PSParticle, AngleAndTexturePartsStoreTheirMakerOrTheirConstant)
{
	registerMakers();
	CAngleTexturedKind kind;
	kind.setAngle(64.f);
	// The angle, then no group and no texture.
	const std::vector<uint8> constants = CBytes().u8(1).u8(0).f32(64.f).u8(1).u8(0).u64(0).Data;
	{
		CMemStream out(false);
		kind.serializeParts(out);
		EXPECT_EQ(std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength()), constants);
	}

	// An empty group of textures: version 1, no sub-texture.
	const auto group = [](uint64 id) { return CBytes().u64(id).str("CTextureGrouped").u8(1).u32(0); };
	const struct
	{
		const char *What;
		std::vector<uint8> Bytes;
		float Angle;
		bool AngleMaker, Group, IndexMaker;
		sint32 Index;
	} cases[] = {
	    {"angle maker, group with an index maker",
	     CBytes()
	         .u8(1)
	         .u8(1)
	         .u64(1)
	         .str("CConstantFloatMaker")
	         .u8(1)
	         .u8(1)
	         .f32(1)
	         .f32(32.f)
	         .u8(1)
	         .u8(1)
	         .bytes(group(2).Data)
	         .u8(1)
	         .u64(3)
	         .str("CConstantIntMaker")
	         .u8(1)
	         .u8(1)
	         .f32(1)
	         .u32(5)
	         .Data,
	     0.f, true, true, true, 0},
	    {"group with a constant index",
	     CBytes().u8(1).u8(0).f32(-3.5f).u8(1).u8(1).bytes(group(1).Data).u8(0).u32(0xfffffffe).Data, -3.5f, false,
	     true, false, -2},
	    {"single texture", constants, 64.f, false, false, false, 0},
	};
	for (const auto &c : cases)
	{
		// Every read replaces what the kind held: here a group of its own and a constant index.
		CAngleTexturedKind read;
		read.setTextureGroup(new CTextureGrouped);
		read.setTextureIndex(9);
		CMemStream in(true);
		in.fill(c.Bytes.data(), uint32(c.Bytes.size()));
		read.serializeParts(in);
		EXPECT_EQ(in.getPosition(), sint32(c.Bytes.size())) << c.What;
		EXPECT_EQ(read.getAngleScheme() != nullptr, c.AngleMaker) << c.What;
		if (read.getAngleScheme())
		{
			EXPECT_EQ(read.getAngleScheme()->valueFor(nullptr, 0), 32.f) << c.What;
		}
		else
		{
			EXPECT_EQ(read.getAngle(), c.Angle) << c.What;
		}
		EXPECT_EQ(read.getTextureGroup() != nullptr, c.Group) << c.What;
		EXPECT_EQ(read.getTextureIndexScheme() != nullptr, c.IndexMaker) << c.What;
		if (read.getTextureIndexScheme())
		{
			EXPECT_EQ(read.getTextureIndexScheme()->valueFor(nullptr, 0), 5) << c.What;
		}
		if (c.Group)
		{
			EXPECT_EQ(read.getTextureIndex(), c.Index) << c.What;
		}
		// Written again, the same bytes.
		CMemStream out(false);
		read.serializeParts(out);
		EXPECT_EQ(std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength()), c.Bytes) << c.What;
	}
}

TEST(PSAttribMaker, TheCheckedReadRefusesAnotherTypeAndASecondOwner)
{
	registerMakers();
	const auto readTwo = [](const std::vector<uint8> &bytes)
	{
		CMemStream in(true);
		in.fill(bytes.data(), uint32(bytes.size()));
		CPSAttribMaker<float> *a = nullptr, *b = nullptr;
		try
		{
			serializeAttribMaker(in, a);
			serializeAttribMaker(in, b);
		}
		catch (...)
		{
			delete a;
			delete b;
			throw;
		}
		const bool bothNull = !a && !b;
		delete a;
		delete b;
		return bothNull;
	};
	// Null makers are allowed.
	EXPECT_TRUE(readTwo(CBytes().u64(0).u64(0).Data));
	// A colour maker where a float maker belongs.
	EXPECT_THROW(readTwo(CBytes().u64(1).str("CConstantColorMaker").u8(1).u8(1).f32(1).u32(0).Data),
	             EInvalidDataStream);
	// One float maker named by two owners.
	EXPECT_THROW(readTwo(CBytes().u64(1).str("CConstantFloatMaker").u8(1).u8(1).f32(1).f32(2).u64(1).Data),
	             EInvalidDataStream);
	EXPECT_STREQ(CConstantMaker<float>().valueTypeName(), "float");
	EXPECT_STREQ(CConstantMaker<CRGBA>().valueTypeName(), "CRGBA");
}

namespace
{

/// A second texture stage on its own, with its stored part reachable.
struct CMultiTextured : CPSMultiTexturedParticle
{
	void serialize(IStream &f) { serializeMultiTex(f); }
};

} // namespace

TEST(PSMultiTexturedParticle, StoresOnlyWhatItsFlagsEnable)
{
	CMultiTextured off;
	// Only the set-up bit of a new particle.
	EXPECT_EQ(writtenBytes(off), CBytes().u8(1).u8(0x01).Data);

	CMultiTextured on;
	on.enableMultiTexture(true);
	on.enableFallbackTexture(true);
	on.setScrollLocalTime(false, true);
	on.setMainTexOp(CPSMultiTexturedParticle::StageBumpMap);
	on.setBumpScale(0.5f);
	on.setScrollSpeed(0, {1, 2});
	on.setScrollSpeed(1, {3, 4});
	on.setAlternateTexOp(CPSMultiTexturedParticle::StageAdd);
	on.setAlternateScrollSpeed(1, {5, 6});
	// Flags 0x01 | 0x02 | 0x04 | 0x40; the bump operator with its scale, no second texture, the speeds; then the
	// alternate operator, no texture and its speeds.
	const std::vector<uint8> bytes = CBytes()
	                                     .u8(1)
	                                     .u8(0x47)
	                                     .u32(3)
	                                     .f32(0.5f)
	                                     .u64(0)
	                                     .f32(1)
	                                     .f32(2)
	                                     .f32(3)
	                                     .f32(4)
	                                     .u32(0)
	                                     .u64(0)
	                                     .f32(0)
	                                     .f32(0)
	                                     .f32(5)
	                                     .f32(6)
	                                     .Data;
	EXPECT_EQ(writtenBytes(on), bytes);
	// Without the bump operator no scale is stored.
	CMultiTextured read;
	readBytes(read, CBytes().u8(1).u8(0x03).u32(0).u64(0).f32(1).f32(0).f32(0).f32(0).Data);
	EXPECT_EQ(read.getMainTexOp(), CPSMultiTexturedParticle::StageAdd);
	EXPECT_EQ(read.getScrollSpeed(0).U, 1.f);
	EXPECT_FALSE(read.fallbackTextureOn());

	// Version 0 stores no bump scale: the speeds follow the operator, and the scale keeps its default.
	CMultiTextured old;
	readBytes(old, CBytes().u8(0).u8(0x03).u32(3).u64(0).f32(1).f32(2).f32(3).f32(4).Data);
	EXPECT_EQ(old.getMainTexOp(), CPSMultiTexturedParticle::StageBumpMap);
	EXPECT_EQ(old.getBumpScale(), 1.f);
	EXPECT_EQ(old.getScrollSpeed(0).V, 2.f);
	EXPECT_EQ(old.getScrollSpeed(1).U, 3.f);
	EXPECT_EQ(old.getScrollSpeed(1).V, 4.f);
	CMultiTextured newer;
	EXPECT_THROW(readBytes(newer, CBytes().u8(2).u8(0x01).Data), ENewerStream);
}

TEST(PSMultiTexturedParticle, TheSetUpChoosesTheStagesOfTheOperatorInUse)
{
	using P = CPSMultiTexturedParticle;
	CCountedPtr<ITexture> primary = CTextureMem::createWhitePix1x1(), second = CTextureMem::createWhitePix1x1(),
	                      alternate = CTextureMem::createWhitePix1x1();
	// The stage calls of each operator, made on a fresh material.
	const auto stages = [](ITexture *t0, ITexture *t1, CMaterial::TEnvOperator op0, int op1)
	{
		CMaterial m;
		m.setStageTexture(0, t0);
		m.setStageTexture(1, t1);
		m.setStageColorOperator(0, op0);
		if (op1 >= 0)
			m.setStageColorOperator(1, CMaterial::TEnvOperator(op1));
		return m;
	};
	const struct
	{
		const char *What;
		bool On, Fallback;
		P::TTextureOp Op;
		CMaterial Expected;
		bool FallbackInUse;
	} cases[] = {
	    {"off", false, false, P::StageAdd, stages(primary, nullptr, CMaterial::EnvModulate, -1), false},
	    {"add", true, false, P::StageAdd, stages(primary, second, CMaterial::EnvModulate, CMaterial::EnvAdd), false},
	    {"modulate", true, false, P::StageModulate,
	     stages(primary, second, CMaterial::EnvModulate, CMaterial::EnvModulate), false},
	    {"decal", true, false, P::StageDecal, stages(primary, nullptr, CMaterial::EnvReplace, -1), false},
	    // No driver can bump map here: the alternate operator and texture, else a decal of the primary.
	    {"bump, alternate", true, true, P::StageBumpMap,
	     stages(primary, alternate, CMaterial::EnvModulate, CMaterial::EnvAdd), true},
	    {"bump, no alternate", true, false, P::StageBumpMap, stages(primary, nullptr, CMaterial::EnvReplace, -1),
	     false},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.What);
		CMultiTextured p;
		p.enableMultiTexture(c.On);
		p.setMainTexOp(c.Op);
		p.setTexture2(c.On ? static_cast<ITexture *>(second) : nullptr);
		p.enableFallbackTexture(c.Fallback);
		p.setAlternateTexOp(P::StageAdd);
		p.setTexture2Alternate(c.Fallback ? static_cast<ITexture *>(alternate) : nullptr);
		CMaterial m;
		p.setupMaterial(primary, nullptr, m);
		for (uint8 s = 0; s < 2; ++s)
		{
			EXPECT_EQ(m.getStageTexture(s), c.Expected.getStageTexture(s)) << int(s);
			EXPECT_EQ(m.getStageEnvWord(s), c.Expected.getStageEnvWord(s)) << int(s);
		}
		EXPECT_FALSE(m.getTexAddressingEnabled());
		EXPECT_EQ(p.fallbackTextureInUse(), c.FallbackInUse);
		EXPECT_FALSE(p.bumpMapInUse());
		EXPECT_FALSE(p.getMultiTextureFlags() & P::NeedsSetup);
		// Current now: a changed material is left alone until the next change.
		m.setStageTexture(0, nullptr);
		p.setupMaterial(primary, nullptr, m);
		EXPECT_EQ(m.getStageTexture(0), nullptr);
	}
}

TEST(PSMaterial, ConstantColourModulationMultipliesStageOneAndFillsTheStagesBelowIt)
{
	struct CKindMaterial : CPSMaterial
	{
	} m;
	m.useConstantColorModulation(true, CRGBA(10, 20, 30, 40));
	EXPECT_EQ(m.getMaterial().getStageEnvWord(1), constantModulationEnvWord());
	EXPECT_EQ(m.getMaterial().getStageConstantColor(1), CRGBA(10, 20, 30, 40));
	// Both stages get the one white pixel, created once for the call.
	ITexture *white = m.getMaterial().getStageTexture(0);
	ASSERT_NE(white, nullptr);
	EXPECT_EQ(m.getMaterial().getStageTexture(1), white);
	EXPECT_EQ(white->makeShareName(), "#WhitePix1x1");
	EXPECT_EQ(m.getMaterial().getStageTexture(2), nullptr);
	m.useConstantColorModulation(false, CRGBA());
	EXPECT_EQ(m.getMaterial().getStageTexture(0), white);
	EXPECT_EQ(m.getMaterial().getStageTexture(1), nullptr);
}
