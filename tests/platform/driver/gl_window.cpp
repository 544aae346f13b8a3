#include "tests/platform/driver/gl_window.h"

#include "kiv/3d/driver/driver_loader.h"
#include "kiv/misc/bitmap.h"
#include "tests/support/pinned_libraries.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <cstdlib>

namespace KVTEST
{

namespace
{

/// Opens a window before the first test and pins what it loaded. OpenGL's libraries keep thread-local storage; loaded
/// and unloaded again with each driver, they left the leak checker a record of that storage which no longer held,
/// and its scan at the end of the program crashed on it.
class CPinnedOpenGl : public ::testing::Environment
{
public:
	void SetUp() override
	{
		std::unique_ptr<IDriver> driver(createOpenGlDriver());
		CDisplayMode mode;
		mode.Width = 16;
		mode.Height = 16;
		if (driver && driver->init() && driver->setDisplay(nullptr, mode) && driver->activate())
			pinLoadedLibraries();
		if (driver)
			driver->release();
	}
};
::testing::Environment *const PinnedOpenGl = ::testing::AddGlobalTestEnvironment(new CPinnedOpenGl);

} // namespace

void CGLWindow::SetUp()
{
	Driver.reset(createOpenGlDriver());
	ASSERT_TRUE(Driver->init());
	CDisplayMode mode;
	mode.Width = Width;
	mode.Height = Height;
	ASSERT_TRUE(Driver->setDisplay(nullptr, mode));
	ASSERT_TRUE(Driver->activate());
	pinLoadedLibraries();
	uint32 w = 0, h = 0;
	Driver->getWindowSize(w, h);
	ASSERT_EQ(w, Width);
	ASSERT_EQ(h, Height);
}

void CGLWindow::TearDown()
{
	if (Driver)
		Driver->release();
	Driver.reset();
}

std::vector<CRGBA> CGLWindow::frame() const
{
	std::vector<CRGBA> pixels(size_t(Width) * Height);
	Driver->readColorBufferRect(pixels, CIntRect(0, 0, sint32(Width), sint32(Height)));
	return pixels;
}

void CGLWindow::savePng(const std::vector<CRGBA> &frame, const std::string &name)
{
	const std::string path = name + ".png";
	ASSERT_NE(stbi_write_png(path.c_str(), int(Width), int(Height), 4, frame.data(), int(Width * 4)), 0) << path;
}

::testing::AssertionResult near(const CRGBA &actual, const CRGBA &expected, int tolerance)
{
	const auto off = [tolerance](uint8 a, uint8 b) { return std::abs(int(a) - int(b)) > tolerance; };
	if (!off(actual.R, expected.R) && !off(actual.G, expected.G) && !off(actual.B, expected.B) &&
	    !off(actual.A, expected.A))
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << int(actual.R) << ", " << int(actual.G) << ", " << int(actual.B)
	                                     << ", " << int(actual.A) << ") instead of (" << int(expected.R) << ", "
	                                     << int(expected.G) << ", " << int(expected.B) << ", " << int(expected.A)
	                                     << ")";
}

} // namespace KVTEST
