#pragma once
// Facilities whose work is done by the platform itself through the application handle: the URL
// opener (App::open_external), native dialogs (App::show_message_dialog) and desktop notifications
// (App::notify). They take part in the facility order like the others, so a platform that needs
// start-up or clean-up work for them has its place for it.

#include "shell/facility.h"

namespace ordavo::shell {

class UrlOpenerFacility final : public Facility {
 public:
  std::string_view name() const override { return "opener"; }
};

class DialogFacility final : public Facility {
 public:
  std::string_view name() const override { return "dialog"; }
};

class NotificationFacility final : public Facility {
 public:
  std::string_view name() const override { return "notification"; }
};

}  // namespace ordavo::shell
