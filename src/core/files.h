#pragma once
// Whole-file reads and writes.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ordavo {

Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes the text.
Result<void> write_file(const std::filesystem::path& path, std::string_view text);

// Writes to a temporary file beside the target and renames it over the target, so a crash
// midway leaves the old file whole.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace ordavo
