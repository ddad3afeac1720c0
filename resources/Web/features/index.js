// Every feature of the page, in mounting order: one import and one entry each.
import { mount as play } from "./play/play.js";
import { mount as playtime } from "./playtime/playtime.js";
import { mount as updates } from "./updates/updates.js";

export const FEATURES = [
  { name: "play", mount: play },
  { name: "playtime", mount: playtime },
  { name: "updates", mount: updates },
];
