/*
 * Checks how CKIVU opens and closes a view, by two routes. The first test runs in this process,
 * inspects CKIVU's static members after init and again after release, and in between sends a key
 * and reads back a pixel. The second hands lists of steps to a separate probe program and compares
 * its printed account with the expected text, which pins the order of the driver calls. CKIVU's
 * state is static, so the first test has to close what it opened, while each probe run starts
 * afresh.
 */
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/kivu.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/mesh/coarse_mesh_manager.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/events.h"
#include "tests/support/pinned_libraries.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace KVTEST
{
namespace
{

using namespace KV3D;

TEST(KIVU, OpensTheViewWithItsCameraAndKeysAndClosesItInReverse)
{
	// A key left down by an earlier view is forgotten.
	CKIVU::AsyncListener.onEvent(CEventKeyDown(KeyF1, 0, true, nullptr));
	// Proves the key was down beforehand; otherwise the check after init would pass even if the
	// event had never registered.
	ASSERT_TRUE(CKIVU::AsyncListener.isKeyDown(KeyF1));
	ASSERT_TRUE(CKIVU::init(80, 60, CViewportRect(), 32, true, nullptr, false));
	EXPECT_FALSE(CKIVU::AsyncListener.isKeyDown(KeyF1));
	// Has to come between init and release, while the driver's libraries are still loaded.
	pinLoadedLibraries();
	ASSERT_NE(CKIVU::Driver, nullptr);
	ASSERT_NE(CKIVU::ShapeStore, nullptr);
	EXPECT_EQ(CKIVU::Scene.getDriver(), CKIVU::Driver);
	EXPECT_EQ(CKIVU::Scene.getShapeStore(), CKIVU::ShapeStore);
	EXPECT_NE(CKIVU::Scene.getHrcTrav(), nullptr);

	// The camera is the scene's, perspective, 0.26 by 0.2 at its near plane 0.15.
	CCamera *camera = CKIVU::Camera;
	ASSERT_NE(camera, nullptr);
	EXPECT_EQ(CKIVU::Scene.getCam(), camera);
	const CViewFrustum &frustum = camera->getFrustum();
	EXPECT_TRUE(frustum.Perspective);
	EXPECT_FLOAT_EQ(frustum.Right - frustum.Left, 0.26f);
	// With the width above, a sum of zero puts the sides at -0.13 and 0.13, so the view is centred
	// horizontally.
	EXPECT_FLOAT_EQ(frustum.Right + frustum.Left, 0.f);
	EXPECT_FLOAT_EQ(frustum.Top - frustum.Bottom, 0.2f);
	EXPECT_FLOAT_EQ(frustum.Near, 0.15f);
	EXPECT_FLOAT_EQ(frustum.Far, 1000.f);
	for (CCoarseMeshManager *manager :
	     {CKIVU::Scene.getStaticCoarseMeshManager(), CKIVU::Scene.getDynamicCoarseMeshManager()})
	{
		ASSERT_NE(manager, nullptr);
		ASSERT_NE(manager->getTexture(), nullptr);
		EXPECT_EQ(manager->getTexture()->getFileName(), "kiv_coarse_texture.tga");
	}

	// The window's keys reach the key states through the event server.
	SDL_Event key{};
	key.type = SDL_KEYDOWN;
	key.key.keysym.sym = SDLK_ESCAPE;
	// The event only enters SDL's queue here, and 1 means it was accepted; the listener learns of
	// it when pump() runs.
	ASSERT_EQ(SDL_PushEvent(&key), 1);
	CKIVU::EventServer.pump();
	EXPECT_TRUE(CKIVU::AsyncListener.isKeyPushed(KeyESCAPE, true));

	CKIVU::clearBuffers(CRGBA(10, 20, 30, 255));
	std::vector<CRGBA> pixel(1);
	// One pixel at the middle of the 80 by 60 window, read before swapBuffers because OpenGL
	// leaves the back buffer undefined after a swap.
	CKIVU::Driver->readColorBufferRect(pixel, CIntRect(40, 30, 1, 1));
	EXPECT_EQ(pixel[0], CRGBA(10, 20, 30, 255));
	EXPECT_TRUE(CKIVU::swapBuffers());

	CKIVU::release();
	EXPECT_EQ(CKIVU::Driver, nullptr);
	EXPECT_EQ(CKIVU::ShapeStore, nullptr);
	EXPECT_EQ(CKIVU::Camera.get(), nullptr);
	EXPECT_EQ(CKIVU::Scene.getHrcTrav(), nullptr);
	EXPECT_EQ(CKIVU::Scene.getStaticCoarseMeshManager(), nullptr);

	// Closed: nothing is left to free. With no driver, releasing the event server only stops the keys.
	CKIVU::releaseDriver();
	// The listener is attached by hand and shown to hear KeyA first, so that its silence after
	// releaseEventServer means something.
	CKIVU::AsyncListener.attachTo(CKIVU::EventServer);
	CKIVU::EventServer.postEvent(new CEventKeyDown(KeyA, 0, true, nullptr));
	CKIVU::EventServer.pump();
	EXPECT_TRUE(CKIVU::AsyncListener.isKeyDown(KeyA));
	// Forgets the first KeyA; left down, it would make the last check fail although the second
	// event went unheard.
	CKIVU::AsyncListener.clearKeyStates();
	CKIVU::releaseEventServer();
	CKIVU::EventServer.postEvent(new CEventKeyDown(KeyA, 0, true, nullptr));
	CKIVU::EventServer.pump();
	EXPECT_FALSE(CKIVU::AsyncListener.isKeyDown(KeyA));
}

/// The account that the probe program gives of the steps, beside its driver module that refuses a step on request.
std::string probe(const std::string &steps)
{
	// The shell splits steps at the spaces, so "refuse:init init state" arrives as three
	// arguments. Only standard output is captured.
	FILE *out = popen((std::string(KIV_KIVU_PROBE) + " " + steps).c_str(), "r");
	if (!out)
		return "cannot start the probe";
	std::string account;
	char line[1024];
	// A line longer than the buffer comes in several pieces, which the appending joins again.
	while (std::fgets(line, sizeof(line), out))
		account += line;
	// The probe must exit with 0 even when a step was refused. A failure here still returns the
	// account, so the caller's comparison shows it too.
	EXPECT_EQ(pclose(out), 0) << steps;
	return account;
}

std::string probeFolder()
{
	std::string program = KIV_KIVU_PROBE;
	char folder[PATH_MAX];
	// Cuts from the last slash on: "/a/b/probe" becomes "/a/b". The path must contain a slash,
	// since resize throws on npos.
	program.resize(program.rfind('/'));
	return realpath(program.c_str(), folder) ? std::string(folder) + "/" : program;
}

TEST(KIVU, CallsTheDriverInOrderAndLeavesARefusedStartHalfOpenForReleaseDriver)
{
	// Expected in every case, even when creation is refused, because the module is loaded before
	// the driver is created.
	const std::string loading =
	    "info (misc/module.cpp): Module: loading 'kvdriver_opengl_r.dll' from folder '" + probeFolder() + "'\n";
	// The same state follows a refusal by init, setDisplay or activate: camera and scene are set
	// up only after all three succeed.
	const std::string halfOpen = "state: Driver set, ShapeStore set, Camera null, scene traversals null, scene driver "
	                             "null, scene shapes null, keys unheard\n";
	const std::string closed = "state: Driver null, ShapeStore null, Camera null, scene traversals null, scene driver "
	                           "null, scene shapes null, keys unheard\n";
	// Has no line end, so that each case can append " -> true" or " -> false".
	const std::string display = "driver: setDisplay window 0x1234, 320x200, 24 bits, windowed 0, flag 1";
	const struct
	{
		const char *steps;
		std::string account;
	} cases[] = {
	    {"refuse:init init state releaseDriver state releaseDriver",
	     "> refuse:init\n> init\n" + loading +
	         "driver: init -> false\n"
	         "warning (3d/kivu.cpp): CKIVU::initDriver: init() failed\n"
	         "init -> false\n"
	         "> state\n" +
	         halfOpen + "> releaseDriver\ndriver: release\ndriver: delete\n> state\n" + closed + "> releaseDriver\n"},
	    {"refuse:setDisplay init state releaseDriver state",
	     "> refuse:setDisplay\n> init\n" + loading + "driver: init -> true\n" + display +
	         " -> false\n"
	         "warning (3d/kivu.cpp): CKIVU::initDriver: setDisplay() failed\n"
	         "init -> false\n"
	         "> state\n" +
	         halfOpen + "> releaseDriver\ndriver: release\ndriver: delete\n> state\n" + closed},
	    // The driver's exception leaves init with the shape store made and no driver.
	    {"refuse:create init state releaseDriver state",
	     "> refuse:create\n> init\n" + loading +
	         "EDru: kvdriver_opengl_r.dll can't create driver\n"
	         "> state\n"
	         "state: Driver null, ShapeStore set, Camera null, scene traversals null, scene driver null, scene shapes "
	         "null, keys unheard\n"
	         "> releaseDriver\n> state\n" +
	         closed},
	    // The painter releases the whole layer after a refusal: the event source that was never added is removed.
	    {"refuse:activate init state release state",
	     "> refuse:activate\n> init\n" + loading + "driver: init -> true\n" + display +
	         " -> true\n"
	         "driver: activate -> false\n"
	         "warning (3d/kivu.cpp): CKIVU::initDriver: activate() failed\n"
	         "init -> false\n"
	         "> state\n" +
	         halfOpen + "> release\ndriver: getEventSource\ndriver: release\ndriver: delete\n> state\n" + closed},
	    // Opened: the keys listen to the driver's events; shut down, the events stop before the driver goes.
	    {"init state clearBuffers swapBuffers release state",
	     "> init\n" + loading + "driver: init -> true\n" + display +
	         " -> true\n"
	         "driver: activate -> true\n"
	         "driver: getEventSource\n"
	         "init -> true\n"
	         "> state\n"
	         "driver: deliverEvents\n"
	         "state: Driver set, ShapeStore set, Camera set, scene traversals set, scene driver set, scene shapes "
	         "set, keys heard\n"
	         "> clearBuffers\n"
	         "driver: clearColorBuffer 10 20 30 40\n"
	         "driver: clearDepthBuffer 1\n"
	         "> swapBuffers\n"
	         "driver: swapBuffers\n"
	         "swapBuffers -> true\n"
	         "> release\n"
	         "driver: getEventSource\n"
	         "driver: release\n"
	         "driver: delete\n"
	         "> state\n" +
	         closed},
	};
	// The whole text must match, so a missing, extra or reordered driver call fails its case, and
	// the remaining cases still run.
	for (const auto &[steps, account] : cases)
		EXPECT_EQ(probe(steps), account) << steps;
}

} // namespace
} // namespace KVTEST
