/// A displayer that keeps what it is shown, for tests of the channels and of what reaches them.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"

#include <string>
#include <vector>

namespace KVTEST
{

class CRecordingDisplayer : public KVMISC::IDisplayer
{
public:
	struct CLine
	{
		KVMISC::CLogHeader Header;
		std::string Text;
	};
	std::vector<CLine> Lines;

	std::vector<std::string> texts() const
	{
		std::vector<std::string> result;
		for (const CLine &line : Lines)
			result.push_back(line.Text);
		return result;
	}

protected:
	void doDisplay(const KVMISC::CLogHeader &header, const char *text) override { Lines.push_back({header, text}); }
};

/// The warnings shown from now on. Channels live as long as the process, and so does this displayer.
inline CRecordingDisplayer &warningsShown()
{
	static CRecordingDisplayer warnings;
	static const bool attached =
	    (KVMISC::createDebugLoggers(), KVMISC::WarningLog->addDisplayer(&warnings, true), true);
	(void)attached;
	warnings.Lines.clear();
	return warnings;
}

} // namespace KVTEST
