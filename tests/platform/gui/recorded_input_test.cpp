// Recorded input on a real screen: the painting example run with its input file, not in the panels, on a virtual
// display of the test's own, where the painter's window is a real window and not SDL's offscreen one.

#include <gtest/gtest.h>

#include "tests/platform/gui/gui_screen.h"

namespace
{

using namespace KVTEST::Gui;

TEST(RecordedInput, PaintsInTheEngineWindowOfARealScreenAndEnds)
{
	const std::filesystem::path folder = std::filesystem::absolute("recorded_input");
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	const std::filesystem::path examples = std::filesystem::path(std::getenv("KIV_SOURCE_DIR")) / "examples";

	const CScreen screen;
	ASSERT_TRUE(screen.ready()) << "Xvfb did not start";
	// The example reads and writes beside itself, so it runs in its own folder. As for the panels, Mesa's GLX keeps
	// blocks to the end that the leak checker cannot follow.
	const std::filesystem::path log = folder / "kivhost.log";
	const char *sanitizer = std::getenv("ASAN_OPTIONS");
	CProcess host({"env", "-C", folder.string(), (binFolder() / "kivhost").string(), "--input",
	               (examples / "paint.input").string(), "--script", (examples / "paint.ms").string()},
	              environmentWith({"DISPLAY=" + screen.name(), "XDG_CONFIG_HOME=" + (folder / "config").string(),
	                               std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0"},
	                              {"SDL_VIDEODRIVER"}),
	              log.string());
	ASSERT_TRUE(host.started());

	// The script ends with a failure status unless the middle tile was painted and the zone written; the window
	// plays the frames of the input and closes once they have run out, so the host ends by itself.
	EXPECT_EQ(host.wait(Patience), 0) << "see " << log;
	EXPECT_TRUE(contains(log, "16 patches to paint")) << "see " << log;
	EXPECT_TRUE(contains(log, "painted.zone: true")) << "see " << log;
	EXPECT_TRUE(std::filesystem::exists(folder / "painted.zone"));
}

} // namespace
