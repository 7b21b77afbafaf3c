/*
 * Serves each accepted loopback connection on a GIO worker thread. It reads the request head,
 * records method and full URL under the mutex, asks the handler for a reply and writes it back
 * with Connection: close. A CONNECT request gets a 200, then TLS is terminated with the loaded
 * certificate, and the inner request is answered the same way with an https URL rebuilt from the
 * CONNECT target. The constructor loads the certificate, binds a free loopback port and ties
 * Impl's lifetime to the service through the run signal's data. The destructor stops and closes
 * the listener.
 */
#include "support/engine/intercepting_proxy.h"

#include <gio/gio.h>

#include <mutex>
#include <sstream>

namespace ordavo::test {

// State shared by the owner and the worker threads; only requests is written after the service
// starts, so only it needs the mutex.
struct InterceptingProxy::Impl {
  Handler handler;
  GSocketService* service = nullptr;
  GTlsCertificate* certificate = nullptr;
  int port = 0;
  std::string error;
  // Mutable so the const requests() can lock it.
  mutable std::mutex mutex;
  std::vector<ProxiedRequest> requests;

  ~Impl() {
    if (certificate != nullptr) g_object_unref(certificate);
  }

  // Reads up to and including the blank line that ends a request head; empty on failure.
  static std::string read_head(GInputStream* in) {
    std::string head;
    char c = 0;
    // Reading one byte at a time means nothing past the blank line is taken from the stream, which
    // leaves any body for answer(); reading stops after 65536 bytes.
    while (head.size() < 65536 && !head.ends_with("\r\n\r\n")) {
      // A short read, end of stream or error gives an empty head, which serve() treats as no
      // request at all.
      if (g_input_stream_read(in, &c, 1, nullptr, nullptr) != 1) return {};
      head.push_back(c);
    }
    return head;
  }

  static bool write_all(GOutputStream* out, const std::string& data) {
    return g_output_stream_write_all(out, data.data(), data.size(), nullptr, nullptr, nullptr) != FALSE;
  }

  // "GET /path HTTP/1.1" -> method and target.
  static bool parse_request_line(const std::string& head, std::string& method, std::string& target) {
    std::istringstream line(head.substr(0, head.find("\r\n")));
    std::string version;
    // Succeeds only when three words are present; "GET /a HTTP/1.1" gives method "GET" and target
    // "/a", and version is read only to require it.
    return static_cast<bool>(line >> method >> target >> version);
  }

  static std::string header_value(const std::string& head, const std::string& name) {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
      // The name is matched case-insensitively and must be followed directly by ':', so
      // "content-length: 12\r" matches "Content-Length" but "Content-Length-X: 1" does not.
      if (line.size() > name.size() + 1 && g_ascii_strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
          line[name.size()] == ':') {
        std::string value = line.substr(name.size() + 1);
        value.erase(0, value.find_first_not_of(' '));
        // getline splits on '\n' only, so the '\r' of each header line is left on the value and
        // removed here.
        if (!value.empty() && value.back() == '\r') value.pop_back();
        return value;
      }
    }
    return {};
  }

