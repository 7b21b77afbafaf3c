#pragma once
// Lines on the standard error stream, the program's only log. Each line is written in one call,
// so lines of threads that report at the same time never interleave.

#include <functional>
#include <string_view>

namespace ordavo {

// Writes `text` and a line break, then flushes. Any thread.
void write_error_line(std::string_view text);

// Where the lines go instead of the standard error stream: tests put a sink in place to see the
// lines as they are written. Called with the line (no line break), one call at a time.
using ErrorLineSink = std::function<void(std::string_view line)>;

// Any thread. Puts `sink` in place (an empty one restores the standard error stream) and gives the
// one it replaces.
ErrorLineSink replace_error_line_sink(ErrorLineSink sink);

}  // namespace ordavo
