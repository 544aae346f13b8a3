#include "kiv/3d/particle/ps_particle_basic.h"

#include "kiv/3d/particle/ps_util.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_fixtures.h"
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

void registerMakers()
{
	static const bool done = []
	{
		registerTestParticleClasses();
		CClassRegistry::registerClass(
		    "CConstantFloatMaker", []() -> IClassable * { return new CConstantMaker<float>; }, "float maker");
		CClassRegistry::registerClass(
		    "CConstantColorMaker", []() -> IClassable * { return new CConstantMaker<CRGBA>; }, "colour maker");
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
	} cases[] = {
	    {false, 10, 0.9f, false, 0x10000, 10}, // automatic LOD off
	    {true, 0, 0.9f, false, 0x10000, 0},    // an empty located
	    {true, 10, 0.3f, false, 0x10000, 10},  // at the start fraction: everything
	    {true, 10, 0.65f, false, 0x10000, 2},  // v = 0.5, f = v^2
	    {true, 10, 0.65f, true, 5 * 65536, 2}, // spread over the array
	    {true, 10, 1.5f, false, 0x10000, 1},   // beyond the LOD distance: one element
	};
	for (const auto &c : cases)
	{
		CSystemFixture f(16);
		f.fill(c.Elements);
		f.System->setAutoLod(c.On, 0.3f, 1, c.Spread);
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
