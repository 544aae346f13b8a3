#include "kiv/misc/log.h"

#include "kiv/misc/call_stack.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file.h"
#include "kiv/misc/mutex.h"

#include "platform/windows/module.h"
#include "platform/windows/thread.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace KVMISC
{

namespace
{

constexpr const char *ShortNames[] = {"", "ERR", "WRN", "INF", "DBG", "STT", "AST", "UKN"};
constexpr const char *LongNames[] = {"", "Error", "Warning", "Information", "Debug", "Statistic", "Assert", "Unknown"};
constexpr const char *ReportMessages[] = {
    "", "A fatal error occurs. The program must quit", "", "", "", "", "A failed assertion occurs", ""};

// A line holds at most this many characters.
constexpr std::size_t MaxLineLength = 255;

// The unfinished line is one for the whole process: a piece written on one channel and finished on another makes
// one line with the first piece's header. Its own lock covers the case the channel locks do not: two channels
// written from two threads at once.
std::mutex PendingMutex;
std::string PendingText;
CLogHeader PendingHeader;
std::string ProcessName;

// Formats into the 256-byte line buffer; a longer text is cut to 255 characters.
void formatLine(char (&buffer)[MaxLineLength + 1], const char *format, va_list args)
{
	std::vsnprintf(buffer, sizeof(buffer), format, args);
	buffer[MaxLineLength] = 0;
}

// The line ends with a newline; a full buffer gives up its last character for it.
void endWithNewline(char (&buffer)[MaxLineLength + 1])
{
	const std::size_t length = std::strlen(buffer);
	if (length < MaxLineLength)
	{
		buffer[length] = '\n';
		buffer[length + 1] = 0;
	}
	else
		buffer[MaxLineLength - 1] = '\n';
}

} // namespace

const char *logTypeToString(LogType type, bool longName)
{
	if (type < LogNone || type > LogUnknown)
		return "<NotDefined>";
	return longName ? LongNames[type] : ShortNames[type];
}

const char *logTypeReportMessage(LogType type)
{
	if (type < LogNone || type > LogUnknown)
		return "";
	return ReportMessages[type];
}

CLogger::CLogger(LogType logType)
    : _LogType(logType), _Mutex(std::make_unique<CNamedMutex>("LOG" + toString(sint32(logType))))
{
}

CLogger::~CLogger() = default;

void CLogger::setSourcePosition(sint32 line, const char *file)
{
	if (noDisplayer())
		return;
	_Mutex->enter();
	++_PositionLocks;
	_PositionOwner = getThreadId();
	_PendingLine = line;
	_PendingFile = file;
}

void CLogger::clearSourcePosition()
{
	kvassert(!noDisplayer());
	// A line written without a position takes no lock, so it must not release the one another thread holds
	// (which would leave that thread's lock taken for good) nor clear that thread's position.
	if (_PositionLocks > 0 && _PositionOwner == getThreadId())
	{
		_PendingFile = nullptr;
		_PendingLine = -1;
		if (--_PositionLocks == 0)
			_PositionOwner = 0;
		_Mutex->leave();
	}
}

void CLogger::displayLine(const char *format, ...)
{
	if (noDisplayer())
		return;
	char buffer[MaxLineLength + 1];
	va_list args;
	va_start(args, format);
	formatLine(buffer, format, args);
	va_end(args);
	endWithNewline(buffer);
	displayString(buffer);
}

void CLogger::displayText(const char *format, ...)
{
	if (noDisplayer())
		return;
	char buffer[MaxLineLength + 1];
	va_list args;
	va_start(args, format);
	formatLine(buffer, format, args);
	va_end(args);
	displayString(buffer);
}

void CLogger::displayRawUnfiltered(const char *format, ...)
{
	if (noDisplayer())
		return;
	char buffer[MaxLineLength + 1];
	va_list args;
	va_start(args, format);
	formatLine(buffer, format, args);
	va_end(args);
	const CLogHeader header;
	for (IDisplayer *displayer : _Displayers)
		displayer->display(header, buffer);
}

void CLogger::fillHeader(CLogHeader &header) const
{
	header.Date = std::time(nullptr);
	header.LogType = _LogType;
	header.ProcessName = ProcessName;
	header.ThreadId = getThreadId();
	header.FileName = _PendingFile;
	header.Line = _PendingLine;
	header.CallStack.clear();
}

void CLogger::displayString(const char *text)
{
	CLogHeader header;
	ensureProcessName();
	std::string line;
	{
		std::lock_guard lock(PendingMutex);
		if (!std::strchr(text, '\n'))
		{
			// Not a line yet: the channel stays locked until one ends it.
			if (PendingText.empty())
			{
				fillHeader(PendingHeader);
				PendingText = text;
			}
			else
				PendingText += text;
			return;
		}
		if (PendingText.empty())
		{
			fillHeader(header);
			line = text;
		}
		else
		{
			PendingText += text;
			line = std::move(PendingText);
			header = std::move(PendingHeader);
		}
		PendingText.clear();
	}

	for (IDisplayer *displayer : _BypassFilterDisplayers)
		displayer->display(header, line.c_str());
	if (header.LogType == LogError || header.LogType == LogAssert)
		appendCallStack(header.CallStack);
	if (passesFilters(line.c_str()))
		for (IDisplayer *displayer : _Displayers)
			displayer->display(header, line.c_str());
	clearSourcePosition();
}

bool CLogger::passesFilters(const char *text) const
{
	const std::string_view line(text);
	if (!_PositiveFilters.empty() &&
	    std::none_of(_PositiveFilters.begin(), _PositiveFilters.end(),
	                 [&](const std::string &filter) { return line.find(filter) != std::string_view::npos; }))
		return false;
	return std::none_of(_NegativeFilters.begin(), _NegativeFilters.end(),
	                    [&](const std::string &filter) { return line.find(filter) != std::string_view::npos; });
}

void CLogger::addDisplayer(IDisplayer *displayer, bool bypassFilter)
{
	if (!displayer)
	{
		kvwarning("Trying to add a NULL displayer");
		return;
	}
	std::vector<IDisplayer *> &list = bypassFilter ? _BypassFilterDisplayers : _Displayers;
	if (std::find(list.begin(), list.end(), displayer) != list.end())
	{
		kvwarning("Couldn't add the displayer, it was already added");
		return;
	}
	list.push_back(displayer);
}

void CLogger::addPositiveFilter(const char *text)
{
	_PositiveFilters.emplace_back(text);
}

void CLogger::addNegativeFilter(const char *text)
{
	_NegativeFilters.emplace_back(text);
}

void CLogger::removeFilter(const char *text)
{
	if (!text)
	{
		_PositiveFilters.clear();
		_NegativeFilters.clear();
		return;
	}
	const std::string filter(text);
	std::erase(_PositiveFilters, filter);
	std::erase(_NegativeFilters, filter);
}

void CLogger::resetFilters()
{
	_PositiveFilters.clear();
	_NegativeFilters.clear();
}

void CLogger::displayFilter(CLogger &out) const
{
	out.displayLine("Positive Filter(s):");
	for (const std::string &filter : _PositiveFilters)
		out.displayLine("'%s'", filter.c_str());
	out.displayLine("Negative Filter(s):");
	for (const std::string &filter : _NegativeFilters)
		out.displayLine("'%s'", filter.c_str());
}

void CLogger::ensureProcessName()
{
	std::lock_guard lock(PendingMutex);
	if (!ProcessName.empty())
		return;
	char path[1024];
	const DWORD length = GetModuleFileNameA(nullptr, path, 1023);
	if (length == 0)
		return;
	path[std::min<DWORD>(length, 1023)] = 0;
	ProcessName = CFile::getFilename(path);
}

uint32 CLogger::getThreadId()
{
	return GetCurrentThreadId();
}

} // namespace KVMISC
