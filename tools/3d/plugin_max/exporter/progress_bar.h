/// The modeless "Calculating..." window: a progress bar, the remaining time, fourteen lines of text and an
/// "Interrupt" button. It only gets its messages when the owner calls `update` between steps of work; pressing
/// "Interrupt" or closing the window sets a flag that the owner tests at its next step.
#pragma once

#include "tools/3d/plugin_max/mesh_export/progress.h"

#include "kiv/misc/types.h"
#include "platform/windows/types.h"

#include <array>
#include <string>

class CProgressBar : public IProgress
{
public:
	static constexpr unsigned LineCount = 14;

	CProgressBar() = default;
	/// Closes a window that is still open.
	~CProgressBar() override;
	CProgressBar(const CProgressBar &) = delete;
	CProgressBar &operator=(const CProgressBar &) = delete;

	/// Opens the window; total steps make 100 %.
	void open(KVMISC::uint32 total);
	void close();
	/// Lines past the last are ignored.
	void setLine(unsigned index, const std::string &text) override;
	/// Takes at most one pending message of the window.
	void update() override;
	/// steps / total, then update.
	void setProgress(KVMISC::uint32 steps);
	bool isInterrupted() const { return _Interrupted; }
	float progress() const { return _Progress; }
	HWND window() const { return _Window; }

	/// "Time remaining : 00 h 01 m 30 s" after elapsed seconds at progress (above 0), the interrupted text when
	/// interrupted.
	static std::string remainingTimeText(double elapsed, float progress, bool interrupted);

private:
	static INT_PTR dialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
	void paint();

	bool _Interrupted = false;
	float _Progress = 0;
	double _StartTime = 0;
	KVMISC::uint32 _Total = 0;
	std::array<std::string, LineCount> _Lines;
	HWND _Window = nullptr;
};
