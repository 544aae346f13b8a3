/*
 * Holds the platform's Windows functions to the results that their callers count on, for clocks,
 * locks, threads, modules, the clipboard, the processor and structured exceptions. Failures are
 * judged by the return value and often by GetLastError, read straight after the refused call,
 * before another call can change it. Where a rule is about threads, a short-lived std::thread
 * often plays the other side; it is joined before the test goes on, so it can use the test's
 * locals by reference. The functions given to CreateThread report through their return value,
 * which becomes the thread's exit code.
 */
#include "platform/windows/clipboard.h"
#include "platform/windows/clock.h"
#include "platform/windows/critical_section.h"
#include "platform/windows/module.h"
#include "platform/windows/processor.h"
#include "platform/windows/structured_exception.h"
#include "platform/windows/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>

namespace
{

// Without a slash, rfind answers npos, and adding 1 wraps it to 0, so the whole string comes back.
// "/a/b.so" has its last slash at 2 and gives "b.so".
std::string fileNameOf(const std::string &path)
{
	return path.substr(path.rfind('/') + 1);
}

} // namespace

TEST(WindowsClock, CountersAdvanceAcrossASleep)
{
	LARGE_INTEGER frequency, before, after;
	ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
	// The counter runs in nanoseconds, so the 5 ms sleep below must show as at least 5000000
	// counts.
	EXPECT_EQ(frequency.QuadPart, 1000000000);
	ASSERT_TRUE(QueryPerformanceCounter(&before));
	const DWORD startMs = timeGetTime();
	Sleep(5);
	ASSERT_TRUE(QueryPerformanceCounter(&after));
	// A sleep lasts at least what was asked.
	EXPECT_GE(after.QuadPart - before.QuadPart, 5000000);
	// The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFFE to 3
	// is 5. Asking for 4 leaves one millisecond for rounding.
	EXPECT_GE(DWORD(timeGetTime() - startMs), 4u);
	EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(WindowsCriticalSection, IsReentrantAndExcludesOtherThreads)
{
	CRITICAL_SECTION section;
	InitializeCriticalSection(&section);
	EnterCriticalSection(&section);
	EXPECT_TRUE(TryEnterCriticalSection(&section));
	// Tries from a new thread, because the thread that owns the section would be let in again. A
	// successful try is undone on that same thread, before it ends.
	auto otherCanEnter = [&]
	{
		bool entered = false;
		std::thread other(
		    [&]
		    {
			    entered = TryEnterCriticalSection(&section) != FALSE;
			    if (entered)
				    LeaveCriticalSection(&section);
		    });
		other.join();
		return entered;
	};
	// The section was entered twice, so the first leave still keeps others out and the second one
	// frees it.
	LeaveCriticalSection(&section);
	EXPECT_FALSE(otherCanEnter());
	LeaveCriticalSection(&section);
	EXPECT_TRUE(otherCanEnter());
	DeleteCriticalSection(&section);
}

namespace
{

// The pointer carries a plain number, cut to 32 bits on the way back: 42 passed in becomes exit
// code 42.
DWORD returnParameter(LPVOID parameter)
{
	return DWORD(reinterpret_cast<std::uintptr_t>(parameter));
}

// Atomic, because the test's thread sets it while the started thread polls it.
std::atomic<bool> Release{false};
DWORD waitForRelease(LPVOID)
{
	while (!Release)
		Sleep(1);
	return 7;
}

// Never returns, so an exit code can only come from TerminateThread.
DWORD sleepForever(LPVOID)
{
	for (;;)
		Sleep(1);
}

} // namespace

TEST(WindowsThread, RunsWaitsAndReportsItsExitCode)
{
	DWORD id = 0;
	HANDLE thread = CreateThread(nullptr, 0, returnParameter, reinterpret_cast<LPVOID>(std::uintptr_t(42)), 0, &id);
	ASSERT_NE(thread, nullptr);
	EXPECT_NE(id, 0u);
	EXPECT_NE(id, GetCurrentThreadId());
	EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
	DWORD code = 0;
	ASSERT_TRUE(GetExitCodeThread(thread, &code));
	EXPECT_EQ(code, 42u);
	// Waiting does not use up the end of the thread: a second wait succeeds at once, until the
	// handle is closed.
	EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
	EXPECT_TRUE(CloseHandle(thread));
	EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(WindowsThread, WaitsTimeOutWhileTheThreadRuns)
{
	// Reset here because the test leaves it true; on a repeated run the thread would otherwise end
	// at once.
	Release = false;
	HANDLE thread = CreateThread(nullptr, 0, waitForRelease, nullptr, 0, nullptr);
	ASSERT_NE(thread, nullptr);
	EXPECT_EQ(WaitForSingleObject(thread, 1), WAIT_TIMEOUT);
	DWORD code = 0;
	ASSERT_TRUE(GetExitCodeThread(thread, &code));
	EXPECT_EQ(code, STILL_ACTIVE);
	// Must come before the endless wait, which would otherwise never return.
	Release = true;
	EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
	ASSERT_TRUE(GetExitCodeThread(thread, &code));
	EXPECT_EQ(code, 7u);
	CloseHandle(thread);
}

TEST(WindowsThread, TerminateEndsASleepingThreadWithTheGivenCode)
{
	HANDLE thread = CreateThread(nullptr, 0, sleepForever, nullptr, 0, nullptr);
	ASSERT_NE(thread, nullptr);
	EXPECT_TRUE(TerminateThread(thread, 3));
	EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
	DWORD code = 0;
	ASSERT_TRUE(GetExitCodeThread(thread, &code));
	EXPECT_EQ(code, 3u);
	CloseHandle(thread);
}

TEST(WindowsThread, RefusesSuspendedCreationAndUnknownHandles)
{
	EXPECT_EQ(CreateThread(nullptr, 0, returnParameter, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
	EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
	// The address of a local stands for a handle that CreateThread did not give out.
	int notAThread = 0;
	EXPECT_EQ(WaitForSingleObject(&notAThread, 0), WAIT_FAILED);
	EXPECT_FALSE(TerminateThread(&notAThread, 0));
	EXPECT_FALSE(CloseHandle(&notAThread));
	EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

TEST(WindowsThread, AffinityAnswersThePreviousMask)
{
	DWORD_PTR processMask = 0, systemMask = 0;
	ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
	ASSERT_NE(processMask, 0u);
	EXPECT_EQ(processMask & ~systemMask, 0u);
	// Keeps the lowest set bit, since ~m + 1 is the negative of m: a mask of 12 (binary 1100)
	// gives 4. The result is one processor that the process may surely use.
	const DWORD_PTR lowest = processMask & (~processMask + 1);

	// Runs on a thread of its own, so that the test's thread keeps its affinity.
	std::thread worker(
	    [&]
	    {
		    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), lowest), processMask);
		    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), processMask), lowest);
		    // A mask of 0 names no processor; the answer 0 means refusal, as a previous mask has
		    // at least one bit.
		    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
	    });
	worker.join();
}

