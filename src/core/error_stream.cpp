#include "core/error_stream.h"

#include <cstdio>
#include <string>

namespace ordavo {

void write_error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace ordavo
