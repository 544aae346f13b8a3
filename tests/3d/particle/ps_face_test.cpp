#include "kiv/3d/particle/ps_face.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/misc/common.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_kind_fixtures.h"
#include "tests/3d/particle/ps_rotation_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// The bytes of a face of size 0.5 without makers whose constant basis is (I, K), sharing count rotations.
CBytes faceBytes(uint32 count)
{
	CBytes b;
	b.u8(1).u8(2);                                            // face, quad
	b.u8(2).u8(4).u64(0).u32(0).str("Face").u32(0).u8(0);     // particle
	b.u8(1).u8(0).f32(0.5f);                                  // size
	b.u8(1).u8(0).u8(255).u8(255).u8(255).u8(255);            // colour
	b.u8(1).u8(0).u64(0);                                     // no texture
	b.u8(1).u32(CPSMaterial::BlendAdd);                       // material
	b.u8(1).u8(CPSMultiTexturedParticle::NeedsSetup);         // no second stage
	b.u8(1).u64(0).f32(1).f32(0).f32(0).f32(0).f32(0).f32(1); // plane basis
	b.u32(count);
	if (count != 0)
		b.f32(1.f).f32(3.f);
	return b;
}

/// v turned by angle about the unit axis.
CVector rotated(const CVector &v, const CVector &axis, float angle)
{
	return v * std::cos(angle) + (axis ^ v) * std::sin(angle) + axis * ((axis * v) * (1 - std::cos(angle)));
}

} // namespace

TEST(PSFace, CornersLieOnTheAxesOfEachElementsBasis)
{
	CKindFixture f;
	auto *face = f.bind(new CPSFace);
	face->setSize(1.f);
	f.add(CVector::Null);
	face->step(PassBlendRender, 0, 0);
	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	const auto &draw = f.Driver.Draws[0];
	EXPECT_EQ(draw.Kind, CRecordingDriver::DrawQuads);
	const CVector expected[] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
	for (uint32 v = 0; v < 4; ++v)
		EXPECT_EQ(draw.position(v), expected[v]) << v;

	// A maker gives each element its own basis, and a size maker its own size.
	face->setPlaneBasisScheme(new CElementMaker<CPlaneBasis>(elementBasis));
	face->setSizeScheme(new CElementMaker<float>(elementSize));
	for (uint32 i = 1; i < 4; ++i)
		f.add(CVector(float(10 * i), 0, 0));
	f.Driver.clearRecords();
	face->step(PassBlendRender, 0, 0);
	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	for (uint32 e = 0; e < 4; ++e)
	{
		const CVector pos(float(10 * e), 0, 0);
		const CPlaneBasis b = elementBasis(e);
		const float s = elementSize(e);
		const CVector corners[] = {pos + b.X * s, pos + b.Y * s, pos - b.X * s, pos - b.Y * s};
		for (uint32 c = 0; c < 4; ++c)
			expectNear(f.Driver.Draws[0].position(4 * e + c), corners[c], "element " + std::to_string(e));
	}
}

TEST(PSFace, SharedRotationsBindEveryElementAndFollowItsRemoval)
{
	CKindFixture f(16);
	auto *face = f.bind(new CPSFace);
	f.addRow(10);

	face->setSharedRotations(1, 2.f, 2.f);
	float low = 0, high = 0;
	EXPECT_EQ(face->querySharedRotations(low, high), 1u);
	EXPECT_EQ(low, 2.f);
	EXPECT_EQ(high, 2.f);
	EXPECT_EQ(face->getConfigurations()[0].SpinSpeed, 2.f);
	EXPECT_EQ(face->getConfigurationIndices(), std::vector<uint32>(16, 0));

	face->setSharedRotations(4, 1.f, 3.f);
	ASSERT_EQ(face->getConfigurations().size(), 4u);
	for (const auto &c : face->getConfigurations())
	{
		EXPECT_GE(c.SpinSpeed, 1.f);
		EXPECT_LT(c.SpinSpeed, 3.f);
		EXPECT_NEAR(c.SpinAxis.norm(), 1.f, 1e-5f);
		EXPECT_NEAR(c.Orientation.getNormal().norm(), 1.f, 1e-5f);
	}
	const std::vector<uint32> before = face->getConfigurationIndices();
	ASSERT_EQ(before.size(), 16u);
	for (uint32 i : before)
		EXPECT_LT(i, 4u);
	f.Located->removeElement(3);
	EXPECT_EQ(face->getConfigurationIndices()[3], before[9]);

	// Every element is drawn with the orientation of its configuration.
	face->step(PassBlendRender, 0, 0);
	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	for (uint32 e = 0; e < 9; ++e)
	{
		const CPlaneBasis &b = face->getConfigurations()[face->getConfigurationIndices()[e]].Orientation;
		const CVector &pos = f.Located->getPositions()[e];
		expectNear(f.Driver.Draws[0].position(4 * e), pos + b.X * 0.3f, "element " + std::to_string(e));
		expectNear(f.Driver.Draws[0].position(4 * e + 1), pos + b.Y * 0.3f, "element " + std::to_string(e));
	}

	// The motion pass turns each orientation about its axis by its speed times the time.
	const auto configurations = face->getConfigurations();
	face->step(PassMotion, 0.5f, 0.5f);
	for (uint32 k = 0; k < 4; ++k)
	{
		const auto &c = configurations[k];
		const CVector expected = rotated(c.Orientation.getNormal(), c.SpinAxis, c.SpinSpeed * 0.5f);
		expectNear(face->getConfigurations()[k].Orientation.getNormal(), expected, "configuration " + std::to_string(k),
		           1e-4f);
	}

	// No configuration: the sharing is off and the bindings stay as they were.
	const std::vector<uint32> bound = face->getConfigurationIndices();
	face->clearSharedRotations();
	EXPECT_EQ(face->querySharedRotations(low, high), 0u);
	EXPECT_EQ(face->getConfigurationIndices(), bound);
	f.Located->removeElement(0);
	EXPECT_EQ(face->getConfigurationIndices(), bound);
}

