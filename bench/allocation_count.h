// The heap allocations made so far by the benchmark program, counted by its replaced operator new.
#pragma once

#include "kiv/misc/types.h"

KVMISC::uint64 benchAllocationCount();
