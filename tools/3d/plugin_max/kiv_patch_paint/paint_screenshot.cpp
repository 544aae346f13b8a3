// The PNG picture of the painter's window for unattended runs.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_screenshot.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/rgba.h"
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

#include <string>
#include <vector>

namespace KV3D
{

void keepPainterScreenshot(IDriver &driver)
{
	const std::string path = KVWIN::CScriptedUser::instance().screenshotFile();
	if (path.empty())
		return;
	uint32 width = 0, height = 0;
	driver.getWindowSize(width, height);
	if (width == 0 || height == 0)
		return;
	std::vector<CRGBA> pixels(size_t(width) * height);
	driver.readColorBufferRect(pixels, CIntRect(0, 0, sint32(width), sint32(height)));
	// The window shows no alpha: what blending left there would make the picture see-through.
	for (CRGBA &pixel : pixels)
		pixel.A = 255;
	if (!stbi_write_png(path.c_str(), int(width), int(height), 4, pixels.data(), int(width * sizeof(CRGBA))))
		kvwarning("The painter cannot write %s", path.c_str());
}

} // namespace KV3D
