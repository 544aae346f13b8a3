/// Images of bitmap maps, read from the files they name.
#pragma once

class Bitmap;

/// The image of a Targa file (uncompressed or run-length; 8-bit grey, 24- or 32-bit colour), row 0 at the top; the
/// caller owns it. Backslashes in the name are folder separators, and a name whose exact case is missing on disk is
/// matched without regard to case. Null when the file is missing, of another kind or damaged.
Bitmap *LoadBitmapFile(const char *name);
