/// The language of configuration files: statements that give variables values computed from expressions.
///
///     name = expression;             defines name, or replaces it when the file parses itself
///     name = {e1, e2, ...};          an array; a trailing comma is allowed, {} is an empty array
///     name += value;                 puts the new values before the old ones of the same type
///
/// An array may also stand in parentheses, as a factor or as an element of another array; it is then the array as
/// written: ({1, 2}) is {1, 2}, {1, ({2, 3})} is {1, 2, 3}, and an operator that meets an array leaves the array.
///
/// Expressions take integers (12, 0x1F), reals (1.5, .5, 2.e3; an exponent needs a point), "strings" (no escapes,
/// line feeds allowed), names, parentheses, unary + and -, then * and /, then + and -, all left to right. The left
/// operand fixes the result's type: 2 * 1.5 is the integer 2, "s" + 1 is "s1". A name that is no variable stands
/// for itself as a string; a variable stands for its first element. Comments are // to the end of the line and
/// /* ... */, which do not nest. Bytes that start nothing are written to the standard output and skipped.
/// A parse fails on the first token that does not fit, on a division of an integer by zero, on a text over 1,023
/// characters, on a reference to a variable without elements and on more than 1,000 nested parentheses and signs; the
/// statements completed before it stay.
#pragma once

#include "kiv/misc/config_file.h"

#include <string_view>
#include <vector>

namespace KVMISC
{

struct CConfigParseResult
{
	bool Succeeded = false;
	/// The line at which the parse stopped, from 1.
	sint32 Line = 1;
};

/// Parses text into vars. With overwrite off an assignment of an existing name has no effect.
CConfigParseResult parseConfigText(std::string_view text, std::vector<CConfigVar> &vars, bool overwrite);

} // namespace KVMISC
