/*
 * Checks the point light's arithmetic and its stream format. Setters clamp their input and derive
 * further values from it, such as the driver's attenuation factors and the inverse ranges, and the
 * attenuation queries and driver records are then tested against those. Two separate falloffs are
 * involved: the light's own, linear from begin to end, and the driver's, one over a quadratic in
 * the distance, which is only fitted to the same range. Reading from a stream must bring the
 * derived values up to date as the setters do.
 */
#include "kiv/3d/light/point_light.h"

#include "tests/misc/stream_bytes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

// Kept in double and narrowed with float() where it is used, because the clamping test compares
// the upper angle limit for exact equality with float(Pi).
constexpr double Pi = 3.141592653589793;

// The order of the fields matters: fitted() fills them by position.
struct CFactors
{
	float Constant, Linear, Quadratic;
};

// Runs the fit on a bare driver record, without a CPointLight, so that the result can be compared
// with what the light derives for itself.
CFactors fitted(float begin, float end)
{
	CDriverLight light{};
	light.fitAttenuation(begin, end);
	return {light.ConstantAttenuation, light.LinearAttenuation, light.QuadraticAttenuation};
}

// The driver's attenuation at distance d.
float driverAttenuation(const CFactors &f, float d)
{
	return 1.f / (f.Constant + f.Linear * d + f.Quadratic * d * d);
}

} // namespace

TEST(PointLight, StartsWithTheDerivedFactorsOfItsDefaults)
{
	const CPointLight light;
	EXPECT_EQ(light.getKind(), CPointLight::PointKind);
	EXPECT_FLOAT_EQ(light.getDriverConstant(), 1.f);
	EXPECT_FLOAT_EQ(light.getDriverLinear(), 0.f);
	// Follows from a default begin of 10: 0.9 there needs 1 + 100 q = 1 / 0.9, so q = (1 / 9) /
	// 100 = 1 / 900.
	EXPECT_FLOAT_EQ(light.getDriverQuadratic(), 1.f / 900.f);
	// One over the default range, 1 / (30 - 10).
	EXPECT_FLOAT_EQ(light.getInvAttenuationRange(), 0.05f);
	// Not exactly zero: float(Pi / 2) lies slightly above a right angle, so its cosine is about
	// -4.4e-8.
	EXPECT_NEAR(light.getCosSpotEnd(), std::cos(float(Pi / 2)), 1e-9);
	// The default cone runs from 45 to 90 degrees, and 1 / (0.7071 - 0) = 1.4142.
	EXPECT_FLOAT_EQ(light.getInvCosSpotRange(), 1.4142135f);
	EXPECT_NEAR(light.getSpotExponent(), 0.6666666f, 1e-5);
	EXPECT_EQ(light.getSpotDirection(), CVector(0, 1, 0));
}

TEST(PointLight, FitsTheDriverAttenuationToNineTenthsAtBeginAndOneTenthAtEnd)
{
	// Quadratic alone comes nearer to 0.1 at 30 than any blend can; from 1 to 10 a blend reaches it exactly.
	const CFactors far = fitted(10, 30);
	// An exact fit through 0.9 at 10 and 0.1 at 30 would need a linear factor of about -0.133.
	// With linear held at 0, the quadratic still gives 0.9 at 10 but 0.5 at 30.
	EXPECT_FLOAT_EQ(far.Constant, 1.f);
	EXPECT_FLOAT_EQ(far.Linear, 0.f);
	EXPECT_FLOAT_EQ(far.Quadratic, 1.f / 900.f);

	const CFactors near = fitted(1, 10);
	// With the constant at 1, the conditions are L + Q = 1/9 at distance 1 and 10 L + 100 Q = 9 at
	// distance 10, which give these two factors.
	EXPECT_NEAR(near.Linear, 0.0234568f, 1e-6);
	EXPECT_NEAR(near.Quadratic, 0.0876543f, 1e-6);
	EXPECT_NEAR(driverAttenuation(near, 1), 0.9f, 1e-5);
	EXPECT_NEAR(driverAttenuation(near, 10), 0.1f, 1e-5);
}

