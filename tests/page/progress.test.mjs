import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { MB, launchBrowser, openPage, packsState, stateEvent } from "./support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

async function withPage(fn, state = stateEvent({ profile: { nick: "Player_01" } })) {
  const p = await openPage(browser);
  try {
    await p.send(state);
    await fn(p);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
}

// What the player sees of the start: the step, both bars (as assistive technology reads them),
// the download line and the button.
function activity() {
  const q = (s) => document.querySelector(s);
  const bar = (s) => {
    const el = q(s);
    return el.hasAttribute("aria-valuenow") ? Number(el.getAttribute("aria-valuenow")) : null;
  };
  const plain = (s) => (q(s).textContent ?? "").replace(/[\u00a0\u202f]/g, " ").trim();
  return {
    shown: !q("#activity").hidden,
    step: plain("#activity-message"),
    stepBar: bar("#activity-track"),
    whole: bar("#activity-whole"),
    detail: q("#activity-detail").hidden ? null : plain("#activity-detail"),
    button: plain("#play-label"),
  };
}

const download = (fraction, total = 200 * MB, speed = 2.5 * MB) => ({
  kind: "progress",
  message: "Скачиваем сборку Belqar…",
  fraction,
  received: fraction * total,
  total,
  speed,
});

describe("a start in progress", () => {
  test("each kind of step shows on its own scale, with the whole start beside it", () =>
    withPage(async (p) => {
      await p.page.click("#play");
      assert.equal((await p.page.evaluate(activity)).button, "Запускаем…", "before the launcher reports anything");
      const cases = [
        {
          event: { kind: "progress", message: "Готовим сборку…", fraction: 0.04 },
          seen: { step: "Готовим сборку…", stepBar: null, whole: 4, detail: null, button: "Готовим 4 %" },
        },
        {
          event: download(0.25),
          seen: {
            step: "Скачиваем сборку Belqar…",
            stepBar: 25,
            whole: 4,
            detail: "50,0 из 200,0 МБ · 2,5 МБ/с · осталось 1 мин",
            button: "Скачиваем 25 %",
          },
        },
        {
          event: { kind: "progress", message: "Скачиваем библиотеки Minecraft… · 40/160", fraction: 0.5 },
          seen: { step: "Скачиваем библиотеки Minecraft… · 40/160", stepBar: 25, whole: 50, detail: null, button: "Скачиваем 50 %" },
        },
        {
          event: { kind: "progress", message: "Почти готово", fraction: 1.7 },
          seen: { step: "Почти готово", stepBar: null, whole: 100, detail: null, button: "Почти 100 %" },
        },
      ];
      for (const c of cases) {
        await p.send(c.event);
        assert.deepEqual(await p.page.evaluate(activity), { shown: true, ...c.seen }, c.event.message);
      }
    }));

  test("nothing runs backwards when a pack download sits between the whole start's steps", () =>
    withPage(async (p) => {
      await p.page.click("#play");
      const events = [
        { kind: "progress", message: "Загружаем Belqar…", fraction: 0.08 },
        download(0.5),
        download(1),
        // Reports from one step may overlap; a late, smaller one must not pull the bar back.
        download(0.9),
        { kind: "progress", message: "Обновляем список серверов…", fraction: 0.27 },
        { kind: "progress", message: "Скачиваем библиотеки Minecraft…", fraction: 0.2 },
        { kind: "progress", message: "Подготавливаем Forge…", fraction: 0.84 },
      ];
      const seen = [];
      for (const e of events) {
        await p.send(e);
        seen.push(await p.page.evaluate(activity));
      }
      const wholes = seen.map((s) => s.whole);
      assert.deepEqual(wholes, [8, 8, 8, 8, 27, 27, 84]);
      assert.deepEqual(
        seen.slice(1, 4).map((s) => s.stepBar),
        [50, 100, 100],
        "the download's own bar",
      );
      // The fill the player sees matches what the bar announces.
      // The fill eases to its width; it must get there.
      await p.page.waitForFunction(
        (target) =>
          Math.abs(
            document.getElementById("activity-whole-fill").getBoundingClientRect().width /
              document.getElementById("activity-whole").getBoundingClientRect().width -
              target,
          ) < 0.01,
        0.84,
        { timeout: 2000 },
      );
    }));

  test("time left is worked out from the bytes when the launcher sends no speed", () =>
    withPage(async (p) => {
      // The page's clock stands still except when the test moves it. Once installed it runs on
      // for a moment, so it is stopped a minute ahead of where it began.
      await p.page.clock.install({ time: new Date("2027-01-01T12:00:00Z") });
      await p.page.clock.pauseAt(new Date("2027-01-01T12:01:00Z"));
      await p.page.click("#play");
      await p.send(download(0.1, 1000 * MB, 0));
      assert.equal((await p.page.evaluate(activity)).detail, "100,0 из 1 000,0 МБ · оцениваем время…");
      await p.page.clock.fastForward(10_000);
      await p.send(download(0.2, 1000 * MB, 0));
      // 100 MB in 10 s: 10 MB/s, 800 MB to go.
      assert.equal((await p.page.evaluate(activity)).detail, "200,0 из 1 000,0 МБ · 10,0 МБ/с · осталось 2 мин");
    }));
});

describe("the busy pack", () => {
  test("keeps its progress while the player looks at another pack", () =>
    withPage(async (p) => {
      await p.page.click("#play");
      await p.send(download(0.42));
      await p.page.click('.pack-card[data-pack="dravik"]');

      assert.equal(await p.text("#pack-title"), "Dravik");
      assert.equal(await p.page.isVisible("#activity"), false, "Belqar's bars are not shown under Dravik");
      assert.match(await p.text("#busy-elsewhere"), /^Сейчас запускается Belqar · скачиваем 42 % Показать$/);
      assert.equal(await p.text('.pack-card[data-pack="belqar"] .status-label'), "Запускается…");
      assert.equal(await p.page.isVisible('.pack-card[data-pack="belqar"] .pack-progress'), true);
      assert.equal(await p.page.isEnabled("#play"), false);
      assert.equal(await p.text("#play-label"), "Идёт запуск");

      await p.page.click("#busy-show");
      assert.equal(await p.text("#pack-title"), "Belqar");
      assert.equal((await p.page.evaluate(activity)).stepBar, 42);
      assert.equal(await p.page.isVisible("#busy-elsewhere"), false);
    }));

  test("after a reload the page finds the start by the state's busy key or the step's wording", () =>
    withPage(
      async (p) => {
        // The launcher was mid-install when the page reloaded: the state says so, nothing else yet.
        assert.equal(await p.page.isEnabled("#play"), false, "no second start while the launcher is busy");
        await p.send({ kind: "progress", message: "Скачиваем сборку PELK M…", fraction: 0.3, received: 30, total: 100, speed: 10 });
        assert.equal(await p.text('.pack-card[data-pack="pelk-m"] .status-label'), "Запускается…");
        assert.match(await p.text("#busy-elsewhere"), /Сейчас запускается PELK M/);

        // Its failure reaches the player, and the state that follows opens the button again.
        await p.send({ kind: "error", message: "Не удалось скачать файлы сборки." });
        assert.equal(await p.page.isVisible("#error-notice"), true);
        assert.equal(await p.page.locator('#error-actions button:text("Повторить")').count(), 0, "nothing of ours to repeat");
        await p.send(stateEvent({ profile: { nick: "Player_01" }, busy: false }));
        assert.equal(await p.page.isEnabled("#play"), true);
        assert.equal(await p.text('.pack-card[data-pack="pelk-m"] .status-label'), "Не установлена");
      },
      stateEvent({ profile: { nick: "Player_01" }, busy: true }),
    ));

  test("a busy state during another feature's operation does not take that operation's error", () =>
    withPage(async (p) => {
      await p.page.evaluate(() => {
        const ctx = window.__app.contextFor("desk");
        ctx.onError("desk", (e) => (window.__deskError = e.message));
        ctx.store.begin("desk");
      });
      await p.send(stateEvent({ profile: { nick: "Player_01" }, busy: true }));
      assert.equal(await p.page.isEnabled("#play"), false, "no start while the launcher is busy");
      await p.send({ kind: "error", message: "Не удалось восстановить сборку." });
      assert.equal(await p.page.evaluate(() => window.__deskError), "Не удалось восстановить сборку.");
      await p.send(stateEvent({ profile: { nick: "Player_01" }, busy: false }));
      assert.equal(await p.page.isEnabled("#play"), true);
    }));

  test("an error of another feature's operation leaves the start alone", () =>
    withPage(async (p) => {
      await p.page.click("#play");
      await p.send(download(0.5));
      await p.page.evaluate(() => {
        const ctx = window.__app.contextFor("desk");
        ctx.onError("desk", (e) => (window.__deskError = e.message));
        ctx.store.begin("desk");
      });
      await p.send({ kind: "error", message: "Не удалось очистить кэш." });
      assert.equal(await p.page.evaluate(() => window.__deskError), "Не удалось очистить кэш.");
      assert.equal(await p.page.isVisible("#error-notice"), false, "the desk shows its own error");
      assert.equal((await p.page.evaluate(activity)).stepBar, 50, "the start's progress is still there");
      assert.equal(await p.page.isEnabled("#play"), false);

      // The next error is the start's again.
      await p.send({ kind: "error", message: "Не удалось скачать файлы сборки." });
      assert.equal(await p.page.isVisible("#activity"), false);
      assert.equal(await p.page.isEnabled("#play"), true);
    }));
});
