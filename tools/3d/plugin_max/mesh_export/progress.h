/// What a long calculation reports its progress through, without knowing who shows it.
#pragma once

#include <string>

class IProgress
{
public:
	virtual ~IProgress() = default;
	/// Replaces one of the text lines shown beside the progress.
	virtual void setLine(unsigned index, const std::string &text) = 0;
	/// Lets the display take its pending input and redraw; called between steps of work.
	virtual void update() = 0;
};
