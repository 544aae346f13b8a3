/// The integer and text types that every file of the system is written in.
/// Streamed sizes are fixed: the names say the width, and `uint`/`sint` are 32 bits here as on the engine's first
/// platform, so that a count written as `uint` takes four bytes everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KVMISC
{

using uint8 = std::uint8_t;
using sint8 = std::int8_t;
using uint16 = std::uint16_t;
using sint16 = std::int16_t;
using uint32 = std::uint32_t;
using sint32 = std::int32_t;
using uint64 = std::uint64_t;
using sint64 = std::int64_t;
using uint = std::uint32_t;
using sint = std::int32_t;

/// A 16-bit code unit of wide text, and wide text.
using ucchar = char16_t;
using ucstring = std::u16string;

} // namespace KVMISC
