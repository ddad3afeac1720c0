// Every feature of the page, in mounting order: one import and one entry each.
import { mount as play } from "./play/play.js";
import { mount as playtime } from "./playtime/playtime.js";
import { mount as updates } from "./updates/updates.js";
import { mount as account } from "./account/account.js";
import { mount as portalProfile } from "./portal-profile/portal-profile.js";
import { mount as community } from "./community/community.js";
import { mount as steam } from "./steam/steam.js";
import { mount as wallet } from "./wallet/wallet.js";
import { mount as cosmetics } from "./cosmetics/cosmetics.js";
import { mount as desk } from "./desk/desk.js";
import { mount as personal } from "./personal/personal.js";

export const FEATURES = [
  { name: "play", mount: play },
  { name: "playtime", mount: playtime },
  { name: "updates", mount: updates },
  { name: "account", mount: account },
  { name: "portal-profile", mount: portalProfile },
  { name: "community", mount: community },
  { name: "steam", mount: steam },
  { name: "wallet", mount: wallet },
  { name: "cosmetics", mount: cosmetics },
  { name: "desk", mount: desk },
  { name: "personal", mount: personal },
];
