/// The picture of the painter's window that an unattended run asks for (kivhost --screenshot): each presented frame
/// replaces it, so the file holds the last one, overlay included.
#pragma once

namespace KV3D
{

class IDriver;

/// Writes the frame drawn so far as a PNG to the requested file; nothing when none is requested.
void keepPainterScreenshot(IDriver &driver);

} // namespace KV3D
