/*
 * Runs a reader over whole, shortened and altered bytes and turns wrong behaviour into test
 * failures. Each run goes through attempt, which sorts the result into an outcome that the check
 * in expectDamagedDataFails then judges. In builds with the address sanitizer, a hook on malloc
 * also notes the largest single request in a shared atomic, which attempt clears before the read
 * and collects after it, so attempts must not overlap.
 */
#include "tests/support/damaged.h"

#include "kiv/misc/exception.h"
#include "kiv/misc/mem_stream.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime calls these hooks on every allocation; its header does not ship with every compiler.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t),
                                                         void (*freeHook)(const volatile void *));
// Without this macro no hook exists, LargestAllocation stays 0 in every attempt and the size check
// cannot fire.
#define KV_WATCH_ALLOCATIONS 1
#endif

namespace KVTEST
{

namespace
{

using KVMISC::uint32;
using KVMISC::uint64;
using KVMISC::uint8;

// A failing reader usually fails the same way at every length: a few reports tell the story.
constexpr int MaxReports = 5;
// Keeps small inputs from failing over ordinary buffers: 100 bytes at a factor of 64 would
// otherwise allow only 6400 bytes.
constexpr uint64 AllocationAllowance = 16ull << 20;

#if KV_WATCH_ALLOCATIONS
// Atomic because the hook runs on whichever thread allocates.
std::atomic<uint64> LargestAllocation{0};

void onMalloc(const volatile void *, size_t size)
{
	uint64 seen = LargestAllocation.load(std::memory_order_relaxed);
	// A failed exchange reloads seen, so the loop ends once this size is stored or another thread
	// has stored one at least as large.
	while (size > seen && !LargestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed))
	{
	}
}

void onFree(const volatile void *) {}

void watchAllocations()
{
	// The static installs the hooks once, however many tests call this.
	static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
	(void)installed;
}
#endif

enum class TOutcome
{
	Read,
	Refused,
	Broken
};

struct CAttempt
{
	TOutcome Outcome = TOutcome::Read;
	std::string Failure;
	uint64 LargestAllocation = 0;
};

CAttempt attempt(const std::vector<uint8> &bytes, const TDamagedReader &read)
{
	CAttempt result;
	KVMISC::CMemStream stream(true);
	// An empty vector may have a null data pointer, so empty input takes its own path.
	if (!bytes.empty())
		stream.fill(bytes.data(), static_cast<uint32>(bytes.size()));
	else
		stream.resetBuffer();
#if KV_WATCH_ALLOCATIONS
	// Cleared after the stream is filled, so that the copy of the input does not count against the
	// reader.
	LargestAllocation = 0;
#endif
	try
	{
		result.Outcome = read(stream) ? TOutcome::Read : TOutcome::Refused;
	}
	catch (const KVMISC::Exception &)
	{
		// Caught ahead of the general handlers, which would otherwise report a proper refusal as
		// Broken.
		result.Outcome = TOutcome::Refused;
	}
	catch (const std::exception &failure)
	{
		result.Outcome = TOutcome::Broken;
		result.Failure = std::string("std::exception: ") + failure.what();
	}
	catch (...)
	{
		result.Outcome = TOutcome::Broken;
		result.Failure = "an exception that is not a std::exception";
	}
#if KV_WATCH_ALLOCATIONS
	result.LargestAllocation = LargestAllocation;
#endif
	return result;
}

// Gives lengths strictly below size, and none for size 0. With size 10000 and maxCuts 2048, it
// gives 0 to 1023, then 1024 more in steps of about 8.8 bytes from 1024 to 9991, then 9999.
std::vector<uint32> cutLengths(uint32 size, uint32 maxCuts)
{
	std::vector<uint32> lengths;
	if (size <= maxCuts)
	{
		for (uint32 length = 0; length < size; ++length)
			lengths.push_back(length);
		return lengths;
	}
	// Every length near the start, where headers and counts live, then evenly spread ones.
	const uint32 head = maxCuts / 2;
	for (uint32 length = 0; length < head; ++length)
		lengths.push_back(length);
	const uint32 spread = maxCuts - head;
	for (uint32 i = 0; i < spread; ++i)
		lengths.push_back(head + static_cast<uint32>(uint64(size - head) * i / spread));
	// The even spread stops short of this length, and losing just the last byte is the cut a
	// reader overlooks most easily.
	lengths.push_back(size - 1);
	return lengths;
}

} // namespace

void expectDamagedDataFails(const std::vector<uint8> &valid, const TDamagedReader &read,
                            const CDamageSettings &settings)
{
#if KV_WATCH_ALLOCATIONS
	watchAllocations();
#endif
	const uint64 allocationLimit = uint64(settings.AllocationFactor) * valid.size() + AllocationAllowance;
	int reports = 0;
	auto check = [&](const CAttempt &result, const std::string &what, bool mustFail)
	{
		// One attempt can add two reports, a wrong outcome and a large allocation, so the total
		// may pass the limit by one.
		if (reports >= MaxReports)
			return;
		if (result.Outcome == TOutcome::Broken)
		{
			++reports;
			ADD_FAILURE() << what << " ended in " << result.Failure;
		}
		else if (mustFail && result.Outcome == TOutcome::Read)
		{
			++reports;
			ADD_FAILURE() << what << " was read as if it were whole";
		}
		if (result.LargestAllocation > allocationLimit)
		{
			++reports;
			ADD_FAILURE() << what << " allocated " << result.LargestAllocation << " bytes at once from " << valid.size()
			              << " bytes of data";
		}
	};

	// If the reader refuses even the valid bytes, its refusal of damaged ones proves nothing, so
	// the routine stops here.
	const CAttempt whole = attempt(valid, read);
	if (whole.Outcome != TOutcome::Read)
	{
		ADD_FAILURE() << "the valid data itself was not read" << (whole.Failure.empty() ? "" : ": ") << whole.Failure;
		return;
	}

	for (uint32 length : cutLengths(static_cast<uint32>(valid.size()), settings.MaxCuts))
	{
		const std::vector<uint8> cut(valid.begin(), valid.begin() + length);
		check(attempt(cut, read), "the data cut to " + std::to_string(length) + " bytes", settings.CutsMustFail);
	}

	// With no bytes, size() - 1 below would wrap round to a huge position.
	if (valid.empty())
		return;
	std::mt19937 generator(settings.Seed);
	std::uniform_int_distribution<uint32> position(0, static_cast<uint32>(valid.size() - 1));
	// Zero is left out because an XOR with it changes nothing.
	std::uniform_int_distribution<uint32> change(1, 255);
	for (uint32 round = 0; round < settings.FlipRounds; ++round)
	{
		std::vector<uint8> damaged = valid;
		std::string where;
		for (uint32 flip = 0; flip < settings.FlipsPerRound; ++flip)
		{
			const uint32 at = position(generator);
			damaged[at] ^= static_cast<uint8>(change(generator));
			where += (where.empty() ? "" : ", ") + std::to_string(at);
		}
		// A changed byte can still make valid data, so reading it is accepted; only a foreign
		// exception or a huge allocation fails.
		check(attempt(damaged, read), "the data changed at bytes " + where, false);
	}
}

} // namespace KVTEST
