// The basic URL parser: the URL Standard's state machine, without state overrides (this code
// never edits a URL in place). It walks the input byte by byte; since every non-ASCII byte
// is percent-encoded or handed to the host parser whole, that gives the same result as
// walking code points.

#include <cstddef>

#include "core/url.h"
#include "core/url_host.h"
#include "core/url_path.h"
#include "core/url_percent.h"
#include "core/url_scheme.h"

namespace ordavo {

using url_detail::EncodeSet;
using url_detail::is_double_dot_segment;
using url_detail::is_normalized_windows_drive_letter;
using url_detail::is_single_dot_segment;
using url_detail::is_windows_drive_letter;
using url_detail::starts_with_windows_drive_letter;

namespace {

// The byte reader returns this for any position outside the input; real bytes come back as 0 to
// 255, so the value can never be mistaken for one.
constexpr int kEof = -1;

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
std::string clean_input(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // Tabs and newlines are dropped only after trimming, so an interior space or control byte other
  // than these stays and is later percent-encoded.
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  // Ill-formed UTF-8 becomes U+FFFD here, so every later percent-encoding sees well-formed bytes;
  // pure ASCII skips the pass because it cannot be ill-formed.
  if (!is_ascii(out)) out = url_detail::to_scalar_values(out);
  return out;
}

}  // namespace

// One parser per input: run() builds url_ from input_ and reads base_ only for relative input;
// base_ is borrowed and must outlive the call.
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : input_(clean_input(input)), base_(base) {}

  Result<Url> run();

 private:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  // Takes any index, including one past the end that the loop reaches for the end-of-input step
  // and the p + 1 lookaheads.
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()))
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // Needs i to be at most the input size; the file state calls it only while c is a real byte, so
  // p is inside the input.
  std::string_view from(std::ptrdiff_t i) const { return std::string_view(input_).substr(static_cast<std::size_t>(i)); }
  bool base_is_file() const { return base_ != nullptr && base_->scheme_ == "file"; }

  // Every scheme change goes through here because special_ decides whether backslash counts as a
  // slash, how the host is parsed and which query encode set is used.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = url_detail::is_special_scheme(url_.scheme_);
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  // A file: path that is just a normalised drive letter keeps it, so "..", applied to the path
  // ["C:"], leaves ["C:"] rather than climbing above the drive.
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  void start_query(State& state) {
    // Emplacing makes the query present even when it stays empty, which is what separates "a?"
    // from "a".
    url_.query_.emplace();
    state = State::query;
  }
  void start_fragment(State& state) {
    url_.fragment_.emplace();
    state = State::fragment;
  }
  // The host in `buffer` becomes the URL's host, and the buffer is emptied.
  Result<void> take_host(std::string& buffer) {
    // Non-special schemes get opaque hosts. On failure the buffer is left as it is, but the caller
    // returns the error at once.
    Result<std::string> host = url_detail::parse_host(buffer, !special_);
    if (!host) return host.error();
    url_.host_ = std::move(*host);
    buffer.clear();
    return success();
  }

  std::string input_;
  const Url* base_;
  Url url_;
  bool special_ = false;
};

