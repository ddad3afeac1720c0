// Photographs every screen in its typical situations at both window sizes, for looking at by eye:
//   npm --prefix tests/page run shots [-- [--out DIR] [SCENE-PREFIX ...]]
// Files: <feature>-<scene>-<width>.png, by default in docs/screenshots/page of the project.
import { spawnSync } from "node:child_process";
import { mkdirSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { onlineScenes } from "./online-scenes.mjs";
import { openOnline } from "./online-support.mjs";
import { deskScenes } from "./desk_scenes.mjs";
import { personalScenes } from "./personal_scenes.mjs";
import { LARGE, MB, SMALL, launchBrowser, openPage, packsState, stateEvent } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outAt = args.indexOf("--out");
const out = outAt >= 0 ? path.resolve(args[outAt + 1]) : path.resolve(here, "../../docs/screenshots/page");
const only = args.filter((a, i) => a !== "--out" && (outAt < 0 || i !== outAt + 1));
mkdirSync(out, { recursive: true });

const played = { "Orvanta · Москва": 52 * 3600 + 17 * 60, "Orvanta · Азия": 3 * 3600 + 40 * 60, "Orvanta · Архив": 25 * 60 };
const base = stateEvent({
  profile: { nick: "Nord_Walker", resolution: "1920x1080", pack: "belqar" },
  packs: packsState({ "pelk-m": { installed: true } }),
  serverSeconds: played,
});
const dravikDownload = {
  kind: "progress",
  message: "Скачиваем сборку Dravik…",
  fraction: 0.42,
  received: 645.3 * MB,
  total: 1536.4 * MB,
  speed: 11.8 * MB,
};

// Pictures are committed, so large ones go down to a 256-colour palette when ImageMagick is there.
const LIMIT = 250 * 1024;
function shrink(file) {
  if (statSync(file).size <= LIMIT) return;
  for (const tool of ["magick", "convert"]) {
    const done = spawnSync(tool, [file, "-dither", "None", "-colors", "256", "-define", "png:compression-level=9", `PNG8:${file}`]);
    if (!done.error && done.status === 0) return;
  }
  console.error(`${file}: over ${LIMIT / 1024} KB and ImageMagick is not installed to shrink it`);
}

const scenes = {
  "play-main": async () => {},
  "play-download": async (p) => {
    await p.page.click('.pack-card[data-pack="dravik"]');
    await p.page.click("#play");
    await p.send({ kind: "progress", message: "Готовим сборку…", fraction: 0.04 });
    await p.send(dravikDownload);
  },
  "play-busy": async (p) => {
    await p.page.click('.pack-card[data-pack="dravik"]');
    await p.page.click("#play");
    await p.send({ kind: "progress", message: "Готовим сборку…", fraction: 0.04 });
    await p.send(dravikDownload);
    await p.page.click('.pack-card[data-pack="belqar"]');
  },
  "play-error": async (p) => {
    await p.page.click("#play");
    await p.send({ kind: "progress", message: "Готовим сборку…", fraction: 0.04 });
    await p.send({
      kind: "error",
      message: "Не удалось скачать файлы сборки. Проверь подключение к интернету и попробуй ещё раз.",
    });
    await p.send(base);
    await p.page.fill("#nick", "ab");
    await p.page.click("#play");
  },
  "play-running": async (p) => {
    await p.send(stateEvent({ ...base, packs: packsState({ "pelk-m": { installed: true, running: true } }) }));
    await p.page.click('.pack-card[data-pack="pelk-m"]');
    await p.send({ kind: "launching", name: "PELK M" });
    await p.send(stateEvent({ ...base, packs: packsState({ "pelk-m": { installed: true, running: true } }) }));
    await p.send({
      kind: "launcher-update",
      updates: { ...base.updates, phase: "pending", available: "1.1.0", blocked: true },
    });
  },
  "play-signin": async (p) => {
    await p.page.click("#play");
    await p.send({ kind: "signin-required" });
    await p.send(base);
  },
  ...deskScenes,
  ...personalScenes,
  "updates-off": async (p) => {
    await p.send({ kind: "launcher-update", updates: { ...base.updates, phase: "idle", automatic: false, downloads: false } });
  },
  "updates-downloading": async (p) => {
    await p.send({ kind: "launcher-update", updates: { ...base.updates, phase: "downloading", available: "1.1.0" } });
  },
  "updates-pending": async (p) => {
    await p.send({ kind: "launcher-update", updates: { ...base.updates, phase: "pending", available: "1.1.0" } });
  },
  "updates-blocked": async (p) => {
    await p.send({ kind: "launcher-update", updates: { ...base.updates, phase: "pending", available: "1.1.0", blocked: true } });
    await p.page.hover("#updates-control .updates-button", { force: true });
  },
  "updates-location": async (p) => {
    await p.send({ kind: "launcher-update", updates: { ...base.updates, phase: "location", ready: false } });
  },
  "playtime-main": async (p) => {
    await p.page.click('.nav-item[data-screen="playtime"]');
  },
};

const browser = await launchBrowser();
let problems = 0;
try {
  for (const viewport of [SMALL, LARGE]) {
    for (const [name, scene] of [...Object.entries(scenes), ...Object.entries(onlineScenes)]) {
      if (only.length && !only.some((prefix) => name.startsWith(prefix))) continue;
      // The account and online scenes step the page's clock through retries and polling.
      const online = name in onlineScenes;
      const p = online ? await openOnline(browser, { viewport, clock: true }) : await openPage(browser, { viewport });
      await p.send(base);
      await scene(p);
      if (online) await p.page.clock.runFor(400);
      await p.page.waitForTimeout(400); // let the entrance animations settle
      const file = path.join(out, `${name}-${viewport.width}.png`);
      await p.page.screenshot({ path: file });
      shrink(file);
      if (p.problems.length) {
        problems++;
        console.error(`${file}: ${p.problems.join("; ")}`);
      }
      console.log(file);
      await p.close();
    }
  }
} finally {
  await browser.close();
}
process.exit(problems ? 1 : 0);
