/*
 * Builds the operations table used in production: find and install are wrapped in lambdas that
 * forward to find_update and install_update, while download and verify point straight at
 * download_update and verify_update.
 */
#include "lib/update/update_operations.h"

#include "lib/update/install.h"
#include "lib/update/verify.h"

namespace ordavo::update {

UpdateOperations real_update_operations() {
  UpdateOperations operations;
  operations.find = [](const std::vector<Url>& addresses, const UpdateQuery& query) {
    return find_update(addresses, query);
  };
  operations.download = &download_update;
  operations.verify = &verify_update;
  operations.install = [](std::span<const std::uint8_t> archive, const AvailableUpdate& update) {
    return install_update(archive, update);
  };
  return operations;
}

}  // namespace ordavo::update
