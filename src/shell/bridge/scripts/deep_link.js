// Deep links: the current links of the program's scheme.
(function (bridge) {
  if (!bridge || bridge.deepLink) return;
  Object.defineProperty(bridge, "deepLink", { enumerable: true, value: Object.freeze({
    getCurrent: function () { return bridge.invoke("deep-link", "get_current"); },
    isRegistered: function (scheme) { return bridge.invoke("deep-link", "is_registered", { scheme: scheme }); }
  }) });
})(window.__ORDAVO_BRIDGE__);
