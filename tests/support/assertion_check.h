/// Every test of a program that links the support library fails when assertions fire that it did not announce. A test
/// that provokes some says how many with expectAssertions before its end.
#pragma once

#include "kiv/misc/types.h"

namespace KVTEST
{

void expectAssertions(KVMISC::uint32 count);

} // namespace KVTEST
