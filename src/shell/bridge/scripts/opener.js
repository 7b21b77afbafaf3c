// The URL opener, and its link-click handling: a primary-button click (no Meta, no Alt, not
// already cancelled) on a link to an http, https, mailto or tel address that targets "_blank" or
// is made with Ctrl or Shift is cancelled, and the opener is asked to hand the address to the
// system. Whether the page may ask is the capability table's decision.
(function (bridge) {
  if (!bridge || bridge.opener) return;
  function openUrl(url) { return bridge.invoke("opener", "open_url", { url: String(url) }); }
  Object.defineProperty(bridge, "opener", { enumerable: true, value: Object.freeze({ openUrl: openUrl }) });

  var SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var node = event.target;
    var link = node && typeof node.closest === "function" ? node.closest("a") : null;
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href, window.location.href); } catch (e) { return; }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    openUrl(url.href).catch(function () {});
  });
})(window.__ORDAVO_BRIDGE__);
