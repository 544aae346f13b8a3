// The page of the additive map's parameters, which the block's automatic user interface shows.

#include "resource.h"

#include "platform/max/custom_controls.h"
#include "platform/windows/controls.h"
#include "platform/windows/resources.h"

namespace
{

using KVWIN::CDialogItem;
// Positions and sizes are in dialog units, and the order of the items is also the tab order. Only
// the first alpha radio button carries WS_GROUP, so the three form one group in which checking one
// clears the others; a control added after them without WS_GROUP would join that group.
const CDialogItem PageItems[] = {
    {IDC_STATIC, WC_STATIC, "Color #1:", SS_LEFT, 7, 23, 30, 8},
    {IDC_STATIC, WC_STATIC, "Color #2:", SS_LEFT, 7, 38, 30, 8},
    {IDC_STATIC, WC_STATIC, "Maps", SS_LEFT, 118, 9, 20, 8},
    {IDC_COLOR1, COLORSWATCHWINDOWCLASS, "", 0, 41, 20, 31, 13},
    {IDC_COLOR2, COLORSWATCHWINDOWCLASS, "", 0, 41, 36, 31, 13},
    {IDC_MAP1, CUSTBUTTONWINDOWCLASS, "", 0, 76, 20, 119, 12},
    {IDC_MAP2, CUSTBUTTONWINDOWCLASS, "", 0, 76, 37, 119, 12},
    {IDC_MAP1_ENABLE, WC_BUTTON, "", BS_AUTOCHECKBOX | WS_TABSTOP, 201, 22, 8, 10},
    {IDC_MAP2_ENABLE, WC_BUTTON, "", BS_AUTOCHECKBOX | WS_TABSTOP, 201, 38, 8, 10},
    {IDC_STATIC, WC_BUTTON, "Alpha From:", BS_GROUPBOX, 23, 66, 89, 57},
    {IDC_ALPHA_MAP1, WC_BUTTON, "Map #1", BS_AUTORADIOBUTTON | WS_GROUP, 36, 77, 60, 10},
    {IDC_ALPHA_MAP2, WC_BUTTON, "Map #2", BS_AUTORADIOBUTTON, 36, 91, 60, 10},
    {IDC_ALPHA_MULTIPLY, WC_BUTTON, "Multiply Alphas", BS_AUTORADIOBUTTON, 36, 106, 70, 10},
};
// The size has to hold the items: the check boxes reach 201 + 8 = 209 of 217 across, the group box
// 66 + 57 = 123 of 133 down.
const KVWIN::CDialogResource Page(IDD_RGBADD,
                                  {.caption = "", .style = WS_CHILD, .cx = 217, .cy = 133, .items = PageItems});

} // namespace
