#pragma once
// An HTTP proxy on loopback that answers every request itself, for http and https addresses of
// any host, so a web view can be sent to the service's real addresses (MAIN_URL and the like)
// with no network. Point PageHarnessOptions::http_proxy at url() and set ignore_tls_errors: an
// https CONNECT is answered by terminating TLS here with a throwaway certificate made at build
// time.
//
// Threading: connections are served on worker threads of GIO's threaded socket service, so the
// handler runs on a worker thread, never on the GTK thread. Accepting needs the default main
// context to run, which every waiting call of PageHarness does. requests() may be read from any
// thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace ordavo::test {

struct ProxiedRequest {
  std::string method;  // "GET"
  std::string url;     // full address as the page asked for it: "https://host/path?query"
};

struct ProxiedReply {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body{};
};

class InterceptingProxy {
 public:
  using Handler = std::function<ProxiedReply(const ProxiedRequest&)>;

  explicit InterceptingProxy(Handler handler);
  ~InterceptingProxy();
  InterceptingProxy(const InterceptingProxy&) = delete;
  InterceptingProxy& operator=(const InterceptingProxy&) = delete;

  // Empty if the proxy could not start (see error()).
  std::string url() const;  // "http://127.0.0.1:PORT"
  const std::string& error() const;
  std::vector<ProxiedRequest> requests() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace ordavo::test