TEST(PointLight, FitsABeginOfZeroFromATenthAndKeepsTheStoredBegin)
{
	// At distance 0 the driver's formula gives 1 whatever the linear and quadratic factors are, so
	// 0.9 cannot be met there; the fit uses 0.1 as its begin instead.
	const CFactors fromZero = fitted(0, 5);
	EXPECT_TRUE(std::isfinite(fromZero.Linear) && std::isfinite(fromZero.Quadratic));
	EXPECT_NEAR(driverAttenuation(fromZero, 0.1f), 0.9f, 1e-4);

	CPointLight light;
	light.setAttenuation(0, 5);
	// The substitute begin stays inside the fit: the light still reports 0, while its factors
	// equal those fitted above.
	EXPECT_EQ(light.getAttenuationBegin(), 0.f);
	EXPECT_FLOAT_EQ(light.getDriverLinear(), fromZero.Linear);
	EXPECT_FLOAT_EQ(light.getDriverQuadratic(), fromZero.Quadratic);
}

TEST(PointLight, ClampsItsRangesAndCone)
{
	CPointLight light;
	// The negative begin becomes 0 and the end is raised to meet it. An end of 0 means no
	// attenuation, hence the driver factors 1, 0, 0.
	light.setAttenuation(-5, -10);
	EXPECT_EQ(light.getAttenuationBegin(), 0.f);
	EXPECT_EQ(light.getAttenuationEnd(), 0.f);
	EXPECT_EQ(light.getDriverConstant(), 1.f);
	EXPECT_EQ(light.getDriverLinear(), 0.f);
	EXPECT_EQ(light.getDriverQuadratic(), 0.f);

	// The end may not lie below the begin, so it is raised from 1 to 2. The cosine range is then
	// zero, and 1e10 stands in for its inverse to avoid a division by zero.
	light.setSpotAngle(2, 1);
	EXPECT_EQ(light.getSpotAngleBegin(), 2.f);
	EXPECT_EQ(light.getSpotAngleEnd(), 2.f);
	EXPECT_EQ(light.getInvCosSpotRange(), 1e10f);

	light.setSpotAngle(-1, 7);
	EXPECT_EQ(light.getSpotAngleBegin(), 0.f);
	EXPECT_EQ(light.getSpotAngleEnd(), float(Pi));

	light.setSpotDirection(CVector(0, 0, 3));
	EXPECT_EQ(light.getSpotDirection(), CVector(0, 0, 1));
	// A zero vector has no direction to normalise; it must stay zero and not turn into NaN.
	light.setSpotDirection(CVector(0, 0, 0));
	EXPECT_EQ(light.getSpotDirection(), CVector(0, 0, 0));
}

TEST(PointLight, AttenuatesLinearlyBetweenBeginAndEnd)
{
	// The light stays at the origin, so each x is also the distance, and between the limits the
	// weight is (30 - x) / 20: 25 gives 5 / 20 = 0.25.
	CPointLight light;
	light.setAttenuation(10, 30);
	const struct
	{
		float X;
		float Expected;
	} cases[] = {{0, 1}, {9.9f, 1}, {20, 0.5f}, {25, 0.25f}, {30, 0}, {100, 0}};
	for (const auto &[x, expected] : cases)
		EXPECT_NEAR(light.computeAttenuation(CVector(x, 0, 0)), expected, 1e-6) << x;

	// A sphere is reached as far as its near side.
	EXPECT_NEAR(light.computeSphereAttenuation(CVector(35, 0, 0), 35, 10), 0.25f, 1e-6);

	light.setAttenuation(0, 0);
	EXPECT_EQ(light.computeAttenuation(CVector(1e6f, 0, 0)), 1.f);
	// A light that no longer attenuates keeps the range it had.
	EXPECT_FLOAT_EQ(light.getInvAttenuationRange(), 0.05f);
}

