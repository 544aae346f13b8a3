/*
 * Checks parameter blocks from their description to their storage. Static descriptions are parsed
 * from host-style argument lists and attach themselves to testDesc; blocks made from them start at
 * the defaults and are read and written by parameter id. A value may instead live in a controller,
 * or in a reference of the block's owner, and the block must pass reads and writes on to it.
 * Further tests look up the parameters of the scripted classes by name, save and load a block,
 * resize its tables and convert an older layout after loading. RampControl serves as a controller
 * whose value at a given time can be worked out by hand.
 */
#include "platform/max/chunk_io.h"
#include "platform/max/class_desc.h"
#include "platform/max/control.h"
#include "platform/max/mtl.h"
#include "platform/max/param_block.h"
#include "platform/max/param_block_plcb.h"
#include "platform/max/scripted_class.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// A float controller whose value is the time in ticks times a rate.
class RampControl : public Control
{
public:
	explicit RampControl(float rate) : _Rate(rate) {}
	SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
	void GetValue(TimeValue t, void *val, Interval &valid, GetSetMethod) override
	{
		*static_cast<float *>(val) = float(t) * _Rate + _Base;
		// The value changes with every tick, so it holds for this one tick; intersecting keeps
		// whatever limit the caller had already.
		valid &= Interval(t, t);
	}
	void SetValue(TimeValue t, void *val, int, GetSetMethod) override
	{
		// Solves the ramp for its base, so that the value at t is exact while the slope stays.
		// With rate 0.5, setting 100 at tick 4 gives a base of 98, and tick 10 then reads 103.
		_Base = *static_cast<float *>(val) - float(t) * _Rate;
	}

private:
	float _Rate;
	float _Base = 0.0f;
};

// The least a class description needs to own parameter blocks. Create returns null because the
// tests make their blocks directly and build no object of this class.
class TestDesc : public ClassDesc2
{
public:
	int IsPublic() override { return FALSE; }
	void *Create(BOOL) override { return nullptr; }
	const TCHAR *ClassName() override { return "Test"; }
	SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(0x7E57, 0); }
	const TCHAR *Category() override { return ""; }
};

// Has to stay above the registration and both block descriptions: they take its address, and the
// statics of one source file are initialised in the order they are written.
TestDesc testDesc;
// Registered, so that a saved block finds its description again.
RegisterHostClass registerTestDesc(&testDesc);

enum
{
	// The ids run from 0 in the order the parameters are described, so here an id is also the
	// parameter's index in paramdefs.
	p_spin,
	p_count,
	p_tint,
	p_names,
};

// The host's argument list: the spinner's control ids and scale come between the default and the range.
ParamBlockDesc2 testBlock(0, "params", 4, &testDesc, P_AUTO_CONSTRUCT + P_AUTO_UI, 0, 101, 4, 0, 0, nullptr, p_spin,
                          "spin", TYPE_FLOAT, P_ANIMATABLE, 5, p_default, 0.1f, p_range, 0.0f, 1000.0f, p_ui,
                          TYPE_SPINNER, EDITTYPE_FLOAT, 1490, 1496, 0.01f, p_end, p_count, "count", TYPE_INT, 0, 6,
                          p_default, 7, p_ui, TYPE_RADIO, 3, 1216, 1217, 1218, p_end, p_tint, "tint", TYPE_RGBA,
                          P_ANIMATABLE, 7, p_default, Color(0.5f, 0.25f, 1.0f), p_ui, TYPE_COLORSWATCH, 1267, p_end,
                          p_names, "names", TYPE_STRING_TAB, 2, 0, 8, p_default, "none", p_end, p_end);

// A map parameter kept as reference 1 of the block's owner, as a texture map with sub-maps keeps them.
ParamBlockDesc2 ownersRefBlock(1, "maps", 0, &testDesc, 0, 0, "map1", TYPE_TEXMAP, P_OWNERS_REF, 10083, p_refno, 1,
                               p_subtexno, 0, p_ui, TYPE_TEXMAPBUTTON, 1214, p_end, p_end);

class MapOwner : public ReferenceTarget
{
public:
	// Reference 0 holds the block and reference 1 the map, the number given after p_refno above.
	int NumRefs() override { return 2; }
};

} // namespace

