#pragma once

namespace KVTEST
{

/// Keeps every library loaded so far mapped until the process ends, so that the leak check can name the libraries
/// that OpenGL loads and that leak on their own.
void pinLoadedLibraries();

} // namespace KVTEST