TEST(PointLight, SpotsWeighByTheirCone)
{
	CPointLight spot;
	spot.setType(CPointLight::SpotKind);
	// Turns the distance falloff off, so that the checks up to the next setAttenuation see the
	// cone alone.
	spot.setAttenuation(0, 0);
	spot.setSpotDirection(CVector(0, 1, 0));
	spot.setSpotAngle(float(Pi / 6), float(Pi / 3));

	EXPECT_EQ(spot.computeAttenuation(CVector(0, 10, 0)), 1.f);
	// At the end angle, and behind the light.
	EXPECT_NEAR(spot.computeAttenuation(CVector(10 * std::sin(Pi / 3), 10 * std::cos(Pi / 3), 0)), 0.f, 1e-5);
	// The cosine is -1 here, far below the end's 0.5, so the weight must be clamped at 0 and not
	// go negative.
	EXPECT_EQ(spot.computeAttenuation(CVector(0, -10, 0)), 0.f);
	// Halfway in cosine between the two angles.
	const double cosMid = (std::cos(Pi / 6) + std::cos(Pi / 3)) / 2;
	// Placed exactly 10 from the light, so that once the range begins at 10 this point still has a
	// distance weight of 1.
	const CVector mid(float(10 * std::sqrt(1 - cosMid * cosMid)), float(10 * cosMid), 0);
	EXPECT_NEAR(spot.computeAttenuation(mid), 0.5f, 1e-4);

	// A sphere around the light, and a point on the light itself, are lit.
	EXPECT_EQ(spot.computeSphereAttenuation(CVector(0, -1, 0), 1, 2), 1.f);
	// At zero distance there is no direction to measure against the cone, so this case must be
	// settled before any division by the distance.
	EXPECT_EQ(spot.computeSphereAttenuation(CVector(0, 0, 0), 0, 0), 1.f);
	// A sphere behind the light whose side pokes into the cone is lit in part.
	const float side = spot.computeSphereAttenuation(CVector(10, 0, 0), 10, 9);
	// The centre alone would be dark, its cosine 0 being below the end's 0.5. The radius of 9
	// falls short of the distance of 10, so the sphere does not enclose the light and the cone
	// decides.
	EXPECT_GT(side, 0.f);
	EXPECT_LE(side, 1.f);
	// There cos a = 0 and sin s = 9 / sqrt (181), so the widened cosine is sqrt (100 / 181) = 0.743294, and
	// (0.743294 - 0.5) / (0.866025 - 0.5) = 0.664690.
	EXPECT_NEAR(side, 0.664690f, 1e-4);

	// Distance and cone multiply: halfway along the range on the axis, and at the mean cosine.
	spot.setAttenuation(10, 30);
	EXPECT_NEAR(spot.computeAttenuation(CVector(0, 20, 0)), 0.5f, 1e-6);
	EXPECT_NEAR(spot.computeAttenuation(mid), 0.5f, 1e-4);
	// Scaling keeps the angle and moves the point to 25, where the distance weight is (30 - 25) /
	// 20 = 0.25.
	EXPECT_NEAR(spot.computeAttenuation(mid * 2.5f), 0.25f * 0.5f, 1e-4);
}

TEST(PointLight, FillsDriverRecordsWithScaledColours)
{
	CPointLight light;
	light.setAmbient(CRGBA(10, 20, 30, 255));
	light.setDiffuse(CRGBA(255, 128, 0, 255));
	light.setPosition(CVector(1, 2, 3));

	CDriverLight record{};
	light.fillDriverLight(record, 255);
	EXPECT_EQ(record.Mode, CDriverLight::PointMode);
	EXPECT_EQ(record.Diffuse.R, 255);
	EXPECT_EQ(record.Diffuse.G, 128);
	EXPECT_EQ(record.Ambient.B, 30);
	EXPECT_EQ(record.Position, CVector(1, 2, 3));
	EXPECT_FLOAT_EQ(record.QuadraticAttenuation, 1.f / 900.f);

	// The second argument weighs the colours, with 255 leaving them unchanged; 128 takes 255 to
	// 128 and 128 to 64.
	light.fillDriverLight(record, 128);
	EXPECT_EQ(record.Diffuse.R, 128);
	EXPECT_EQ(record.Diffuse.G, 64);

	light.setType(CPointLight::SpotKind);
	light.fillDriverLight(record, 255);
	EXPECT_EQ(record.Mode, CDriverLight::SpotMode);
	EXPECT_EQ(record.Direction, CVector(0, 1, 0));
	EXPECT_FLOAT_EQ(record.Cutoff, float(Pi / 2));
	EXPECT_FLOAT_EQ(record.Exponent, light.getSpotExponent());

	// The light is still a spot and the record still holds its values, so this call must overwrite
	// the mode, the direction and all three factors.
	light.fillDriverLightNoAttenuation(record, 255);
	EXPECT_EQ(record.Mode, CDriverLight::PointMode);
	EXPECT_EQ(record.Direction, CVector(0, 0, 0));
	EXPECT_EQ(record.ConstantAttenuation, 1.f);
	EXPECT_EQ(record.LinearAttenuation, 0.f);
	EXPECT_EQ(record.QuadraticAttenuation, 0.f);
}

