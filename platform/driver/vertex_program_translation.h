/// The engine writes its vertex programs in the "!!VP1.0" language; OpenGL runs them as ARB vertex programs. The
/// translation keeps every instruction as it is and renames the registers: v[] inputs become vertex attributes,
/// o[] outputs results, c[] the program's environment parameters, and R0 to R11 and A0 are declared.
#pragma once

#include <string>

namespace KVDRIVER
{

/// The ARB text of a "!!VP1.0" or "!!VP1.1" program, or empty with the reason in error.
std::string translateVertexProgram(const std::string &program, std::string &error);

} // namespace KVDRIVER
