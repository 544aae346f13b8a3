/*
 * Checks the built-in animation controllers: creation by class id, interpolation between keys,
 * behaviour outside them, setting values, and saving. make() returns a controller owned by a
 * ControlPtr, addKeys() fills it through its key interface, and floatAt(), pointAt() and quatAt()
 * evaluate it at a time. The expected numbers are worked out by hand from the spline formulas.
 * Times are in ticks, 4800 to the second, so most segments here last one second.
 */
#include "platform/max/class_desc.h"
#include "platform/max/control.h"
#include "platform/max/ioapi.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

struct Deleter
{
	// Host objects are released through their own DeleteThis() and not by a plain delete, which
	// unique_ptr would otherwise use.
	void operator()(Control *c) const { c->DeleteThis(); }
};
using ControlPtr = std::unique_ptr<Control, Deleter>;

ControlPtr make(SClass_ID superClass, ulong classA)
{
	Control *c = CreateBuiltinController(superClass, Class_ID(classA, 0));
	EXPECT_NE(c, nullptr) << std::hex << classA;
	return ControlPtr(c);
}

float floatAt(Control *c, TimeValue t)
{
	// A value no test expects, so a GetValue() that writes nothing is noticed.
	float v = -999.0f;
	// GetValue() may narrow the interval it is given, so each call starts from FOREVER. The
	// narrowed result is not looked at here.
	Interval valid = FOREVER;
	c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
	return v;
}

Point3 pointAt(Control *c, TimeValue t)
{
	Point3 v;
	Interval valid = FOREVER;
	c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
	return v;
}

Quat quatAt(Control *c, TimeValue t)
{
	Quat v;
	Interval valid = FOREVER;
	c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
	return v;
}

// Appends the keys in the order given and sorts them afterwards, so tests may pass them out of
// time order. A second call adds to the keys already there. Key has to be the key type of the
// controller's own class, since the interface takes a pointer to it.
template <typename Key>
void addKeys(Control *c, std::initializer_list<Key> keys)
{
	IKeyControl *k = GetKeyControlInterface(c);
	ASSERT_NE(k, nullptr);
	for (Key key : keys)
		k->AppendKey(&key);
	k->SortKeys();
}

ILinFloatKey linearKey(TimeValue t, float v)
{
	ILinFloatKey k;
	k.time = t;
	k.val = v;
	return k;
}

// Tangents are in value per tick, and the in-tangent points back in time: a line rising by 10 over
// 4800 ticks has -10/4800 going in and +10/4800 going out. Both sides get the same type; the
// defaults make flat custom tangents.
IBezFloatKey bezierKey(TimeValue t, float v, float in = 0.0f, float out = 0.0f, int type = BEZKEY_USER)
{
	IBezFloatKey k;
	k.time = t;
	k.val = v;
	k.intan = in;
	k.outtan = out;
	SetInTanType(k.flags, type);
	SetOutTanType(k.flags, type);
	return k;
}

ITCBFloatKey tcbKey(TimeValue t, float v)
{
	ITCBFloatKey k;
	k.time = t;
	k.val = v;
	return k;
}