TEST(ParamBlockDesc, ReadsTheHostArgumentList)
{
	ASSERT_EQ(testBlock.Count(), 4);
	EXPECT_EQ(testBlock.ref_no, 0);
	EXPECT_EQ(testBlock.dlg_template, 101);
	EXPECT_EQ(testBlock.title, 4);
	const ParamDef &spin = testBlock.paramdefs[0];
	EXPECT_EQ(spin.int_name, "spin");
	EXPECT_EQ(spin.local_name, 5);
	EXPECT_FLOAT_EQ(spin.def.f, 0.1f);
	EXPECT_FLOAT_EQ(spin.range_high.f, 1000.0f);
	// The spinner's two ids and its scale follow one another without a tag. If the reader took one
	// value too many or too few here, everything after it in the list would be misread.
	EXPECT_EQ(spin.ui.ids, (std::vector<int>{1490, 1496}));
	EXPECT_FLOAT_EQ(spin.ui.scale, 0.01f);
	EXPECT_EQ(testBlock.paramdefs[1].def.i, 7);
	// The 3 that comes first is the number of radio buttons, so it is not among the ids.
	EXPECT_EQ(testBlock.paramdefs[1].ui.ids, (std::vector<int>{1216, 1217, 1218}));
	EXPECT_EQ(testBlock.paramdefs[2].def.p, Point3(0.5f, 0.25f, 1.0f));
	EXPECT_EQ(testBlock.paramdefs[3].tab_size, 2);
	EXPECT_EQ(testBlock.paramdefs[3].def.s, "none");
	// Nothing in the test adds the blocks to the class: constructing a description with &testDesc
	// does it.
	EXPECT_EQ(testDesc.NumParamBlockDescs(), 2);
	EXPECT_EQ(testDesc.GetParamBlockDescByID(1), &ownersRefBlock);
}

TEST(ParamBlock, ReadsAndWritesByIdWithTypeChecks)
{
	std::unique_ptr<IParamBlock2> pb(CreateParameterBlock2(&testBlock, nullptr));
	EXPECT_FLOAT_EQ(pb->GetFloat(p_spin), 0.1f);
	EXPECT_EQ(pb->GetInt(p_count), 7);
	// One default in the description fills every entry of the table, here the second of two.
	EXPECT_STREQ(pb->GetStr(p_names, 0, 1), "none");

	// A value no parameter holds, so that a refused read can be seen to leave the caller's
	// variable alone.
	float f = -1.0f;
	Interval valid = FOREVER;
	EXPECT_FALSE(pb->GetValue(p_count, 0, f, valid)) << "an int is not read as a float";
	EXPECT_FALSE(pb->GetValue(p_names, 0, f, valid));
	EXPECT_FALSE(pb->GetValue(ParamID(99), 0, f, valid));
	EXPECT_FLOAT_EQ(f, -1.0f);
	const MCHAR *text = nullptr;
	// The table has entries 0 and 1, so 2 is the first index outside it.
	EXPECT_FALSE(pb->GetValue(p_names, 0, text, valid, 2)) << "outside the table";

	EXPECT_TRUE(pb->SetValue(p_tint, 0, Color(1.0f, 0.0f, 0.0f)));
	EXPECT_EQ(pb->GetColor(p_tint), Color(1.0f, 0.0f, 0.0f));
	EXPECT_EQ(pb->SetCount(p_names, 4), 4);
	// Entry 3 did not exist before the table grew from 2 to 4, and it too starts from the default.
	EXPECT_STREQ(pb->GetStr(p_names, 0, 3), "none");
	EXPECT_EQ(pb->SetCount(p_spin, 3), -1) << "a plain parameter is no table";
	EXPECT_EQ(pb->GetParamIDByName("names"), p_names);
	EXPECT_EQ(pb->GetParamIDByName("Names"), -1) << "names compare exactly";
}

TEST(ParamBlock, AnAnimatedParameterReadsItsController)
{
	std::unique_ptr<IParamBlock2> pb(CreateParameterBlock2(&testBlock, nullptr));
	// This value is handed to the controller when it is put in: the base becomes 2 - 0 * 0.5 = 2,
	// so tick 10 reads 10 * 0.5 + 2 = 7.
	pb->SetValue(p_spin, 0, 2.0f);
	auto *ramp = new RampControl(0.5f);
	pb->SetController(p_spin, 0, ramp);
	EXPECT_EQ(pb->GetController(p_spin), ramp);
	Interval valid = FOREVER;
	float v = 0.0f;
	ASSERT_TRUE(pb->GetValue(p_spin, 10, v, valid));
	EXPECT_FLOAT_EQ(v, 7.0f) << "the controller starts from the value it replaced";
	// The controller narrowed the caller's interval from FOREVER to the one tick; a constant
	// parameter has no reason to do so.
	EXPECT_EQ(valid, Interval(10, 10));
	// With a controller in place the write goes to it: its base becomes 100 - 4 * 0.5 = 98, which
	// reads as 100 at tick 4.
	pb->SetValue(p_spin, 4, 100.0f);
	EXPECT_FLOAT_EQ(pb->GetFloat(p_spin, 4), 100.0f);
	EXPECT_EQ(pb->GetController(p_names), nullptr);
}

