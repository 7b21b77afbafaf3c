#pragma once
// Fetching the update archive into memory. Blocking: call it from the update's own thread; both
// callbacks run on that thread, one after another.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/result.h"
#include "lib/update/available_update.h"

namespace ordavo::update {

// Length of the piece just received and the total the server announced, if it did.
using DownloadChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;
using DownloadFinishedCallback = std::function<void()>;

// The announced total from a Content-Length value: an unsigned 64-bit decimal number, digits only
// with an optional leading "+". Anything else announces nothing.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// GETs `update.download_url`. `on_chunk` runs for every piece, in order, before the piece is
// kept; `on_finished` runs once after the last piece. A status outside 200-299 fails before any
// piece is handed on, with "`Download request failed with status: 404 Not Found`". A stop
// requested on `stop` ends the download with TRANSFER_STOPPED_ERROR.
Result<UpdateArchive> download_update(const AvailableUpdate& update, const DownloadChunkCallback& on_chunk,
                                      const DownloadFinishedCallback& on_finished, std::stop_token stop = {});

}  // namespace ordavo::update
