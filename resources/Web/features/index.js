// Every feature of the page, in mounting order: one entry each. An entry with `mount` (imported
// here) is mounted right after "ready", before any event runs; keep that to what the first screen
// needs. An entry with `load` is fetched and mounted after that, so the player's first state does
// not wait for it.
import { mount as play } from "./play/play.js";

// A later feature's module, by its address under the page's folder, resolved against the document:
// the same list serves the page's own modules and the shipped page, whose first screen is one script
// inside index.html (tools/page/ship-page.mjs).
const later = (file) => () => import(new URL(`features/${file}`, document.baseURI).href);

export const FEATURES = [
  { name: "play", mount: play },
  { name: "playtime", load: later("playtime/playtime.js") },
  { name: "updates", load: later("updates/updates.js") },
  { name: "account", load: later("account/account.js") },
  { name: "portal-profile", load: later("portal-profile/portal-profile.js") },
  { name: "community", load: later("community/community.js") },
  { name: "steam", load: later("steam/steam.js") },
  { name: "wallet", load: later("wallet/wallet.js") },
  { name: "cosmetics", load: later("cosmetics/cosmetics.js") },
  { name: "desk", load: later("desk/desk.js") },
  { name: "personal", load: later("personal/personal.js") },
];
