#include "kiv/misc/debug.h"

#include "kiv/misc/call_stack.h"
#include "kiv/misc/displayer.h"

#include "platform/windows/debugger.h"
#include "platform/windows/structured_exception.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace KVMISC
{

CLogger *ErrorLog = nullptr;
CLogger *WarningLog = nullptr;
CLogger *InfoLog = nullptr;
CLogger *DebugLog = nullptr;
CLogger *AssertLog = nullptr;

CStdDisplayer *DefaultStdDisplayer = nullptr;
CMsgBoxDisplayer *DefaultMsgBoxDisplayer = nullptr;
CFileDisplayer *DefaultFileDisplayer = nullptr;
CMemDisplayer *DefaultMemDisplayer = nullptr;

bool NeedDebugBreak = false;

namespace
{

bool DebugLoggersCreated = false;
bool Debug2Done = false;
std::atomic<uint32> FailedAssertions{0};

constexpr std::size_t MaxLineLength = 255;

void lineAt(CLogger *channel, const char *file, sint32 line, const char *format, va_list args)
{
	char buffer[MaxLineLength + 1];
	std::vsnprintf(buffer, sizeof(buffer), format, args);
	channel->setSourcePosition(line, file);
	channel->displayLine("%s", buffer);
}

// Steps shared by every form of assertion, around the writing of its line.
class CAssertReport
{
public:
	explicit CAssertReport(bool &siteIgnored) : _SiteIgnored(siteIgnored)
	{
		++FailedAssertions;
		NeedDebugBreak = false;
		createDebugLoggers(nullptr, true);
		if (DefaultMsgBoxDisplayer)
			DefaultMsgBoxDisplayer->IgnoreNextTime = _SiteIgnored;
		else
			NeedDebugBreak = true;
	}
	bool finish()
	{
		if (DefaultMsgBoxDisplayer)
			_SiteIgnored = DefaultMsgBoxDisplayer->IgnoreNextTime;
		return NeedDebugBreak;
	}

private:
	bool &_SiteIgnored;
};

} // namespace

void createDebugLoggers(const char *logDirectory, bool logInFile)
{
	if (DebugLoggersCreated)
		return;
	// Set first: the displayers built below may log warnings, which come back here.
	DebugLoggersCreated = true;

	_set_se_translator(translateStructuredException);

	ErrorLog = new CLogger(LogError);
	WarningLog = new CLogger(LogWarning);
	InfoLog = new CLogger(LogInfo);
	DebugLog = new CLogger(LogDebug);
	AssertLog = new CLogger(LogAssert);

	DefaultStdDisplayer = new CStdDisplayer("DEFAULT_SD");
	if (!IsDebuggerPresent())
		DefaultMsgBoxDisplayer = new CMsgBoxDisplayer("DEFAULT_MBD");
	if (logInFile)
	{
		std::string path;
		if (logDirectory)
			path = logDirectory;
		else
		{
			char directory[1024];
			if (getcwd(directory, sizeof(directory)))
				path = directory;
			path += "/";
		}
		path += "log.log";
		DefaultFileDisplayer = new CFileDisplayer(path, false, "DEFAULT_FD");
	}
	DefaultMemDisplayer = new CMemDisplayer("DEFAULT_MD");
	initDebug2(logInFile);
}

void initDebug2(bool logInFile)
{
	if (Debug2Done)
	{
		kvwarning("KVMISC::initDebug2() already called");
		return;
	}
	Debug2Done = true;

	InfoLog->addDisplayer(DefaultStdDisplayer);
	WarningLog->addDisplayer(DefaultStdDisplayer);
	AssertLog->addDisplayer(DefaultStdDisplayer);
	ErrorLog->addDisplayer(DefaultStdDisplayer);

	DebugLog->addDisplayer(DefaultMemDisplayer, true);
	InfoLog->addDisplayer(DefaultMemDisplayer, true);
	WarningLog->addDisplayer(DefaultMemDisplayer, true);
	AssertLog->addDisplayer(DefaultMemDisplayer, true);
	ErrorLog->addDisplayer(DefaultMemDisplayer, true);

	if (logInFile && DefaultFileDisplayer)
	{
		InfoLog->addDisplayer(DefaultFileDisplayer);
		WarningLog->addDisplayer(DefaultFileDisplayer);
		AssertLog->addDisplayer(DefaultFileDisplayer);
		ErrorLog->addDisplayer(DefaultFileDisplayer);
	}
	if (!IsDebuggerPresent() && DefaultMsgBoxDisplayer)
	{
		AssertLog->addDisplayer(DefaultMsgBoxDisplayer);
		ErrorLog->addDisplayer(DefaultMsgBoxDisplayer);
	}
}

void reportError(const char *format, ...)
{
	char buffer[MaxLineLength + 1];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	createDebugLoggers(nullptr, true);
	NeedDebugBreak = DefaultMsgBoxDisplayer == nullptr;
	ErrorLog->displayLine("%s", buffer);
	if (NeedDebugBreak)
		debugBreak();
}

uint32 failedAssertionCount()
{
	return FailedAssertions.load();
}

void resetFailedAssertionCount()
{
	FailedAssertions = 0;
}

void debugBreak()
{
	DebugBreak();
}

void debugAt(const char *file, sint32 line, const char *format, ...)
{
	createDebugLoggers(nullptr, true);
	va_list args;
	va_start(args, format);
	lineAt(DebugLog, file, line, format, args);
	va_end(args);
}

void infoAt(const char *file, sint32 line, const char *format, ...)
{
	createDebugLoggers(nullptr, true);
	va_list args;
	va_start(args, format);
	lineAt(InfoLog, file, line, format, args);
	va_end(args);
}

void warningAt(const char *file, sint32 line, const char *format, ...)
{
	createDebugLoggers(nullptr, true);
	va_list args;
	va_start(args, format);
	lineAt(WarningLog, file, line, format, args);
	va_end(args);
}

void errorAt(const char *file, sint32 line, const char *format, ...)
{
	createDebugLoggers(nullptr, true);
	char buffer[MaxLineLength + 1];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	ErrorLog->setSourcePosition(line, file);
	reportError("%s", buffer);
}

bool assertFailed(bool &siteIgnored, const char *file, sint32 line, const char *condition)
{
	CAssertReport report(siteIgnored);
	AssertLog->setSourcePosition(line, file);
	if (condition)
		AssertLog->displayLine("\"%s\" ", condition);
	else
		AssertLog->displayLine("STOP");
	return report.finish();
}

bool assertFailedMessage(bool &siteIgnored, const char *file, sint32 line, const char *condition, const char *format,
                         ...)
{
	CAssertReport report(siteIgnored);
	char buffer[MaxLineLength + 1];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	AssertLog->setSourcePosition(line, file);
	if (condition)
		AssertLog->displayText("\"%s\" ", condition);
	else
		AssertLog->displayText("STOP");
	AssertLog->displayLine("%s", buffer);
	return report.finish();
}

} // namespace KVMISC
