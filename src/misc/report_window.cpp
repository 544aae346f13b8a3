#include "kiv/misc/report_window.h"

#include <cstdio>

namespace KVMISC
{

int showReportWindow(const std::string &title, const std::string &, const std::string &subject, const std::string &body,
                     bool, sint32, bool, sint32, bool, bool *)
{
	// Nobody is at the screen: the report is printed and takes the answer Ignore.
	std::fprintf(stderr, "%s\n%s\n%s\n", title.empty() ? "Kiv report" : title.c_str(), subject.c_str(), body.c_str());
	std::fflush(stderr);
	return ReportIgnore;
}

} // namespace KVMISC