TEST(PointLight, SetsTheSpotExponentForNineTenthsAtTheHotSpot)
{
	CDriverLight record{};
	record.setSpotExponentFromAngle(0.5f);
	// The exponent is log(0.9) / log(cos 0.5), about 0.807.
	EXPECT_NEAR(std::pow(std::cos(0.5f), record.Exponent), 0.9f, 1e-5);
	record.setSpotExponentFromAngle(0);
	EXPECT_FLOAT_EQ(record.Exponent, std::log(0.9f) / 0.0001f);
}

namespace
{

// Position (1, 2, 3), three colours, begin 10 and end 30.
const std::vector<uint8> Colours = hex("01020304 05060708 090a0b0c");
const std::vector<uint8> Place = hex("0000803f 00000040 00004040");
const std::vector<uint8> Range = hex("00002041 0000f041");

} // namespace

TEST(PointLight, WritesVersionOneAndReadsVersionZero)
{
	CPointLight spot;
	spot.setType(CPointLight::SpotKind);
	spot.setSpotDirection(CVector(0, 0, 1));
	spot.setSpotAngle(0.5f, 1.f);
	spot.setPosition(CVector(1, 2, 3));
	spot.setAmbient(CRGBA(1, 2, 3, 4));
	spot.setDiffuse(CRGBA(5, 6, 7, 8));
	spot.setSpecular(CRGBA(9, 10, 11, 12));
	const auto bytes = KVTEST::written([&](IStream &f) { spot.serialize(f); });
	// After the version come the kind as four bytes, the direction (0, 0, 1) and the angles 0.5
	// and 1; position, colours and range follow in the same order as in version 0.
	EXPECT_EQ(bytes, hex("01 01000000 00000000 00000000 0000803f 0000003f 0000803f") + Place + Colours + Range);

	// Version 0 knew only omni lights.
	CMemStream stream(true);
	KVTEST::fillReading(stream, hex("00") + Place + Colours + hex("0000803f 00002041"));
	CPointLight read;
	// Made a spot beforehand, so that the check below shows the read resetting the kind and not
	// just leaving the default.
	read.setType(CPointLight::SpotKind);
	read.serialize(stream);
	EXPECT_EQ(read.getKind(), CPointLight::PointKind);
	EXPECT_EQ(read.getSpotDirection(), CVector(0, 1, 0));
	EXPECT_FLOAT_EQ(read.getSpotAngleBegin(), float(Pi / 4));
	EXPECT_FLOAT_EQ(read.getSpotAngleEnd(), float(Pi / 2));
	EXPECT_EQ(read.getPosition(), CVector(1, 2, 3));
	EXPECT_EQ(read.getSpecular(), CRGBA(9, 10, 11, 12));
	// The factors follow what was read.
	EXPECT_NEAR(read.getDriverLinear(), 0.0234568f, 1e-6);
	EXPECT_FLOAT_EQ(read.getInvAttenuationRange(), 1.f / 9.f);
}

TEST(PointLight, NamedLightsCarryTheirGroupAndDefaultColours)
{
	CNamedPointLight light;
	EXPECT_EQ(light._DefaultAmbient, CRGBA::Black);
	EXPECT_EQ(light._DefaultDiffuse, CRGBA::White);
	light._Name = "hall";
	light.setDiffuse(CRGBA(1, 2, 3, 4));
	light._DefaultDiffuse = CRGBA(5, 6, 7, 8);
	const auto bytes = KVTEST::written([&](IStream &f) { light.serialize(f); });
	// The tail is the length-prefixed name and three default colours: opaque black, the diffuse
	// set above and white. Comparing only the tail leaves the base light's layout to the test
	// before.
	const auto expectedTail = hex("04000000") + KVTEST::chars("hall") + hex("000000ff 05060708 ffffffff");
	ASSERT_GT(bytes.size(), expectedTail.size());
	// The named light starts with a version byte of its own, 0, unlike the plain light's 1.
	EXPECT_EQ(bytes[0], 0);
	EXPECT_EQ(std::vector<uint8>(bytes.end() - sint(expectedTail.size()), bytes.end()), expectedTail);

	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	CNamedPointLight read;
	read.serialize(stream);
	EXPECT_EQ(read._Name, "hall");
	EXPECT_EQ(read.getDiffuse(), CRGBA(1, 2, 3, 4));
	EXPECT_EQ(read._DefaultDiffuse, CRGBA(5, 6, 7, 8));
}
