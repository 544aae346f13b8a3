/// The logging and assertion entry points of the whole system, and the one-time start-up behind them.
///
///     kvinfo("Loaded %d shapes", count);     kvwarning(...), kvdebug(...), kverror(...) alike
///     kvassert(index < size);                kvassertMessage(ok, "bad file %s", name);
///     kvassertAs(a < b, "a<b");              kvassertMessageAs(n >= 0, "n>=0", "bad count %d", n);
///     kvstop;                                kvstopMessage("unknown kind %d", kind);
///
/// Each entry point records its call site and writes one line on one of the five channels. The first call made
/// anywhere creates the channels, the default displayers and "log.log" in the current working directory.
/// A failed assertion reports and carries on: it never throws and never ends the process (only the report window's
/// Quit does), so it guards nothing that comes from a file or a user. Once the user silences an assertion site,
/// its condition is no longer evaluated at all. Messages are printf formats: pass outside text through "%s".
#pragma once

#include "kiv/misc/log.h"
#include "kiv/misc/types.h"

namespace KVMISC
{

class CStdDisplayer;
class CFileDisplayer;
class CMsgBoxDisplayer;
class CMemDisplayer;

/// The five channels, null until createDebugLoggers. There is no statistics channel.
extern CLogger *ErrorLog;
extern CLogger *WarningLog;
extern CLogger *InfoLog;
extern CLogger *DebugLog;
extern CLogger *AssertLog;

extern CStdDisplayer *DefaultStdDisplayer;
/// Null when a debugger was attached at start-up: failed assertions and errors then break into it.
extern CMsgBoxDisplayer *DefaultMsgBoxDisplayer;
extern CFileDisplayer *DefaultFileDisplayer;
extern CMemDisplayer *DefaultMemDisplayer;

/// Whether the site that is reporting breaks into the debugger after its line.
extern bool NeedDebugBreak;

/// Creates the channels and the default displayers once; later calls return at once. The log file is
/// logDirectory + "log.log", or "log.log" in the current working directory when logDirectory is null.
void createDebugLoggers(const char *logDirectory = nullptr, bool logInFile = true);
/// Attaches the default displayers to the channels; a second call only warns.
void initDebug2(bool logInFile);

/// Writes one line on ErrorLog and returns to the caller; breaks into the debugger when no report window exists.
void reportError(const char *format, ...) KV_PRINTF_FORMAT(1, 2);

/// The assertions that have failed (stops included) since the last reset. Whoever runs the program decides what
/// they mean: a test fails on one it did not expect, the host ends with a failure status.
uint32 failedAssertionCount();
void resetFailedAssertionCount();

/// Executes a breakpoint when a debugger is attached.
void debugBreak();

/// What the macros below expand to; call sites use the macros, which supply the source position.
void debugAt(const char *file, sint32 line, const char *format, ...) KV_PRINTF_FORMAT(3, 4);
void infoAt(const char *file, sint32 line, const char *format, ...) KV_PRINTF_FORMAT(3, 4);
void warningAt(const char *file, sint32 line, const char *format, ...) KV_PRINTF_FORMAT(3, 4);
void errorAt(const char *file, sint32 line, const char *format, ...) KV_PRINTF_FORMAT(3, 4);
/// Report a failed assertion (a null condition is a stop) and update the site's ignore flag from the report
/// window. The answer says whether to break into the debugger.
bool assertFailed(bool &siteIgnored, const char *file, sint32 line, const char *condition);
bool assertFailedMessage(bool &siteIgnored, const char *file, sint32 line, const char *condition, const char *format,
                         ...) KV_PRINTF_FORMAT(5, 6);

} // namespace KVMISC

#define kvdebug(...) KVMISC::debugAt(__FILE__, __LINE__, __VA_ARGS__)
#define kvinfo(...) KVMISC::infoAt(__FILE__, __LINE__, __VA_ARGS__)
#define kvwarning(...) KVMISC::warningAt(__FILE__, __LINE__, __VA_ARGS__)
#define kverror(...) KVMISC::errorAt(__FILE__, __LINE__, __VA_ARGS__)

// Each expansion has its own ignore flag, tested before the condition so that a silenced site costs one test.
#define kvassert(condition)                                                                                            \
	do                                                                                                                 \
	{                                                                                                                  \
		static bool kvSiteIgnored_ = false;                                                                            \
		if (!kvSiteIgnored_ && !(condition) && KVMISC::assertFailed(kvSiteIgnored_, __FILE__, __LINE__, #condition))   \
			KVMISC::debugBreak();                                                                                      \
	} while (false)

#define kvassertMessage(condition, ...)                                                                                \
	do                                                                                                                 \
	{                                                                                                                  \
		static bool kvSiteIgnored_ = false;                                                                            \
		if (!kvSiteIgnored_ && !(condition) &&                                                                         \
		    KVMISC::assertFailedMessage(kvSiteIgnored_, __FILE__, __LINE__, #condition, __VA_ARGS__))                  \
			KVMISC::debugBreak();                                                                                      \
	} while (false)

// The report names the condition by the text given, a string literal, instead of the condition's source: a text
// that users and tools match stays as it is spelled whatever the formatter makes of the condition.
#define kvassertAs(condition, text)                                                                                    \
	do                                                                                                                 \
	{                                                                                                                  \
		static bool kvSiteIgnored_ = false;                                                                            \
		if (!kvSiteIgnored_ && !(condition) && KVMISC::assertFailed(kvSiteIgnored_, __FILE__, __LINE__, "" text ""))   \
			KVMISC::debugBreak();                                                                                      \
	} while (false)

#define kvassertMessageAs(condition, text, ...)                                                                        \
	do                                                                                                                 \
	{                                                                                                                  \
		static bool kvSiteIgnored_ = false;                                                                            \
		if (!kvSiteIgnored_ && !(condition) &&                                                                         \
		    KVMISC::assertFailedMessage(kvSiteIgnored_, __FILE__, __LINE__, "" text "", __VA_ARGS__))                  \
			KVMISC::debugBreak();                                                                                      \
	} while (false)

#define kvstop                                                                                                         \
	do                                                                                                                 \
	{                                                                                                                  \
		static bool kvSiteIgnored_ = false;                                                                            \
		if (!kvSiteIgnored_ && KVMISC::assertFailed(kvSiteIgnored_, __FILE__, __LINE__, nullptr))                      \
			KVMISC::debugBreak();                                                                                      \
	} while (false)

#define kvstopMessage(...)                                                                                             \
	do                                                                                                                 \
	{                                                                                                                  \
		static bool kvSiteIgnored_ = false;                                                                            \
		if (!kvSiteIgnored_ && KVMISC::assertFailedMessage(kvSiteIgnored_, __FILE__, __LINE__, nullptr, __VA_ARGS__))  \
			KVMISC::debugBreak();                                                                                      \
	} while (false)
