// The personal instances screen in its typical situations, for tests/page/screenshots.mjs.
import { stateEvent } from "./support.mjs";

const mods = [
  ["sodium-fabric-0.5.11+mc1.20.1.jar", 1.1],
  ["lithium-fabric-mc1.20.1-0.11.2.jar", 0.7],
  ["iris-mc1.20.1-1.7.2.jar", 2.4],
  ["fabric-api-0.92.2+1.20.1.jar", 2.1],
].map(([file, mb], i) => ({ sha256: String(i).repeat(64), file, size: Math.round(mb * 1048576) }));

const instances = [
  { id: "a", name: "Выживание с друзьями", version: "1.20.1", loader: "fabric", loaderVersion: "0.16.5", memory: 4096, width: 1600, height: 900, mods },
  { id: "b", name: "Старая добрая 1.12", version: "1.12.2", loader: "vanilla", memory: 2048, width: 1280, height: 720, mods: [] },
  { id: "c", name: "Техника", version: "1.21.1", loader: "fabric", loaderVersion: "0.16.5", memory: 6144, width: 1920, height: 1080, mods: mods.slice(0, 2) },
];
const withInstances = stateEvent({ profile: { nick: "Nord_Walker", personal: { instances } } });

async function open(p) {
  await p.send(withInstances);
  await p.page.click('.nav-item[data-screen="personal"]');
}

export const personalScenes = {
  "personal-list": open,
  "personal-start": async (p) => {
    await open(p);
    await p.page.setInputFiles("#personal-mod-files", [
      { name: "modmenu-7.2.2.jar", mimeType: "application/java-archive", buffer: Buffer.alloc(2_400_000, 3) },
    ]);
    await p.page.waitForFunction(() => window.__posted.some((m) => m.action === "personal-jar"));
    const [chunk] = (await p.posted()).filter((m) => m.action === "personal-jar");
    await p.send({ kind: "personal-ack", token: chunk.token });
    await p.send({ kind: "personal-ack", token: "x" });
    await p.page.evaluate(() => document.querySelector("#personal-play").removeAttribute("disabled"));
    await p.page.click("#personal-play");
    await p.send({ kind: "progress", personal: true, message: "Проверяем файлы игры · 14/32", fraction: 0.675 });
  },
  "personal-error": async (p) => {
    await open(p);
    await p.page.click("#personal-play");
    await p.send({
      kind: "personal-error",
      message:
        "Игра завершилась с ошибкой (код 1). Последние строки журнала personal-game.log: Mixin apply failed / " +
        "java.lang.RuntimeException: sodium requires fabric-api",
    });
  },
  "personal-edit": async (p) => {
    await open(p);
    await p.page.click("#personal-edit");
  },
  "personal-empty": async (p) => {
    await p.page.click('.nav-item[data-screen="personal"]');
  },
};