TEST(ParamBlock, ScriptedClassesAnswerByNameWithTheirTypeCodes)
{
	const struct
	{
		// The type codes are written as plain numbers, so a change to the values of the named
		// constants fails here instead of changing both sides of the comparison.
		Class_ID cls;
		const char *name;
		int type;
	} cases[] = {
	    {kivMaterialClassID, "iShaderType", 1},
	    {kivMaterialClassID, "bAlphaBlend", 4},
	    {kivMaterialClassID, "diffuse", 2},
	    {kivMaterialClassID, "opacity", 6},
	    {kivMaterialClassID, "fZBias", 0},
	    {kivMaterialClassID, "tTexture_7", 15},
	    {kivMaterialClassID, "iRgbArg1Operand_2", 1},
	    {kivMaterialClassID, "iWaterPoolID", 1},
	    {kivMultiBitmapClassID, "bitmap8FileName", 8},
	    {kivFlareClassID, "texFileName9", 8},
	    {kivFlareClassID, "ColorParam", 2},
	    {kivWaveMakerClassID, "impulsionMode", 4},
	    {kivParticleSystemClassID, "PSParam3", 0},
	    {kivLightModifierClassID, "sGroup", 8},
	    {kivCollisionBoxClassID, "Absorbtion", 0},
	    {kivCollisionCylinderClassID, "Reaction", 1},
	    {Class_ID(DMTL_CLASS_ID, 0), "mapEnables", 2052},
	    {Class_ID(DMTL_CLASS_ID, 0), "opacityType", 1},
	    {Class_ID(BMTEX_CLASS_ID, 0), "clipw", 0},
	    {Class_ID(ACUBIC_CLASS_ID, 0), "bitmapName", 2056},
	};
	for (const auto &[cls, name, type] : cases)
	{
		ClassDesc *desc = ClassDirectory::instance().FindClass(cls);
		ASSERT_NE(desc, nullptr) << name;
		auto *object = static_cast<Animatable *>(desc->Create());
		ASSERT_NE(object, nullptr) << name;
		// The lookup below goes to block 0, so each of these classes must keep all its parameters
		// in a single block.
		ASSERT_EQ(object->NumParamBlocks(), 1) << name;
		IParamBlock2 *pb = object->GetParamBlock(0);
		const ParamID id = pb->GetParamIDByName(name);
		ASSERT_GE(id, 0) << name;
		EXPECT_EQ(pb->GetParameterType(id), type) << name;
		object->DeleteThis();
	}
}

TEST(ParamBlock, ScriptedClassesAreMadeByName)
{
	const struct
	{
		const char *name;
		SClass_ID superClass;
	} cases[] = {
	    {"KivMaterial", MATERIAL_CLASS_ID},
	    {"KivMultiBitmap", TEXMAP_CLASS_ID},
	    {"KivFlare", HELPER_CLASS_ID},
	    {"KivWaveMaker", HELPER_CLASS_ID},
	    {"KivParticleSystem", GEOMOBJECT_CLASS_ID},
	    {"KivLight", OSM_CLASS_ID},
	    {"KivCollisionBox", GEOMOBJECT_CLASS_ID},
	    {"KivCollisionCylinder", GEOMOBJECT_CLASS_ID},
	};
	for (const auto &[name, superClass] : cases)
	{
		ClassDesc *desc = ClassDirectory::instance().FindClassByName(name);
		ASSERT_NE(desc, nullptr) << name;
		auto *object = static_cast<Animatable *>(desc->Create());
		EXPECT_EQ(object->SuperClassID(), superClass) << name;
		// The object must report the same id as the description that made it, since either one may
		// be used to find the class.
		EXPECT_EQ(object->ClassID(), desc->ClassID()) << name;
		object->DeleteThis();
	}
}

