#pragma once
// Shell objects that pages hold by number (images, menus, tray icons): the resource ids that the
// resource commands release. Main thread only, like the commands that use it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

namespace ordavo::shell::bridge {

class ResourceTable {
 public:
  using Rid = std::int64_t;

  template <typename T>
  Rid add(std::shared_ptr<T> object) {
    Rid rid = next_++;
    entries_[rid] = {std::static_pointer_cast<void>(std::move(object)), &typeid(T)};
    return rid;
  }

  // The object with that id if it is a T; nothing otherwise.
  template <typename T>
  std::shared_ptr<T> get(Rid rid) const {
    auto it = entries_.find(rid);
    if (it == entries_.end() || *it->second.type != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(it->second.object);
  }

  // False for an unknown id.
  bool close(Rid rid) { return entries_.erase(rid) > 0; }

 private:
  struct Entry {
    std::shared_ptr<void> object;
    const std::type_info* type;
  };
  Rid next_ = 1;
  std::map<Rid, Entry> entries_;
};

}  // namespace ordavo::shell::bridge
