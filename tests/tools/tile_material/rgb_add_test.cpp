/*
 * Checks the additive texture map, class 1 of the tile utility module, from its class description
 * through shading, cloning and its dialog page to loading and saving. Most tests wrap a new map in
 * CMap, set parameters by name or plug in maps of known values, then compare an evaluation with
 * sums worked out by hand. An evaluation reads what the last Update took from the parameter block,
 * so the helpers update first and a test that evaluates directly has to do so itself. Chunk
 * streams built byte by byte stand for files of several ages, and the last test sends a whole
 * scene through a real file.
 */
#include "tile_utility_fixture.h"

#include "platform/max/class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/ioapi.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/param_block.h"
#include "platform/max/param_dlg.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/rollup.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace KVTEST
{
namespace
{

/// A new additive map, deleted with the test unless something took it over.
struct CMap
{
	// Class 1 has to be the additive map here, since the cast trusts that Create made a Texmap.
	CMap() : map(static_cast<Texmap *>(tileUtilityClass(1)->Create(FALSE))) {}
	~CMap()
	{
		// The pointer is null once a material has taken the map over, as in the scene test;
		// deleting the map here as well would free it twice.
		if (map)
			map->DeleteThis();
	}
	// A copy would hold the same pointer, and both destructors would delete the one map.
	CMap(const CMap &) = delete;
	CMap &operator=(const CMap &) = delete;

	// Null between the loading of a file that has only the first block and the post-load
	// callbacks, so id, set and getInt may not be used in that gap.
	IParamBlock2 *block() const { return map->GetParamBlock(0); }
	ParamID id(const char *name) const { return block()->GetParamIDByName(name); }
	// Both overloads write at time 0, the same time at which the helpers below update.
	void set(const char *name, const Color &c) const { block()->SetValue(id(name), 0, c); }
	void set(const char *name, int v) const { block()->SetValue(id(name), 0, v); }
	int getInt(const char *name) const { return block()->GetInt(id(name)); }
	/// What the host does before it shades: update, then evaluate.
	AColor colour(ShadeContext &sc) const
	{
		// Update narrows the interval it is given, so each call starts again from FOREVER.
		Interval valid = FOREVER;
		map->Update(0, valid);
		return map->EvalColor(sc);
	}
	AColor colour() const
	{
		ShadeContext sc;
		return colour(sc);
	}
	float mono() const
	{
		// The same update as in colour() comes first, since EvalMono also depends on the state the
		// update leaves.
		Interval valid = FOREVER;
		map->Update(0, valid);
		ShadeContext sc;
		return map->EvalMono(sc);
	}

	Texmap *map;
};

/// A bitmap map of one pixel of 16-bit channels, its alpha taken from the image.
BitmapTex *pixelMap(WORD r, WORD g, WORD b, WORD a)
{
	// With a single pixel the expected colour does not depend on where the context's coordinates
	// fall in the image.
	BitmapTex *map = NewDefaultBitmapTex();
	auto *image = new Bitmap(1, 1);
	BMM_Color_64 pixel;
	pixel.r = r, pixel.g = g, pixel.b = b, pixel.a = a;
	image->PutPixels(0, 0, 1, &pixel);
	map->SetBitmap(image);
	return map;
}

float unit(WORD v)
{
	// Full scale is 65535, not 65536, so 65535 gives exactly 1 and 13107 gives 0.2.
	return float(v) / 65535.0f;
}

/// A map that gives one colour, any value the host could hand back, or bends normals by one vector.
class CFixedMap : public Texmap
{
public:
	// Each constructor fills one of the two values, so a test asks a fixed map only for the kind
	// of answer it was built with.
	explicit CFixedMap(AColor colour) : _Colour(colour) {}
	explicit CFixedMap(Point3 perturbation) : _Perturbation(perturbation) {}
	AColor EvalColor(ShadeContext &) override { return _Colour; }
	Point3 EvalNormalPerturb(ShadeContext &) override { return _Perturbation; }

private:
	AColor _Colour;
	Point3 _Perturbation;
};

void expectColour(const AColor &got, const AColor &want, const std::string &what)
{
	// The tolerance absorbs the rounding of float sums. EXPECT rather than ASSERT lets one failing
	// case report each channel that is off.
	EXPECT_NEAR(got.r, want.r, 1e-6f) << what;
	EXPECT_NEAR(got.g, want.g, 1e-6f) << what;
	EXPECT_NEAR(got.b, want.b, 1e-6f) << what;
	EXPECT_NEAR(got.a, want.a, 1e-6f) << what;
}

// Chunks as the scene file stores them: a 16-bit id, then the 32-bit length of the whole chunk.
void chunk(std::vector<std::uint8_t> &out, USHORT id, const std::vector<std::uint8_t> &body)
{
	// The 6 is the header itself, two bytes of id and four of length. Id 0x4000 with the four
	// bytes of "sum" and its zero becomes 00 40 0A 00 00 00 and then the body, low byte first in
	// both numbers; an empty body still has length 6.
	const std::uint32_t length = std::uint32_t(body.size() + 6);
	out.insert(out.end(), {std::uint8_t(id & 0xFF), std::uint8_t(id >> 8), std::uint8_t(length & 0xFF),
	                       std::uint8_t(length >> 8), std::uint8_t(length >> 16), std::uint8_t(length >> 24)});
	out.insert(out.end(), body.begin(), body.end());
}

// Chunk bodies holding a 32-bit integer, low byte first.
const std::vector<std::uint8_t> Int1 = {1, 0, 0, 0};
const std::vector<std::uint8_t> Int2 = {2, 0, 0, 0};

TEST(RGBAdd, DescribesItselfToTheHost)
{
	ASSERT_NE(tileUtilityModule(), nullptr);
	ClassDesc *desc = tileUtilityClass(1);
	ASSERT_NE(desc, nullptr);
	EXPECT_TRUE(desc->IsPublic());
	EXPECT_STREQ(desc->ClassName(), "RGB Additive");
	EXPECT_STREQ(desc->InternalName(), "RGBAdd");
	EXPECT_EQ(desc->SuperClassID(), 0xC10u);
	EXPECT_EQ(desc->ClassID(), Class_ID(0x05621932, 0x565a6387));
	EXPECT_EQ(desc->HInstance(), tileUtilityModule());

	CMap sum;
	ASSERT_NE(sum.map, nullptr);
	EXPECT_EQ(sum.map->ClassID(), desc->ClassID());
	MSTR name;
	sum.map->GetClassName(name);
	EXPECT_EQ(std::string(name), "RGB Additive");
	EXPECT_EQ(sum.map->NumSubTexmaps(), 2);
	EXPECT_EQ(std::string(sum.map->GetSubTexmapSlotName(0)), "Color 1");
	EXPECT_EQ(std::string(sum.map->GetSubTexmapSlotName(1)), "Color 2");
	// An index past the last slot gives an empty name.
	EXPECT_EQ(std::string(sum.map->GetSubTexmapSlotName(2)), "");
	EXPECT_EQ(std::string(sum.map->SubAnimName(0)), "Parameters");
	EXPECT_EQ(sum.map->SubAnim(0), sum.block());
	// Reference 0 is the block and the two maps follow it, so sub-map i is reference i + 1; the
	// checks at the end of this test rely on that shift, and so does the remapping of old files.
	EXPECT_EQ(sum.map->NumRefs(), 3);

	// The block, its names and where its maps live.
	IParamBlock2 *block = sum.block();
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(sum.map->GetParamBlockByID(0), block);
	EXPECT_EQ(sum.map->GetParamBlockByID(1), nullptr);
	EXPECT_EQ(block->GetDesc()->int_name, "parameters");
	EXPECT_EQ(block->GetDesc()->dlg_template, 1059);
	const struct
	{
		const char *name;
		ParamID id;
		ParamType2 type;
	} params[] = {{"color1", 0, TYPE_RGBA},  {"color2", 1, TYPE_RGBA},      {"map1", 2, TYPE_TEXMAP},
	              {"map2", 3, TYPE_TEXMAP},  {"map1Enabled", 4, TYPE_BOOL}, {"map2Enabled", 5, TYPE_BOOL},
	              {"alphaFrom", 6, TYPE_INT}};
	// The scene test reads parameters 4, 5 and 6 by number, so it holds only as long as these
	// pairs of name and id do.
	for (const auto &[param, id, type] : params)
	{
		EXPECT_EQ(block->GetParamIDByName(param), id) << param;
		EXPECT_EQ(block->GetParameterType(id), type) << param;
	}
	// The description declares mid grey for the second colour, yet a new map does not keep it; the
	// next test reads black from the same parameter.
	EXPECT_EQ(block->GetParamDef(1).def.p, Point3(0.5f, 0.5f, 0.5f));
	BitmapTex *first = NewDefaultBitmapTex();
	// Both ways of plugging in a map must end in the same place: writing parameter 2 fills sub-map
	// 0, and SetSubTexmap(1) below fills parameter 3.
	block->SetValue(ParamID(2), 0, first);
	EXPECT_EQ(sum.map->GetSubTexmap(0), first);
	EXPECT_EQ(sum.map->GetReference(1), first);
	sum.map->SetSubTexmap(1, NewDefaultBitmapTex());
	EXPECT_EQ(block->GetTexmap(3), sum.map->GetReference(2));
	EXPECT_EQ(sum.map->SubAnim(2), sum.map->GetReference(2));
}

TEST(RGBAdd, AddsItsColoursAndLimitsEachChannelToOne)
{
	CMap sum;
	// A new map is black on both sides, whatever the block's default for the second colour.
	expectColour(sum.colour(), AColor(0.0f, 0.0f, 0.0f, 1.0f), "new map");
	// 2 is the choice that multiplies the two alphas, as the cases of the next test show.
	EXPECT_EQ(sum.getInt("alphaFrom"), 2);
	EXPECT_EQ(sum.block()->GetColor(1), Color(0.0f, 0.0f, 0.0f));

	// In the first case red is 0.7 + 0.6 = 1.3, cut to 1, while green stays at 0.4. In the third,
	// red 2 becomes 1 and -0.5 becomes 0, giving 1, and blue is simply 0.25 + 0.25.
	const struct
	{
		Color c1, c2;
		AColor sum;
	} cases[] = {
	    {{0.7f, 0.2f, 0.0f}, {0.6f, 0.2f, 0.0f}, {1.0f, 0.4f, 0.0f, 1.0f}},
	    {{0.25f, 0.5f, 0.125f}, {0.25f, 0.25f, 0.5f}, {0.5f, 0.75f, 0.625f, 1.0f}},
	    // Each colour is brought into 0..1 before the sum.
	    {{2.0f, -1.0f, 0.25f}, {-0.5f, 3.0f, 0.25f}, {1.0f, 1.0f, 0.5f, 1.0f}},
	};
	for (const auto &[c1, c2, want] : cases)
	{
		// The same map each time: a change of the block reaches the next update.
		sum.set("color1", c1);
		sum.set("color2", c2);
		expectColour(sum.colour(), want, "sum");
	}

	// One context goes through both evaluations, so the 9 at the end has to replace the 3 that the
	// first evaluation left alone.
	ShadeContext sc;
	sc.SetGBufferID(3);
	sum.colour(sc);
	EXPECT_EQ(sc.gbufId, 3) << "a map without a g-buffer id leaves the context's";
	sum.map->SetGBufID(9);
	sum.colour(sc);
	EXPECT_EQ(sc.gbufId, 9);
}

TEST(RGBAdd, MapsStandForTheirColoursAndGiveTheAlpha)
{
	CMap sum;
	const WORD r1 = 13107, g1 = 19660, b1 = 26214, a1 = 32768; // 0.2, 0.3, 0.4, about 0.5
	const WORD r2 = 6553, g2 = 6553, b2 = 60000, a2 = 16384;
	sum.map->SetSubTexmap(0, pixelMap(r1, g1, b1, a1));
	sum.map->SetSubTexmap(1, pixelMap(r2, g2, b2, a2));
	// Must stay invisible while map 1 is on; it shows up further down, once the map is switched
	// off.
	sum.set("color1", Color(0.9f, 0.9f, 0.9f));
	// Blue needs no sum here: 26214 and 60000 are about 0.4 and 0.92, which together pass 1 and
	// are cut to it.
	const float r = unit(r1) + unit(r2), g = unit(g1) + unit(g2);
	const struct
	{
		int alphaFrom;
		float alpha;
	} cases[] = {{0, unit(a1)}, {1, unit(a2)}, {2, unit(a1) * unit(a2)}};
	// Choice 0 takes the first map's alpha, 1 the second's and 2 their product, here about 0.5 *
	// 0.25 = 0.125.
	for (const auto &[alphaFrom, alpha] : cases)
	{
		sum.set("alphaFrom", alphaFrom);
		expectColour(sum.colour(), AColor(r, g, 1.0f, alpha), "alphaFrom " + std::to_string(alphaFrom));
	}

	// A switched-off map gives way to its colour, with alpha 1, whatever the map would give.
	sum.set("map1Enabled", 0);
	sum.set("alphaFrom", 0);
	expectColour(sum.colour(), AColor(std::min(0.9f + unit(r2), 1.0f), 0.9f + unit(g2), 1.0f, 1.0f), "map 1 off");
	// The second map is still on, so its alpha counts as before; the switch of map 1 replaces only
	// the first alpha by 1.
	sum.set("alphaFrom", 1);
	EXPECT_NEAR(sum.colour().a, unit(a2), 1e-6f);

	// Only the top of each channel is limited: a map below zero takes the sum below zero.
	sum.set("map1Enabled", 1);
	sum.set("alphaFrom", 2);
	// Red is -0.5 + 0.125 = -0.375 and stays there, blue is 2.125 and is cut to 1. The second side
	// has no map, so it counts with alpha 1 and the product is the fixed map's 0.5.
	sum.map->SetSubTexmap(0, new CFixedMap(AColor(-0.5f, 0.25f, 2.0f, 0.5f)));
	sum.map->SetSubTexmap(1, nullptr);
	sum.set("color2", Color(0.125f, 0.125f, 0.125f));
	expectColour(sum.colour(), AColor(-0.375f, 0.375f, 1.0f, 0.5f), "map below zero");
}

TEST(RGBAdd, MonoAddsIntensitiesAndNormalsAddPerturbations)
{
	CMap sum;
	// The intensity of a colour is the mean of its channels, so the blue of 0.3 counts as 0.1.
	// White already gives 1, and the sum of 1.1 is cut back to it.
	sum.set("color1", Color(1.0f, 1.0f, 1.0f));
	sum.set("color2", Color(0.0f, 0.0f, 0.3f));
	EXPECT_FLOAT_EQ(sum.mono(), 1.0f);
	sum.set("color1", Color(0.3f, 0.3f, 0.3f));
	EXPECT_NEAR(sum.mono(), 0.3f + 0.1f, 1e-6f);
	// The first map's mono value stands for the first colour's.
	sum.map->SetSubTexmap(0, pixelMap(0, 0, 6553, 65535));
	// The pixel has blue alone, about 0.1, so its mono value is a third of that, and the full
	// alpha has no part in it.
	EXPECT_NEAR(sum.mono(), unit(6553) / 3.0f + 0.1f, 1e-6f);

	sum.map->SetSubTexmap(0, new CFixedMap(Point3(0.25f, 0.0f, 0.0f)));
	sum.map->SetSubTexmap(1, new CFixedMap(Point3(0.0f, 0.5f, 0.125f)));
	// Shared by both updates below, so the check at the end of the test covers the two together.
	Interval valid = FOREVER;
	sum.map->Update(0, valid);
	ShadeContext sc;
	EXPECT_EQ(sum.map->EvalNormalPerturb(sc), Point3(0.25f, 0.5f, 0.125f));
	sum.set("map2Enabled", 0);
	// The switch takes effect through an update, so one has to run before the normal is asked for
	// again; after it the second map adds nothing.
	sum.map->Update(0, valid);
	EXPECT_EQ(sum.map->EvalNormalPerturb(sc), Point3(0.25f, 0.0f, 0.0f));
	EXPECT_EQ(valid, FOREVER) << "nothing here is animated";
}

TEST(RGBAdd, CloneCopiesTheBlockAndTheMapsAndResetClearsThem)
{
	CMap sum;
	sum.map->SetName("tint");
	sum.set("color1", Color(0.5f, 0.25f, 0.0f));
	sum.set("map2Enabled", 0);
	BitmapTex *diffuse = NewDefaultBitmapTex();
	diffuse->SetMapName("grass.tga");
	sum.map->SetSubTexmap(0, diffuse);

	RemapDir remap;
	CMap copy;
	// The map made by the constructor gives way to the clone, so that the destructor deletes the
	// clone and nothing is left behind.
	copy.map->DeleteThis();
	copy.map = static_cast<Texmap *>(sum.map->Clone(remap));
	EXPECT_EQ(copy.map->ClassID(), sum.map->ClassID());
	EXPECT_EQ(std::string(copy.map->GetName()), "tint");
	// With a shared block, the Reset below would wipe the copy's values too.
	ASSERT_NE(copy.block(), sum.block());
	EXPECT_EQ(copy.block()->GetColor(0), Color(0.5f, 0.25f, 0.0f));
	auto *copied = static_cast<BitmapTex *>(copy.map->GetSubTexmap(0));
	ASSERT_NE(copied, nullptr);
	EXPECT_NE(copied, diffuse);
	EXPECT_STREQ(copied->GetMapName(), "grass.tga");
	EXPECT_EQ(copy.map->GetSubTexmap(1), nullptr);
	EXPECT_EQ(copy.getInt("map2Enabled"), 0);

	sum.map->Reset();
	EXPECT_EQ(sum.map->GetSubTexmap(0), nullptr);
	// It was 0 before, so 1 shows that Reset brings the parameters back to their defaults and does
	// not merely drop the maps.
	EXPECT_EQ(sum.getInt("map2Enabled"), 1);
	expectColour(sum.colour(), AColor(0.0f, 0.0f, 0.0f, 1.0f), "reset");
	EXPECT_STREQ(copied->GetMapName(), "grass.tga") << "the copy keeps its maps";
}

TEST(RGBAdd, ItsPageShowsTheBlockAndSetsIt)
{
	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	// The scripted user is one shared object; it is emptied here and again at the end so that no
	// action passes from one test to another.
	user.reset();
	CMap sum;
	MaterialEditor editor;
	ParamDlg *dlg = sum.map->CreateParamDlg(nullptr, &editor);
	ASSERT_NE(dlg, nullptr);
	EXPECT_EQ(dlg->ClassID(), Class_ID(0x05621932, 0x565a6387));
	ASSERT_EQ(editor.pages().pageCount(), 1);
	HWND page = editor.pages().page(0);
	EXPECT_EQ(editor.pages().pageTitle(page), "RGB Additif Parameters");
	const auto buttonText = [&](int id)
	{
		char text[64] = {};
		GetWindowText(GetDlgItem(page, id), text, sizeof(text));
		return std::string(text);
	};
	// Controls 1216, 1217 and 1218 are the alpha choices 0, 1 and 2, so a new map has the last one
	// set. 1641 is the switch of map 2 and 1214 the button naming map 1.
	EXPECT_EQ(IsDlgButtonChecked(page, 1218), UINT(BST_CHECKED));
	EXPECT_EQ(IsDlgButtonChecked(page, 1640), UINT(BST_CHECKED));
	EXPECT_EQ(IsDlgButtonChecked(page, 1641), UINT(BST_CHECKED));
	EXPECT_EQ(buttonText(1214), "None");

	// The user's changes reach the block, and the evaluation.
	user.parse("click 1216\ncheck 1641 0\nclick 1267\ncolour 255 0 51", "page");
	// Plays the script just parsed: alpha choice 0, map 2 off, then the colour button, whose
	// dialog is answered by the colour line. Blue 51 of 255 arrives as 0.2, and the second colour
	// is still black, so the sum is the chosen colour.
	user.act();
	EXPECT_EQ(sum.getInt("alphaFrom"), 0);
	EXPECT_EQ(sum.getInt("map2Enabled"), 0);
	expectColour(sum.colour(), AColor(1.0f, 0.0f, 0.2f, 1.0f), "colour 1 chosen");
	EXPECT_EQ(user.refusedCount(), 0u);

	// Changes from elsewhere show on the page.
	sum.set("alphaFrom", 1);
	EXPECT_EQ(IsDlgButtonChecked(page, 1217), UINT(BST_CHECKED));
	EXPECT_EQ(IsDlgButtonChecked(page, 1216), UINT(BST_UNCHECKED));
	BitmapTex *grass = NewDefaultBitmapTex();
	grass->SetName("grass");
	sum.map->SetSubTexmap(0, grass);
	EXPECT_EQ(buttonText(1214), "grass");
	sum.map->SetSubTexmap(0, nullptr);
	EXPECT_EQ(buttonText(1214), "None");

	// The dialog has to go while the map and the editor, declared before it, still exist; it takes
	// its page out of the editor.
	dlg->DeleteThis();
	EXPECT_EQ(editor.pages().pageCount(), 0);
	user.reset();
}

TEST(RGBAdd, SavesTheBaseHeaderTheVersionAndTheMarkOfAFullBlock)
{
	CMap sum;
	sum.map->SetName("sum");
	ISave save;
	EXPECT_EQ(sum.map->Save(&save), IO_OK);
	// The whole stream is compared, so the order of the chunks counts, and any extra chunk, such
	// as the separate alpha choice 0x2010 of older files, would fail the test.
	std::vector<std::uint8_t> want;
	chunk(want, 0x4000, {'s', 'u', 'm', 0});
	chunk(want, 0x2020, Int2);
	chunk(want, 0x2030, {});
	EXPECT_EQ(save.bytes(), want);
}

TEST(RGBAdd, OlderFilesBringTheirSwitchesTheirAlphaChoiceAndTheirReferences)
{
	// A file from before the switches were parameters: map 1 off and the second alpha, in chunks of their own.
	{
		std::vector<std::uint8_t> bytes;
		chunk(bytes, 0x4000, {'o', 'l', 'd', 0});
		chunk(bytes, 0x1000, {});
		chunk(bytes, 0x2010, Int1);
		chunk(bytes, 0x2020, Int2);
		// An id the map does not know must be skipped without spoiling the load.
		chunk(bytes, 0x7777, {1, 2, 3});
		CMap sum;
		ILoad load(bytes.data(), bytes.size());
		ASSERT_EQ(sum.map->Load(&load), IO_OK);
		EXPECT_EQ(sum.map->RemapRefOnLoad(0), 0) << "a file with a version keeps its references where they are";
		load.runPostLoadCallbacks();
		EXPECT_EQ(std::string(sum.map->GetName()), "old");
		sum.set("color1", Color(0.25f, 0.0f, 0.0f));
		// White with alpha 0 would show at once if map 1 were still on. As it is off, red stays at
		// 0.25 from the colour, and alpha is the second map's 0.2.
		sum.map->SetSubTexmap(0, pixelMap(65535, 65535, 65535, 0));
		sum.map->SetSubTexmap(1, pixelMap(0, 0, 0, 13107));
		expectColour(sum.colour(), AColor(0.25f, 0, 0, unit(13107)), "map 1 off, alpha of map 2");
		EXPECT_EQ(sum.getInt("map1Enabled"), 0);
		EXPECT_EQ(sum.getInt("map2Enabled"), 1);
		EXPECT_EQ(sum.getInt("alphaFrom"), 1);
	}
	// Older still: no parameter block, so the maps were references 0 and 1 until the scene is linked.
	{
		std::vector<std::uint8_t> bytes;
		// Chunk 0x1001 switches map 2 off, as 0x1000 does for map 1, and no version chunk follows.
		chunk(bytes, 0x1001, {});
		CMap sum;
		ILoad load(bytes.data(), bytes.size());
		ASSERT_EQ(sum.map->Load(&load), IO_OK);
		// The block now sits at reference 0, so the old references 0 and 1 move up by one to the
		// map slots. Once the callbacks have run, numbers pass unchanged again.
		EXPECT_EQ(sum.map->RemapRefOnLoad(0), 1);
		EXPECT_EQ(sum.map->RemapRefOnLoad(1), 2);
		load.runPostLoadCallbacks();
		EXPECT_EQ(sum.map->RemapRefOnLoad(0), 0);
		// The update comes before the block is read, so the check holds whether the callbacks or
		// the first update carry the old switch over.
		sum.colour();
		EXPECT_EQ(sum.getInt("map2Enabled"), 0);
	}
	// The first block, two colours in an index-only block, becomes the current one.
	{
		std::vector<std::uint8_t> bytes;
		chunk(bytes, 0x2020, Int2);
		CMap sum;
		ILoad load(bytes.data(), bytes.size());
		ASSERT_EQ(sum.map->Load(&load), IO_OK);
		const ParamBlockDesc layout[] = {{TYPE_RGBA, nullptr, TRUE}, {TYPE_RGBA, nullptr, TRUE}};
		IParamBlock *first = CreateParameterBlock(layout, 2, 1);
		first->SetValue(0, 0, Color(0.5f, 0.0f, 0.0f));
		first->SetValue(1, 0, Color(0.0f, 0.25f, 0.0f));
		// Puts the old block where the scene loader would link it, at reference 0, before the
		// callbacks convert it.
		sum.map->ReplaceReference(0, first);
		EXPECT_EQ(sum.map->GetParamBlock(0), nullptr) << "no current block until the scene is linked";
		expectColour(sum.colour(), AColor(0.0f, 0.0f, 0.0f, 1.0f), "an update without a current block keeps the cache");
		load.runPostLoadCallbacks();
		ASSERT_NE(sum.block(), nullptr);
		expectColour(sum.colour(), AColor(0.5f, 0.25f, 0.0f, 1.0f), "colours of the first block");
	}
	// A cut alpha chunk is damage.
	{
		std::vector<std::uint8_t> bytes;
		// The body has two bytes where the integer needs four, as in Int1.
		chunk(bytes, 0x2010, {1, 0});
		CMap sum;
		ILoad load(bytes.data(), bytes.size());
		EXPECT_EQ(sum.map->Load(&load), IO_ERROR);
	}
}

TEST(RGBAdd, ASavedSceneComesBackWithTheSwitchesOfItsBlock)
{
	ASSERT_NE(tileUtilityModule(), nullptr);
	// The loader has to find the class by its id to create the map again, so it is registered for
	// the length of this test.
	ClassDirectory::instance().AddClass(tileUtilityClass(1));
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	const std::string path =
	    (std::filesystem::temp_directory_path() / ("kiv-rgbadd-" + std::to_string(::getpid()) + ".max")).string();
	{
		CMap sum;
		sum.set("map1Enabled", 0);
		sum.set("alphaFrom", 0);
		sum.set("color2", Color(0.0f, 0.5f, 0.0f));
		BitmapTex *additive = NewDefaultBitmapTex();
		additive->SetMapName("light.tga");
		sum.map->SetSubTexmap(1, additive);
		StdMat2 *material = NewDefaultStdMat();
		material->SetSubTexmap(ID_DI, sum.map);
		// The material holds the map from here on, and CMap must not delete it.
		sum.map = nullptr;
		INode *node = ip->CreateObjectNode(CreateNewTriObject());
		node->SetName("ground");
		node->SetMtl(material);
		ASSERT_TRUE(saveMaxFile(path.c_str()));
	}
	// Empties the scene, so whatever is found below can only have come from the file.
	ip->ResetScene();
	loadMaxFile(path.c_str());
	// Removed before the first ASSERT, which could leave the test early and the file behind.
	std::filesystem::remove(path);
	INode *node = ip->GetINodeByName("ground");
	ASSERT_NE(node, nullptr);
	ASSERT_NE(node->GetMtl(), nullptr);
	Texmap *map = node->GetMtl()->GetSubTexmap(ID_DI);
	ASSERT_NE(map, nullptr);
	ASSERT_EQ(map->ClassID(), Class_ID(0x05621932, 0x565a6387));
	IParamBlock2 *block = map->GetParamBlock(0);
	ASSERT_NE(block, nullptr);
	Interval valid = FOREVER;
	// Old switches can reach the block late, so an update runs before the values are read, as in
	// the tests of older files.
	map->Update(0, valid);
	EXPECT_EQ(block->GetInt(4), 0);
	// Map 2 was never switched off, so its default has to survive beside the saved 0 of map 1.
	EXPECT_EQ(block->GetInt(5), 1);
	EXPECT_EQ(block->GetInt(6), 0);
	EXPECT_EQ(block->GetColor(1), Color(0.0f, 0.5f, 0.0f));
	ASSERT_NE(map->GetSubTexmap(1), nullptr);
	EXPECT_STREQ(static_cast<BitmapTex *>(map->GetSubTexmap(1))->GetMapName(), "light.tga");
	EXPECT_EQ(map->GetSubTexmap(0), nullptr);
	ip->ResetScene();
	ClassDirectory::instance().RemoveClass(tileUtilityClass(1));
}

} // namespace
} // namespace KVTEST
