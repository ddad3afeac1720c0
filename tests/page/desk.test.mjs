// "Центр Kavrel" against the fake bridge: every tool's request, its answer and its error answer.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { MB, launchBrowser, openPage, plain, stateEvent } from "./support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

async function withDesk(fn, { state = stateEvent({ profile: { nick: "Nord_Walker" } }) } = {}) {
  const p = await openPage(browser);
  try {
    await p.send(state);
    await p.clearPosted();
    await p.page.evaluate(() => window.__app.shell.showScreen("desk"));
    await fn(p);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
}

// The next desk request of an operation that no earlier call took, waiting for it to be posted.
const taken = new WeakMap();
async function request(p, op) {
  if (!taken.has(p)) taken.set(p, new Set());
  const seen = taken.get(p);
  for (let i = 0; i < 100; i++) {
    const found = (await p.posted()).find((m) => m.action === "desk" && m.op === op && !seen.has(m.rid));
    if (found) {
      assert.equal(typeof found.rid, "number");
      seen.add(found.rid);
      return found;
    }
    await p.page.waitForTimeout(20);
  }
  assert.fail(`no new "${op}" request was posted`);
}

const reply = (p, sent, result) => p.send({ kind: "desk", rid: sent.rid, result });

async function answer(p, op, result) {
  const sent = await request(p, op);
  await reply(p, sent, result);
  return sent;
}

// Text as laid out, so that a term and its value read as two words.
const shown = async (p, selector) => plain(await p.page.locator(selector).first().innerText());
const tab = (p, name) => p.page.click(`.desk-tab[data-section="${name}"]`);
const statusOf = (p, section) => p.text(`#desk-${section} .desk-status`);

describe("desk", () => {
  test("it is a screen of its own in the tools group, reached from an error that names it", () =>
    withDesk(async (p) => {
      const entry = p.page.locator('.nav-group[data-group="Инструменты"] .nav-item[data-screen="desk"]');
      assert.equal(await p.text('.nav-group[data-group="Инструменты"] .nav-item[data-screen="desk"]'), "Центр Kavrel");
      await p.page.evaluate(() => window.__app.shell.showScreen("play"));
      await p.send({ kind: "error", message: "Не хватает места на диске. Освободи место или перенеси библиотеку в центре Kavrel." });
      await p.page.getByRole("button", { name: "Открыть центр Kavrel" }).click();
      assert.equal(await p.page.locator("#screen-desk").isVisible(), true);
      assert.equal(await entry.getAttribute("aria-current"), "page");
    }));

  test("the check shows memory and space and says what to do; its error is shown in place", () =>
    withDesk(async (p) => {
      await answer(p, "check", { ram: 8 * 1024 * MB, free: 3 * 1024 * MB, need: 5.5 * 1024 * MB, ready: false, running: false, installed: false });
      const facts = await shown(p, "#desk-check .desk-facts");
      assert.match(facts, /Память 8,0 ГБ/);
      assert.match(facts, /Свободно на диске 3,0 ГБ/);
      assert.match(facts, /Нужно для игры 5,5 ГБ/);
      const advice = await p.text("#desk-check .desk-advice");
      assert.match(advice, /Освободи ещё 2,5 ГБ/);
      assert.match(advice, /нажми «Докачать»/);

      await p.page.getByRole("button", { name: "Проверить снова" }).click();
      await answer(p, "check", { error: "Подключи диск с библиотекой игр." });
      assert.equal(await statusOf(p, "check"), "Подключи диск с библиотекой игр.");
    }));

  test("repair and load show the launcher's progress and end with a fresh check or the error", () =>
    withDesk(async (p) => {
      await answer(p, "check", { ram: 16 * 1024 * MB, free: 90 * 1024 * MB, need: 1024 * MB, ready: true, running: false, installed: true });
      assert.equal(await p.text("#desk-check .desk-verdict"), "Всё готово к игре.");
      await p.page.getByRole("button", { name: "Починить" }).click();
      const repair = await request(p, "repair");
      await p.send({ kind: "progress", message: "Проверяем файлы игры…", fraction: 0.5 });
      assert.equal(await p.text("#desk-check .desk-progress-message"), "Проверяем файлы игры…");
      assert.equal(await p.page.locator("#desk-check .desk-progress-fill").evaluate((e) => e.style.width), "50%");
      await reply(p, repair, true);
      assert.match(await statusOf(p, "check"), /Починка завершена/);
      assert.equal(await p.page.locator("#desk-check .desk-progress").isHidden(), true);
      await request(p, "check");

      await p.page.getByRole("button", { name: "Докачать" }).click();
      await answer(p, "load", { error: "Сначала закрой игру или дождись установки." });
      assert.equal(await statusOf(p, "check"), "Сначала закрой игру или дождись установки.");
    }));

  test("the options editor reads the file, shows readable controls and saves only what changed", () =>
    withDesk(async (p) => {
      await tab(p, "options");
      await answer(p, "options", {
        fov: "0.5",
        renderDistance: "8",
        autoJump: "true",
        graphicsMode: "2",
        "key_key.jump": "key.keyboard.space",
        "key_key.sneak": "key.keyboard.left.shift",
        "key_key.attack": "key.mouse.left",
      });
      const slider = (key) => p.page.locator(`#desk-options input[data-key="${key}"]`);
      assert.equal(await slider("fov").inputValue(), "90");
      assert.equal(await slider("renderDistance").inputValue(), "8");
      assert.equal(await slider("autoJump").isChecked(), true);
      assert.equal(await p.page.locator('#desk-options select[data-key="graphicsMode"]').inputValue(), "2");
      const keys = await shown(p, "#desk-options .desk-keys");
      assert.match(keys, /Прыжок Пробел/);
      assert.match(keys, /Красться Левый Shift/);
      assert.match(keys, /Атака Левая кнопка мыши/);
      const save = p.page.getByRole("button", { name: "Сохранить" });
      assert.equal(await save.isDisabled(), true, "nothing to save yet");

      await slider("fov").fill("100");
      await slider("autoJump").uncheck();
      await slider("renderDistance").fill("8"); // back to what was read: not sent
      await save.click();
      const sent = await answer(p, "apply", { error: "Проверь установку и настройки." });
      assert.deepEqual(sent.values, { fov: "0.75", autoJump: "false" });
      assert.equal(await statusOf(p, "options"), "Проверь установку и настройки.");
      assert.equal(await save.isDisabled(), false, "the change can be saved again");

      await save.click();
      await answer(p, "apply", { fov: "0.5", autoJump: "true" });
      assert.equal(await statusOf(p, "options"), "Настройки сохранены.");
      assert.equal(await save.isDisabled(), true);
    }));

  test("replays are listed for the player and one opens in the viewer; errors are shown", () =>
    withDesk(async (p) => {
      await tab(p, "replays");
      const list = await answer(p, "list", ["Nord_Walker-2026-12-30_21-05.json", "Nord_Walker-2026-12-29_18-40.json"]);
      assert.equal(list.nick, "Nord_Walker");
      const items = p.page.locator("#desk-replays .desk-list-item");
      assert.deepEqual(await items.allTextContents(), ["30.12.2026 21:05", "29.12.2026 18:40"]);

      await items.first().click();
      const opened = await answer(p, "replay", { server: "Orvanta · Москва", seconds: 312, frames: [1, 2, 3] });
      assert.equal(opened.file, "Nord_Walker-2026-12-30_21-05.json");
      assert.equal(opened.nick, "Nord_Walker");
      const viewer = await shown(p, "#desk-replays .desk-viewer");
      assert.match(viewer, /Сервер Orvanta · Москва/);
      assert.match(viewer, /Длительность 5 мин 12 с/);
      assert.match(viewer, /Кадров 3/);

      await items.nth(1).click();
      await answer(p, "replay", { error: "Не удалось прочитать запись." });
      assert.match(await p.text("#desk-replays .desk-viewer"), /Не удалось прочитать запись\./);

      await p.page.locator("#desk-replays .desk-input").fill("Other");
      await p.page.getByRole("button", { name: "Показать" }).click();
      await answer(p, "list", []);
      assert.equal(await statusOf(p, "replays"), "Повторов игрока Other пока нет.");
    }));

  test("a chosen video is sent whole, as Base64, with its format; cancel and error are told apart", () =>
    withDesk(async (p) => {
      await tab(p, "video");
      const video = Buffer.from(Array.from({ length: 300 }, (_, i) => i % 256));
      await p.page.locator("#desk-video input[type=file]").setInputFiles({ name: "Запись.mp4", mimeType: "video/mp4", buffer: video });
      const save = p.page.getByRole("button", { name: "Сохранить как…" });
      await save.click();
      const sent = await answer(p, "export", false);
      assert.equal(sent.format, "mp4");
      assert.deepEqual(Buffer.from(sent.data, "base64"), video);
      assert.equal(await statusOf(p, "video"), "Сохранение отменено.");

      await p.page.locator("#desk-video input[type=file]").setInputFiles({ name: "clip.webm", mimeType: "video/webm", buffer: video.subarray(0, 50) });
      await save.click();
      const small = await answer(p, "export", { error: "Нет видео" });
      assert.equal(small.format, "webm");
      assert.equal(await statusOf(p, "video"), "Нет видео");
      await save.click();
      await answer(p, "export", true);
      assert.equal(await statusOf(p, "video"), "Видео сохранено.");
    }));

  test("the log scan explains each finding and the log opens; a missing log is said in place", () =>
    withDesk(async (p) => {
      await tab(p, "logs");
      await answer(p, "logs", ["OutOfMemoryError", "OpenGL"]);
      const findings = p.page.locator("#desk-logs .desk-finding");
      assert.equal(await findings.count(), 2);
      assert.match(await findings.first().textContent(), /Игре не хватило памяти\..*Закрой лишние программы/);
      assert.match(await findings.nth(1).textContent(), /видеодрайвером/);

      await p.page.getByRole("button", { name: "Открыть журнал" }).click();
      const opened = (await p.posted()).filter((m) => m.action === "game-log");
      assert.deepEqual(opened, [{ action: "game-log", id: "belqar" }]);
      await p.send({ kind: "error", message: "Файл пока отсутствует." });
      assert.equal(await statusOf(p, "logs"), "Файл пока отсутствует.");
      assert.equal(await p.page.locator("#error-notice").isVisible(), false, "the desk's own error stays in the desk");

      await p.page.getByRole("button", { name: "Проверить журнал" }).click();
      await answer(p, "logs", []);
      assert.match(await statusOf(p, "logs"), /Известных ошибок в журнале нет/);
    }));

  test("overlay settings are sent as one object", () =>
    withDesk(async (p) => {
      await tab(p, "overlay");
      await p.page.locator('#desk-overlay input[data-key="clock"]').check();
      await p.page.locator('#desk-overlay select[data-key="corner"]').selectOption("bottom-right");
      await p.page.locator('#desk-overlay input[data-key="opacity"]').fill("60");
      await p.page.locator("#desk-overlay").getByRole("button", { name: "Сохранить" }).click();
      const sent = await answer(p, "overlay", true);
      assert.equal(sent.overlay.clock, true);
      assert.equal(sent.overlay.corner, "bottom-right");
      assert.equal(sent.overlay.opacity, 60);
      assert.equal(await statusOf(p, "overlay"), "Настройки оверлея сохранены.");
    }));

  test("pause and speed cap go out as flow, and every copy of the controls agrees", () =>
    withDesk(async (p) => {
      await tab(p, "downloads");
      await p.page.evaluate(async () => {
        const { flowControls } = await import("./features/desk/flow.js");
        document.body.appendChild(flowControls()).id = "flow-copy";
      });
      await p.page.locator("#desk-downloads .desk-flow-pause").click();
      assert.deepEqual((await request(p, "flow")).pause, true);
      assert.equal(await p.text("#flow-copy .desk-flow-pause"), "Продолжить");
      await p.page.locator("#flow-copy .desk-flow-speed").selectOption("5");
      const capped = await request(p, "flow");
      assert.equal(capped.pause, true);
      assert.equal(capped.speed, 5);
      assert.equal(await p.page.locator("#desk-downloads .desk-flow-speed").inputValue(), "5");

      await p.send({ kind: "progress", message: "Скачиваем сборку Dravik…", fraction: 0.4, received: 600 * MB, total: 1500 * MB, speed: 4 * MB });
      assert.match(await p.text("#desk-downloads .desk-download"), /Скачиваем сборку Dravik… 600,0 МБ из 1,5 ГБ/);
    }));

  test("a pack download's progress panel on the play screen offers the same pause", () =>
    withDesk(async (p) => {
      await p.page.evaluate(() => window.__app.shell.showScreen("play"));
      const flowOnPlay = p.page.locator("#activity .desk-flow");
      await p.page.click("#play");
      await p.send({ kind: "progress", message: "Готовим сборку…", fraction: 0.04 });
      assert.equal(await flowOnPlay.isVisible(), false, "not before a download");
      await p.send({ kind: "progress", message: "Скачиваем сборку Belqar…", fraction: 0.2, received: 40 * MB, total: 200 * MB, speed: 8 * MB });
      await flowOnPlay.getByRole("button", { name: "Пауза" }).click();
      const sent = await request(p, "flow");
      assert.equal(sent.pause, true);
      assert.equal(await flowOnPlay.getByRole("button", { name: "Продолжить" }).count(), 1);
    }));

  test("the region probe shows the average of the answered samples per region", () =>
    withDesk(async (p) => {
      await tab(p, "net");
      await p.page.getByRole("button", { name: "Измерить" }).click();
      await answer(p, "net", [[40, -1, 44], [-1, -1]]);
      const regions = p.page.locator("#desk-net .desk-region");
      assert.match(await regions.first().textContent(), /Москва\s*42\s*мс/);
      assert.match(await regions.nth(1).textContent(), /Азия\s*нет ответа/);
      assert.match(await statusOf(p, "net"), /«Москва»/);

      await p.page.getByRole("button", { name: "Измерить" }).click();
      await answer(p, "net", [[-1, -1], [-1, -1]]);
      assert.match(await statusOf(p, "net"), /Серверы не ответили/);
    }));

  test("the library move asks for a folder and tells the outcome", () =>
    withDesk(async (p) => {
      await tab(p, "library");
      const choose = p.page.getByRole("button", { name: "Выбрать папку…" });
      await choose.click();
      await answer(p, "move", { error: "Выбери другую пустую папку." });
      assert.equal(await statusOf(p, "library"), "Выбери другую пустую папку.");
      await choose.click();
      const move = await request(p, "move");
      await p.send({ kind: "progress", message: "Копируем библиотеку…", fraction: 0.3 });
      assert.equal(await p.text("#desk-library .desk-progress-message"), "Копируем библиотеку…");
      await reply(p, move, true);
      assert.match(await statusOf(p, "library"), /Библиотека перенесена/);
      await choose.click();
      await answer(p, "move", false);
      assert.equal(await statusOf(p, "library"), "", "a cancelled panel says nothing");
    }));
});
