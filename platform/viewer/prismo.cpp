// The process's viewer and its window loop.

#include "platform/viewer/viewer.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/driver_loader.h"
#include "kiv/misc/debug.h"
#include "platform/windows/scripted_user.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <chrono>
#include <memory>
#include <thread>

namespace KV3D
{

namespace
{

/// The time from one frame to the next: 30 frames a second.
constexpr std::chrono::microseconds FramePeriod(33333);

CViewer &theViewer()
{
	static CViewer viewer;
	return viewer;
}

/// Writes the frame, top row first, as a PNG file.
bool savePicture(const std::vector<CRGBA> &pixels, uint32 width, uint32 height, const std::string &path)
{
	return stbi_write_png(path.c_str(), int(width), int(height), 4, pixels.data(), int(width * sizeof(CRGBA))) != 0;
}

} // namespace

IPrismo *IPrismo::getInterface(uint32 version)
{
	return version == InterfaceVersion ? &theViewer() : nullptr;
}

void IPrismo::releaseInterface(IPrismo *) {}

void CViewer::runViewer()
{
	if (_Running)
		return;
	_Running = true;
	IDriver *driver = nullptr;
	try
	{
		driver = createOpenGlDriver();
	}
	catch (const EDru &e)
	{
		kvwarning("The viewer has no driver: %s", e.what());
		_Running = false;
		return;
	}
	_OwnedDriver.reset(driver);
	if (openWindow(driver))
	{
		// Frames come at a steady rate, so that animations play at their own speed and the same input gives the
		// same frames; the window's events between two frames move the camera before the next one.
		const auto start = std::chrono::steady_clock::now();
		std::vector<CRGBA> last;
		for (uint64 frame = 0;; ++frame)
		{
			std::this_thread::sleep_until(start + frame * FramePeriod);
			renderFrame(std::chrono::duration<double>(frame * FramePeriod).count());
			last = readFrame();
			driver->swapBuffers();
			if (!pumpEvents())
				break;
		}
		const std::string screenshot = KVWIN::CScriptedUser::instance().screenshotFile();
		if (!screenshot.empty() && !savePicture(last, WindowWidth, WindowHeight, screenshot))
			kvwarning("The viewer cannot write %s", screenshot.c_str());
		closeWindow();
	}
	_Running = false;
}

} // namespace KV3D
