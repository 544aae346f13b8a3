/*
 * Drives the host's custom button, edit, spinner and colour swatch in a dialog page and checks
 * which messages the page receives. A test queues input with a scripted user, and act() lets it
 * happen and returns what was heard. rollupProc() turns each message into a short text, so that
 * order and content can be compared at once. Each interface got from a window is handed back with
 * its matching release call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/max/custom_controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/scripted_user.h"

namespace
{

using KVWIN::CScriptedUser;

// Global because the dialog procedure is a plain function with no way to the fixture. It is
// emptied before each test and each act().
std::vector<std::string> heard;

INT_PTR rollupProc(HWND, UINT msg, WPARAM wParam, LPARAM)
{
	switch (msg)
	{
	case WM_COMMAND: heard.push_back("command " + std::to_string(LOWORD(wParam))); return TRUE;
	case CC_SPINNER_BUTTONDOWN: heard.push_back("down " + std::to_string(LOWORD(wParam))); return TRUE;
	// Spinner messages carry the control's id in the low word and a drag flag in the high word.
	// The edit and swatch messages below are read with the whole of wParam as the id.
	case CC_SPINNER_CHANGE:
		heard.push_back("change " + std::to_string(LOWORD(wParam)) + (HIWORD(wParam) ? " drag" : ""));
		return TRUE;
	case CC_SPINNER_BUTTONUP: heard.push_back("up " + std::to_string(LOWORD(wParam))); return TRUE;
	case WM_CUSTEDIT_ENTER: heard.push_back("enter " + std::to_string(wParam)); return TRUE;
	case CC_COLOR_CHANGE: heard.push_back("colour " + std::to_string(wParam)); return TRUE;
	default: return msg == WM_INITDIALOG;
	}
}

const KVWIN::CDialogItem Items[] = {
    {1073, CUSTBUTTONWINDOWCLASS, "Paint", 0, 7, 5, 38, 19},
    {1490, CUSTEDITWINDOWCLASS, "", 0, 7, 30, 30, 10},
    {1496, SPINNERWINDOWCLASS, "", 0, 38, 30, 7, 10},
    {1267, COLORSWATCHWINDOWCLASS, "", 0, 50, 30, 20, 10},
};

class CustomControls : public testing::Test
{
protected:
	void SetUp() override
	{
		user.reset();
		heard.clear();
		InitCustomControls(nullptr);
		// Registering the window classes a second time must do no harm.
		InitCustomControls(nullptr);
		const KVWIN::CDialogTemplate templ{.caption = "Geometry", .style = WS_POPUP | WS_VISIBLE, .items = Items};
		page = CreateDialogIndirectParam(nullptr, &templ, nullptr, rollupProc, 0);
		ASSERT_TRUE(page);
	}
	void TearDown() override { DestroyWindow(page); }
	std::vector<std::string> act()
	{
		// Leaves out messages that earlier calls on the controls may have caused, so that only the
		// queued input counts.
		heard.clear();
		user.act();
		return heard;
	}
	std::string editText() const
	{
		char text[32];
		GetDlgItemText(page, 1490, text, sizeof text);
		return text;
	}

	CScriptedUser &user = CScriptedUser::instance();
	HWND page = nullptr;
};

TEST_F(CustomControls, CheckButtonStaysPressedAndTellsItsDialog)
{
	ICustButton *button = GetICustButton(GetDlgItem(page, 1073));
	ASSERT_TRUE(button);
	button->SetType(CBT_CHECK);
	user.click(1073);
	EXPECT_EQ(act(), (std::vector<std::string>{"command 1073"}));
	EXPECT_TRUE(button->IsChecked());
	ICustButton *second = GetICustButton(GetDlgItem(page, 1073));
	second->SetCheck(FALSE);
	EXPECT_FALSE(button->IsChecked()) << "interfaces are views of the one window";
	ReleaseICustButton(second);
	button->Disable();
	user.click(1073);
	// A disabled button takes no click: the dialog hears nothing, and the user counts the click as
	// refused.
	EXPECT_TRUE(act().empty());
	EXPECT_EQ(user.refusedCount(), 1u);
	ReleaseICustButton(button);
	EXPECT_EQ(GetICustButton(GetDlgItem(page, 1490)), nullptr) << "an edit is no button";
}

TEST_F(CustomControls, SpinnerKeepsItsLimitsAndShowsItsValueInTheLinkedEdit)
{
	ISpinnerControl *spin = GetISpinner(GetDlgItem(page, 1496));
	ASSERT_TRUE(spin);
	spin->LinkToEdit(GetDlgItem(page, 1490), EDITTYPE_FLOAT);
	spin->SetLimits(0.0f, 1000.0f, FALSE);
	// FALSE asks for no message to the dialog. The float type shows three decimals.
	spin->SetValue(0.1f, FALSE);
	EXPECT_EQ(editText(), "0.100");
	// Far more steps than the range has room for, so the value stops at the upper limit. The drag
	// shows as a single change between button down and button up.
	user.spin(1496, 2000);
	EXPECT_EQ(act(), (std::vector<std::string>{"down 1496", "change 1496 drag", "up 1496"}));
	EXPECT_FLOAT_EQ(spin->GetFVal(), 1000.0f);
	EXPECT_EQ(editText(), "1000.000");

	user.type(1490, "12.5");
	// The linked edit passes the number to the spinner first, so the change is heard before the
	// enter, and without the drag flag.
	EXPECT_EQ(act(), (std::vector<std::string>{"change 1496", "enter 1490"}));
	EXPECT_FLOAT_EQ(spin->GetFVal(), 12.5f);
	user.type(1490, "fast");
	act();
	EXPECT_FLOAT_EQ(spin->GetFVal(), 12.5f);
	EXPECT_EQ(editText(), "12.500") << "text that is no number gives the value back";

	spin->LinkToEdit(GetDlgItem(page, 1490), EDITTYPE_POS_INT);
	// The value is still 12.5, so the new upper limit pulls it down to 10.
	spin->SetLimits(-10, 10, TRUE);
	EXPECT_EQ(spin->GetIVal(), 10);
	// -3.6 is within the limits of -10 to 10; it is the edit type that stops it at 0.
	spin->SetValue(-3.6f, FALSE);
	EXPECT_EQ(spin->GetIVal(), 0) << "a positive type stays at or above 0";
	EXPECT_EQ(editText(), "0");
	ReleaseISpinner(spin);
}

TEST_F(CustomControls, SwatchClickOpensTheColourChooser)
{
	IColorSwatch *swatch = GetIColorSwatch(GetDlgItem(page, 1267), RGB(10, 20, 30), "Color 1");
	ASSERT_TRUE(swatch);
	user.click(1267); // nobody answers the chooser
	EXPECT_TRUE(act().empty());
	EXPECT_EQ(swatch->GetColor(), RGB(10, 20, 30));
	user.click(1267);
	// Queued after the click, this answers the chooser that the click opens.
	user.chooseColour(RGB(255, 0, 0));
	EXPECT_EQ(act(), (std::vector<std::string>{"colour 1267"}));
	EXPECT_EQ(swatch->GetColor(), RGB(255, 0, 0));
	EXPECT_FLOAT_EQ(swatch->GetAColor().r, 1.0f);
	// SetColor() returns the colour it replaces, here still red.
	EXPECT_EQ(swatch->SetColor(Color(0.0f, 1.0f, 0.0f)), RGB(255, 0, 0));
	EXPECT_EQ(swatch->GetColor(), RGB(0, 255, 0));
	ReleaseIColorSwatch(swatch);
}

} // namespace
