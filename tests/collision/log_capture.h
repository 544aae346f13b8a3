// What the collision code writes on the channels during one test.
#pragma once

#include "kiv/misc/debug.h"
#include "tests/misc/recording_displayer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace KVTEST
{

/// Records the error, warning and info lines from its construction on. The recorders stay attached for the whole
/// program, since the channels live as long as the process.
class CLogCapture
{
public:
	CLogCapture()
	{
		KVMISC::createDebugLoggers();
		static bool attached = false;
		if (!attached)
		{
			KVMISC::ErrorLog->addDisplayer(&recorders()[0], true);
			KVMISC::WarningLog->addDisplayer(&recorders()[1], true);
			KVMISC::InfoLog->addDisplayer(&recorders()[2], true);
			attached = true;
		}
		for (int i = 0; i < 3; ++i)
			recorders()[i].Lines.clear();
	}

	std::vector<std::string> errors() const { return texts(0); }
	std::vector<std::string> warnings() const { return texts(1); }
	std::vector<std::string> infos() const { return texts(2); }

	/// True when a line of the channel holds the text.
	static bool holds(const std::vector<std::string> &lines, const std::string &text)
	{
		return std::any_of(lines.begin(), lines.end(),
		                   [&](const std::string &line) { return line.find(text) != std::string::npos; });
	}

private:
	static CRecordingDisplayer *recorders()
	{
		static CRecordingDisplayer all[3];
		return all;
	}
	std::vector<std::string> texts(int channel) const { return recorders()[channel].texts(); }
};

} // namespace KVTEST