TEST(ParamBlock, SavedValuesLoadBackAndACutBlockFails)
{
	std::unique_ptr<IParamBlock2> pb(CreateParameterBlock2(&testBlock, nullptr));
	pb->SetValue(p_spin, 0, 3.5f);
	pb->SetValue(p_count, 0, -2);
	// Three entries are more than the described two, so loading has to resize the table before it
	// can place "third" at index 2.
	pb->SetCount(p_names, 3);
	pb->SetValue(p_names, 0, "third", 2);
	ISave save;
	pb->Save(&save);
	const std::vector<std::uint8_t> bytes = save.bytes();

	// A new block holds the defaults 0.1, 7 and two names, so the values checked below can come
	// from nowhere but the bytes.
	std::unique_ptr<IParamBlock2> loaded(CreateParameterBlock2(&testBlock, nullptr));
	ILoad load(bytes.data(), bytes.size());
	ASSERT_EQ(loaded->Load(&load), IO_OK);
	EXPECT_FLOAT_EQ(loaded->GetFloat(p_spin), 3.5f);
	EXPECT_EQ(loaded->GetInt(p_count), -2);
	ASSERT_EQ(loaded->Count(p_names), 3);
	EXPECT_STREQ(loaded->GetStr(p_names, 0, 2), "third");

	// Cut inside the last parameter.
	std::unique_ptr<IParamBlock2> cut(CreateParameterBlock2(&testBlock, nullptr));
	// The buffer is whole, but the loader is told of four bytes fewer, so it must stop at the size
	// it was given.
	ILoad shortLoad(bytes.data(), bytes.size() - 4);
	EXPECT_EQ(cut->Load(&shortLoad), IO_ERROR);
}

TEST(ParamBlock, ResizingATableKeepsTheMapsOfTheOthers)
{
	// The standard material's map enables come before its maps: growing them moves the maps' reference numbers.
	StdMat2 *mat = NewDefaultStdMat();
	BitmapTex *diffuse = NewDefaultBitmapTex();
	BitmapTex *bump = NewDefaultBitmapTex();
	mat->SetSubTexmap(ID_DI, diffuse);
	mat->SetSubTexmap(ID_BU, bump);
	IParamBlock2 *pb = mat->GetParamBlock(0);
	pb->SetCount(pb->GetParamIDByName("mapEnables"), 20);
	EXPECT_EQ(mat->GetSubTexmap(ID_DI), diffuse);
	EXPECT_EQ(mat->GetSubTexmap(ID_BU), bump);
	// Exactly one reference is left after the renumbering: a second would keep the map alive after
	// its material, and none would mean that it had been let go.
	EXPECT_EQ(diffuse->NumberOfReferences(), 1);
	const ParamID maps = pb->GetParamIDByName("maps");
	// Four entries still include ID_DI but end before ID_BU. The bump map's slot goes with the
	// cut, so the test does not use that pointer again.
	pb->SetCount(maps, 4);
	EXPECT_EQ(mat->GetSubTexmap(ID_DI), diffuse);
	EXPECT_EQ(mat->GetSubTexmap(ID_BU), nullptr) << "the cut map went";
	pb->SetCount(maps, 12);
	EXPECT_EQ(mat->GetSubTexmap(ID_DI), diffuse);
	// Writes to the map, so that one freed during the resizing would show up in a build that
	// checks memory.
	diffuse->SetName("still alive");
	// Deleting the material deletes its maps with it; the sanitizer build sees any double deletion.
	mat->DeleteThis();
}

TEST(ParamBlock, AMapOfTheOwnersReferenceIsReadAndSetThroughTheOwner)
{
	ASSERT_EQ(ownersRefBlock.Count(), 1);
	EXPECT_EQ(ownersRefBlock.paramdefs[0].refno, 1);
	EXPECT_EQ(ownersRefBlock.paramdefs[0].ui.ids, std::vector<int>{1214});
	MapOwner owner;
	// The block is told its owner when it is made, since the map lives in the owner's reference 1
	// and not in the block.
	IParamBlock2 *pb = CreateParameterBlock2(&ownersRefBlock, &owner);
	owner.ReplaceReference(0, pb);
	BitmapTex *map = NewDefaultBitmapTex();
	// The cast to Texmap gives the value the type the parameter is described with.
	ASSERT_TRUE(pb->SetValue(0, 0, static_cast<Texmap *>(map)));
	EXPECT_EQ(owner.GetReference(1), map);
	BitmapTex *other = NewDefaultBitmapTex();
	// Changes the reference without telling the block, which would return the old map if it kept a
	// pointer of its own.
	owner.ReplaceReference(1, other);
	EXPECT_EQ(pb->GetTexmap(0), other) << "the block reads the owner's reference";
	// The owner is on the stack and its class has no destructor that lets go of its references, so
	// the test does it before the owner ends.
	owner.DeleteAllRefsFromMe();
}

