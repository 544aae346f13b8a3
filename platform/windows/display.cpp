/*
 * Holds one display pointer, null until set, which it never frees.
 */
#include "platform/windows/display.h"

namespace KVWIN
{
namespace
{

IDisplay *installed = nullptr;

} // namespace

void setDisplay(IDisplay *display)
{
	installed = display;
}

IDisplay *display()
{
	return installed;
}

} // namespace KVWIN
