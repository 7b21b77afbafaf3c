#pragma once
// Reads the web platform tests' URL data files (JSON written from JavaScript strings).

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace ordavo::testing {

// JavaScript strings may hold lone surrogates, which JSON readers refuse. A URL constructor
// sees them as U+FFFD (the conversion to a scalar-value string), so that is what they become.
inline std::string replace_lone_surrogates(const std::string& text) {
  auto unit_at = [&text](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stol(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);  // any other escape, including an escaped backslash
      ++i;
      continue;
    }
    const long unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = unit_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// `path` names urltestdata.json or IdnaTestV2.json.
inline nlohmann::json load_url_test_data(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace ordavo::testing
