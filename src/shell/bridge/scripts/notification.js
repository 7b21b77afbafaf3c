// The page's Notification interface, replaced: its methods go to the shell's notification
// commands, which show desktop notifications. At page load it asks the shell whether permission
// is already granted; until that answer is in, new notifications wait for it.
(function (bridge) {
  if (!bridge || bridge.notification) return;
  function invoke(command, args) { return bridge.invoke("notification", command, args); }

  var permission = "default";
  var live = new Map();  // id -> notification shown and not yet closed
  var nextId = 1;
  var ids = new WeakMap();

  var ready = invoke("is_permission_granted").then(function (granted) {
    if (granted === true) permission = "granted";
  }, function () {});

  function fire(target, type) {
    var event = new Event(type, { cancelable: type === "click" });
    var handler = target["on" + type];
    if (typeof handler === "function") {
      try { handler.call(target, event); } catch (e) { setTimeout(function () { throw e; }); }
    }
    target.dispatchEvent(event);
  }

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length < 1) throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      options = options || {};
      var text = function (v) { return v === undefined || v === null ? "" : String(v); };
      Object.defineProperties(this, {
        title: { value: String(title), enumerable: true },
        body: { value: text(options.body), enumerable: true },
        icon: { value: text(options.icon), enumerable: true },
        tag: { value: text(options.tag), enumerable: true },
        lang: { value: text(options.lang), enumerable: true },
        dir: { value: options.dir || "auto", enumerable: true },
        data: { value: options.data === undefined ? null : options.data, enumerable: true },
        silent: { value: options.silent === true, enumerable: true },
        requireInteraction: { value: options.requireInteraction === true, enumerable: true }
      });
      this.onclick = null;
      this.onshow = null;
      this.onclose = null;
      this.onerror = null;
      var self = this;
      var id = nextId++;
      ids.set(this, id);
      ready.then(function () {
        if (permission !== "granted") return fire(self, "error");
        live.set(id, self);
        invoke("notify", { id: id, title: self.title, body: self.body, icon: self.icon, tag: self.tag }).then(function () {
          if (live.has(id)) fire(self, "show");
        }, function () {
          live.delete(id);
          fire(self, "error");
        });
      });
    }

    close() {
      var id = ids.get(this);
      if (!live.has(id)) return;
      live.delete(id);
      invoke("cancel", { ids: [id] }).catch(function () {});
      fire(this, "close");
    }

    static get permission() { return permission; }
    static get maxActions() { return 0; }

    static requestPermission(callback) {
      var answer = invoke("request_permission").then(function (state) {
        if (state === "granted" || state === "denied") permission = state;
        return permission === "default" ? "denied" : permission;
      }, function () {
        return permission === "granted" ? permission : "denied";
      });
      if (typeof callback === "function") answer.then(function (state) { callback(state); });
      return answer;
    }
  }

  // The shell tells this document when one of its notifications is clicked or closed.
  bridge.on("notification", function (message) {
    var target = message && live.get(message.id);
    if (!target) return;
    if (message.action === "click") {
      fire(target, "click");
    } else if (message.action === "close") {
      live.delete(message.id);
      fire(target, "close");
    }
  });

  Object.defineProperty(bridge, "notification", { enumerable: true, value: true });
  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
})(window.__ORDAVO_BRIDGE__);
