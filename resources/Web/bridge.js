// The page's two channels to the launcher: actions go out through the
// "launcher" message handler, events come in through window.nativeEvent.
// Everything else in the page registers with this file and never touches
// window.webkit directly.
(function () {
  "use strict";

  var Kavrel = (window.Kavrel = window.Kavrel || {});
  var renderers = Object.create(null);

  function handler() {
    var webkit = window.webkit;
    var handlers = webkit && webkit.messageHandlers;
    var launcher = handlers && handlers.launcher;
    return launcher && typeof launcher.postMessage === "function" ? launcher : null;
  }

  // Opened in a plain browser (no launcher around it) the page still works;
  // its actions simply go nowhere.
  Kavrel.post = function (message) {
    var launcher = handler();
    if (!launcher) return false;
    try {
      launcher.postMessage(message);
      return true;
    } catch (e) {
      return false;
    }
  };

  // One renderer per event kind. Later parts of the interface add theirs the
  // same way; registering a kind twice replaces the earlier renderer.
  Kavrel.on = function (kind, render) {
    renderers[kind] = render;
  };

  Kavrel.report = function (where, error) {
    if (window.console && console.error) console.error("[kavrel] " + where, error);
  };

  // The launcher calls this asynchronously and ignores whatever happens
  // inside, so nothing may escape: a broken event must not take the page down.
  window.nativeEvent = function (payload) {
    try {
      if (!payload || typeof payload !== "object") return;
      var kind = payload.kind;
      if (typeof kind !== "string") return;
      var render = renderers[kind];
      if (typeof render === "function") render(payload);
    } catch (e) {
      Kavrel.report("event " + String(payload && payload.kind), e);
    }
  };
})();
