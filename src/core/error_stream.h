#pragma once
// Lines on the standard error stream, the program's only log. Each line is written in one call,
// so lines of threads that report at the same time never interleave.

#include <string_view>

namespace ordavo {

// Writes `text` and a line break, then flushes.
void write_error_line(std::string_view text);

}  // namespace ordavo
