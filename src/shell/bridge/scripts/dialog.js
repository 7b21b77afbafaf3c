// Native dialogs.
(function (bridge) {
  if (!bridge || bridge.dialog) return;
  function call(command) {
    return function (message, options) { return bridge.invoke("dialog", command, { message: message, options: options || {} }); };
  }
  Object.defineProperty(bridge, "dialog", { enumerable: true, value: Object.freeze({
    message: call("message"), ask: call("ask"), confirm: call("confirm"),
    open: function (options) { return bridge.invoke("dialog", "open", { options: options || {} }); },
    save: function (options) { return bridge.invoke("dialog", "save", { options: options || {} }); }
  }) });
})(window.__ORDAVO_BRIDGE__);
