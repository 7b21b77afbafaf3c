// Session script of the main window. Runs at document start of every page, top frame only,
// before the page's own scripts. The service keeps its login in sessionStorage, which the web
// view forgets when the program ends; this script mirrors it into localStorage and puts it back
// into an empty session at the next start. Nothing here may throw into the page, and nothing
// but window.chrome and window.open is added to the page's globals.
(function () {
  "use strict";

  var MIRROR = "__afSessionMirror";
  var TOKEN_KEY = "token";
  var LAST_ACTIVE = "__afLastActive";
  var FRESH_MS = 9.5 * 3600 * 1000;
  var HOME_PATH = "/new-web/welcome/page";

  var lastSnapshotSize = -1;
  var tick = 0;

  function isSet(value) {
    return value !== null && value !== undefined && value !== "";
  }

  function tokenSet() {
    return isSet(localStorage.getItem(TOKEN_KEY));
  }

  function readMirror() {
    return JSON.parse(localStorage.getItem(MIRROR));
  }

  // Pages that look for a Chrome browser before they work.
  try {
    if (!window.chrome) {
      window.chrome = { runtime: {} };
    }
  } catch (e) {}

  // Links that would open a new window open in this one, where the navigation policy judges them.
  // Capturing phase, so the target is changed before the browser acts on the click.
  try {
    document.addEventListener("click", function (event) {
      try {
        var element = event.target;
        if (!element || typeof element.closest !== "function") return;
        var link = element.closest("a[href]");
        if (link && link.target === "_blank") link.target = "_self";
      } catch (e) {}
    }, true);
  } catch (e) {}

  // Pop-ups become ordinary navigations of this window.
  try {
    window.open = function (url) {
      if (url) window.location.href = url;
      return null;
    };
  } catch (e) {}

  function restore() {
    try {
      if (!tokenSet()) return;
      var mirror = readMirror();
      if (!mirror) return;
      Object.keys(mirror).forEach(function (key) {
        if (sessionStorage.getItem(key) === null && mirror[key] !== null) {
          sessionStorage.setItem(key, mirror[key]);
        }
      });
    } catch (e) {}
  }

  // A user active within FRESH_MS skips the login page.
  function entryRedirect() {
    try {
      if (window.location.pathname.indexOf("userlogin") === -1) return;
      if (!tokenSet()) return;
      var mirror = readMirror();
      if (!mirror || mirror.isLogin !== "1") return;
      var lastActive = Number(localStorage.getItem(LAST_ACTIVE));
      if (lastActive === 0 || isNaN(lastActive)) return;
      if (Date.now() - lastActive > FRESH_MS) return;
      window.location.replace(window.location.origin + HOME_PATH);
    } catch (e) {}
  }

  // The full write is throttled: the session can hold megabytes, and this runs every 3 seconds.
  function snap() {
    try {
      if (tokenSet() && sessionStorage.getItem("isLogin") === "1") {
        localStorage.setItem(LAST_ACTIVE, String(Date.now()));
      }
      var total = 0;
      var i, key, value;
      for (i = 0; i < sessionStorage.length; i++) {
        key = sessionStorage.key(i);
        value = sessionStorage.getItem(key);
        total += key.length + (value === null ? 0 : value.length);
      }
      if (total === lastSnapshotSize && tick % 10 !== 0) {
        tick++;
        return;
      }
      tick++;
      var copy = {};
      for (i = 0; i < sessionStorage.length; i++) {
        key = sessionStorage.key(i);
        copy[key] = sessionStorage.getItem(key);
      }
      lastSnapshotSize = total;
      localStorage.setItem(MIRROR, JSON.stringify(copy));
    } catch (e) {}
  }

  restore();
  entryRedirect();

  try {
    setInterval(snap, 3000);
    window.addEventListener("pagehide", snap);
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "hidden") snap();
    });
  } catch (e) {}
})();