TEST(WindowsThread, ThreadLocalSlotsHoldOneValuePerThread)
{
	const DWORD slot = TlsAlloc();
	ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
	int mine = 0, theirs = 0;
	EXPECT_EQ(TlsGetValue(slot), nullptr);
	ASSERT_TRUE(TlsSetValue(slot, &mine));
	std::thread other(
	    [&]
	    {
		    EXPECT_EQ(TlsGetValue(slot), nullptr);
		    TlsSetValue(slot, &theirs);
		    EXPECT_EQ(TlsGetValue(slot), &theirs);
	    });
	other.join();
	// The other thread's value went to its own copy of the slot and left this one alone.
	EXPECT_EQ(TlsGetValue(slot), &mine);
	EXPECT_TRUE(TlsFree(slot));
}

TEST(WindowsThread, UserNameReportsTheSizeItNeeds)
{
	char name[256];
	DWORD size = sizeof(name);
	ASSERT_TRUE(GetUserNameA(name, &size));
	// The size goes in as the room in the buffer and comes out as the length with the closing
	// zero.
	EXPECT_EQ(size, std::strlen(name) + 1);
	// A refused call also writes the size it needs, so a caller can make room for it and try
	// again.
	DWORD tooSmall = 1;
	EXPECT_FALSE(GetUserNameA(name, &tooSmall));
	EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
	EXPECT_EQ(tooSmall, size);
}

