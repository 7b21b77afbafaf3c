#pragma once
// Carrying out an accepted update: progress window, download, verification, bundle replacement
// and restart. A failure is told to the user in a dialog, and the program keeps running.
//
// Only one installation may replace the bundle at a time. An update accepted while another
// installation runs is not started: the user is told that an update is already being installed
// (ALREADY_INSTALLING_MESSAGE), and the running one goes on undisturbed. Blocking; call it from
// the update check's own thread, never from the main thread.

#include "lib/update/available_update.h"
#include "lib/update/update_operations.h"
#include "lib/update/updater_settings.h"
#include "shell/app.h"

namespace ordavo::update {

inline constexpr const char* UPDATE_DIALOG_TITLE = "软件更新";
inline constexpr const char* UPGRADE_FAILED_PREFIX = "升级失败：";
inline constexpr const char* UPGRADE_FAILED_SUFFIX = "\n\n不影响当前使用，可稍后通过菜单「帮助 → 检查更新」重试。";
inline constexpr const char* RESTART_FAILED_PREFIX = "更新已安装，但程序无法重新启动：";
inline constexpr const char* RESTART_FAILED_SUFFIX = "\n\n请退出后手动重新打开程序。";
inline constexpr const char* ALREADY_INSTALLING_MESSAGE = "另一个更新正在下载安装，请等待它完成。";

// Returns only when the installation did not happen (its failure, or the one already running,
// has been told to the user) or the program could not be started again after it (also told);
// after a successful installation the program restarts. The archive is verified with the key of
// `settings`.
void install_available_update(shell::App& app, const UpdaterSettings& settings, const AvailableUpdate& update,
                              const UpdateOperations& operations = real_update_operations());

}  // namespace ordavo::update