Result<Url> UrlParser::run() {
  State state = State::scheme_start;
  std::string buffer;
  // Tracks repeated '@' in an authority; each later one puts "%40" in front of the buffered text,
  // so "a@b@h" gives the username "a%40b" ('%' is outside the userinfo set and stays).
  bool at_sign_seen = false;
  // A ':' between '[' and ']' belongs to an IPv6 address, not to the port.
  bool inside_brackets = false;
  // Kept across '@' segments, so only the first ':' in all the userinfo splits username from
  // password; later ones are encoded as %3A.
  bool password_token_seen = false;
  const auto length = static_cast<std::ptrdiff_t>(input_.size());

  // The loop runs once more with p equal to the length, so every state sees end of input; a
  // reconsume at that point lowers p and keeps the loop going.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    // The standard's "decrease pointer by 1": the next state sees this character again.
    auto reconsume_in = [&](State next) {
      state = next;
      --p;
    };
    // The relative and file states once the base's path and query are copied: a query or a
    // fragment starts here, any other character drops the query, trims the path and is read again
    // by the path state.
    auto continue_after_base_path = [&](auto trim_path) {
      if (c == '?') {
        start_query(state);
      } else if (c == '#') {
        start_fragment(state);
      } else if (c != kEof) {
        // At end of input none of this runs, so the URL keeps the base's path and query unchanged.
        url_.query_.reset();
        trim_path();
        reconsume_in(State::path);
      }
    };
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::scheme;
        } else {
          reconsume_in(State::no_scheme);
        }
        break;

      case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          // The buffer is cleared after the move because a moved-from string has no specified
          // contents and the buffer is reused for the host and path.
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url_.scheme_ == "file") {
            state = State::file;
          } else if (special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state = State::special_relative_or_authority;
          } else if (special_) {
            state = State::special_authority_slashes;
          } else if (at(p + 1) == '/') {
            state = State::path_or_authority;
            ++p;
          } else {
            // No slash after the colon, as in "mailto:x": the rest is an opaque path.
            url_.opaque_path_.emplace();
            state = State::opaque_path;
          }
        } else {
          // Not a scheme after all: start over on the whole input.
          buffer.clear();
          state = State::no_scheme;
          // Setting p to -1 lets the ++p restart the scan at byte 0, so input such as "foo/bar" is
          // read whole as relative.
          p = -1;
        }
        break;

      case State::no_scheme:
        if (base_ == nullptr) return Error("relative URL without a base");
        if (base_->has_opaque_path()) {
          // Against an opaque-path base only a fragment, such as "#x", can be resolved.
          if (c != '#') return Error("relative URL against a base URL with an opaque path");
          set_scheme(base_->scheme_);
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          start_fragment(state);
        } else {
          state = base_is_file() ? State::file : State::relative;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          reconsume_in(State::relative);
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          reconsume_in(State::path);
        }
        break;

      case State::relative:
        set_scheme(base_->scheme_);
        if (c == '/' || (special_ && c == '\\')) {
          state = State::relative_slash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          continue_after_base_path([&] { shorten_path(); });
        }
        break;

      case State::relative_slash:
        // "//h" against a special base starts a new authority; for non-special schemes only "/"
        // does.
        if (special_ && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // A single leading slash keeps the base's authority but takes the whole path from the
          // input.
          copy_authority_from_base();
          reconsume_in(State::path);
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          // Missing slashes are tolerated: "http:example.com" with no http base still reaches the
          // authority state with "example.com".
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          reconsume_in(State::authority);
        }
        break;

      case State::authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          // Each buffered byte is encoded with the userinfo set into whichever of username and
          // password is current.
          for (std::size_t i = 0; i < buffer.size(); ++i) {
            if (buffer[i] == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            std::string& target = password_token_seen ? url_.password_ : url_.username_;
            url_detail::percent_encode(target, std::string_view(buffer).substr(i, 1), EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return Error("URL has credentials but no host");
          // Rewinds to the first byte after the last '@': for "u@h/", at '/' the buffer is "h", p
          // drops to the '@' and the ++p lands on 'h'; without an '@' the whole authority is
          // re-read.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return Error("URL has no host");
          if (Result<void> host = take_host(buffer); !host) return host.error();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          // Stepping back lets path_start see the terminator itself.
          --p;
          // Only special schemes need a host; for others an empty buffer still goes to parse_host.
          if (special_ && buffer.empty()) return Error("URL has no host");
          if (Result<void> host = take_host(buffer); !host) return host.error();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            // The bound is checked after each digit, so a long run of digits fails before the
            // uint32_t could wrap: "65536" fails, while "080" gives 80.
            for (char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              if (port > 65535) return Error("port number out of range");
            }
            if (url_detail::default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          reconsume_in(State::path_start);
        } else {
          // Any other byte, as in "h:8a", makes the port invalid.
          return Error("invalid port number");
        }
        break;

      case State::file:
        set_scheme("file");
        // file: URLs always have a host, empty unless a base or an authority gives one.
        url_.host_.emplace();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_is_file()) {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          continue_after_base_path([&] {
            if (!starts_with_windows_drive_letter(from(p))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
          });
        } else {
          reconsume_in(State::path);
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_is_file()) {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from(p)) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          reconsume_in(State::path);
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          // A drive letter such as "C|" in the host position becomes the first path segment, where
          // the path state writes it as "C:".
          if (is_windows_drive_letter(buffer)) {
            // "file://C|/": the drive letter stays in the buffer and becomes the first segment.
            state = State::path;
          } else if (buffer.empty()) {
            url_.host_.emplace();
            state = State::path_start;
          } else {
            // The host is parsed as a special (non-opaque) host, and "localhost" becomes the empty
            // host.
            Result<std::string> host = url_detail::parse_host(buffer, false);
            if (!host) return host.error();
            if (*host == "localhost") host->clear();
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (special_) {
          state = State::path;
          // One leading '/' or '\' is consumed; any other byte is read again by the path state.
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          start_query(state);
        } else if (c == '#') {
          start_fragment(state);
        } else if (c != kEof) {
          state = State::path;
          // For non-special URLs, end of input here leaves the path empty.
          if (c != '/') --p;
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (special_ && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot_segment(buffer)) {
            shorten_path();
            // A ".." or "." at the path's end leaves an empty last segment, so "/a/b/.." gives the
            // path ["a", ""], serialised with a trailing slash.
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url_.path_.emplace_back();
          } else {
            // Only the first segment of a file: path is normalised, so "C|" becomes "C:".
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url_.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') start_query(state);
          if (c == '#') start_fragment(state);
        } else {
          const char byte = static_cast<char>(c);
          // Encoding byte by byte equals encoding whole code points; '%' is not in the path set,
          // so "%2e" survives for the dot-segment checks.
          url_detail::percent_encode(buffer, std::string_view(&byte, 1), EncodeSet::path);
        }
        break;
      }

      case State::opaque_path:
        if (c == '?' || c == '#' || c == kEof) {
          // Spaces before a query or fragment would not survive a round trip as the path's end.
          std::string& path = *url_.opaque_path_;
          while (!path.empty() && path.back() == ' ') path.pop_back();
          if (c == '?') start_query(state);
          if (c == '#') start_fragment(state);
        } else {
          const char byte = static_cast<char>(c);
          url_detail::percent_encode(*url_.opaque_path_, std::string_view(&byte, 1), EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#') {
          start_fragment(state);
        } else if (c != kEof) {
          const char byte = static_cast<char>(c);
          // Special schemes also encode the apostrophe in queries.
          url_detail::percent_encode(*url_.query_, std::string_view(&byte, 1),
                                     special_ ? EncodeSet::special_query : EncodeSet::query);
        }
        break;

      case State::fragment:
        if (c != kEof) {
          const char byte = static_cast<char>(c);
          url_detail::percent_encode(*url_.fragment_, std::string_view(&byte, 1), EncodeSet::fragment);
        }
        break;
    }
    if (p >= length) break;
  }
  // The serialisation is built once, after all components are final.
  url_.serialize();
  return std::move(url_);
}

Result<Url> Url::parse(std::string_view input) { return UrlParser(input, nullptr).run(); }

// The base is only borrowed for the parse; the result keeps copies of whatever it takes from it.
Result<Url> Url::parse(std::string_view input, const Url& base) { return UrlParser(input, &base).run(); }

}  // namespace ordavo
