#include "kiv/misc/displayer.h"

#include "kiv/misc/call_stack.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file.h"
#include "kiv/misc/mutex.h"
#include "kiv/misc/report_window.h"

#include "platform/windows/clipboard.h"
#include "platform/windows/debugger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KVMISC
{

namespace
{

// Pieces of text for the debugger's output window, which takes a bounded amount per call.
constexpr std::size_t DebuggerPiece = 2048;
constexpr std::size_t DebuggerCallStackPiece = 1000;

std::string shortFileName(const char *path)
{
	return CFile::getFilename(path);
}

// Builds a line from the header fields that are present. A separated field gets one blank before it when
// something was written before.
class CLineComposer
{
public:
	void separated(const std::string &field)
	{
		if (!_Text.empty())
			_Text += ' ';
		_Text += field;
	}
	void raw(const std::string &field) { _Text += field; }
	void threadId(uint32 id)
	{
		char number[16];
		std::snprintf(number, sizeof(number), "%5u", unsigned(id));
		_Text += number;
	}
	bool empty() const { return _Text.empty(); }
	std::string &text() { return _Text; }

private:
	std::string _Text;
};

std::string decimal(sint32 value)
{
	return toString(value);
}

// Date, process, type, thread, file, line: the order of the log file and of the memory ring.
std::string composeFileForm(const CLogHeader &header, const char *text)
{
	CLineComposer line;
	if (header.Date != 0)
		line.separated(dateToHumanString(header.Date));
	if (!header.ProcessName.empty())
		line.separated(header.ProcessName);
	if (header.LogType != LogNone)
		line.separated(logTypeToString(header.LogType));
	if (header.ThreadId != 0)
		line.threadId(header.ThreadId);
	if (header.FileName)
		line.separated(shortFileName(header.FileName));
	if (header.Line != -1)
	{
		line.separated(decimal(header.Line));
		line.raw(" : ");
	}
	else if (!line.empty())
		line.raw(" : ");
	line.raw(text);
	return std::move(line.text());
}

void sendToDebugger(const std::string &text)
{
	OutputDebugStringA(text.c_str());
}

} // namespace

const char *dateToHumanString(std::time_t date)
{
	static char buffer[25];
	std::tm local{};
	localtime_r(&date, &local);
	std::strftime(buffer, sizeof(buffer), "%Y/%m/%d %H:%M:%S", &local);
	return buffer;
}

const char *currentDateString()
{
	return dateToHumanString(std::time(nullptr));
}

const char *LogStartingHeader()
{
	static char buffer[1024];
	formatToBuffer(buffer, sizeof(buffer), "\nLog Starting [%s]\n", currentDateString());
	return buffer;
}

IDisplayer::IDisplayer(const char *displayerName)
    : _DisplayerName(displayerName ? displayerName : ""),
      _DisplayerMutex(std::make_unique<CNamedMutex>(_DisplayerName + "DISP"))
{
}

IDisplayer::~IDisplayer() = default;

void IDisplayer::display(const CLogHeader &header, const char *text)
{
	CNamedMutexGuard lock(*_DisplayerMutex);
	try
	{
		doDisplay(header, text);
	}
	catch (const Exception &)
	{
		// A displayer that cannot write drops the line; the channel goes on with the next one.
	}
}

CStdDisplayer::CStdDisplayer(const char *displayerName) : IDisplayer(displayerName) {}

void CStdDisplayer::doDisplay(const CLogHeader &header, const char *text)
{
	CLineComposer line;
	if (header.LogType != LogNone)
		line.separated(logTypeToString(header.LogType));
	if (header.ThreadId != 0)
		line.threadId(header.ThreadId);
	if (header.FileName)
		line.separated(shortFileName(header.FileName));
	if (header.Line != -1)
		line.separated(decimal(header.Line));
	if (!header.ProcessName.empty())
	{
		line.separated(header.ProcessName);
		line.raw(" : ");
	}
	else if (!line.empty())
		line.raw(" : ");
	line.raw(text);

	std::printf("%s", line.text().c_str());
	std::printf("%s", header.CallStack.c_str());
	std::fflush(stdout);

	if (!IsDebuggerPresent())
		return;

	std::string prefix;
	if (header.FileName)
		prefix += header.FileName;
	if (header.Line != -1)
		prefix += "(" + decimal(header.Line) + ")" + " : ";
	prefix += logTypeToString(header.LogType);
	if (header.ThreadId != 0)
	{
		char number[16];
		std::snprintf(number, sizeof(number), "%5u: ", unsigned(header.ThreadId));
		prefix += number;
	}
	const std::string body(text);
	if (prefix.size() + body.size() < DebuggerPiece)
		sendToDebugger(prefix + body);
	else
	{
		sendToDebugger(prefix);
		std::size_t done = 0;
		while (body.size() - done >= DebuggerPiece)
		{
			sendToDebugger(body.substr(done, DebuggerPiece));
			sendToDebugger("\n\t\t\t");
			done += DebuggerPiece;
		}
		sendToDebugger(body.substr(done));
		sendToDebugger("\n");
	}

	const std::string &stack = header.CallStack;
	if (stack.size() > DebuggerCallStackPiece)
	{
		std::size_t done = 0;
		while (done + DebuggerCallStackPiece < stack.size())
		{
			sendToDebugger(stack.substr(done, DebuggerCallStackPiece));
			done += DebuggerCallStackPiece;
		}
		sendToDebugger(stack.substr(done));
	}
	else
		sendToDebugger(stack);
}

CFileDisplayer::CFileDisplayer(const std::string &fileName, bool eraseLastLog, const char *displayerName)
    : IDisplayer(displayerName)
{
	setParam(fileName, eraseLastLog);
}

void CFileDisplayer::setParam(const std::string &fileName, bool reset)
{
	_FileName = fileName;
	if (fileName.empty())
	{
		kvwarning("CFileDisplayer::setParam(): Can't create file with empty filename, don't log");
		return;
	}
	if (reset)
	{
		std::FILE *file = std::fopen(fileName.c_str(), "w");
		if (!file)
		{
			kvwarning("CFileDisplayer::setParam(): Can't open and clear the log file '%s', don't log",
			          fileName.c_str());
			return;
		}
		std::fclose(file);
	}
}

void CFileDisplayer::doDisplay(const CLogHeader &header, const char *text)
{
	if (_FileName.empty())
		return;
	const std::string line = composeFileForm(header, text);

	if (CFile::getFileSize(_FileName) > MaxFileSize)
		std::rename(_FileName.c_str(), CFile::findNewFile(_FileName).c_str());

	std::FILE *file = std::fopen(_FileName.c_str(), "a");
	if (!file)
		return;
	if (_NeedHeader)
	{
		std::fputs(LogStartingHeader(), file);
		_NeedHeader = false;
	}
	std::fputs(line.c_str(), file);
	std::fputs(header.CallStack.c_str(), file);
	std::fclose(file);
}

CMsgBoxDisplayer::CMsgBoxDisplayer(const char *displayerName) : IDisplayer(displayerName) {}

void CMsgBoxDisplayer::doDisplay(const CLogHeader &header, const char *text)
{
	CLineComposer line;
	if (header.Date != 0)
		line.separated(dateToHumanString(header.Date));
	if (header.LogType != LogNone)
		line.separated(logTypeToString(header.LogType));
	if (!header.ProcessName.empty())
		line.separated(header.ProcessName);
	if (header.FileName)
		line.separated(shortFileName(header.FileName));
	if (header.Line != -1)
		line.separated(decimal(header.Line));
	if (!line.empty())
		line.raw(": ");
	line.raw(text);
	const std::string &clipText = line.text();

	if (OpenClipboard(nullptr))
	{
		if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, clipText.size() + 1))
		{
			if (auto *bytes = static_cast<char *>(GlobalLock(memory)))
			{
				std::memcpy(bytes, clipText.c_str(), clipText.size() + 1);
				GlobalUnlock(memory);
			}
			EmptyClipboard();
			SetClipboardData(CF_TEXT, memory);
		}
		CloseClipboard();
	}

	std::string body = logTypeReportMessage(header.LogType);
	body += "\n";
	body += "Date: ";
	body += dateToHumanString(header.Date);
	body += "\n";
	body += header.FileName ? "File: " + std::string(header.FileName) + "\n" : std::string("File: <?}\n");
	body += "Line: " + decimal(header.Line) + "\n";
	body += "Reason: ";
	body += text;
	body += header.CallStack;

	const std::string subject = header.ProcessName + " Kiv " + logTypeToString(header.LogType) + " " +
	                            (header.FileName ? header.FileName : "") + " " + decimal(header.Line);
	const std::string title = header.ProcessName + " Kiv " + logTypeToString(header.LogType, true);

	if (std::getenv("KIV_IGNORE_ASSERT"))
		return;
	const int answer = showReportWindow(title, "", subject, body, true, 2, true, 1, true, &IgnoreNextTime);
	if (answer == 0)
		NeedDebugBreak = true;
}

