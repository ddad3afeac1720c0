// Injected by the centre's window test into every document the launcher's main frame loads
// (development builds only, through KAVREL_GTK_PROBE_SCRIPT): on F8 it reports where the controls the
// test clicks are, as "probe-at-<name>-<x>-<y>" messages in window points, so that the test's real
// clicks follow the page's layout instead of fixed coordinates. A control that is hidden, has no
// size, is disabled or lies under something else (a dialog, a notice) is not reported.
(function () {
  "use strict";
  const post = (action) => window.webkit.messageHandlers.launcher.postMessage({ action });

  const byText = (selector, text) =>
    [...document.querySelectorAll(selector)].find((el) => el.textContent.trim() === text);
  const targets = {
    "nav-desk": () => document.querySelector('.nav-item[data-screen="desk"]'),
    "tab-check": () => document.querySelector('.desk-tab[data-section="check"]'),
    "tab-logs": () => document.querySelector('.desk-tab[data-section="logs"]'),
    "tab-net": () => document.querySelector('.desk-tab[data-section="net"]'),
    "tab-library": () => document.querySelector('.desk-tab[data-section="library"]'),
    "tab-video": () => document.querySelector('.desk-tab[data-section="video"]'),
    "check-again": () => byText("#desk-check button", "Проверить снова"),
    "measure": () => byText("#desk-net button", "Измерить"),
    "choose-folder": () => byText("#desk-library button", "Выбрать папку…"),
    "video-file": () => document.querySelector("#desk-video input[type=file]"),
    "save-video": () => byText("#desk-video button", "Сохранить как…"),
  };

  const reachable = (el) => {
    if (el.disabled) return null;
    const box = el.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) return null;
    const x = Math.round(box.left + box.width / 2);
    const y = Math.round(box.top + box.height / 2);
    const hit = document.elementFromPoint(x, y);
    return hit && (hit === el || el.contains(hit)) ? [x, y] : null;
  };

  document.addEventListener("keydown", (e) => {
    if (e.key !== "F8") return;
    e.preventDefault();
    for (const [name, find] of Object.entries(targets)) {
      const el = find();
      const at = el && reachable(el);
      if (at) post(`probe-at-${name}-${at[0]}-${at[1]}`);
    }
  }, true);
})();