TEST(WindowsModule, OpensAModuleBesideTheProgramAndFindsItsProcedures)
{
	HMODULE module = LoadLibraryA("libkivwindows.so");
	ASSERT_NE(module, nullptr);
	// This layer's own functions are C++ functions, exported under their mangled names.
	EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(module, "_Z11timeGetTimev")),
	          reinterpret_cast<void *>(&timeGetTime));
	EXPECT_EQ(GetProcAddress(module, "noSuchProcedure"), nullptr);
	EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

	char path[4096];
	const DWORD length = GetModuleFileNameA(module, path, sizeof(path));
	ASSERT_GT(length, 0u);
	EXPECT_EQ(fileNameOf(path), "libkivwindows.so");
	const DWORD programLength = GetModuleFileNameA(nullptr, path, sizeof(path));
	EXPECT_EQ(programLength, std::strlen(path));
	EXPECT_EQ(fileNameOf(path), "kivtest_windows");

	// A path that does not fit is cut and still ends with a zero.
	char small[8];
	// When cut, the answer is the full buffer size, 8, though the text has 7 characters and a
	// zero. An answer equal to the size therefore tells a caller that the path did not fit.
	EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof(small)), sizeof(small));
	EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
	EXPECT_EQ(std::strlen(small), sizeof(small) - 1);
	// Here path still holds the program's full path from the call before the cut one.
	EXPECT_EQ(std::string(small), std::string(path).substr(0, 7));

	EXPECT_EQ(GetModuleHandleA("libkivwindows.so"), module);

	// The module's load address names it too; any other address does not.
	Dl_info info{};
	// dladdr finds the library that holds the function; its base address then serves as a handle,
	// for the name and for the procedures.
	ASSERT_TRUE(dladdr(reinterpret_cast<void *>(&timeGetTime), &info));
	auto *base = static_cast<HMODULE>(info.dli_fbase);
	ASSERT_GT(GetModuleFileNameA(base, path, sizeof(path)), 0u);
	EXPECT_EQ(fileNameOf(path), "libkivwindows.so");
	EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(base, "_Z11timeGetTimev")),
	          reinterpret_cast<void *>(&timeGetTime));
	int notAModule = 0;
	EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&notAModule), path, sizeof(path)), 0u);
	EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
	EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
	EXPECT_TRUE(FreeLibrary(module));
	EXPECT_EQ(LoadLibraryA("no_such_module.so"), nullptr);
	EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(WindowsClipboard, HoldsOneBlockPerFormatForTheThreadThatOpenedIt)
{
	HGLOBAL refused = GlobalAlloc(GHND, 4);
	EXPECT_EQ(SetClipboardData(CF_TEXT, refused), nullptr) << "set without opening";
	// A refused block still belongs to the caller, who must free it; GlobalFree answers null on
	// success.
	EXPECT_EQ(GlobalFree(refused), nullptr);
	EXPECT_EQ(GlobalLock(refused), nullptr) << "a freed block is refused";
	ASSERT_TRUE(OpenClipboard(nullptr));
	// Tried while this thread holds the clipboard open, so the other one must be turned away.
	std::thread other([] { EXPECT_FALSE(OpenClipboard(nullptr)); });
	other.join();
	EXPECT_TRUE(EmptyClipboard());
	// Six bytes: the five letters of "hello" and the closing zero.
	HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 6);
	ASSERT_NE(memory, nullptr);
	EXPECT_EQ(GlobalSize(memory), 6u);
	auto *bytes = static_cast<char *>(GlobalLock(memory));
	EXPECT_EQ(std::string(bytes, 6), std::string(6, '\0'));
	std::memcpy(bytes, "hello", 6);
	GlobalUnlock(memory);
	// From here on the clipboard owns the block, so the test does not free it.
	EXPECT_EQ(SetClipboardData(CF_TEXT, memory), memory);
	EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
	EXPECT_STREQ(static_cast<const char *>(GlobalLock(GetClipboardData(CF_TEXT))), "hello");
	GlobalUnlock(memory);
	EXPECT_TRUE(CloseClipboard());
	EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "read without opening";

	// Closing keeps the contents; it is emptying that drops the text set in the first session.
	ASSERT_TRUE(OpenClipboard(nullptr));
	EXPECT_TRUE(EmptyClipboard());
	EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
	EXPECT_TRUE(CloseClipboard());
}