CMemDisplayer::CMemDisplayer(const char *displayerName) : IDisplayer(displayerName) {}

void CMemDisplayer::doDisplay(const CLogHeader &header, const char *text)
{
	if (!_CanUseStrings)
		return;
	std::string line;
	if (_NeedHeader)
	{
		line = LogStartingHeader();
		_NeedHeader = false;
	}
	line += composeFileForm(header, text);
	while (_Strings.size() > _MaxStrings)
		_Strings.pop_front();
	_Strings.push_back(std::move(line));
}

void CMemDisplayer::writeToString(std::string &out)
{
	CNamedMutexGuard lock(displayerMutex());
	for (const std::string &line : _Strings)
		out += line;
}

void CMemDisplayer::setMaxStrings(uint32 maxStrings)
{
	_MaxStrings = maxStrings;
}

void CMemDisplayer::setCanUseStrings(bool canUseStrings)
{
	_CanUseStrings = canUseStrings;
}

void CMemDisplayer::write(CLogger *log)
{
	if (!log)
		log = InfoLog;
	if (!log)
		return;
	const char *rule = "------------------------------------------------------------------------------\n";
	log->displayRawUnfiltered("%s", rule);
	log->displayRawUnfiltered("%s", "----------------------------------------- display MemDisplayer history -------\n");
	log->displayRawUnfiltered("%s", rule);
	for (const std::string &line : _Strings)
		log->displayRawUnfiltered("%s", line.c_str());
	log->displayRawUnfiltered("%s", rule);
	log->displayRawUnfiltered("%s", "----------------------------------------- display MemDisplayer callstack -----\n");
	log->displayRawUnfiltered("%s", rule);
	writeCurrentCallStack(log);
	log->displayRawUnfiltered("%s", rule);
	log->displayRawUnfiltered("%s", "----------------------------------------- end of MemDisplayer display --------\n");
	log->displayRawUnfiltered("%s", rule);
}

} // namespace KVMISC
