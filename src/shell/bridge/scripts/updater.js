// The updater.
(function (bridge) {
  if (!bridge || bridge.updater) return;
  Object.defineProperty(bridge, "updater", { enumerable: true, value: Object.freeze({
    check: function () { return bridge.invoke("updater", "check"); },
    downloadAndInstall: function () { return bridge.invoke("updater", "download_and_install"); }
  }) });
})(window.__ORDAVO_BRIDGE__);
