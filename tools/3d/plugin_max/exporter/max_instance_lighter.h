/// The instance lighter of the scene view: it shows how far the lighting is in a progress window of its own, the
/// current step's text on its first line.
#pragma once

#include "tools/3d/plugin_max/exporter/progress_bar.h"

#include "kiv/3d/light/instance_lighter.h"

#include <algorithm>

class CMaxInstanceLighter : public KV3D::CInstanceLighter
{
public:
	/// The window's total: the ratio is shown in per cent.
	static constexpr KVMISC::uint32 ProgressTotal = 100;

	void progress(const char *message, float ratio) override
	{
		ProgressBar.setLine(0, message);
		ProgressBar.update();
		ProgressBar.setProgress(KVMISC::uint32(std::clamp(ratio, 0.f, 1.f) * float(ProgressTotal)));
	}

	/// Opened and closed by the owner around the lighting.
	CProgressBar ProgressBar;
};
