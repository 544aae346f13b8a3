/// A displayer that keeps what it is shown, for tests of the channels and of what reaches them.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"

#include <map>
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

/// The lines shown on a channel from now on. Channels live as long as the process, and so do these displayers.
inline CRecordingDisplayer &linesShown(KVMISC::CLogger *&channel)
{
	static auto *recorders = new std::map<KVMISC::CLogger **, CRecordingDisplayer>();
	KVMISC::createDebugLoggers();
	const auto [found, added] = recorders->try_emplace(&channel);
	if (added)
		channel->addDisplayer(&found->second, true);
	found->second.Lines.clear();
	return found->second;
}

inline CRecordingDisplayer &warningsShown()
{
	return linesShown(KVMISC::WarningLog);
}

} // namespace KVTEST
