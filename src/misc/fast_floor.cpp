#include "kiv/misc/fast_floor.h"

namespace KVMISC
{

const double FastFloorMagic = 6755399441055744.0; // 2^52 + 2^51
const float FastFloorMagic24 = 8388608.f;         // 2^23

std::atomic<bool> FastFloorRoundsDown{false};

namespace
{

// One saved mode per variant, as a single slot each: a nested begin would overwrite it.
bool SavedMode = false;
bool SavedMode24 = false;

} // namespace

void fastFloorBegin()
{
	SavedMode = FastFloorRoundsDown.load(std::memory_order_relaxed);
	FastFloorRoundsDown.store(true, std::memory_order_relaxed);
}

void fastFloorEnd()
{
	FastFloorRoundsDown.store(SavedMode, std::memory_order_relaxed);
}

void fastFloorBegin24()
{
	SavedMode24 = FastFloorRoundsDown.load(std::memory_order_relaxed);
	FastFloorRoundsDown.store(true, std::memory_order_relaxed);
}

void fastFloorEnd24()
{
	FastFloorRoundsDown.store(SavedMode24, std::memory_order_relaxed);
}

} // namespace KVMISC
