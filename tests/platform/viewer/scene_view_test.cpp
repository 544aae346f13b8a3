#include "kiv/misc/rgba.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace KVMISC;

namespace
{

const std::string Models = "/usr/share/assimp/models/";

/// A picture read back from its PNG file, top row first.
struct CPicture
{
	int Width = 0;
	int Height = 0;
	std::vector<CRGBA> Pixels;

	CRGBA at(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

bool readPicture(const std::string &path, CPicture &picture)
{
	int channels = 0;
	unsigned char *bytes = stbi_load(path.c_str(), &picture.Width, &picture.Height, &channels, 4);
	if (!bytes)
		return false;
	picture.Pixels.resize(size_t(picture.Width) * size_t(picture.Height));
	for (size_t i = 0; i < picture.Pixels.size(); ++i)
		picture.Pixels[i] = CRGBA(bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]);
	stbi_image_free(bytes);
	return true;
}

/// Runs kivhost from the build with the arguments; answers its exit status. OpenGL's libraries leak and are
/// unloaded before the leak check could name them, so the child leaves leaks out; the viewer's own are checked in
/// process, where the libraries stay mapped.
int kivhost(const std::string &arguments, const std::string &environment = "")
{
	const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + environment + " " +
	                            std::string(std::getenv("KIV_BIN_DIR")) + "/kivhost " + arguments +
	                            " >kivhost.out 2>&1";
	const int status = std::system(command.c_str());
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isYellow(const CRGBA &c)
{
	return c.R > 150 && c.G > 120 && c.B < 80;
}

bool isBlack(const CRGBA &c)
{
	return c.R < 16 && c.G < 16 && c.B < 16;
}

/// What the last kivhost run printed.
std::string output()
{
	std::ifstream file("kivhost.out");
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// Writes the scripted user's input file.
void writeInput(const std::string &path, const std::string &text)
{
	std::FILE *file = std::fopen(path.c_str(), "wb");
	ASSERT_NE(file, nullptr);
	std::fputs(text.c_str(), file);
	std::fclose(file);
}

/// Writes the exporter's options file under configuration/kiv/plugcfg, by hand, field by field: lighting on, the
/// shadow and oversampling options as given, no surface lighting, the background colour left alone.
void writeLightingOptions(const std::string &configuration, bool shadow, int overSampling = 1)
{
	const std::filesystem::path folder = std::filesystem::path(configuration) / "kiv" / "plugcfg";
	std::filesystem::create_directories(folder);
	std::vector<unsigned char> bytes = {4};
	const auto putFloat = [&bytes](float value)
	{
		unsigned char raw[4];
		std::memcpy(raw, &value, 4);
		bytes.insert(bytes.end(), raw, raw + 4);
	};
	const auto putInt = [&bytes](int value)
	{
		for (int i = 0; i < 4; ++i)
			bytes.push_back((unsigned char)(unsigned(value) >> (8 * i)));
	};
	putFloat(0.8f);                                           // surface height
	bytes.push_back(0);                                       // no surface lighting
	putFloat(1.5f);                                           // surface cell
	bytes.push_back(0);                                       // no background colour
	bytes.insert(bytes.end(), {0, (unsigned char)shadow, 1}); // lumels hidden, shadows, lighting
	putInt(1);
	bytes.push_back('.'); // lightmap folder
	putInt(0);            // light method
	putFloat(0.25f);      // lumel size
	putInt(overSampling);
	bytes.push_back(0); // all nodes cast shadows
	std::FILE *file = std::fopen((folder / "KivExportScene.cfg").c_str(), "wb");
	ASSERT_NE(file, nullptr);
	std::fwrite(bytes.data(), 1, bytes.size(), file);
	std::fclose(file);
}

/// The mean column of the pixels that pass the test, and how many there are.
double meanColumn(const CPicture &picture, bool (*test)(const CRGBA &), size_t &count)
{
	double sum = 0;
	count = 0;
	for (int y = 0; y < picture.Height; ++y)
		for (int x = 0; x < picture.Width; ++x)
			if (test(picture.at(x, y)))
			{
				sum += x;
				++count;
			}
	return count ? sum / double(count) : 0;
}

size_t differingPixels(const CPicture &a, const CPicture &b)
{
	size_t count = 0;
	for (size_t i = 0; i < a.Pixels.size() && i < b.Pixels.size(); ++i)
		count += a.Pixels[i] != b.Pixels[i];
	return count;
}

} // namespace

// The duck, exported in memory and shown by the viewer, stands the right way up with its texture: the head above
// the body, the orange beak in front, the scene's black background around it.
TEST(SceneView, ShowsTheTexturedDuckTheRightWayUp)
{
	const std::string scene = Models + "Collada/duck.dae";
	ASSERT_TRUE(std::filesystem::exists(scene)) << scene << " is not installed (assimp-testmodels)";
	std::filesystem::remove("duck.png");
	ASSERT_EQ(kivhost(scene + " -e 'select geometry' -e 'KivViewShape()' --screenshot duck.png"), 0);
	CPicture picture;
	ASSERT_TRUE(readPicture("duck.png", picture));
	ASSERT_EQ(picture.Width, 640);
	ASSERT_EQ(picture.Height, 480);
	const struct
	{
		int x, y;
		bool (*test)(const CRGBA &);
		const char *what;
	} cases[] = {
	    {350, 150, isYellow, "head"},          {300, 330, isYellow, "body"},
	    {200, 100, isBlack, "above the tail"}, {350, 460, isBlack, "below the body"},
	    {10, 10, isBlack, "top left corner"},  {630, 470, isBlack, "bottom right corner"},
	};
	for (const auto &c : cases)
	{
		const CRGBA p = picture.at(c.x, c.y);
		EXPECT_TRUE(c.test(p)) << c.what << " at " << c.x << ", " << c.y << ": " << int(p.R) << " " << int(p.G) << " "
		                       << int(p.B);
	}
	// The beak is orange: the texture, not the material's plain colour, gives it.
	const CRGBA beak = picture.at(445, 168);
	EXPECT_GT(beak.R, 180) << int(beak.G);
	EXPECT_LT(beak.G, 160);
	EXPECT_LT(beak.B, 60);
}

// A screenshot that no window drew fails the run, and leaves no file from an earlier run standing for it.
TEST(SceneView, AScreenshotWithoutAWindowFailsTheRun)
{
	{
		std::FILE *stale = std::fopen("none.png", "wb");
		ASSERT_NE(stale, nullptr);
		std::fclose(stale);
	}
	EXPECT_NE(kivhost("-e 'true' --screenshot none.png"), 0);
	EXPECT_FALSE(std::filesystem::exists("none.png"));
}

// Recorded mouse input moves the camera between frames: a middle drag over a tenth of the window's width pans the
// view so that what lies under the cursor follows it, 64 pixels to the right, give or take the duck's depth.
TEST(SceneView, AMiddleDragPansTheView)
{
	const std::string scene = Models + "Collada/duck.dae";
	ASSERT_TRUE(std::filesystem::exists(scene)) << scene << " is not installed (assimp-testmodels)";
	const std::string view = scene + " -e 'select geometry' -e 'KivViewShape()'";
	ASSERT_EQ(kivhost(view + " --screenshot still.png"), 0);
	writeInput("drag.txt", "mousedown 0.5 0.5 2\nframe\nmousemove 0.55 0.5 2\nframe\nmousemove 0.6 0.5 2\n"
	                       "mouseup 0.6 0.5 2\nframe\n");
	ASSERT_EQ(kivhost(view + " --input drag.txt --screenshot dragged.png"), 0);
	CPicture still, dragged;
	ASSERT_TRUE(readPicture("still.png", still));
	ASSERT_TRUE(readPicture("dragged.png", dragged));
	size_t stillCount = 0, draggedCount = 0;
	const double before = meanColumn(still, isYellow, stillCount);
	const double after = meanColumn(dragged, isYellow, draggedCount);
	ASSERT_GT(stillCount, 1000u);
	EXPECT_NEAR(after - before, 64.0, 8.0);
	// A pan moves the view without turning it: the duck keeps its size.
	EXPECT_NEAR(double(draggedCount), double(stillCount), 0.1 * double(stillCount));
}

// The window draws a frame for each recorded frame, and the animations play on meanwhile: after half a second the
// walking figure stands elsewhere than in the first frame, and once the frames run out the window closes by itself.
TEST(SceneView, TheFramesOfTheRecordedInputPlayTheAnimation)
{
	const std::string scene = Models + "X/Testwuson.X";
	ASSERT_TRUE(std::filesystem::exists(scene)) << scene << " is not installed (assimp-testmodels)";
	const std::string view = scene + " -e 'select geometry' -e 'KivViewShape()'";
	std::string frames;
	for (int i = 0; i < 15; ++i)
		frames += "frame\n";
	writeInput("frames.txt", frames);
	ASSERT_EQ(kivhost(view + " --screenshot first.png"), 0);
	ASSERT_EQ(kivhost(view + " --input frames.txt --screenshot later.png"), 0);
	ASSERT_EQ(kivhost(view + " --input frames.txt --screenshot again.png"), 0);
	CPicture first, later, again;
	ASSERT_TRUE(readPicture("first.png", first));
	ASSERT_TRUE(readPicture("later.png", later));
	ASSERT_TRUE(readPicture("again.png", again));
	EXPECT_GT(differingPixels(first, later), 500u);
	EXPECT_EQ(differingPixels(later, again), 0u) << "the same input gives the same frames";
}

// With lighting on, the view lights its instance group with the instance lighter: under a roof that hides the
// lamp above, the floor stays dark when shadows are on, and takes the lamp's light when they are off; the roof,
// which the lamp reaches either way, looks the same in both.
TEST(SceneView, TheInstanceLighterShadesTheGroupThatTheViewShows)
{
	writeInput("lit.ms", "floor = Box name:\"Floor\" length:20 width:20 height:1 pos:[0, 0, -1]\n"
	                     "roof = Box name:\"Roof\" length:8 width:8 height:0.2 pos:[0, 0, 4]\n"
	                     "floor.material = Standardmaterial name:\"Stone\"\n"
	                     "roof.material = Standardmaterial name:\"Slate\"\n"
	                     "lamp = Omnilight name:\"Lamp\" pos:[0, 0, 8] castShadows:true useFarAtten:true "
	                     "farAttenStart:20 farAttenEnd:40\n"
	                     "select geometry\nKivViewShape()\n");
	const std::filesystem::path here = std::filesystem::current_path();
	writeLightingOptions((here / "shadows").string(), true);
	// The options' oversampling goes up to a power of two, and the lighter takes at most 16 samples: 20 gives 16,
	// where 32 would be refused by an assertion.
	writeLightingOptions((here / "no_shadows").string(), false, 20);
	ASSERT_EQ(kivhost("--script lit.ms --screenshot shadowed.png", "XDG_CONFIG_HOME=" + (here / "shadows").string()),
	          0);
	ASSERT_EQ(kivhost("--script lit.ms --screenshot open.png", "XDG_CONFIG_HOME=" + (here / "no_shadows").string()), 0);
	EXPECT_EQ(output().find("AST"), std::string::npos) << output();
	CPicture shadowed, open;
	ASSERT_TRUE(readPicture("shadowed.png", shadowed));
	ASSERT_TRUE(readPicture("open.png", open));
	const CRGBA floorShadowed = shadowed.at(320, 300), floorOpen = open.at(320, 300);
	EXPECT_LT(floorShadowed.G, 50);
	EXPECT_GT(floorOpen.G, 80);
	EXPECT_EQ(shadowed.at(320, 190), open.at(320, 190)) << "the roof";
	EXPECT_GT(shadowed.at(320, 190).G, 80) << "the roof";
}

// Two meshes of one name give the viewer two shapes of which it keeps the first: the lighter casts the shadows of
// both instances from the kept one, never from the one the viewer let go. The second roof, drawn and lit with the
// first one's shape, hides the lamp from the floor under it.
TEST(SceneView, MeshesOfOneNameCastShadowsFromTheShapeTheViewerKeeps)
{
	writeInput("twins.ms", "floor = Box name:\"Floor\" length:10 width:10 height:1 pos:[8, 0, -1]\n"
	                       "a = Box name:\"Roof\" length:12 width:12 height:0.2 pos:[-8, 0, 4]\n"
	                       "b = Box name:\"Roof\" length:4 width:4 height:0.2 pos:[8, 0, 4]\n"
	                       "floor.material = Standardmaterial name:\"Stone\"\n"
	                       "lamp = Omnilight name:\"Lamp\" pos:[8, 0, 8] castShadows:true useFarAtten:true "
	                       "farAttenStart:20 farAttenEnd:40\n"
	                       "select geometry\nKivViewShape()\n");
	const std::filesystem::path here = std::filesystem::current_path();
	writeLightingOptions((here / "twins").string(), true);
	ASSERT_EQ(kivhost("--script twins.ms --screenshot twins.png", "XDG_CONFIG_HOME=" + (here / "twins").string()), 0);
	EXPECT_EQ(output().find("AST"), std::string::npos) << output();
	CPicture picture;
	ASSERT_TRUE(readPicture("twins.png", picture));
	EXPECT_LT(picture.at(430, 270).G, 50) << "the floor";
	EXPECT_GT(picture.at(440, 210).G, 80) << "the second roof";
}

// The view computes the lightmaps of the meshes it shows: the lit room of the examples, seen with shadows on, has
// the crate's shadow on its floor, and the same view with shadows off has none there.
TEST(SceneView, TheLightmappedRoomShowsTheShadowOfItsCrate)
{
	const std::string room = std::string(std::getenv("KIV_SOURCE_DIR")) + "/examples/lightmap_room.obj";
	writeInput("room.ms", "importFile \"" + room +
	                          "\"\nsaveMaxFile \"room.max\"\n"
	                          "lit = KivMaterial name:\"Lit\" iShaderType:4 bLightMap:true iLightMapChannel:1 "
	                          "bEnableSlot_1:true tTexture_1:(Bitmaptexture filename:\"tiles.tga\")\n"
	                          "$Floor.material = lit\n$Wall.material = lit\n"
	                          "crate = Box name:\"Crate\" length:2 width:2 height:2 pos:[0.5, 1, 0]\n"
	                          "spot = freeSpot name:\"Spot\" pos:[1, 0, 6] hotspot:50 falloff:70 castShadows:true "
	                          "useFarAtten:true farAttenStart:8 farAttenEnd:14\n"
	                          "select #($Floor, $Wall, crate)\nKivViewShape()\n");
	// A white texture under the lightmap, so that the picture shows the lightmap alone.
	{
		std::FILE *tiles = std::fopen("tiles.tga", "wb");
		ASSERT_NE(tiles, nullptr);
		const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 8};
		std::fwrite(header, 1, sizeof(header), tiles);
		const std::vector<unsigned char> white(4 * 4 * 4, 255);
		std::fwrite(white.data(), 1, white.size(), tiles);
		std::fclose(tiles);
	}
	const std::filesystem::path here = std::filesystem::current_path();
	writeLightingOptions((here / "room_shadows").string(), true);
	writeLightingOptions((here / "room_open").string(), false);
	ASSERT_EQ(kivhost("--script room.ms --screenshot room_shadows.png",
	                  "XDG_CONFIG_HOME=" + (here / "room_shadows").string()),
	          0);
	ASSERT_EQ(
	    kivhost("--script room.ms --screenshot room_open.png", "XDG_CONFIG_HOME=" + (here / "room_open").string()), 0);
	CPicture shadowed, open;
	ASSERT_TRUE(readPicture("room_shadows.png", shadowed));
	ASSERT_TRUE(readPicture("room_open.png", open));
	// Left of the crate, where the spot's light passes the crate's top edge.
	EXPECT_LT(shadowed.at(295, 275).G, 40);
	EXPECT_GT(open.at(295, 275).G, 80);
	// In front of the crate, lit either way.
	EXPECT_GT(shadowed.at(400, 300).G, 80);
	EXPECT_NEAR(shadowed.at(400, 300).G, open.at(400, 300).G, 4);
}

// The lightmap example, run as run.sh runs it (from out/ beside examples/, with no options file), shows its room
// lit as its shapes were exported: the spot's disc on the tiled floor, the crate's shadow in it, and the floor dark
// beyond the disc's edge; the floor's texture ships with the example.
TEST(SceneView, TheLightmapExampleShowsItsRoomLitWithTheSpotAndTheShadow)
{
	const std::filesystem::path run = std::filesystem::current_path() / "example_run";
	std::filesystem::remove_all(run);
	std::filesystem::create_directories(run / "out");
	std::filesystem::create_directories(run / "config");
	std::filesystem::create_directory_symlink(std::filesystem::path(std::getenv("KIV_SOURCE_DIR")) / "examples",
	                                          run / "examples");
	const std::filesystem::path here = std::filesystem::current_path();
	std::filesystem::current_path(run / "out");
	const int status = kivhost("--script ../examples/lightmap.ms --screenshot lightmap.png",
	                           "XDG_CONFIG_HOME=" + (run / "config").string());
	std::filesystem::current_path(here);
	std::filesystem::rename(run / "out" / "kivhost.out", "kivhost.out");
	ASSERT_EQ(status, 0) << output();
	EXPECT_EQ(output().find("Missing"), std::string::npos) << output();
	CPicture picture;
	ASSERT_TRUE(readPicture((run / "out" / "lightmap.png").string(), picture));
	// The darkest and brightest green of the 9 by 9 pixels around (x, y).
	const auto greens = [&picture](int x, int y)
	{
		int low = 255, high = 0;
		for (int dy = -4; dy <= 4; ++dy)
			for (int dx = -4; dx <= 4; ++dx)
			{
				low = std::min<int>(low, picture.at(x + dx, y + dy).G);
				high = std::max<int>(high, picture.at(x + dx, y + dy).G);
			}
		return std::pair(low, high);
	};
	EXPECT_LT(greens(296, 275).second, 40) << "the crate's shadow, left of it";
	EXPECT_GT(greens(330, 310).first, 110) << "the disc, in front of the crate";
	EXPECT_LT(greens(460, 330).second, 30) << "the floor beyond the disc";
}

// A skinned figure whose skeleton root has no animation of its own stands where it was bound, and the camera frames
// all of it: the jointed post of the examples, a bar four times as tall as it is wide, stands upright inside the
// window.
TEST(SceneView, ShowsAWholeSkinnedFigureStandingWhereItWasBound)
{
	const std::string figure = std::string(std::getenv("KIV_SOURCE_DIR")) + "/examples/figure.x";
	ASSERT_EQ(kivhost(figure + " -e 'select geometry' -e 'KivViewShape()' --screenshot figure.png"), 0);
	CPicture picture;
	ASSERT_TRUE(readPicture("figure.png", picture));
	const CRGBA background = picture.at(0, 0);
	int left = picture.Width, right = -1, top = picture.Height, bottom = -1;
	for (int y = 0; y < picture.Height; ++y)
		for (int x = 0; x < picture.Width; ++x)
			if (picture.at(x, y) != background)
			{
				left = std::min(left, x);
				right = std::max(right, x);
				top = std::min(top, y);
				bottom = std::max(bottom, y);
			}
	ASSERT_GE(right, left) << "nothing drawn";
	EXPECT_GT(left, 0);
	EXPECT_GT(top, 0);
	EXPECT_LT(right, picture.Width - 1);
	EXPECT_LT(bottom, picture.Height - 1);
	EXPECT_GT(bottom - top, 3 * (right - left)) << left << " " << top << " " << right << " " << bottom;
}

// Instances inside a cell of the group are seen from the camera outside it: a table inside a room shows, however the
// room lets itself be seen from outside, and the room itself, a cell and not a shape, draws nothing.
TEST(SceneView, ShowsWhatTheCellsOfAGroupHoldFromOutside)
{
	writeInput("cells.ms", "room = Box name:\"Room\" length:10 width:10 height:4\n"
	                       "setAppData room 0x54D23621 \"2\"\n"
	                       "table = Box name:\"Table\" length:2 width:2 height:1 pos:[0, 0, 0]\n"
	                       "setAppData table 0x54D23621 \"32\"\n"
	                       "select geometry\nKivViewShape()\n");
	ASSERT_EQ(kivhost("--script cells.ms --screenshot cells.png"), 0);
	CPicture picture;
	ASSERT_TRUE(readPicture("cells.png", picture));
	const CRGBA background = picture.at(0, 0);
	EXPECT_NE(picture.at(320, 240), background) << "the table, in the middle of the view";
	EXPECT_EQ(picture.at(5, 240), background);
}

// The lightmap calculation runs in the progress window of the view's mesh pass, and the window's "Interrupt"
// ends the pass after the node being built: of the two lightmapped meshes, only the first gets its lightmap.
TEST(SceneView, InterruptingTheProgressWindowEndsTheMeshPassAfterTheCurrentNode)
{
	const std::string room = std::string(std::getenv("KIV_SOURCE_DIR")) + "/examples/lightmap_room.obj";
	writeInput("lightmapped.ms", "importFile \"" + room +
	                                 "\"\nsaveMaxFile \"room.max\"\n"
	                                 "lit = KivMaterial name:\"Lit\" iShaderType:4 bLightMap:true iLightMapChannel:1 "
	                                 "bEnableSlot_1:true tTexture_1:(Bitmaptexture filename:\"tiles.tga\")\n"
	                                 "$Floor.material = lit\n$Wall.material = lit\n"
	                                 "select #($Floor, $Wall)\nKivViewShape()\n");
	writeInput("interrupt.txt", "click 1027\n");
	const std::filesystem::path here = std::filesystem::current_path();
	writeLightingOptions((here / "lightmaps").string(), false);
	const std::string environment = "XDG_CONFIG_HOME=" + (here / "lightmaps").string();
	for (const char *file : {"room_floor_0.tga", "room_wall_0.tga"})
		std::filesystem::remove(file);
	ASSERT_EQ(kivhost("--script lightmapped.ms", environment), 0);
	EXPECT_TRUE(std::filesystem::exists("room_floor_0.tga"));
	EXPECT_TRUE(std::filesystem::exists("room_wall_0.tga"));
	for (const char *file : {"room_floor_0.tga", "room_wall_0.tga"})
		std::filesystem::remove(file);
	ASSERT_EQ(kivhost("--script lightmapped.ms --input interrupt.txt", environment), 0);
	EXPECT_TRUE(std::filesystem::exists("room_floor_0.tga"));
	EXPECT_FALSE(std::filesystem::exists("room_wall_0.tga"));
	EXPECT_EQ(output().find("refused"), std::string::npos) << output();
}

// A pool of water reflects its environment map: seen from above, the surface takes the blue of the sky texture of
// the examples, over the whole middle of the pool, however this driver draws its bump stages.
TEST(SceneView, ThePoolReflectsItsSky)
{
	const std::string examples = std::string(std::getenv("KIV_SOURCE_DIR")) + "/examples/";
	writeInput("pool.ms", "pool = Box name:\"Pool\" length:10 width:10 height:0\n"
	                      "pool.material = KivMaterial name:\"Water\" bWater:true "
	                      "bEnableSlot_1:true tTexture_1:(Bitmaptexture filename:\"" +
	                          examples + "sky.tga\") bEnableSlot_5:true tTexture_5:(Bitmaptexture filename:\"" +
	                          examples + "ripples.tga\") bEnableSlot_6:true tTexture_6:(Bitmaptexture filename:\"" +
	                          examples +
	                          "waves.tga\")\n"
	                          "select geometry\nKivViewShape()\n");
	ASSERT_EQ(kivhost("--script pool.ms --screenshot pool.png"), 0) << output();
	CPicture picture;
	ASSERT_TRUE(readPicture("pool.png", picture));
	for (const int x : {260, 320, 380})
	{
		const CRGBA p = picture.at(x, 250);
		EXPECT_GT(p.B, 200) << x << ": " << int(p.R) << " " << int(p.G) << " " << int(p.B);
		EXPECT_GT(int(p.B) - int(p.R), 60) << x;
	}
	EXPECT_TRUE(isBlack(picture.at(320, 40))) << "the background above the pool";
}