void expectNear(const Point3 &a, const Point3 &b, float eps = 1e-5f)
{
	EXPECT_NEAR(a.x, b.x, eps);
	EXPECT_NEAR(a.y, b.y, eps);
	EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST(HostControllers, EveryKeyedClassIsMadeByItsIdWithTheKeyInterface)
{
	const struct
	{
		SClass_ID superClass;
		ulong classA;
	} classes[] = {
	    {CTRL_FLOAT_CLASS_ID, 0x2001},    {CTRL_POSITION_CLASS_ID, 0x2002},   {CTRL_ROTATION_CLASS_ID, 0x2003},
	    {CTRL_SCALE_CLASS_ID, 0x2004},    {CTRL_FLOAT_CLASS_ID, 0x2007},      {CTRL_POSITION_CLASS_ID, 0x2008},
	    {CTRL_ROTATION_CLASS_ID, 0x2009}, {CTRL_POINT3_CLASS_ID, 0x200A},     {CTRL_SCALE_CLASS_ID, 0x2010},
	    {CTRL_FLOAT_CLASS_ID, 0x442311},  {CTRL_POSITION_CLASS_ID, 0x442312}, {CTRL_ROTATION_CLASS_ID, 0x442313},
	    {CTRL_POINT3_CLASS_ID, 0x442314}, {CTRL_SCALE_CLASS_ID, 0x442315},
	};
	for (const auto &[superClass, classA] : classes)
	{
		ControlPtr c = make(superClass, classA);
		ASSERT_TRUE(c);
		EXPECT_EQ(c->ClassID(), Class_ID(classA, 0));
		EXPECT_EQ(c->SuperClassID(), superClass);
		// The control interface of a controller is the controller itself, so the same address must
		// come back.
		EXPECT_EQ(c->GetInterface(I_CONTROL), c.get());
		IKeyControl *keys = GetKeyControlInterface(c.get());
		ASSERT_NE(keys, nullptr) << std::hex << classA;
		EXPECT_EQ(keys->GetNumKeys(), 0);
	}
	// Both ids have to match. 0x2002 is a position class, so asking for it as a float controller
	// finds nothing.
	EXPECT_EQ(CreateBuiltinController(CTRL_FLOAT_CLASS_ID, Class_ID(0x2002, 0)), nullptr);
}

TEST(HostControllers, LinearFloatInterpolatesAndHoldsOutsideItsKeys)
{
	ControlPtr c = make(CTRL_FLOAT_CLASS_ID, LININTERP_FLOAT_CLASS_ID);
	// The later key is given first; reading key 0 back below shows that the keys were sorted.
	addKeys(c.get(), {linearKey(4800, 2.0f), linearKey(0, 1.0f)});
	EXPECT_EQ(c->GetTimeRange(TIMERANGE_ALL), Interval(0, 4800));
	EXPECT_FLOAT_EQ(floatAt(c.get(), 2400), 1.5f);
	EXPECT_FLOAT_EQ(floatAt(c.get(), -100), 1.0f);
	EXPECT_FLOAT_EQ(floatAt(c.get(), 9000), 2.0f);

	ILinFloatKey first;
	GetKeyControlInterface(c.get())->GetKey(0, &first);
	EXPECT_EQ(first.time, 0);
	EXPECT_FLOAT_EQ(first.val, 1.0f);

	// The keys run from 1 to 2 over 4800 ticks, and 6000 lies a quarter of that past the end.
	// Cycle and loop start again and give 1.25, oscillate runs backwards to 1.75, and relative
	// repeat adds the gain of 1 to reach 2.25. Linear goes on at the last slope: 9600 is one whole
	// range further, so 2 + 1 = 3.
	const struct
	{
		int ort;
		TimeValue t;
		float value;
	} outOfRange[] = {
	    {ORT_CONSTANT, 6000, 2.0f},   {ORT_CYCLE, 6000, 1.25f},           {ORT_LOOP, 6000, 1.25f},
	    {ORT_OSCILLATE, 6000, 1.75f}, {ORT_RELATIVE_REPEAT, 6000, 2.25f}, {ORT_LINEAR, 9600, 3.0f},
	};
	for (const auto &[ort, t, value] : outOfRange)
	{
		c->SetORT(ort, ORT_AFTER);
		EXPECT_EQ(c->GetORT(ORT_AFTER), ort);
		EXPECT_NEAR(floatAt(c.get(), t), value, 1e-5f) << ort;
	}
}

TEST(HostControllers, BezierFloatFollowsItsTangents)
{
	// Flat tangents ease in and out; tangents of the segment's slope make a straight line.
	ControlPtr flat = make(CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID);
	addKeys(flat.get(), {bezierKey(0, 0.0f), bezierKey(4800, 10.0f)});
	EXPECT_NEAR(floatAt(flat.get(), 2400), 5.0f, 1e-5f);
	// With flat tangents the blend is 3s^2 - 2s^3. At s = 1/4 that is 0.1875 - 0.03125 = 0.15625,
	// times the rise of 10.
	EXPECT_NEAR(floatAt(flat.get(), 1200), 1.5625f, 1e-5f);

	const float slope = 10.0f / 4800.0f;
	ControlPtr line = make(CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID);
	addKeys(line.get(), {bezierKey(0, 0.0f, -slope, slope), bezierKey(4800, 10.0f, -slope, slope)});
	EXPECT_NEAR(floatAt(line.get(), 1200), 2.5f, 1e-4f);

	// A step out-tangent holds the value until the next key.
	ControlPtr step = make(CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID);
	addKeys(step.get(), {bezierKey(0, 3.0f, 0, 0, BEZKEY_STEP), bezierKey(4800, 10.0f)});
	// The last tick before the next key still has the held value; the jump comes exactly on the
	// key.
	EXPECT_FLOAT_EQ(floatAt(step.get(), 4799), 3.0f);
	EXPECT_FLOAT_EQ(floatAt(step.get(), 4800), 10.0f);
	IBezFloatKey key;
	GetKeyControlInterface(step.get())->GetKey(0, &key);
	// The bits 0x1C00 hold the out-tangent type. BEZKEY_STEP reads back there as 0x800, which is 2
	// shifted up by 10.
	EXPECT_EQ(key.flags & 0x1C00, 0x800u);
}

TEST(HostControllers, SmoothBezierTangentsAreComputedAndHandedOut)
{
	ControlPtr c = make(CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID);
	addKeys(c.get(), {bezierKey(0, 0.0f, 0, 0, BEZKEY_SMOOTH), bezierKey(4800, 10.0f, 0, 0, BEZKEY_SMOOTH),
	                  bezierKey(9600, 0.0f, 0, 0, BEZKEY_SMOOTH)});
	IKeyControl *keys = GetKeyControlInterface(c.get());
	IBezFloatKey first, middle;
	keys->GetKey(0, &first);
	keys->GetKey(1, &middle);
	// The keys went in with zero tangents, so this slope was computed by the controller. An end
	// key takes the slope of its one segment; the middle key lies between two equal values and
	// comes out flat. The control point a third of the way, 1600 ticks on, is then 1600 * 10/4800
	// = 10/3.
	EXPECT_FLOAT_EQ(first.outtan, 10.0f / 4800.0f);
	EXPECT_FLOAT_EQ(middle.intan, 0.0f);
	EXPECT_FLOAT_EQ(middle.outtan, 0.0f);
	// P0 = 0, P1 = 10 / 3, P2 = P3 = 10 at the half: 3 P1 / 8 + 3 P2 / 8 + P3 / 8.
	EXPECT_NEAR(floatAt(c.get(), 2400), 6.25f, 1e-4f);
}

TEST(HostControllers, TCBFloatIsAKochanekBartelsSpline)
{
	// Neutral keys on t^2 at whole seconds: Catmull-Rom, exact for the parabola in the middle segment.
	ControlPtr c = make(CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID);
	addKeys(c.get(), {tcbKey(0, 0.0f), tcbKey(4800, 1.0f), tcbKey(9600, 4.0f), tcbKey(14400, 9.0f)});
	// 7200 ticks are 1.5 seconds, and 1.5 squared is 2.25.
	EXPECT_NEAR(floatAt(c.get(), 7200), 2.25f, 1e-5f);
	EXPECT_FLOAT_EQ(floatAt(c.get(), 9600), 4.0f);

	// Uneven spacing (1 s before the middle key, 3 s after) weighs its tangents 0.5 and 1.5: in 1, out 3, and the
	// ends 2.5 and 1.5.
	ControlPtr uneven = make(CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID);
	addKeys(uneven.get(), {tcbKey(0, 0.0f), tcbKey(4800, 2.0f), tcbKey(19200, 4.0f)});
	// Halfway, a Hermite segment is the mean of its ends plus an eighth of the out-tangent less
	// the in-tangent: (0 + 2)/2 + (2.5 - 1)/8 = 1.1875.
	EXPECT_NEAR(floatAt(uneven.get(), 2400), 1.1875f, 1e-5f);
	// The same formula in the second segment: (2 + 4)/2 + (3 - 1.5)/8 = 3.1875.
	EXPECT_NEAR(floatAt(uneven.get(), 12000), 3.1875f, 1e-5f);

	// Two keys make a straight line; full ease at both ends slows it to 1/8 at a quarter.
	ControlPtr line = make(CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID);
	addKeys(line.get(), {tcbKey(0, 0.0f), tcbKey(4800, 10.0f)});
	EXPECT_NEAR(floatAt(line.get(), 1200), 2.5f, 1e-5f);
	// Full ease on both sides bends the time fraction s to 2s^2 in the first half and mirrors that
	// in the second. At 1/4 this gives 0.125, so 1.25 of 10; at 3/4 it gives 0.875, so 8.75.
	ITCBFloatKey a = tcbKey(0, 0.0f), b = tcbKey(4800, 10.0f);
	a.easeOut = 1.0f;
	b.easeIn = 1.0f;
	ControlPtr eased = make(CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID);
	addKeys(eased.get(), {a, b});
	EXPECT_NEAR(floatAt(eased.get(), 1200), 1.25f, 1e-5f);
	EXPECT_NEAR(floatAt(eased.get(), 3600), 8.75f, 1e-5f);

	// Full tension flattens the interior tangents: the middle key is a turning point.
	ControlPtr tense = make(CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID);
	ITCBFloatKey k0 = tcbKey(0, 0.0f), k1 = tcbKey(4800, 10.0f), k2 = tcbKey(9600, 0.0f);
	// Tension scales a key's tangents by 1 - tens, so a value of 1 makes them zero. The curve must
	// then lie below 10 a little before and a little after the key.
	k1.tens = 1.0f;
	addKeys(tense.get(), {k0, k1, k2});
	EXPECT_LT(floatAt(tense.get(), 4700), 10.0f);
	EXPECT_LT(floatAt(tense.get(), 4900), 10.0f);
}

TEST(HostControllers, RotationKeysTurnAsHostQuaternionsDo)
{
	const Point3 x(1.0f, 0.0f, 0.0f);
	// Sine and cosine of 45 degrees, the parts of a unit vector turned half of a right angle.
	const float half = 0.70710678f;

	// Linear: from no turn to X onto Y; halfway is 45 degrees.
	ControlPtr linear = make(CTRL_ROTATION_CLASS_ID, LININTERP_ROTATION_CLASS_ID);
	ILinRotKey l0, l1;
	l0.time = 0;
	l1.time = 4800;
	l1.val = Quat(RotateZMatrix(HALFPI));
	// l0 keeps its default value, which the check relies on being no turn.
	addKeys(linear.get(), {l0, l1});
	expectNear(x * quatAt(linear.get(), 2400), Point3(half, half, 0.0f));

	// TCB keys are turns from the key before; (Z, +90 degrees) turns X onto -Y, twice onto -X.
	ControlPtr tcb = make(CTRL_ROTATION_CLASS_ID, TCBINTERP_ROTATION_CLASS_ID);
	ITCBRotKey t0, t1, t2;
	t0.time = 0;
	t0.val = AngAxis(Point3(0.0f, 0.0f, 1.0f), 0.0f);
	t1.time = 4800;
	t1.val = AngAxis(Point3(0.0f, 0.0f, 1.0f), HALFPI);
	t2.time = 9600;
	t2.val = AngAxis(Point3(0.0f, 0.0f, 1.0f), HALFPI);
	addKeys(tcb.get(), {t0, t1});
	expectNear(x * quatAt(tcb.get(), 4800), Point3(0.0f, -1.0f, 0.0f));
	expectNear(x * quatAt(tcb.get(), 2400), Point3(half, -half, 0.0f));
	// t1 and t2 hold the same value, yet X must now point to -X: the third key's turn is added to
	// the orientation reached at the second, 90 + 90 degrees.
	addKeys(tcb.get(), {t2});
	expectNear(x * quatAt(tcb.get(), 9600), Point3(-1.0f, 0.0f, 0.0f));

	// A single key is its own rotation.
	ControlPtr single = make(CTRL_ROTATION_CLASS_ID, TCBINTERP_ROTATION_CLASS_ID);
	ITCBRotKey s;
	s.val = AngAxis(Point3(0.0f, 0.0f, 1.0f), 0.5f);
	addKeys(single.get(), {s});
	const Quat q = quatAt(single.get(), 100);
	// A quaternion and its negative are the same rotation, so the absolute value of the dot
	// product is compared with 1.
	EXPECT_NEAR(std::fabs(QuatDot(q, QFromAngAxis(0.5f, Point3(0.0f, 0.0f, 1.0f)))), 1.0f, 1e-6f);

	// Bezier rotation between two orientations stays on the arc between them.
	ControlPtr bezier = make(CTRL_ROTATION_CLASS_ID, HYBRIDINTERP_ROTATION_CLASS_ID);
	IBezQuatKey b0, b1;
	// b0 keeps its default time and value; the check relies on these being tick 0 and no turn.
	b1.time = 4800;
	b1.val = Quat(RotateZMatrix(HALFPI));
	addKeys(bezier.get(), {b0, b1});
	expectNear(x * quatAt(bezier.get(), 2400), Point3(half, half, 0.0f));
}

TEST(HostControllers, PRSBuildsScaleThenRotationThenTranslation)
{
	ControlPtr prs(NewDefaultMatrix3Controller());
	ASSERT_TRUE(prs);
	ASSERT_NE(prs->GetPositionController(), nullptr);
	ASSERT_NE(prs->GetRotationController(), nullptr);
	ASSERT_NE(prs->GetScaleController(), nullptr);

	Point3 position(1.0f, 2.0f, 3.0f);
	Quat rotation(RotateZMatrix(HALFPI));
	ScaleValue scale(Point3(2.0f, 1.0f, 1.0f));
	prs->GetPositionController()->SetValue(0, &position);
	prs->GetRotationController()->SetValue(0, &rotation);
	prs->GetScaleController()->SetValue(0, &scale);

	Matrix3 local;
	Interval valid = FOREVER;
	prs->GetValue(0, &local, valid, CTRL_ABSOLUTE);
	// The order shows in the numbers: scaling takes (1, 0, 0) to (2, 0, 0), the rotation to (0, 2,
	// 0), and the translation to (1, 4, 3). Rotating before scaling would leave the length at 1.
	expectNear(Point3(1.0f, 0.0f, 0.0f) * local, Point3(1.0f, 4.0f, 3.0f));

	// Relative: applied before the parent's transform.
	Matrix3 world = TransMatrix(Point3(10.0f, 0.0f, 0.0f));
	// The matrix goes in as the parent's transform and comes out combined with the local one: (1,
	// 4, 3) moved by 10 along X.
	prs->GetValue(0, &world, valid, CTRL_RELATIVE);
	expectNear(Point3(1.0f, 0.0f, 0.0f) * world, Point3(11.0f, 4.0f, 3.0f));

	// Setting a matrix spreads it over the three and reads back the same.
	const Matrix3 wanted = ScaleMatrix(Point3(1.0f, 3.0f, 2.0f)) * RotateXMatrix(0.7f) * TransMatrix(Point3(5, 6, 7));
	// SetValue() takes a pointer to data that is not const, so it gets a copy and the wanted
	// matrix stays as it was for the comparison.
	Matrix3 set = wanted;
	prs->SetValue(0, &set);
	Matrix3 got;
	prs->GetValue(0, &got, valid, CTRL_ABSOLUTE);
	// Rows 0 to 2 are the scaled and rotated axes, row 3 is the translation.
	for (int i = 0; i < 4; ++i)
		expectNear(got.GetRow(i), wanted.GetRow(i), 1e-4f);
}

TEST(HostControllers, SettingAValueKeysOrMovesTheConstant)
{
	ControlPtr c = make(CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID);
	float v = 4.0f;
	c->SetValue(0, &v);
	// A controller without keys takes the value as a constant and makes no key, so it holds at an
	// arbitrary time too.
	EXPECT_EQ(GetKeyControlInterface(c.get())->GetNumKeys(), 0);
	EXPECT_FLOAT_EQ(floatAt(c.get(), 12345), 4.0f);

	addKeys(c.get(), {bezierKey(0, 0.0f), bezierKey(4800, 10.0f)});
	v = 7.0f;
	// There is a key at 4800, so its value is replaced. There is none at 2400, so the next call
	// inserts one, and two keys become three.
	c->SetValue(4800, &v);
	c->SetValue(2400, &v);
	EXPECT_EQ(GetKeyControlInterface(c.get())->GetNumKeys(), 3);
	EXPECT_FLOAT_EQ(floatAt(c.get(), 4800), 7.0f);
	EXPECT_FLOAT_EQ(floatAt(c.get(), 2400), 7.0f);
}

TEST(HostControllers, KeysSurviveSavingAndLoading)
{
	ControlPtr c = make(CTRL_POSITION_CLASS_ID, TCBINTERP_POSITION_CLASS_ID);
	ITCBPoint3Key k0, k1, k2;
	k0.val = Point3(0.0f, 0.0f, 0.0f);
	k1.time = 4800;
	k1.val = Point3(1.0f, 2.0f, 3.0f);
	k1.bias = 0.5f;
	k2.time = 9600;
	k2.val = Point3(-4.0f, 0.0f, 1.0f);
	addKeys(c.get(), {k0, k1, k2});
	// Saved along with the keys. The sample at 12000 below lies past the last key and so depends
	// on it.
	c->SetORT(ORT_LOOP, ORT_AFTER);

	ISave save;
	c->Save(&save);
	ControlPtr loaded = make(CTRL_POSITION_CLASS_ID, TCBINTERP_POSITION_CLASS_ID);
	ILoad load(save.bytes().data(), save.bytes().size());
	ASSERT_EQ(loaded->Load(&load), IO_OK);
	EXPECT_EQ(loaded->GetORT(ORT_AFTER), ORT_LOOP);
	for (TimeValue t : {0, 1000, 4800, 7000, 9600, 12000})
		expectNear(pointAt(loaded.get(), t), pointAt(c.get(), t));

	// A key block whose count does not match its length is refused.
	std::vector<std::uint8_t> bytes = save.bytes();
	// The key data ends the saved bytes, with its count in the four bytes before it, lowest byte
	// first. Were the data shorter than that, the unsigned subtraction would wrap to a huge
	// number, which the ASSERT catches before the byte is written.
	const size_t countAt = bytes.size() - 3 * sizeof(ITCBPoint3Key) - 4;
	ASSERT_LT(countAt, bytes.size());
	// Now the block claims nine keys but has the length of three.
	bytes.at(countAt) = 9;
	ControlPtr damaged = make(CTRL_POSITION_CLASS_ID, TCBINTERP_POSITION_CLASS_ID);
	ILoad bad(bytes.data(), bytes.size());
	EXPECT_EQ(damaged->Load(&bad), IO_ERROR);
}

TEST(HostControllers, CustomAndStepTangentsReadBackAsStored)
{
	ControlPtr c = make(CTRL_POSITION_CLASS_ID, HYBRIDINTERP_POSITION_CLASS_ID);
	IBezPoint3Key k0, k1, k2;
	k0.val = Point3(1.0f, 2.0f, 3.0f);
	k0.intan = Point3(0.001f, 0.0f, 0.0f);
	k0.outtan = Point3(0.0f, 0.002f, 0.0f);
	SetInTanType(k0.flags, BEZKEY_USER);
	SetOutTanType(k0.flags, BEZKEY_STEP);
	// k1 differs from k0 in its time and its out-tangent type; value and tangents are the same.
	k1 = k0;
	k1.time = 4800;
	SetOutTanType(k1.flags, BEZKEY_USER);
	// A second key at the same tick stays a key of its own.
	k2 = k1;
	k2.val = Point3(9.0f, 9.0f, 9.0f);
	addKeys(c.get(), {k0, k1, k2});
	IKeyControl *keys = GetKeyControlInterface(c.get());
	ASSERT_EQ(keys->GetNumKeys(), 3);
	for (int i : {0, 1})
	{
		IBezPoint3Key k;
		keys->GetKey(i, &k);
		expectNear(k.intan, Point3(0.001f, 0.0f, 0.0f));
		// A step does not follow its out-tangent, but the stored tangent must still come back
		// unchanged.
		expectNear(k.outtan, Point3(0.0f, 0.002f, 0.0f));
		EXPECT_EQ((k.flags & 0x1C00) == 0x800, i == 0);
	}
	expectNear(pointAt(c.get(), 4799), Point3(1.0f, 2.0f, 3.0f));
	// Of two keys at one tick the later one in the list decides the value on that tick, while the
	// step of key 0 holds until the tick before.
	expectNear(pointAt(c.get(), 4800), Point3(9.0f, 9.0f, 9.0f));
}
