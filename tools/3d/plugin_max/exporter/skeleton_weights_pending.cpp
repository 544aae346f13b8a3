// The skeleton weight template export, until its own file is written: it says that it cannot do its work and
// writes nothing.

#include "kiv_export.h"

bool CKivExport::writeSkeletonWeightFile(const char *, const std::vector<INode *> &)
{
	_ExportKiv->reportError("Skeleton weight templates can't be exported yet");
	return false;
}
