/// The file version that a plug-in module carries in its version resource, as its panels show it.
#pragma once

#include <string>

namespace KV3D
{

/// "Version A.B.C.D" for the loaded module of that file name, or the name of the lookup step that failed.
[[nodiscard]] std::string moduleVersionText(const char *moduleFileName);

} // namespace KV3D
