/*
 * Runs one GET through a libcurl easy handle and turns its C callbacks into an HttpHead and a
 * piecewise body. http_get builds the handle and a Transfer record, which on_header_line,
 * on_body_piece and on_progress reach through the data pointers set on the handle. on_header_line
 * rebuilds the head for each response in a redirect chain, and on_body_piece hands the final head
 * on once, before the first piece. After curl_easy_perform returns, the flags the callbacks left
 * in Transfer decide which error is reported, if any.
 */
#include "lib/update/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "config/build_settings.h"
#include "core/ascii.h"

namespace ordavo::update {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init is not thread-safe; every caller passes through here first.
bool curl_ready() {
  // A function-local static is initialised once even when threads arrive together, so
  // curl_global_init runs exactly once. If it fails, that result is kept and every later request
  // fails too.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// What the C callbacks share with http_get. No exception may leave a callback: curl is C.
struct Transfer {
  const HttpGet* request = nullptr;
  CURL* handle = nullptr;
  HttpHead head;
  bool head_delivered = false;
  bool stopped_by_caller = false;
  bool too_large = false;
  std::uint64_t body_bytes = 0;
  std::optional<std::string> callback_failure;

  bool is_success() const { return head.status >= 200 && head.status <= 299; }

  // The declared size of a successful response, checked when its head is complete.
  bool announces_too_much() {
    // The status is read from curl because head.status is filled only later, in deliver_head. A
    // missing Content-Length reads as -1 and a zero one never counts here, so both are left to the
    // byte count in on_body_piece.
    if (!request->max_body) return false;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return false;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 && static_cast<std::uint64_t>(length) > *request->max_body;
  }

  void deliver_head() {
    // Runs once per transfer: either from the first body piece or from http_get when no body
    // arrived.
    if (head_delivered) return;
    head_delivered = true;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
    if (request->on_head) request->on_head(head);
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A blank line closes every header block, including those of redirects and 1xx answers. Only a
  // 2xx block can fail the size check, and returning 0 makes curl abort.
  if (line == "\r\n" || line == "\n") {
    if (!transfer->announces_too_much()) return size * count;
    transfer->too_large = true;
    return 0;  // ends the transfer before any of the body is read
  }
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect, a 1xx or a proxy's answer): forget the last one.
    transfer->head = HttpHead{};
    const std::size_t code_start = line.find(' ');
    // For "HTTP/1.1 404 Not Found" the first space is at 8 and the second at 12, giving the reason
    // "Not Found". "HTTP/2 200" has no second space and keeps an empty reason.
    const std::size_t reason_start = code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
    if (reason_start != std::string_view::npos) {
      transfer->head.reason = std::string(trim(line.substr(reason_start + 1)));
    }
    return size * count;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer->head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                        std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    // The head reaches on_head before the size check and before on_body, so a caller sees it even
    // when the first piece is refused.
    transfer->deliver_head();
    transfer->body_bytes += size * count;
    // The byte count covers every piece, but the limit applies only to a 2xx response; a larger
    // non-2xx body is not refused here.
    if (transfer->request->max_body && transfer->is_success() && transfer->body_bytes > *transfer->request->max_body) {
      transfer->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (!transfer->request->on_body) return size * count;
    if (transfer->request->on_body(transfer->head, std::string_view(data, size * count))) {
      return size * count;
    }
    transfer->stopped_by_caller = true;
  } catch (const std::exception& failure) {
    transfer->callback_failure = failure.what();
  } catch (...) {
    transfer->callback_failure = "unknown failure while receiving the response";
  }
  return CURL_WRITEFUNC_ERROR;
}

// Asked by libcurl during the transfer, at least once a second: non-zero ends it.
int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // The token arrives as the opaque pointer set with CURLOPT_XFERINFODATA; the four transfer
  // counters are ignored.
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

std::string updater_user_agent() { return std::string("ordavo-updater/") + config::build::VERSION; }

std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

Result<HttpHead> http_get(const HttpGet& request) {
  if (!curl_ready()) return Error("the HTTP client could not be initialised");
  CurlHandle handle(curl_easy_init());
  if (!handle) return Error("the HTTP client could not be initialised");
  CURL* curl = handle.get();

  CurlList headers;
  for (const auto& header : request.headers) {
    // curl_slist_append returns the list's head, or null on failure. Ownership moves only after
    // success, so on failure the list built so far is still owned here and freed.
    curl_slist* extended = curl_slist_append(headers.get(), header.c_str());
    if (!extended) return Error("the HTTP client could not be initialised");
    static_cast<void>(headers.release());
    headers.reset(extended);
  }

  Transfer transfer;
  transfer.request = &request;
  transfer.handle = curl;
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Verification is on by default; set anyway, so that no other default can turn it off.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // several threads may run requests
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // curl ends the transfer when fewer than 1 byte a second arrives for stall_limit seconds, 120 by
  // default.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_piece);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (request.stop.stop_possible()) {
    // libcurl calls the progress callback only with NOPROGRESS off; a token that can never stop
    // leaves it off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&request.stop));
  }

  const CURLcode code = curl_easy_perform(curl);
  // Every abort from a callback also surfaces as a curl error code, so the causes the callbacks
  // recorded are checked first, and a requested stop takes precedence over all of them.
  if (request.stop.stop_requested()) return Error(TRANSFER_STOPPED_ERROR);
  if (transfer.too_large) return Error(request.too_large_error);
  if (transfer.callback_failure) return Error(*transfer.callback_failure);
  // A write error caused only by on_body returning false counts as success.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stopped_by_caller)) {
    return Error(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)));
  }
  try {
    transfer.deliver_head();  // a response without a body never reached on_body_piece
  } catch (const std::exception& failure) {
    return Error(failure.what());
  }
  return transfer.head;
}

}  // namespace ordavo::update
