import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, openPage, packsState, plain, stateEvent } from "./support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

async function withPage(fn) {
  const p = await openPage(browser);
  try {
    await fn(p);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
}

async function packCards(p) {
  return p.page.$$eval(".pack-card", (cards) =>
    cards.map((c) => ({
      id: c.dataset.pack,
      name: c.querySelector(".pack-name").textContent,
      status: c.querySelector(".pack-status").dataset.status,
      label: c.querySelector(".status-label").textContent,
    })),
  );
}

describe("state", () => {
  test("shows the three packs in order with their installed and running state", () =>
    withPage(async (p) => {
      await p.send(
        stateEvent({ packs: packsState({ belqar: { running: true }, "pelk-m": { installed: true }, dravik: {} }) }),
      );
      assert.deepEqual(await packCards(p), [
        { id: "belqar", name: "Belqar", status: "running", label: "Запущена" },
        { id: "pelk-m", name: "PELK M", status: "installed", label: "Установлена" },
        { id: "dravik", name: "Dravik", status: "missing", label: "Не установлена" },
      ]);

      // The next state replaces the last one entirely.
      await p.send(stateEvent({ packs: packsState({ belqar: { installed: false } }) }));
      assert.deepEqual(
        (await packCards(p)).map((c) => c.status),
        ["missing", "missing", "missing"],
      );
    }));

  test("the play button follows the selected pack's state", () =>
    withPage(async (p) => {
      const cases = [
        { packs: packsState(), select: "belqar", label: "Играть", enabled: true },
        { packs: packsState(), select: "dravik", label: "Установить и играть", enabled: true },
        { packs: packsState({ belqar: { running: true } }), select: "belqar", label: "Игра запущена", enabled: false },
        // The launcher runs one game at a time.
        { packs: packsState({ belqar: { running: true } }), select: "dravik", label: "Идёт другая игра", enabled: false },
      ];
      for (const c of cases) {
        await p.send(stateEvent({ packs: c.packs }));
        await p.page.click(`.pack-card[data-pack="${c.select}"]`);
        const label = await p.text("#play-label");
        const enabled = await p.page.isEnabled("#play");
        assert.deepEqual({ label, enabled }, { label: c.label, enabled: c.enabled }, JSON.stringify(c));
        assert.equal(await p.text("#pack-title"), await p.text(`.pack-card[data-pack="${c.select}"] .pack-name`));
      }
    }));

  test("shows play time per server, longest first, with a total", () =>
    withPage(async (p) => {
      await p.send(
        stateEvent({
          serverSeconds: { "Orvanta · Москва": 3900, "Orvanta · Азия": 42, "Orvanta · Архив": 7200 },
        }),
      );
      const rows = await p.page.$$eval(".playtime-row", (rows) =>
        rows.map((r) => [r.querySelector(".playtime-server").textContent, r.querySelector(".playtime-value").textContent]),
      );
      assert.deepEqual(
        rows.map(([server, time]) => [server, plain(time)]),
        [
          ["Orvanta · Архив", "2 ч"],
          ["Orvanta · Москва", "1 ч 5 мин"],
          ["Orvanta · Азия", "меньше минуты"],
          ["Всего", "3 ч 5 мин"],
        ],
      );

      await p.send(stateEvent({ serverSeconds: {} }));
      assert.equal(await p.page.locator(".playtime-row").count(), 0);
      assert.match(await p.text(".playtime-empty"), /Пока пусто/);
    }));
});

describe("error", () => {
  test("shows the launcher's text as it is, until dismissed", () =>
    withPage(async (p) => {
      await p.send(stateEvent());
      await p.send({ kind: "progress", message: "Скачиваем сборку Belqar…", fraction: 0.3 });
      const message = 'Не удалось скачать <img src=x onerror="window.__hacked=1"> файл «mods/a.jar».';
      await p.send({ kind: "error", message });

      assert.equal(await p.page.isVisible("#error-notice"), true);
      assert.equal(await p.page.textContent("#error-text"), message);
      assert.equal(await p.page.locator("#error-notice img").count(), 0, "the text is not markup");
      assert.equal(await p.page.evaluate(() => window.__hacked), undefined);
      assert.equal(await p.page.isVisible("#activity"), false, "the failed operation's progress is gone");

      await p.send({ kind: "error", message: "Второй сбой." });
      assert.equal(await p.page.textContent("#error-text"), "Второй сбой.");

      await p.page.click("#error-close");
      assert.equal(await p.page.isVisible("#error-notice"), false);
    }));

  test("an error without text still tells the player something went wrong", () =>
    withPage(async (p) => {
      await p.send({ kind: "error" });
      assert.match(await p.text("#error-text"), /пошло не так/);
    }));
});

describe("other events", () => {
  const toast = ".toast:last-child";
  const cases = [
    { event: { kind: "signin-required" }, where: "#signin-notice", shows: /войди в аккаунт/ },
    { event: { kind: "launching", name: "PELK M" }, where: toast, shows: /^Запускаем PELK M\./ },
    { event: { kind: "gameEnded", seconds: 3900 }, where: toast, shows: /Игра завершена\. Эта сессия: 1 ч 5 мин\./ },
    { event: { kind: "copied" }, where: toast, shows: /Скопировано/ },
    { event: { kind: "update-busy" }, where: toast, shows: /Обновить лаунчер можно, когда закончится игра/ },
    {
      event: {
        kind: "launcher-update",
        updates: { version: "1.0.0", configured: true, ready: true, phase: "available", available: "1.2.0", blocked: false },
      },
      where: "#launcher-update",
      shows: /Доступна новая версия 1\.2\.0/,
    },
    {
      event: {
        kind: "launcher-update",
        updates: { version: "1.0.0", configured: true, ready: true, phase: "pending", available: "1.2.0", blocked: true },
      },
      where: "#launcher-update",
      shows: /^Обновление 1\.2\.0 установится, когда закончится игра$/,
    },
  ];

  for (const c of cases) {
    test(`"${c.event.kind}" ${c.event.updates?.phase ?? ""}`.trim(), () =>
      withPage(async (p) => {
        await p.send(stateEvent());
        await p.send(c.event);
        assert.equal(await p.page.isVisible(c.where), true);
        assert.match(await p.text(c.where), c.shows);
      }));
  }

  test("the version line, and no update line when there is nothing to say", () =>
    withPage(async (p) => {
      const cases = [
        { updates: { configured: false, phase: "idle", version: "1.4.0" }, version: "Версия 1.4.0" },
        { updates: { configured: true, phase: "idle", version: "1.4.0" }, version: "Версия 1.4.0" },
        { updates: { configured: true, phase: "current", version: "1.4.0" }, version: "Версия 1.4.0 · актуальная" },
        // Without a feed a leftover phase word means nothing.
        { updates: { configured: false, phase: "available", available: "2.0.0", version: "1.4.0" }, version: "Версия 1.4.0" },
      ];
      for (const c of cases) {
        await p.send(stateEvent({ updates: c.updates }));
        assert.equal(await p.page.isVisible("#launcher-update"), false, JSON.stringify(c.updates));
        assert.equal(await p.text("#launcher-version"), c.version, JSON.stringify(c.updates));
      }
    }));
});

describe("nativeEvent", () => {
  const garbage = [
    null,
    undefined,
    0,
    "state",
    [],
    {},
    { kind: null },
    { kind: 42 },
    { kind: "no-such-kind" },
    { kind: "constructor" },
    { kind: "__proto__" },
    { kind: "toString" },
    { kind: "hasOwnProperty" },
    { kind: "valueOf" },
    { kind: "community-background-poll" },
    { kind: "state" },
    { kind: "state", packs: [null, 5, { id: "elsewhere" }, { id: "belqar", name: 7 }], profile: [1], updates: "x", serverSeconds: { a: "b", c: -5 } },
    { kind: "progress" },
    { kind: "progress", message: 5, fraction: "half", received: "1", total: 0, speed: -1 },
    { kind: "error", message: {} },
    { kind: "launching", name: 5 },
    { kind: "gameEnded", seconds: "long" },
    { kind: "launcher-update" },
    { kind: "launcher-update", updates: [] },
  ];

  test("never throws on garbage, and the page keeps working afterwards", () =>
    withPage(async (p) => {
      for (const payload of garbage) {
        await assert.doesNotReject(p.send(payload), `nativeEvent(${JSON.stringify(payload)})`);
      }
      await p.send(stateEvent({ packs: packsState({ dravik: { installed: true } }) }));
      assert.deepEqual(
        (await packCards(p)).map((c) => c.label),
        ["Установлена", "Не установлена", "Установлена"],
      );
    }));

  // The launcher's first state may arrive while the first screen is still mounting; it waits, runs
  // in order with whatever came after it, and the call settles only once it has run.
  test("events held before the shell is up run in order, and their calls settle only then", () =>
    withPage(async (p) => {
      const seen = await p.page.evaluate(async () => {
        const { holdNativeEvents, installNativeEvent } = await import("./shell/events.js");
        const previous = window.nativeEvent;
        const ran = [];
        const settled = [];
        const held = holdNativeEvents();
        const calls = ["first", "second"].map((kind) => window.nativeEvent({ kind }).then(() => settled.push(kind)));
        await new Promise((resolve) => setTimeout(resolve, 50));
        const settledBeforeInstall = settled.length;
        installNativeEvent((payload) => ran.push(payload.kind), held);
        const ranAtInstall = [...ran];
        await Promise.all(calls);
        window.nativeEvent({ kind: "third" });
        window.nativeEvent = previous;
        return { settledBeforeInstall, ranAtInstall, ran, settled };
      });
      assert.deepEqual(seen, {
        settledBeforeInstall: 0,
        ranAtInstall: ["first", "second"],
        ran: ["first", "second", "third"],
        settled: ["first", "second"],
      });
    }));
});
