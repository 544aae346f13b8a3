/*
 * Checks resources that are compiled in as objects: string tables, version blocks, dialog
 * templates and cursors, looked up by module and number, and the rollup window that builds its
 * pages from such templates. The constants at the top belong to the test program itself and are
 * found with a null module; a second set comes from a module opened at run time, and the same
 * number may mean something else there. Tests that open the module must free it again, because its
 * resources are meant to vanish with it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/module.h"
#include "platform/windows/resources.h"
#include "platform/windows/rollup.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/version.h"

namespace
{

// The tests never name these objects: defining them is enough for LoadString and the version calls
// to find them.
const KVWIN::CStringTableResource Strings({{1, "Kiv Export"}, {4, "Parameters"}});
const KVWIN::CVersionResource Version({1, 2, 3, 4}, {1, 0, 0, 52}, {{"FileDescription", "Resource test"}});

std::string programPath()
{
	char path[PATH_MAX];
	// readlink adds no terminator, so the text is built from the returned length; a failure gives
	// an empty path.
	const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
	return n > 0 ? std::string(path, (std::size_t)n) : std::string();
}

TEST(Resources, StringTableTextsByNumber)
{
	char text[8];
	// Eight bytes hold seven characters and the terminator, so "Parameters" is cut to "Paramet"
	// and 7 is returned.
	EXPECT_EQ(LoadString(nullptr, 4, text, sizeof text), 7);
	EXPECT_STREQ(text, "Paramet");
	EXPECT_EQ(LoadString(nullptr, 2, text, sizeof text), 0);
	EXPECT_STREQ(text, "");
	const char *direct = nullptr;
	// With a size of 0 the buffer argument is taken as the address of a pointer, which is set to
	// the stored text itself; nothing is copied.
	EXPECT_EQ(LoadString(nullptr, 1, (LPSTR)&direct, 0), 10);
	EXPECT_STREQ(direct, "Kiv Export");
}

/// The version line as the plug-in panels build it.
std::string versionLine(const std::string &file)
{
	// Each step that fails returns its own name, so a failed comparison shows how far the lookup
	// came.
	DWORD handle = 1;
	const DWORD size = GetFileVersionInfoSize(file.c_str(), &handle);
	if (!size)
		return "GetFileVersionInfoSize failed";
	std::vector<BYTE> block(size);
	if (!GetFileVersionInfo(file.c_str(), handle, size, block.data()))
		return "GetFileVersionInfo failed";
	VS_FIXEDFILEINFO *fixed = nullptr;
	UINT length = 0;
	if (!VerQueryValue(block.data(), "\\", (LPVOID *)&fixed, &length))
		return "VerQueryValue failed";
	char line[64];
	std::snprintf(line, sizeof line, "Version %d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS),
	              LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
	return line;
}

TEST(Resources, VersionOfALoadedModuleFile)
{
	EXPECT_EQ(versionLine(programPath()), "Version 1.2.3.4");
	const std::string name = programPath().substr(programPath().find_last_of('/') + 1);
	EXPECT_EQ(versionLine(name), "Version 1.2.3.4") << "a bare name is the loaded module of that name";
	EXPECT_EQ(versionLine("/nonexistent/kivexport.dlu"), "GetFileVersionInfoSize failed");

	std::vector<BYTE> block(GetFileVersionInfoSize(programPath().c_str(), nullptr));
	ASSERT_TRUE(GetFileVersionInfo(programPath().c_str(), 0, (DWORD)block.size(), block.data()));
	// A block one byte too small is refused, not filled in part.
	EXPECT_FALSE(GetFileVersionInfo(programPath().c_str(), 0, (DWORD)block.size() - 1, block.data()));
	const char *text = nullptr;
	UINT length = 0;
	ASSERT_TRUE(VerQueryValue(block.data(), "\\StringFileInfo\\040904b0\\FileDescription", (LPVOID *)&text, &length));
	EXPECT_STREQ(text, "Resource test");
	// Thirteen characters and the terminator.
	EXPECT_EQ(length, 14u);
	VS_FIXEDFILEINFO *fixed = nullptr;
	ASSERT_TRUE(VerQueryValue(block.data(), "\\", (LPVOID *)&fixed, &length));
	EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
	EXPECT_EQ(fixed->dwProductVersionLS, 52u);
	EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040904b0\\Missing", (LPVOID *)&text, &length));
	const char notABlock[64] = "anything";
	EXPECT_FALSE(VerQueryValue(notABlock, "\\", (LPVOID *)&fixed, &length));
}

const KVWIN::CDialogItem PanelItems[] = {{1073, WC_BUTTON, "Paint", BS_PUSHBUTTON, 7, 5, 38, 19}};
const KVWIN::CDialogResource Panel(200, {.caption = "", .style = WS_CHILD, .cx = 108, .cy = 29, .items = PanelItems});

// Filled by panelProc for every page made in this program, so a test that compares it clears it
// first.
std::vector<std::string> pageEvents;

INT_PTR panelProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
	if (msg == WM_INITDIALOG)
	{
		// All pages come from the same template and share this procedure; the number stored here
		// is what tells them apart when a command arrives.
		SetWindowLongPtr(page, GWLP_USERDATA, lParam);
		pageEvents.push_back("init " + std::to_string(lParam));
		return TRUE;
	}
	if (msg == WM_COMMAND)
		pageEvents.push_back("command " + std::to_string(GetWindowLongPtr(page, GWLP_USERDATA)) + " " +
		                     std::to_string(LOWORD(wParam)));
	if (msg == WM_DESTROY)
		pageEvents.push_back("destroy");
	return msg == WM_COMMAND;
}

TEST(Rollups, PagesAreMadeFromResourcesShownInOrderAndClickable)
{
	auto &user = KVWIN::CScriptedUser::instance();
	user.reset();
	pageEvents.clear();
	KVWIN::CRollupWindow rollup;
	HWND first = rollup.addPage(nullptr, MAKEINTRESOURCE(200), panelProc, "Parameters", 1);
	HWND second = rollup.addPage(nullptr, MAKEINTRESOURCE(200), panelProc, "Geometry", 2, true);
	ASSERT_TRUE(first && second);
	// No template has the number 201, so no page is made and no init event is logged.
	EXPECT_EQ(rollup.addPage(nullptr, MAKEINTRESOURCE(201), panelProc, "Missing"), nullptr);
	EXPECT_EQ(GetParent(first), rollup.window());
	EXPECT_TRUE(IsWindowVisible(first));
	EXPECT_FALSE(IsWindowVisible(second)) << "added closed";
	EXPECT_EQ(rollup.pageTitle(second), "Geometry");
	RECT a, b;
	GetWindowRect(first, &a);
	GetWindowRect(second, &b);
	EXPECT_LT(a.bottom, b.top);

	// Both pages have a button 1073. The click must go to the page that is open: the first now,
	// the second after the two are switched below.
	user.click(1073);
	user.act();
	rollup.setPageOpen(first, false);
	rollup.setPageOpen(second, true);
	user.click(1073);
	user.act();
	EXPECT_TRUE(rollup.deletePage(first));
	// The page is already gone, so the second call reports false and logs no second "destroy".
	EXPECT_FALSE(rollup.deletePage(first));
	EXPECT_EQ(rollup.pageCount(), 1);
	// Compared while the rollup still lives, so the second page's own "destroy" is not in the list
	// yet.
	EXPECT_EQ(pageEvents,
	          (std::vector<std::string>{"init 1", "init 2", "command 1 1073", "command 2 1073", "destroy"}));
}

TEST(Rollups, DraggingAPageScrollsAColumnTallerThanTheWindowAsFarAsItReaches)
{
	KVWIN::CRollupWindow rollup;
	std::vector<HWND> pages;
	for (int i = 0; i < 30; ++i)
		pages.push_back(rollup.addPage(nullptr, MAKEINTRESOURCE(200), panelProc, "Page", i));
	RECT area, page, window;
	GetClientRect(rollup.window(), &area);
	GetClientRect(pages[0], &page);
	GetWindowRect(rollup.window(), &window);
	// Each page is a title bar, its body and a gap.
	const int column = 30 * (16 + page.bottom + 4);
	// If the column fitted the window there would be nothing to scroll, and the checks below would
	// mean nothing.
	ASSERT_GT(column, area.bottom);
	// The top of a page's body counted from the window's top; the first one is at 16 while
	// unscrolled, just under its title bar.
	const auto topOf = [&](HWND p)
	{
		RECT r;
		GetWindowRect(p, &r);
		return int(r.top - window.top);
	};
	// The position is packed into 16 bits, so the cast to short lets heights above the page
	// survive: -50 travels as 0xFFCE.
	const auto mouse = [&](HWND p, UINT msg, int y, bool held)
	{ rollup.mouseMessage(p, msg, held ? MK_LBUTTON : 0, MAKELPARAM(10, (WORD)(short)y)); };
	EXPECT_EQ(rollup.scrollPosition(), 0);
	EXPECT_EQ(topOf(pages[0]), 16);

	// Pressed at 50 on the fourth page, the mouse goes up 100, then 20 more; each position is told in the
	// page's coordinates as it stands when the message comes.
	const int top = topOf(pages[3]);
	mouse(pages[3], WM_LBUTTONDOWN, 50, true);
	mouse(pages[3], WM_MOUSEMOVE, -50, true);
	EXPECT_EQ(rollup.scrollPosition(), 100);
	EXPECT_EQ(topOf(pages[3]), top - 100);
	// The page itself has moved up by 100, so the mouse resting where it was would now read 50.
	// Going 20 further up reads 30, and the scroll becomes 120.
	mouse(pages[3], WM_MOUSEMOVE, 30, true);
	EXPECT_EQ(rollup.scrollPosition(), 120);
	mouse(pages[3], WM_LBUTTONUP, 30, false);
	mouse(pages[3], WM_MOUSEMOVE, 5000, false);
	EXPECT_EQ(rollup.scrollPosition(), 120) << "without the button nothing moves";

	// Up as far as the column reaches: its last page then ends at the window's bottom; down past its top.
	mouse(pages[10], WM_LBUTTONDOWN, 0, true);
	// Far more than the column allows, so the scroll stops where the last page meets the bottom;
	// the opposite move stops at 0.
	mouse(pages[10], WM_MOUSEMOVE, -30000, true);
	EXPECT_EQ(rollup.scrollPosition(), column - area.bottom);
	EXPECT_EQ(topOf(pages[29]) + page.bottom + 4, area.bottom);
	mouse(pages[10], WM_MOUSEMOVE, 30000, true);
	EXPECT_EQ(rollup.scrollPosition(), 0);
	mouse(pages[10], WM_LBUTTONUP, 30000, false);
	mouse(rollup.window(), WM_LBUTTONDOWN, 400, true);
	mouse(rollup.window(), WM_MOUSEMOVE, 100, true);
	// Pressed at 400 and moved to 100 gives 300.
	EXPECT_EQ(rollup.scrollPosition(), 300) << "the rollup's own window drags too";
	mouse(rollup.window(), WM_LBUTTONUP, 100, false);

	// A column that fits again is not left scrolled.
	for (int i = 29; i >= 2; --i)
		rollup.deletePage(pages[size_t(i)]);
	// Two pages are left and need no scrolling, so the position must fall back to 0 by itself.
	EXPECT_EQ(rollup.scrollPosition(), 0);
	EXPECT_EQ(topOf(pages[0]), 16);
}

} // namespace

namespace
{

/// The folder of the program, where the test module is built too.
std::string binFolder()
{
	// The environment variable wins when it is set and not empty; otherwise the folder is cut from
	// the program's own path.
	const char *bin = std::getenv("KIV_BIN_DIR");
	if (bin && *bin)
		return bin;
	const std::string program = programPath();
	return program.substr(0, program.find_last_of('/'));
}

// Looks the module up by its bare name, as already loaded, and shows its version in control 1054.
// If the lookup fails the control keeps its text, and the test's comparison fails.
INT_PTR versionPanelProc(HWND page, UINT msg, WPARAM, LPARAM)
{
	if (msg != WM_INITDIALOG)
		return FALSE;
	char path[512];
	HMODULE module = GetModuleHandleA("kivtest_resource_module.dlu");
	if (!module || !GetModuleFileNameA(module, path, sizeof path))
		return TRUE;
	SetDlgItemText(page, 1054, versionLine(path).c_str());
	return TRUE;
}

TEST(Resources, AModuleOpenedAtRunTimeSuppliesItsOwnResources)
{
	// canonical throws when the file does not exist, so a module that was not built shows up here
	// and not as a failed load.
	const auto file = std::filesystem::canonical(binFolder() + "/../testplugins/resources/kivtest_resource_module.dlu");
	HMODULE module = LoadLibraryA(file.c_str());
	ASSERT_TRUE(module);
	char text[32];
	EXPECT_EQ(LoadString(module, 1, text, sizeof text), 18);
	EXPECT_STREQ(text, "Module description");
	// Number 1 exists in both tables; the length 10 is that of the program's "Kiv Export", against
	// 18 for the module's text.
	EXPECT_EQ(LoadString(nullptr, 1, text, sizeof text), 10) << "the program's own table is another";
	EXPECT_EQ(KVWIN::findDialogTemplate(nullptr, MAKEINTRESOURCE(301)), nullptr);
	{
		// The inner block destroys the panel before FreeLibrary, so no page made from the module's
		// template outlives the module.
		KVWIN::CRollupWindow panel;
		HWND page = panel.addPage(module, MAKEINTRESOURCE(301), versionPanelProc, "Parameters");
		ASSERT_TRUE(page);
		GetDlgItemText(page, 1054, text, sizeof text);
		EXPECT_STREQ(text, "Version 1.0.0.52");
	}
	FreeLibrary(module);

	// Opened again, perhaps elsewhere and under the same handle, the module is found anew.
	module = LoadLibraryA(file.c_str());
	ASSERT_TRUE(module);
	EXPECT_EQ(LoadString(module, 1, text, sizeof text), 18);
	EXPECT_STREQ(text, "Module description");
	FreeLibrary(module);
	// The handle serves only as a key for the lookup here; once the module is freed it must match
	// nothing.
	EXPECT_EQ(LoadString(module, 1, text, sizeof text), 0) << "a module that went away has no resources";
}

TEST(Resources, CursorsOfAModuleAreLoadedByNumberAndMadeCurrent)
{
	const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
	ASSERT_TRUE(arrow);
	EXPECT_EQ(GetCursor(), arrow) << "the arrow is shown at first";
	EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(192)), nullptr) << "the program has no cursors of its own";

	const auto file = std::filesystem::canonical(binFolder() + "/../testplugins/resources/kivtest_resource_module.dlu");
	HMODULE module = LoadLibraryA(file.c_str());
	ASSERT_TRUE(module);
	const HCURSOR pick = LoadCursor(module, MAKEINTRESOURCE(192));
	const HCURSOR fill = LoadCursor(module, MAKEINTRESOURCE(193));
	ASSERT_TRUE(pick);
	ASSERT_TRUE(fill);
	EXPECT_NE(pick, fill);
	EXPECT_NE(pick, arrow);
	// Handles can therefore be compared to tell which cursor is current, as the checks below do.
	EXPECT_EQ(LoadCursor(module, MAKEINTRESOURCE(192)), pick) << "a cursor loads as the same handle every time";
	EXPECT_EQ(LoadCursor(module, MAKEINTRESOURCE(194)), nullptr);
	const KVWIN::CCursorImage *image = KVWIN::cursorImage(pick);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->Width, 2);
	EXPECT_EQ(image->HotSpotX, 1);
	EXPECT_EQ(image->Pixels, (std::vector<DWORD>{0xFF000000, 0x80FFFFFF}));
	ASSERT_NE(KVWIN::cursorImage(fill), nullptr);
	// A cursor of a module without a picture still has an image record, only with no pixels; the
	// system arrow has no record at all.
	EXPECT_TRUE(KVWIN::cursorImage(fill)->Pixels.empty()) << "a cursor given no picture";
	EXPECT_EQ(KVWIN::cursorImage(arrow), nullptr);

	// SetCursor returns the cursor it replaces, so each call also checks the one before. The arrow
	// is put back last, which leaves none of the module's cursors current when it is freed.
	EXPECT_EQ(SetCursor(pick), arrow);
	EXPECT_EQ(GetCursor(), pick);
	EXPECT_EQ(SetCursor(fill), pick);
	EXPECT_EQ(SetCursor(arrow), fill);
	EXPECT_EQ(GetCursor(), arrow);
	FreeLibrary(module);
}

} // namespace
