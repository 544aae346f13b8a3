#include "kiv/3d/driver/driver.h"
#include "kiv/3d/kivu.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/mesh/coarse_mesh_manager.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/events.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <vector>

namespace KVTEST
{
namespace
{

using namespace KV3D;

/// Keeps the libraries that OpenGL loaded mapped until the end, so that the leak check can name them.
void pinLoadedLibraries()
{
	dl_iterate_phdr(
	    [](dl_phdr_info *info, size_t, void *)
	    {
		    if (info->dlpi_name && *info->dlpi_name)
			    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
		    return 0;
	    },
	    nullptr);
}

TEST(KIVU, OpensTheViewWithItsCameraAndKeysAndClosesItInReverse)
{
	ASSERT_TRUE(CKIVU::init(80, 60, CViewportRect(), 32, true, nullptr, false));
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
	ASSERT_EQ(SDL_PushEvent(&key), 1);
	CKIVU::EventServer.pump();
	EXPECT_TRUE(CKIVU::AsyncListener.isKeyPushed(KeyESCAPE, true));

	CKIVU::clearBuffers(CRGBA(10, 20, 30, 255));
	std::vector<CRGBA> pixel(1);
	CKIVU::Driver->readColorBufferRect(pixel, CIntRect(40, 30, 1, 1));
	EXPECT_EQ(pixel[0], CRGBA(10, 20, 30, 255));
	EXPECT_TRUE(CKIVU::swapBuffers());

	CKIVU::release();
	EXPECT_EQ(CKIVU::Driver, nullptr);
	EXPECT_EQ(CKIVU::ShapeStore, nullptr);
	EXPECT_EQ(CKIVU::Camera.get(), nullptr);
	EXPECT_EQ(CKIVU::Scene.getHrcTrav(), nullptr);
	EXPECT_EQ(CKIVU::Scene.getStaticCoarseMeshManager(), nullptr);

	// Closed: nothing is left to free, and the keys no longer listen.
	CKIVU::releaseDriver();
	CKIVU::releaseEventServer();
	CKIVU::EventServer.postEvent(new CEventKeyDown(KeyA, 0, true, nullptr));
	CKIVU::EventServer.pump();
	EXPECT_FALSE(CKIVU::AsyncListener.isKeyDown(KeyA));
}

} // namespace
} // namespace KVTEST
