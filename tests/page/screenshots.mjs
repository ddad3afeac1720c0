// Photographs the page in a few typical situations, for looking at by eye:
//   npm --prefix tests/page run shots -- OUTPUT_DIR
import { mkdirSync } from "node:fs";
import path from "node:path";
import { LARGE, MB, SMALL, launchBrowser, openPage, packsState, stateEvent } from "./support.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: node screenshots.mjs OUTPUT_DIR");
  process.exit(2);
}
mkdirSync(out, { recursive: true });

const played = { "Orvanta · Москва": 52 * 3600 + 17 * 60, "Orvanta · Азия": 3 * 3600 + 40 * 60, "Orvanta · Архив": 25 * 60 };
const base = stateEvent({
  profile: { nick: "Nord_Walker", resolution: "1920x1080", pack: "belqar" },
  packs: packsState({ "pelk-m": { installed: true } }),
  serverSeconds: played,
});

const scenes = {
  main: async () => {},
  download: async (p) => {
    await p.page.click('.pack-card[data-pack="dravik"]');
    await p.page.click("#play");
    await p.send({
      kind: "progress",
      message: "Скачиваем сборку Dravik…",
      fraction: 0.42,
      received: 645.3 * MB,
      total: 1536.4 * MB,
      speed: 11.8 * MB,
    });
  },
  error: async (p) => {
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
  running: async (p) => {
    await p.send(stateEvent({ ...base, packs: packsState({ "pelk-m": { installed: true, running: true } }) }));
    await p.page.click('.pack-card[data-pack="pelk-m"]');
    await p.send({ kind: "launching", name: "PELK M" });
    await p.send({
      kind: "launcher-update",
      updates: { ...base.updates, phase: "pending", available: "1.1.0", blocked: true },
    });
  },
  signin: async (p) => {
    await p.page.click("#play");
    await p.send({ kind: "signin-required" });
    await p.send(base);
  },
};

const browser = await launchBrowser();
try {
  for (const [size, viewport] of [
    ["1280x800", LARGE],
    ["840x560", SMALL],
  ]) {
    for (const [name, scene] of Object.entries(scenes)) {
      const p = await openPage(browser, { viewport });
      await p.send(base);
      await scene(p);
      await p.page.waitForTimeout(600); // let the entrance animations settle
      const file = path.join(out, `${name}-${size}.png`);
      await p.page.screenshot({ path: file });
      if (p.problems.length) console.error(`${file}: ${p.problems.join("; ")}`);
      console.log(file);
      await p.close();
    }
  }
} finally {
  await browser.close();
}

// The account area and the online screens, named by their width.
{
  const { onlineScenes } = await import("./online-scenes.mjs");
  const { openOnline } = await import("./online-support.mjs");
  const browser = await launchBrowser();
  try {
    for (const viewport of [LARGE, SMALL]) {
      for (const [name, scene] of Object.entries(onlineScenes)) {
        const p = await openOnline(browser, { viewport, clock: true });
        await scene(p);
        await p.page.clock.runFor(700);
        const file = path.join(out, `${name}-${viewport.width}.png`);
        await p.page.screenshot({ path: file });
        if (p.problems.length) console.error(`${file}: ${p.problems.join("; ")}`);
        console.log(file);
        await p.close();
      }
    }
  } finally {
    await browser.close();
  }
}
