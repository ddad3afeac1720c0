// Every action the page may post to the launcher. The core's own table must hold exactly these
// names (a C++ test compares the two), so a feature that needs a new action adds it here and in
// the core together. ctx.send refuses any name missing from this list.
export const ACTIONS = [
  "ready",
  "pack-export",
  "modrinth",
  "minimize",
  "zoom",
  "close",
  "desk",
  "personal-jar",
  "personal-play",
  "personal-log",
  "play",
  "update-control",
  "update-location",
  "update-enable",
  "update-check",
  "topup-config",
  "topup-open",
  "community",
  "portal-profile",
  "art-credits",
  "sound",
  "profile",
  "social-ready",
  "social-start",
  "social-open",
  "social-email",
  "social-poll",
  "social-finish",
  "social-cancel",
  "social-logout",
  "cosmetic-asset",
  "steam-list",
  "steam-banner-get",
  "steam-banner-set",
  "wallet-get",
  "game-folder",
  "game-mods",
  "game-shaders",
  "game-log",
  "copy-text",
];

const known = new Set(ACTIONS);

function handler() {
  const launcher = window.webkit?.messageHandlers?.launcher;
  return launcher && typeof launcher.postMessage === "function" ? launcher : null;
}

// Posts {action, ...fields}. Opened in a plain browser (no launcher around it) the page still works;
// its actions simply go nowhere. Returns whether the message left the page.
export function send(action, fields = {}) {
  if (!known.has(action)) {
    console.error(`[kavrel] unknown action "${action}"`);
    return false;
  }
  const launcher = handler();
  if (!launcher) return false;
  try {
    launcher.postMessage({ ...fields, action });
    return true;
  } catch (e) {
    console.error(`[kavrel] action "${action}" could not be posted`, e);
    return false;
  }
}
