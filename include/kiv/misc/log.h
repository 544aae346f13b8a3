/// Log channels: one per kind of line (errors, warnings, ...). A channel gives each finished line a header (date,
/// kind, process, thread, source position, and for errors and assertions the call stack) and hands header and text
/// to its displayers. Some displayers see every line; the others only those that pass the channel's filters.
/// A channel stores displayer pointers and owns none of them.
#pragma once

#include "kiv/misc/types.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#ifndef KV_PRINTF_FORMAT
/// Lets the compiler check the arguments of a printf-style function against its format.
#define KV_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#endif

namespace KVMISC
{

class IDisplayer;
class CNamedMutex;

/// The kind of a line. The values index the name tables and are part of what displayers print.
enum LogType : sint32
{
	LogNone = 0,
	LogError = 1,
	LogWarning = 2,
	LogInfo = 3,
	LogDebug = 4,
	LogStatistic = 5,
	LogAssert = 6,
	LogUnknown = 7,
};

/// "ERR", "WRN", ... or, with longName, "Error", "Warning", ...; "<NotDefined>" outside 0..7.
const char *logTypeToString(LogType type, bool longName = false);
/// What the report window says happened: "A fatal error occurs. The program must quit" for errors, "A failed
/// assertion occurs" for assertions, empty otherwise.
const char *logTypeReportMessage(LogType type);

/// The header of one line, as a channel hands it to its displayers. Every field has an empty value that
/// displayers leave out: date 0, type LogNone, empty process name, thread 0, no file, line -1.
struct CLogHeader
{
	std::time_t Date = 0;
	KVMISC::LogType LogType = LogNone;
	std::string ProcessName;
	uint32 ThreadId = 0;
	/// Not copied: a source file name given by the call site, which lives as long as the program.
	const char *FileName = nullptr;
	sint32 Line = -1;
	/// Filled on error and assert lines only, and only for the filtered displayers.
	std::string CallStack;
};

class CLogger
{
public:
	explicit CLogger(LogType logType);
	~CLogger();
	CLogger(const CLogger &) = delete;
	CLogger &operator=(const CLogger &) = delete;

	LogType getLogType() const { return _LogType; }
	bool noDisplayer() const { return _Displayers.empty() && _BypassFilterDisplayers.empty(); }

	/// Takes the channel's lock and keeps it until the next line is finished, so that the line is not mixed with
	/// another thread's. Nothing happens on a channel without displayers.
	void setSourcePosition(sint32 line, const char *file);
	/// Ends the position and releases the lock once; only the thread that holds it can.
	void clearSourcePosition();

	/// At most 255 characters; a newline ends the line (a text of 255 characters keeps its first 254).
	void displayLine(const char *format, ...) KV_PRINTF_FORMAT(2, 3);
	/// The same without the newline: the text waits for the rest of its line.
	void displayText(const char *format, ...) KV_PRINTF_FORMAT(2, 3);
	/// Hands the text as it stands, with an empty header, to the filtered displayers only: no filter, no newline,
	/// no pending line, no lock.
	void displayRawUnfiltered(const char *format, ...) KV_PRINTF_FORMAT(2, 3);
	/// Adds the text to the pending line and shows the line once a newline arrives.
	void displayString(const char *text);

	/// True when the text holds one of the positive filters (if there are any) and none of the negative ones.
	bool passesFilters(const char *text) const;
	void addDisplayer(IDisplayer *displayer, bool bypassFilter = false);
	void addPositiveFilter(const char *text);
	void addNegativeFilter(const char *text);
	/// Removes every entry equal to the text from both lists; a null text empties both.
	void removeFilter(const char *text = nullptr);
	void resetFilters();
	/// Lists the filters on out, one line each.
	void displayFilter(CLogger &out) const;

	static void ensureProcessName();
	static uint32 getThreadId();

private:
	void fillHeader(CLogHeader &header) const;

	LogType _LogType;
	sint32 _PendingLine = -1;
	const char *_PendingFile = nullptr;
	std::vector<IDisplayer *> _Displayers;
	std::vector<IDisplayer *> _BypassFilterDisplayers;
	std::unique_ptr<CNamedMutex> _Mutex;
	std::atomic<uint32> _PositionLocks = 0;
	/// The thread that holds the position lock, 0 when none; read by other threads without the lock.
	std::atomic<uint32> _PositionOwner = 0;
	std::vector<std::string> _NegativeFilters;
	std::vector<std::string> _PositiveFilters;
};

} // namespace KVMISC
