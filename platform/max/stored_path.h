/// File names as scenes and settings store them, written on Windows: backslashes for separators and a case that
/// need not match the disk.
#pragma once

#include <filesystem>
#include <string>

/// The file that the stored name means: backslashes are folder separators, and each part of the path that is
/// missing under its exact name is matched without regard to case in the folder found so far. Empty when no such
/// file exists.
std::filesystem::path resolveStoredPath(const std::string &stored);
