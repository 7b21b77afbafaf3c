/*
 * Sends each error line either to a replaceable sink or to stderr. One mutex guards both the sink
 * and the write, so whole lines never interleave.
 */
#include "core/error_stream.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace ordavo {
namespace {

std::mutex sink_mutex;

ErrorLineSink& sink() {
  static ErrorLineSink current;
  return current;
}

}  // namespace

void write_error_line(std::string_view text) {
  std::lock_guard lock(sink_mutex);
  if (sink()) {
    // The sink runs while the non-recursive mutex is held, so it must not call write_error_line or
    // replace_error_line_sink.
    sink()(text);
    return;
  }
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

ErrorLineSink replace_error_line_sink(ErrorLineSink replacement) {
  std::lock_guard lock(sink_mutex);
  return std::exchange(sink(), std::move(replacement));
}

}  // namespace ordavo
