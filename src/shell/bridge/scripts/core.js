// The script bridge object: window.__ORDAVO_BRIDGE__, in every frame of every page, before the
// page's own scripts. Calls go to the shell as requests of the ordavo-ipc scheme (the wire form
// is written down in bridge_wire.h) and resolve with the command's value or reject with the
// shell's error text.
(function () {
  "use strict";
  if (window.__ORDAVO_BRIDGE__) return;
  // Taken now, before any page script can replace them.
  var fetchFn = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var bytes = new Uint8Array(16);
  window.crypto.getRandomValues(bytes);
  var page = Array.prototype.map.call(bytes, function (b) { return ("0" + b.toString(16)).slice(-2); }).join("");
  var listeners = Object.create(null);

  function invoke(plugin, command, args) {
    var body = stringify({ plugin: String(plugin), command: String(command), args: args || {}, page: page });
    return fetchFn("ordavo-ipc://localhost/", {
      method: "POST",
      headers: { "Content-Type": "text/plain;charset=UTF-8" },
      body: body,
      credentials: "omit",
      cache: "no-store"
    }).then(function (response) {
      return response.json();
    }, function () {
      throw "the shell did not answer";
    }).then(function (answer) {
      if (answer && answer.ok === true) return answer.value;
      throw answer && typeof answer.error === "string" ? answer.error : "invalid answer from the shell";
    });
  }

  // Events from the shell for this document only (another page id: an earlier or later page).
  function receive(id, event, payload) {
    if (id !== page) return;
    var list = listeners[event];
    if (!list) return;
    list.slice().forEach(function (fn) {
      try { fn(payload); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  // The shell's entry, run in the top frame: an event for this document, or for a frame at any
  // depth whose origin is the event's origin when the top document has that origin too (the shell
  // can run scripts only in the top frame). A frame of another origin cannot be reached from here
  // and is never handed the event.
  function deliver(id, event, payload, origin) {
    if (id === page) return receive(id, event, payload);
    if (window !== window.top || typeof origin !== "string" || origin !== location.origin) return;
    handOn(window, id, event, payload, origin);
  }

  function handOn(win, id, event, payload, origin) {
    for (var i = 0; i < win.length; i++) {
      var child = win[i], target = null;
      try {
        if (child.location.origin === origin) target = child.__ORDAVO_BRIDGE__;
      } catch (e) {
        target = null;  // another origin
      }
      if (target && target.receive) target.receive(id, event, payload);
      handOn(child, id, event, payload, origin);
    }
  }

  function on(event, fn) {
    (listeners[event] = listeners[event] || []).push(fn);
  }

  var bridge = {};
  [["invoke", invoke], ["deliver", deliver], ["receive", receive], ["on", on]].forEach(function (entry) {
    Object.defineProperty(bridge, entry[0], { value: entry[1], enumerable: true });
  });
  Object.defineProperty(window, "__ORDAVO_BRIDGE__", { value: bridge });
})();
