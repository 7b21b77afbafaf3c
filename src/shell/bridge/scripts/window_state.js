// Window state.
(function (bridge) {
  if (!bridge || bridge.windowState) return;
  Object.defineProperty(bridge, "windowState", { enumerable: true, value: Object.freeze({
    save: function (flags) { return bridge.invoke("window-state", "save_window_state", { flags: flags }); },
    restore: function (label, flags) { return bridge.invoke("window-state", "restore_state", { label: label, flags: flags }); }
  }) });
})(window.__ORDAVO_BRIDGE__);
