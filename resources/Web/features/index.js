// Every feature of the page, in mounting order: one entry each. An entry with `mount` (imported
// here) is mounted before "ready", so the first state event finds it listening; keep that to what
// the first screen needs. An entry with `load` is fetched and mounted right after "ready", so the
// player's first state does not wait for it.
import { mount as play } from "./play/play.js";

export const FEATURES = [
  { name: "play", mount: play },
  { name: "playtime", load: () => import("./playtime/playtime.js") },
  { name: "updates", load: () => import("./updates/updates.js") },
  { name: "account", load: () => import("./account/account.js") },
  { name: "portal-profile", load: () => import("./portal-profile/portal-profile.js") },
  { name: "community", load: () => import("./community/community.js") },
  { name: "steam", load: () => import("./steam/steam.js") },
  { name: "wallet", load: () => import("./wallet/wallet.js") },
  { name: "cosmetics", load: () => import("./cosmetics/cosmetics.js") },
  { name: "desk", load: () => import("./desk/desk.js") },
  { name: "personal", load: () => import("./personal/personal.js") },
];
