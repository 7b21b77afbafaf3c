// Serialisation, component getters and origins of parsed URLs.

#include "core/url.h"

#include "core/url_scheme.h"

namespace ordavo {

// Rebuilds href_ from the components, with the path taken from pathname(). Userinfo appears when
// username or password is non-empty, so a password alone is written as ":secret@".
void Url::serialize() {
  std::string out = scheme_;
  out.push_back(':');
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += *host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without it "web+demo:/.//not-a-host/" would come back with a host.
    out += "/.";
  }
  out += pathname();
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  href_ = std::move(out);
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string_view Url::scheme() const { return scheme_; }

std::string Url::username() const { return username_; }

std::string Url::password() const { return password_; }

std::string Url::host() const {
  if (!host_) return {};
  std::string out = *host_;
  if (port_) {
    out.push_back(':');
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::hostname() const { return host_.value_or(std::string()); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::optional<std::uint16_t> Url::port_number() const { return port_; }

// Falls back to the scheme's default, which is empty for schemes without one.
std::optional<std::uint16_t> Url::effective_port() const { return port_ ? port_ : url_detail::default_port(scheme_); }

// Each segment adds a leading '/', so no segments give "" and ["a", ""] gives "/a/".
std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const std::string& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

// An empty query stays in href ("x?") but search() returns "", the same as no query.
std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  std::string out = "?";
  out += *query_;
  return out;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  std::string out = "#";
  out += *fragment_;
  return out;
}

bool Url::is_special() const { return url_detail::is_special_scheme(scheme_); }

Url::Origin Url::origin() const {
  if (scheme_ == "blob") {
    // A blob: URL belongs to the origin of the http(s) URL that its path holds.
    Result<Url> inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return Origin{};
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss") {
    return Origin{false, scheme_, host_.value_or(std::string()), port_};
  }
  // file: and all other schemes get an opaque origin.
  return Origin{};
}

std::string Url::Origin::serialize() const {
  if (opaque) return "null";
  // Appended piece by piece: chained operator+ trips GCC 12's -Wrestrict false positive.
  std::string out = scheme;
  out += "://";
  out += host;
  if (port) {
    out.push_back(':');
    out += std::to_string(*port);
  }
  return out;
}

bool Url::Origin::same_origin(const Origin& other) const {
  // Opaque origins never compare equal, not even an Origin with itself.
  return !opaque && !other.opaque && scheme == other.scheme && host == other.host && port == other.port;
}

}  // namespace ordavo
