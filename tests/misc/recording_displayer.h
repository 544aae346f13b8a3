/// A displayer that keeps what it is shown, for tests of the channels and of what reaches them.
#pragma once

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

} // namespace KVTEST
