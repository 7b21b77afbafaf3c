#pragma once
// Where this build differs from the macOS build the program was first designed for. Every such
// difference is decided here, so the rest of the code reads the same on both.
//
// | macOS                                        | Linux (this build)                                   |
// |----------------------------------------------|------------------------------------------------------|
// | ~/Library/Application Support/<identifier>/  | $XDG_CONFIG_HOME (default ~/.config)/<identifier>/   |
// | per-user temporary directory                 | TMPDIR when set, else the C library's P_tmpdir       |
// | `open -a <stem>` brings the app forward      | the backend presents the window (App::activate)      |
// | Dock "reopen" run event                      | none; a relaunch hands over to the running instance  |
// | .app bundle, "Contents/MacOS" rule           | PREFIX/lib/ordavo-desktop/: the canonical directory  |
// |                                              | of the running executable, replaced only when it     |
// |                                              | holds the marker "ordavo-bundle" (the identifier and |
// |                                              | a line break); PREFIX/bin/ordavo-desktop a relative  |
// |                                              | link to the executable (lib/update/bundle.h)         |
// | osascript with administrator privileges      | /usr/bin/pkexec running the installed executable in  |
// |                                              | its install mode (--install-update), which verifies  |
// |                                              | the archive itself and swaps as root                 |
// |                                              | (lib/update/privileged_install.h)                    |
// | platform key darwin-aarch64-app              | the build's own OS and architecture                  |
// | URL scheme registered by the bundle          | .desktop file, x-scheme-handler/ordavo, %u           |
// | windows placed and kept above by the system  | X11 preferred, also on Wayland desktops (XWayland):  |
// |                                              | GTK 3 on Wayland ignores positions and keep-above;   |
// |                                              | GDK_BACKEND=wayland still chooses Wayland            |
// | Script bridge: page calls of shell commands (bridge scripts + the ordavo-ipc scheme, judged by  |
// | the capability table), the same on both; where this desktop lacks a concept, the command        |
// | succeeds and does nothing:                                                                      |
// | notification permission asked of the user     | granted while a notification service answers on  |
// |                                              | the session bus, else denied; nothing is asked   |
// | notification action types, listeners, channels| accepted, no effect; list_channels answers []    |
// | application events (reopen and the like)      | none occur: listeners register, never called     |
// | app bundle type ("app", "dmg")               | "directory" (the bundle directory of the install)|
// | tray icon as template image                  | the plain icon (no template images)              |
// | tray title: text beside the icon in the menu | the StatusNotifierItem's label (XAyatanaLabel)   |
// | bar                                          |                                                  |
// | tray tooltip                                 | the item's Title, which trays show as its        |
// |                                              | tooltip (the indicator library exports no        |
// |                                              | ToolTip); the application's name while no        |
// |                                              | tooltip is set                                   |
// | tray menu on left click or not               | the tray decides: accepted, no effect            |
// | menu popped up in a window (modal)           | shown at once; the call answers when it is shown |
// |                                              | and a pick arrives later as a "menu" event       |
// | application menu (one, at the top of the     | the menubar of every decorated window            |
// | screen)                                      |                                                  |
// | predefined menu items services, hide, hide   | left out of the menus pages build (the others:   |
// | others, show all, bring all to front         | about, quit, editing, window items work)         |
// | window-list menu, Help menu of NSApp          | accepted, no effect                              |
// | window activity name, scene identifier        | null (mobile notions)                            |
// | web view developer tools                     | off in this program: toggling does nothing       |

#include <filesystem>
#include <string_view>

namespace ordavo::shell::platform {

#if defined(__APPLE__)
inline constexpr bool is_macos = true;
#else
inline constexpr bool is_macos = false;
#endif

// The per-user directory of the application with this identifier.
std::filesystem::path app_support_dir(std::string_view identifier);

// The toolkit backends to try, in order (GDK's form): on Linux X11 first, then any other.
inline constexpr const char* PREFERRED_DISPLAY_BACKENDS = is_macos ? "quartz" : "x11,*";

// The system temporary directory: TMPDIR when set and not empty, else the per-user temporary
// directory the system reports, else "/tmp".
std::filesystem::path temp_dir();

}  // namespace ordavo::shell::platform