  void answer(GIOStream* stream, const std::string& method, const std::string& url, const std::string& head) {
    // Bodies are read and dropped so the client sees its request taken whole.
    if (auto length = header_value(head, "Content-Length"); !length.empty()) {
      // Exactly Content-Length bytes are read into a buffer that is then discarded.
      std::string body(std::stoul(length), '\0');
      gsize read = 0;
      g_input_stream_read_all(g_io_stream_get_input_stream(stream), body.data(), body.size(), &read, nullptr, nullptr);
    }
    // The request is recorded before the handler runs, so requests() lists it even when the
    // handler throws.
    ProxiedRequest request{method, url};
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
    }
    ProxiedReply reply;
    try {
      reply = handler(request);
    } catch (...) {
      // A throwing handler still yields a reply, so the client never hangs waiting.
      reply = {500, "text/plain", "handler failed"};
    }
    std::ostringstream out;
    // Connection: close matches the stream being closed right after this write, so there is one
    // request per connection.
    out << "HTTP/1.1 " << reply.status << " Test\r\nContent-Type: " << reply.content_type
        << "\r\nContent-Length: " << reply.body.size() << "\r\nConnection: close\r\n\r\n"
        << reply.body;
    write_all(g_io_stream_get_output_stream(stream), out.str());
    g_io_stream_close(stream, nullptr, nullptr);
  }

  void serve(GSocketConnection* connection) {
    GIOStream* plain = G_IO_STREAM(connection);
    std::string head = read_head(g_io_stream_get_input_stream(plain));
    std::string method, target;
    if (head.empty() || !parse_request_line(head, method, target)) return;
    // A plain proxied request line already carries the absolute URL, so target is recorded as it
    // stands.
    if (method != "CONNECT") {  // a plain http request names the whole address
      answer(plain, method, target, head);
      return;
    }
    // "example.test:8443" splits at the last colon into host "example.test" and port "8443".
    std::string host = target.substr(0, target.rfind(':'));
    std::string port = target.substr(target.rfind(':') + 1);
    // The client starts TLS only after this 200; if it cannot be written, the connection is
    // dropped.
    if (!write_all(g_io_stream_get_output_stream(plain), "HTTP/1.1 200 Connection established\r\n\r\n")) return;
    GIOStream* tls = g_tls_server_connection_new(plain, certificate, nullptr);
    if (tls == nullptr) return;
    if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) {
      std::string inner = read_head(g_io_stream_get_input_stream(tls));
      if (!inner.empty() && parse_request_line(inner, method, target)) {
        std::string authority = port == "443" ? host : host + ":" + port;
        answer(tls, method, "https://" + authority + target, inner);
      }
    }
    // Only the TLS wrapper is released here; the plain connection belongs to the service.
    g_object_unref(tls);
  }

  static gboolean on_run(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    (*static_cast<std::shared_ptr<Impl>*>(data))->serve(connection);
    return TRUE;
  }
};

InterceptingProxy::InterceptingProxy(Handler handler) : impl_(std::make_shared<Impl>()) {
  Impl& d = *impl_;
  d.handler = std::move(handler);
  GError* error = nullptr;
  // On failure error() holds the reason and service stays null, so url() is empty and the
  // destructor has nothing to stop.
  d.certificate = g_tls_certificate_new_from_file(ORDAVO_TEST_TLS_PEM, &error);
  if (d.certificate == nullptr) {
    d.error = std::string("cannot load the test certificate: ") + error->message;
    g_error_free(error);
    return;
  }
  // At most 8 connections are served at once, each on its own worker thread.
  d.service = g_threaded_socket_service_new(8);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 asks the system for a free port; bound receives the address actually used.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(d.service), address, G_SOCKET_TYPE_STREAM,
                                                 G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!added) {
    d.error = std::string("cannot listen on loopback: ") + error->message;
    g_error_free(error);
    return;
  }
  // port stays 0 on every failure path above, which url() reports as an empty address.
  d.port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  // A worker still serving holds the service, and the service holds this state through the
  // signal's data, so the state outlives every handler call.
  g_signal_connect_data(
      d.service, "run", G_CALLBACK(&Impl::on_run), new std::shared_ptr<Impl>(impl_),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Impl>*>(data); }, GConnectFlags(0));
  g_socket_service_start(d.service);
}

InterceptingProxy::~InterceptingProxy() {
  if (impl_->service != nullptr) {
    // Stopping and closing the listener ends accepting; dropping this reference leaves Impl alive
    // through the signal data until the service itself goes.
    g_socket_service_stop(impl_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
    g_object_unref(impl_->service);
  }
}

std::string InterceptingProxy::url() const {
  return impl_->port == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(impl_->port);
}

const std::string& InterceptingProxy::error() const { return impl_->error; }

std::vector<ProxiedRequest> InterceptingProxy::requests() const {
  // Returns a copy taken under the lock, so the caller gets a stable snapshot while workers keep
  // appending.
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace ordavo::test
