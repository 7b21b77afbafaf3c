#pragma once
// The network, signature and file-system work of one update, as a table of functions: the check
// and the installation call them through it, so that tests can drive both with a scripted server
// answer, a failing verification or an installation into a scratch bundle.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/url.h"
#include "lib/update/available_update.h"
#include "lib/update/download_update.h"
#include "lib/update/find_update.h"
#include "lib/update/verify.h"

namespace ordavo::update {

struct UpdateOperations {
  std::function<Result<std::optional<AvailableUpdate>>(const std::vector<Url>& addresses, const UpdateQuery& query)>
      find;
  std::function<Result<UpdateArchive>(const AvailableUpdate& update, const DownloadChunkCallback& on_chunk,
                                      const DownloadFinishedCallback& on_finished, std::stop_token stop)>
      download;
  std::function<Result<void>(std::span<const std::uint8_t> archive, std::string_view signature, std::string_view pubkey,
                             const ExpectedRelease& expected)>
      verify;
  // Replaces the running program's bundle with the verified archive of `update`.
  std::function<Result<void>(std::span<const std::uint8_t> archive, const AvailableUpdate& update)> install;
};

// find_update, download_update, verify_update and install_update on the running program.
UpdateOperations real_update_operations();

}  // namespace ordavo::update
