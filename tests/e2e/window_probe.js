// Injected by the window test into every document the launcher's main frame loads (development
// builds only, through KAVREL_GTK_PROBE_SCRIPT): it reports which presses reach the page and lets the
// test's keystrokes set up the page the way each window rule needs it.
(function () {
  "use strict";
  const post = (action, fields) => window.webkit.messageHandlers.launcher.postMessage({ action, ...fields });
  document.addEventListener("mousedown", (e) => post(`probe-press-${Math.round(e.clientX)}`), true);

  const fixed = (el, left, top) => {
    el.style.cssText = `position:fixed;left:${left}px;top:${top}px;width:200px;height:80px;z-index:2147483647;` +
      "display:block;background:#804;color:#fff";
    document.body.appendChild(el);
    return el;
  };
  const link = fixed(document.createElement("a"), 600, 300);
  link.href = "https://example.com/";
  link.textContent = "outside";
  const file = fixed(document.createElement("input"), 600, 450);
  file.type = "file";

  // What the page's file input is for: the launcher asks the page (the personal-play element's file
  // kind, or the hub's music input) before it shows the chooser.
  function fileKind(kind, multiple) {
    document.querySelectorAll(".personal-play, #kv-hub").forEach((el) => el.remove());
    if (kind === "audio") {
      const hub = document.createElement("div");
      hub.id = "kv-hub";
      const music = hub.appendChild(document.createElement("input"));
      music.id = "kv-music";
      music.type = "file";
      music.accept = "audio/*";
      hub.hidden = true;
      document.body.appendChild(hub);
    } else if (kind) {
      const play = document.createElement("div");
      play.className = "personal-play";
      play.dataset.fileKind = kind;
      play.hidden = true;
      document.body.appendChild(play);
    }
    file.multiple = multiple;
    file.accept = "";
  }
  // A picker whose kind the page does not name, like the personal screen's mod picker: its own
  // accepted types decide.
  function acceptOnly(types, multiple) {
    fileKind("", multiple);
    file.accept = types;
  }

  const keys = {
    u: () => post("update-control", { visible: true }),
    h: () => post("update-control", { visible: false }),
    r: () => location.reload(),
    j: () => fileKind("jar", true),
    s: () => fileKind("json", true),
    a: () => fileKind("audio", false),
    i: () => fileKind("", true),
    m: () => acceptOnly(".jar,application/java-archive", true),
    v: () => acceptOnly("video/mp4,video/webm,.mp4,.webm", false),
  };
  document.addEventListener("keydown", (e) => {
    const run = keys[e.key];
    if (!run) return;
    e.preventDefault();
    run();
  }, true);
})();
