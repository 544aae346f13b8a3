/*
 * Saves what an X window shows as an RGB PNG. The window's size is asked first, its pixels are
 * fetched in one XGetImage call, repacked to three bytes each and handed to stb_image_write, whose
 * implementation is compiled here.
 */
#include "tests/platform/gui/gui_screen.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace KVTEST::Gui
{

bool saveWindowPicture(Display *display, Window window, const std::filesystem::path &file)
{
	XWindowAttributes attributes;
	if (!XGetWindowAttributes(display, window, &attributes))
		return false;
	XImage *image =
	    XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
	if (!image)
		return false;
	std::vector<unsigned char> rgb(size_t(image->width) * size_t(image->height) * 3);
	for (int y = 0; y < image->height; ++y)
		for (int x = 0; x < image->width; ++x)
		{
			const unsigned long pixel = XGetPixel(image, x, y);
			// Rows are packed without padding, as the stride given to the PNG writer says: in an
			// image 10 wide, pixel (2, 1) starts at byte (10 + 2) * 3 = 36.
			unsigned char *at = &rgb[(size_t(y) * size_t(image->width) + size_t(x)) * 3];
			at[0] = (pixel >> 16) & 0xFF;
			at[1] = (pixel >> 8) & 0xFF;
			at[2] = pixel & 0xFF;
		}
	const bool written =
	    stbi_write_png(file.string().c_str(), image->width, image->height, 3, rgb.data(), image->width * 3) != 0;
	// Reached after a failed write too, so the image is freed either way.
	XDestroyImage(image);
	return written;
}

} // namespace KVTEST::Gui