TEST(PSFace, ReadingDrawsNewRotationsAndWritingStoresOnlyTheirCount)
{
	registerKindTestClasses();
	const CBytes b = faceBytes(5);
	CPSFace face;
	readFrom(face, b.Data);
	EXPECT_EQ(face.getSize(), 0.5f);
	EXPECT_EQ(face.getPlaneBasis(), CPlaneBasis(CVector(1, 0, 0), CVector(0, 0, 1)));
	float low = 0, high = 0;
	EXPECT_EQ(face.querySharedRotations(low, high), 5u);
	EXPECT_EQ(low, 1.f);
	EXPECT_EQ(high, 3.f);
	EXPECT_EQ(face.getMaterial().getZFunc(), 4);
	EXPECT_EQ(streamed(face), b.Data);
	// No configuration: no bounds follow the count, and the sharing read before is dropped.
	readFrom(face, faceBytes(0).Data);
	EXPECT_EQ(face.querySharedRotations(low, high), 0u);
	EXPECT_TRUE(face.getConfigurations().empty());
	EXPECT_EQ(streamed(face), faceBytes(0).Data);

	EXPECT_THROW(readFrom(face, faceBytes(1 << 16).Data), EInvalidDataStream);
	// Damaged, inside the system that owns the particle.
	auto *kind = new CPSFace;
	kind->setPlaneBasisScheme(new CPSBasisSpinner);
	kind->setSharedRotations(3, 1.f, 2.f);
	expectDamagedDataFails(systemBytesAround(kind), readSystemAndDelete);
	// Damaged links may raise the assertions of the teardown on their way out.
	KVMISC::resetFailedAssertionCount();
}

TEST(PSFace, SharedRotationsTakeTheirDrawsInOrder)
{
	CKindFixture f(3);
	auto *face = f.bind(new CPSFace);
	f.addRow(2);
	// Per configuration: the normal's three components, the spin axis's three, the speed; then one draw per element
	// slot of the located's capacity.
	kvsrand(99);
	const std::vector<CExpectedRotation> expected = expectedSharedRotations(2, 1.f, 3.f);
	std::vector<uint32> indices(3);
	for (uint32 &i : indices)
		i = uint32(kvrand()) % 2;
	// The next draw binds a new element.
	const uint32 born = uint32(kvrand()) % 2;

	kvsrand(99);
	face->setSharedRotations(2, 1.f, 3.f);
	ASSERT_EQ(face->getConfigurations().size(), 2u);
	for (uint32 k = 0; k < 2; ++k)
	{
		const auto &c = face->getConfigurations()[k];
		SCOPED_TRACE(k);
		EXPECT_EQ(c.Orientation, CPlaneBasis(expected[k].Normal));
		expectNear(c.SpinAxis, expected[k].Axis, "axis");
		EXPECT_EQ(c.SpinSpeed, expected[k].Speed);
	}
	EXPECT_EQ(face->getConfigurationIndices(), indices);
	f.add(CVector::Null);
	EXPECT_EQ(face->getConfigurationIndices()[2], born);
}