TEST(ParamBlock, UnknownIdsAndIndicesAnswerNoParameter)
{
	std::unique_ptr<IParamBlock2> pb(CreateParameterBlock2(&testBlock, nullptr));
	EXPECT_EQ(pb->GetParamDef(ParamID(77)).ID, -1);
	// Indices run from 0 to 3, so 4 is the first past the end. The answer is a definition with an
	// empty name, and callers need no check for null.
	EXPECT_EQ(pb->GetParamDefByIndex(4).int_name, "");
	EXPECT_EQ(pb->GetParamDefByIndex(-1).ID, -1);
	EXPECT_EQ(pb->GetParamDefByIndex(3).int_name, "names");
	EXPECT_EQ(pb->GetParameterType(ParamID(77)), -1);
	EXPECT_EQ(pb->Count(ParamID(77)), -1);
	EXPECT_EQ(pb->GetController(ParamID(77)), nullptr);
	// A block made for loading, before the file names its class, has no parameters at all.
	IParamBlock2 unbound(nullptr);
	EXPECT_EQ(unbound.NumParams(), 0);
	EXPECT_EQ(unbound.GetParamDefByIndex(0).ID, -1);
}

namespace
{

// An object whose reference 0 is its parameter block, as a texture map keeps it.
class BlockOwner : public ReferenceTarget
{
public:
	// Letting go here also covers a test that leaves early on a failed ASSERT. It has to happen in
	// this class: by the time the base destructor runs, a virtual call to NumRefs no longer
	// reaches the version below.
	~BlockOwner() override { DeleteAllRefsFromMe(); }
	int NumRefs() override { return 1; }
};

} // namespace

TEST(ParamBlockPostLoad, AnOlderBlockBecomesTheCurrentOneWithItsValuesAndControllers)
{
	// The older layout: the tint first, then the spin, which is animated.
	ParamBlockDescID older[] = {{TYPE_RGBA, nullptr, TRUE, p_tint}, {TYPE_FLOAT, nullptr, TRUE, p_spin}};
	// One known older layout: its parameter list, the number of its entries and its version. The
	// block below is made with the same count and version, which is how it can be matched.
	ParamVersionDesc versions[] = {{older, 2, 1}};
	const ParamBlockDesc layout[] = {{TYPE_RGBA, nullptr, TRUE}, {TYPE_FLOAT, nullptr, TRUE}};
	BlockOwner owner;
	IParamBlock *old = CreateParameterBlock(layout, 2, 1);
	old->SetValue(0, 0, Color(0.1f, 0.2f, 0.3f));
	auto *ramp = new RampControl(2.0f);
	// The ramp's base stays 0 here, in contrast to the controller test above, as the reading of 20
	// at tick 10 shows.
	old->SetController(1, ramp, FALSE);
	owner.ReplaceReference(0, old);

	// There is nothing to read; the loader is there to hold the callback and run it as if a file
	// had just been loaded.
	ILoad load(nullptr, 0);
	load.RegisterPostLoadCallback(new ParamBlock2PLCB(versions, 1, &testBlock, &owner, 0));
	load.runPostLoadCallbacks();

	// Asks the owner again, because the conversion puts a new block in reference 0. The old
	// pointer is not used after this point.
	ReferenceTarget *now = owner.GetReference(0);
	ASSERT_NE(now, nullptr);
	// The cast below is unchecked, so the class of the block is settled first.
	ASSERT_EQ(now->SuperClassID(), PARAMETER_BLOCK2_CLASS_ID);
	auto *block = static_cast<IParamBlock2 *>(now);
	Color tint;
	Interval valid = FOREVER;
	block->GetValue(p_tint, 0, tint, valid);
	EXPECT_EQ(tint, Color(0.1f, 0.2f, 0.3f));
	// The same controller object is carried over, not a copy. Entries are matched by id and not by
	// position: the spin was second in the older layout and is first in the current one.
	EXPECT_EQ(block->GetController(p_spin), ramp);
	// 10 * 2 + 0 = 20: the default of 0.1 was not written into the controller on the way.
	EXPECT_FLOAT_EQ(block->GetFloat(p_spin, 10), 20.0f);
	EXPECT_EQ(block->GetInt(p_count), 7) << "a parameter the older block lacked keeps its default";

	// A block that is current already stays as it is.
	ILoad again(nullptr, 0);
	again.RegisterPostLoadCallback(new ParamBlock2PLCB(versions, 1, &testBlock, &owner, 0));
	again.runPostLoadCallbacks();
	// The pointer is compared, so converting a current block into an equal new one would fail too.
	EXPECT_EQ(owner.GetReference(0), block);
}
