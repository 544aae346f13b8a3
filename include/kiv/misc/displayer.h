/// Displayers write the finished lines of the log channels somewhere: standard output and the debugger, a log
/// file, the report window with the clipboard, or a ring of recent lines in memory. Each one picks the header
/// fields it shows and their order; those orders are the output formats. A displayer serialises its own output,
/// so one instance may serve several channels and threads.
#pragma once

#include "kiv/misc/log.h"

#include <deque>
#include <memory>
#include <string>

namespace KVMISC
{

class CNamedMutex;

class IDisplayer
{
public:
	explicit IDisplayer(const char *displayerName = "");
	virtual ~IDisplayer();
	IDisplayer(const IDisplayer &) = delete;
	IDisplayer &operator=(const IDisplayer &) = delete;

	/// What a channel calls. Failures of the output are the displayer's own business and never reach the channel.
	void display(const CLogHeader &header, const char *text);
	const std::string &getName() const { return _DisplayerName; }

protected:
	virtual void doDisplay(const CLogHeader &header, const char *text) = 0;
	/// Held while the displayer writes; readers of a displayer's state take it too.
	CNamedMutex &displayerMutex() { return *_DisplayerMutex; }

private:
	std::string _DisplayerName;
	std::unique_ptr<CNamedMutex> _DisplayerMutex;
};

/// Standard output, and the debugger's output window while one is attached.
class CStdDisplayer : virtual public IDisplayer
{
public:
	explicit CStdDisplayer(const char *displayerName = "");

protected:
	void doDisplay(const CLogHeader &header, const char *text) override;
};

/// Appends each line to a file, opening and closing it every time. A file that has grown above 5000000 bytes is
/// moved aside to the first free numbered name (log.log becomes log000.log) before the next line.
class CFileDisplayer : virtual public IDisplayer
{
public:
	/// eraseLastLog empties the file now; otherwise lines are appended to what it holds.
	CFileDisplayer(const std::string &fileName, bool eraseLastLog, const char *displayerName = "");
	void setParam(const std::string &fileName, bool reset = false);

	static constexpr uint32 MaxFileSize = 5000000;

protected:
	void doDisplay(const CLogHeader &header, const char *text) override;

private:
	std::string _FileName;
	bool _NeedHeader = true;
};

/// Copies the line to the clipboard and shows it in the report window (Debug, Ignore, Quit). With the environment
/// variable KIV_IGNORE_ASSERT set, only the clipboard copy is made.
class CMsgBoxDisplayer : virtual public IDisplayer
{
public:
	explicit CMsgBoxDisplayer(const char *displayerName = "");

	/// The state of the window's "Don't display this report again" box, carried between an assertion site and
	/// the window.
	bool IgnoreNextTime = false;

protected:
	void doDisplay(const CLogHeader &header, const char *text) override;
};

/// Keeps the most recent lines for crash reports. The ring keeps one line more than its limit: 51 by default.
class CMemDisplayer : public IDisplayer
{
public:
	explicit CMemDisplayer(const char *displayerName = "");

	/// Prints the kept lines and the current call stack on log (null: InfoLog).
	void write(CLogger *log = nullptr);
	/// Appends the kept lines, oldest first.
	void writeToString(std::string &out);
	void setMaxStrings(uint32 maxStrings);
	/// While false, lines are not kept; the memory-log command stops the ring while it prints it.
	void setCanUseStrings(bool canUseStrings);

protected:
	void doDisplay(const CLogHeader &header, const char *text) override;

private:
	bool _CanUseStrings = true;
	bool _NeedHeader = true;
	std::deque<std::string> _Strings;
	uint32 _MaxStrings = 50;
};

/// The local time as "%Y/%m/%d %H:%M:%S", in a buffer that the next call overwrites.
const char *dateToHumanString(std::time_t date);
const char *currentDateString();
/// "\nLog Starting [date]\n" with the current date, in a buffer that the next call overwrites.
const char *LogStartingHeader();

} // namespace KVMISC
