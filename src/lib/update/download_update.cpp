#include "lib/update/download_update.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

#include "core/http_status.h"
#include "lib/update/http_get.h"
#include "lib/update/update_limits.h"

namespace ordavo::update {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

Error status_error(const HttpHead& head) {
  std::string_view reason = http_reason_phrase(static_cast<int>(head.status));
  if (reason.empty()) reason = head.reason;
  std::string text = "`Download request failed with status: " + std::to_string(head.status);
  if (!reason.empty()) text.append(" ").append(reason);
  return Error(text.append("`"));
}

// The archive is written into fresh memory, which the system hands out a page at a time on first
// touch: with 4 KiB pages that costs as much as the transfer itself on loopback. Huge pages, where
// the system offers them on request, make it one fault per 2 MiB.
void prefer_huge_pages(UpdateArchive& archive) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(archive.data());
  const auto first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (begin + archive.capacity()) & ~(kHugePage - 1);
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)archive;
#endif
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t total = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (total > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    total = total * 10 + digit;
  }
  return total;
}

Result<UpdateArchive> download_update(const AvailableUpdate& update, const DownloadChunkCallback& on_chunk,
                                      const DownloadFinishedCallback& on_finished, std::stop_token stop) {
  UpdateArchive archive;
  std::optional<std::uint64_t> total;

  HttpGet request;
  request.url = update.download_url.href();
  request.headers = {"Accept: application/octet-stream"};
  request.max_body = MAX_ARCHIVE_SIZE;
  request.too_large_error = ARCHIVE_TOO_LARGE_ERROR;
  request.on_head = [&](const HttpHead& head) {
    if (!is_success(head.status)) return;
    if (const auto length = head.header("Content-Length")) total = parse_content_length(*length);
    // Room for the announced size is taken at once, so that the buffer is not copied while it
    // grows; http_get has already refused a size above the bound.
    if (total && *total <= MAX_ARCHIVE_SIZE) {
      archive.reserve(static_cast<std::size_t>(*total));
      prefer_huge_pages(archive);
    }
  };
  request.on_body = [&](const HttpHead& head, std::string_view piece) {
    if (!is_success(head.status)) return false;
    if (on_chunk) on_chunk(piece.size(), total);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
    archive.insert(archive.end(), bytes, bytes + piece.size());  // one memmove per piece
    return true;
  };

  request.stop = std::move(stop);
  auto head = http_get(request);
  if (!head) return head.error();
  if (!is_success(head->status)) return status_error(*head);
  if (on_finished) on_finished();
  return archive;
}

}  // namespace ordavo::update
