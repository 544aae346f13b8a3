#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/messages.h"
#include "platform/windows/terminal_display.h"
#include "platform/windows/window.h"

namespace
{

INT_PTR quietProc(HWND, UINT msg, WPARAM, LPARAM)
{
	return msg == WM_INITDIALOG ? TRUE : FALSE;
}

const KVWIN::CDialogItem ProgressItems[] = {
    {1026, WC_STATIC, "Please wait", 0, 7, 7, 172, 8},
    {IDC_STATIC, WC_STATIC, "A label", 0, 7, 28, 79, 8},
    {1025, PROGRESS_CLASS, "", 0, 7, 41, 172, 14},
    {1055, WC_STATIC, "", 0, 7, 60, 172, 114},
};
const KVWIN::CDialogTemplate ProgressDialog{
    .caption = "Working", .style = WS_POPUP | WS_CAPTION | WS_VISIBLE, .cx = 186, .cy = 181, .items = ProgressItems};

const KVWIN::CDialogItem PlainItems[] = {{1026, WC_STATIC, "Nothing to show", 0, 7, 7, 172, 8}};
const KVWIN::CDialogTemplate PlainDialog{
    .caption = "Plain", .style = WS_POPUP | WS_CAPTION | WS_VISIBLE, .cx = 100, .cy = 30, .items = PlainItems};

/// Everything written to the file so far.
std::string written(std::FILE *file)
{
	std::fflush(file);
	std::string text;
	std::rewind(file);
	for (int c; (c = std::fgetc(file)) != EOF;)
		text += char(c);
	return text;
}

class TerminalDisplay : public testing::Test
{
protected:
	void SetUp() override
	{
		_File = std::tmpfile();
		ASSERT_NE(_File, nullptr);
	}
	void TearDown() override
	{
		KVWIN::setTerminalDisplay(nullptr, 0);
		std::fclose(_File);
	}
	std::FILE *_File = nullptr;
};

// Each paint of a progress window writes its one line over again: caption, per cent, and the texts of its
// controls with an id, line by line, without the label and the empty lines. Its end ends the line.
TEST_F(TerminalDisplay, AProgressWindowIsOneLineThatEachPaintWritesOver)
{
	KVWIN::setTerminalDisplay(_File, 120);
	HWND window = CreateDialogIndirectParam(nullptr, &ProgressDialog, nullptr, quietProc, 0);
	ASSERT_NE(window, nullptr);
	SendDlgItemMessage(window, 1025, PBM_SETPOS, 40, 0);
	SetDlgItemText(window, 1055, "Object Name: Floor\n\nCalculating\n");
	UpdateWindow(window);
	SetDlgItemText(window, 1026, "Time remaining : 00 h 00 m 03 s");
	SendDlgItemMessage(window, 1025, PBM_SETPOS, 100, 0);
	InvalidateRect(window, nullptr, FALSE);
	UpdateWindow(window);
	DestroyWindow(window);
	EXPECT_EQ(written(_File),
	          "\rWorking 40% | Please wait | Object Name: Floor | Calculating\x1b[K"
	          "\rWorking 100% | Time remaining : 00 h 00 m 03 s | Object Name: Floor | Calculating\x1b[K\n");
}

// A line is cut short of the terminal's last column, so that it never wraps; a window without a progress bar, or a
// terminal that was never given, shows nothing.
TEST_F(TerminalDisplay, LinesStayShortOfTheLastColumnAndOnlyProgressWindowsShow)
{
	HWND before = CreateDialogIndirectParam(nullptr, &ProgressDialog, nullptr, quietProc, 0);
	UpdateWindow(before);
	DestroyWindow(before);
	KVWIN::setTerminalDisplay(_File, 12);
	HWND plain = CreateDialogIndirectParam(nullptr, &PlainDialog, nullptr, quietProc, 0);
	UpdateWindow(plain);
	DestroyWindow(plain);
	HWND window = CreateDialogIndirectParam(nullptr, &ProgressDialog, nullptr, quietProc, 0);
	UpdateWindow(window);
	DestroyWindow(window);
	EXPECT_EQ(written(_File), "\rWorking 0% \x1b[K\n");
}

} // namespace