TEST(WindowsProcessor, IdentifiesTheVendorAndRefusesUnknownFunctions)
{
#if defined(__x86_64__) || defined(__i386__)
	int info[4];
	// Function 0 answers the highest function number in info[0] and the vendor's twelve letters in
	// the other three. Their order is info[1], info[3], info[2], hence the crossed copies below.
	__cpuid(info, 0);
	EXPECT_GE(info[0], 1);
	char vendor[13] = {};
	std::memcpy(vendor + 0, &info[1], 4);
	std::memcpy(vendor + 4, &info[3], 4);
	std::memcpy(vendor + 8, &info[2], 4);
	for (char c : std::string(vendor))
		EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c))) << vendor;
	EXPECT_EQ(std::strlen(vendor), 12u);
	// One past the highest function must answer zeros; the OR is 0 only if all four are.
	__cpuid(info, info[0] + 1);
	EXPECT_EQ(info[0] | info[1] | info[2] | info[3], 0);
#else
	// Without the identification instruction every function answers zeros: no vendor, nothing supported.
	int info[4] = {1, 1, 1, 1};
	// The array starts with ones, so a call that wrote nothing would fail the check.
	__cpuid(info, 0);
	EXPECT_EQ(info[0] | info[1] | info[2] | info[3], 0);
	__cpuid(info, 1);
	EXPECT_EQ(info[0] | info[1] | info[2] | info[3], 0);
#endif
}

namespace
{

// Carries plain copies of what the raise reported, so the handler needs no pointer into the
// exception's records.
struct CTranslated
{
	DWORD Code;
	DWORD Parameters;
	ULONG_PTR First;
	DWORD Frames;
};

// Throws for the one code that the test raises; for another code it returns and leaves the
// exception untranslated.
void translateToCpp(unsigned int code, EXCEPTION_POINTERS *pointers)
{
	if (code == 0x1234)
		throw CTranslated{code, pointers->ExceptionRecord->NumberParameters,
		                  pointers->ExceptionRecord->ExceptionInformation[0], pointers->ContextRecord->FrameCount};
}

} // namespace

TEST(WindowsStructuredException, TheThreadsTranslatorTurnsARaiseIntoAnException)
{
	_se_translator_function previous = _set_se_translator(translateToCpp);
	const ULONG_PTR parameters[] = {99, 100};
	try
	{
		RaiseException(0x1234, 0, 2, parameters);
		// Reached only if the translator did not throw out of RaiseException.
		ADD_FAILURE() << "RaiseException returned";
	}
	catch (const CTranslated &translated)
	{
		EXPECT_EQ(translated.Code, 0x1234u);
		EXPECT_EQ(translated.Parameters, 2u);
		EXPECT_EQ(translated.First, 99u);
		EXPECT_GT(translated.Frames, 1u);
	}
	// Another thread has no translator of its own.
	std::thread other([] { EXPECT_EQ(_set_se_translator(nullptr), nullptr); });
	other.join();
	// Setting a translator answers the one it replaces, so this line puts the earlier one back and
	// checks that ours was still in place.
	EXPECT_EQ(_set_se_translator(previous), translateToCpp);
}

TEST(WindowsStructuredExceptionDeathTest, AnExceptionNobodyTranslatesEndsTheProcess)
{
	// The raise runs in a child process, whose error output must match the text: the code as eight
	// hexadecimal digits, 0x4321 filled up to 0x00004321.
	EXPECT_DEATH(RaiseException(0x4321, 0, 0, nullptr), "Unhandled exception 0x00004321");
}
