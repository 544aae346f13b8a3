/// The one routine through which every reader of a file format meets damaged data.
///
///     KVTEST::expectDamagedDataFails(validBytes, [](KVMISC::IStream &s) { CThing t; t.serialize(s); return true; });
///
/// The reader is handed the valid bytes first, which it must read, then every cut of them (the first bytes only),
/// which it must refuse, then copies with bytes changed by a fixed-seed generator, which it may read or refuse.
/// Refusing means throwing a KVMISC::Exception (a stream exception or the format's own) or answering false. Any other
/// exception, a cut that reads, or, under the sanitizers, one allocation far larger than the data, fails the test;
/// a crash or a leak fails it through the sanitizers.
#pragma once

#include "kiv/misc/types.h"

#include <functional>
#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KVTEST
{

/// Reads one object of the format from the stream; false is the format's own error code.
using TDamagedReader = std::function<bool(KVMISC::IStream &stream)>;

struct CDamageSettings
{
	KVMISC::uint32 Seed = 20261228;
	/// Copies with changed bytes, and the bytes changed in each.
	KVMISC::uint32 FlipRounds = 200;
	KVMISC::uint32 FlipsPerRound = 3;
	/// Every cut length is tried up to this many; above it, lengths spread evenly over the data.
	KVMISC::uint32 MaxCuts = 2048;
	/// A format whose tail is optional reads some cuts; it clears this.
	bool CutsMustFail = true;
	/// The largest single allocation allowed is this many times the data, plus 16 MB.
	KVMISC::uint32 AllocationFactor = 64;
};

void expectDamagedDataFails(const std::vector<KVMISC::uint8> &valid, const TDamagedReader &read,
                            const CDamageSettings &settings = {});

} // namespace KVTEST
