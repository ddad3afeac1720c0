// The desk's screenshot scenes, for screenshots.mjs: each opens "Центр Kavrel" on one tool and
// answers its requests as the launcher would.
import { MB } from "./support.mjs";

const GB = 1024 * MB;

async function answer(p, op, result) {
  for (let i = 0; i < 100; i++) {
    const sent = (await p.posted()).filter((m) => m.action === "desk" && m.op === op).pop();
    if (sent) return p.send({ kind: "desk", rid: sent.rid, result });
    await p.page.waitForTimeout(20);
  }
  throw new Error(`no "${op}" request`);
}

async function open(p, section) {
  await p.page.click('.nav-item[data-screen="desk"]');
  if (section !== "check") await p.page.click(`.desk-tab[data-section="${section}"]`);
}

export const deskScenes = {
  "desk-check": async (p) => {
    await open(p, "check");
    await answer(p, "check", { ram: 8 * GB, free: 3.2 * GB, need: 5.5 * GB, ready: false, running: false, installed: true });
    await p.page.click(".desk-button-primary");
    await p.send({ kind: "progress", message: "Проверяем файлы игры…", fraction: 0.46 });
  },
  "desk-options": async (p) => {
    await open(p, "options");
    await answer(p, "options", {
      fov: "0.25", renderDistance: "12", simulationDistance: "8", maxFps: "120", mouseSensitivity: "0.5",
      soundCategory_master: "0.8", autoJump: "false", toggleSprint: "true", bobView: "true", graphicsMode: "1",
      "key_key.jump": "key.keyboard.space", "key_key.sneak": "key.keyboard.left.shift", "key_key.inventory": "key.keyboard.e",
      "key_key.attack": "key.mouse.left", "key_key.use": "key.mouse.right", "key_key.hotbar.1": "key.keyboard.1",
    });
    await p.page.locator('#desk-options input[data-key="fov"]').fill("95");
  },
  "desk-replays": async (p) => {
    await open(p, "replays");
    await answer(p, "list", ["Nord_Walker-2026-12-30_21-05.json", "Nord_Walker-2026-12-29_18-40.json", "Nord_Walker-2026-12-27_12-02.json"]);
    await p.page.click("#desk-replays .desk-list-item");
    await answer(p, "replay", { server: "Orvanta · Москва", seconds: 312, world: "Belqar", frames: new Array(1240).fill(0) });
  },
  "desk-logs": async (p) => {
    await open(p, "logs");
    await answer(p, "logs", ["OutOfMemoryError", "Java heap space", "OpenGL"]);
  },
  "desk-downloads": async (p) => {
    await open(p, "downloads");
    await p.page.selectOption("#desk-downloads .desk-flow-speed", "5");
    await p.send({ kind: "progress", message: "Скачиваем сборку Dravik…", fraction: 0.42, received: 645.3 * MB, total: 1536.4 * MB, speed: 4.9 * MB });
  },
  "desk-net": async (p) => {
    await open(p, "net");
    await p.page.click("#desk-net .desk-button-primary");
    await answer(p, "net", [[38, 41, 40], [164, -1, 171]]);
  },
};
