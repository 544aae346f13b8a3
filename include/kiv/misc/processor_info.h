/// What the processor offers, detected once while the program loads and only read afterwards.
#pragma once

namespace KVMISC
{

class CProcessorInfo
{
public:
	static bool hasMMX();
	static bool hasSSE();
};

} // namespace KVMISC
