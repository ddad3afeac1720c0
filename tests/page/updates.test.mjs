import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { LARGE, SMALL, launchBrowser, openPage, stateEvent } from "./support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const update = (updates) => ({ kind: "launcher-update", updates: stateEvent({ updates }).updates });

// What the title bar's control shows: null when hidden.
async function control(p) {
  return p.page.evaluate(() => {
    const root = document.getElementById("updates-control");
    if (!root || root.hidden) return null;
    const button = root.querySelector(".updates-button");
    const bar = root.querySelector(".updates-progress");
    return {
      words: root.querySelector(".updates-words").textContent,
      button: button.hidden ? null : { label: button.textContent, disabled: button.disabled, title: button.title },
      progress: !bar.hidden,
    };
  });
}

describe("self-update control", () => {
  test("each situation in words, with the button that leads on", async () => {
    const cases = [
      [{ phase: "current" }, null],
      [{ phase: "idle" }, null],
      [{ phase: "checking", configured: false }, null],
      [{ phase: "idle", automatic: false, ready: false }, null],
      [{ phase: "idle", automatic: false }, { words: "Автообновление выключено", button: "Включить", action: "update-enable" }],
      [{ phase: "checking" }, { words: "Проверяем обновления…", button: null }],
      [{ phase: "location", ready: false }, { words: "Обновление недоступно", button: "Как включить", action: "update-location" }],
      [{ phase: "available", available: "1.2.0", downloads: false }, { words: "Доступна версия 1.2.0", button: "Скачать", action: "update-check" }],
      [{ phase: "downloading", available: "1.2.0" }, { words: "Скачиваем версию 1.2.0…", button: null, progress: true }],
      [{ phase: "pending", available: "1.2.0" }, { words: "1.2.0", button: "Установить и перезапустить", action: "update-check" }],
      [{ phase: "failed" }, { words: "Не удалось обновить", button: "Повторить", action: "update-check" }],
    ];
    const p = await openPage(browser);
    try {
      await p.send(stateEvent());
      for (const [updates, expected] of cases) {
        await p.send(update(updates));
        const shown = await control(p);
        const label = JSON.stringify(updates);
        if (!expected) {
          assert.equal(shown, null, label);
          continue;
        }
        assert.equal(shown.words, expected.words, label);
        assert.equal(shown.button?.label ?? null, expected.button, label);
        assert.equal(shown.progress, expected.progress === true, label);
        if (!expected.action) continue;
        await p.clearPosted();
        await p.page.click("#updates-control .updates-button");
        assert.deepEqual(await p.posted(), [{ action: expected.action }], label);
      }
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });

  test("while a game runs the install waits, disabled, and says why", async () => {
    const p = await openPage(browser);
    try {
      await p.send(stateEvent({ updates: { phase: "pending", available: "1.2.0", blocked: true } }));
      const shown = await control(p);
      assert.equal(shown.words, "После игры");
      assert.equal(shown.button.disabled, true);
      assert.match(shown.button.title, /игра/);
      await p.clearPosted();
      await p.page.click("#updates-control .updates-button", { force: true });
      assert.deepEqual(await p.posted(), []);

      // The game ended: the next state event enables it again.
      await p.send(stateEvent({ updates: { phase: "pending", available: "1.2.0", blocked: false } }));
      assert.equal((await control(p)).button.disabled, false);
    } finally {
      await p.close();
    }
  });

  test("the host hears when the control appears and disappears, once per change", async () => {
    const p = await openPage(browser);
    try {
      const visibility = async () =>
        (await p.posted()).filter((m) => m.action === "update-control").map((m) => m.visible);
      await p.send(stateEvent());
      assert.deepEqual(await visibility(), [false], "the first state tells the host where it stands");
      await p.send(update({ phase: "checking" }));
      await p.send(update({ phase: "downloading", available: "1.2.0" }));
      await p.send(update({ phase: "pending", available: "1.2.0" }));
      await p.send(update({ phase: "current" }));
      assert.deepEqual(await visibility(), [false, true, false]);
    } finally {
      await p.close();
    }
  });

  for (const viewport of [LARGE, SMALL]) {
    test(`at ${viewport.width}×${viewport.height} the control stays in the strip's left 285 px, nothing clipped`, async () => {
      const p = await openPage(browser, { viewport });
      try {
        for (const updates of [
          { phase: "pending", available: "10.20.30" },
          { phase: "pending", available: "10.20.30", blocked: true },
          { phase: "location" },
          { phase: "idle", automatic: false },
          { phase: "downloading", available: "10.20.30" },
        ]) {
          await p.send(stateEvent({ updates }));
          const boxes = await p.page.evaluate(() =>
            [...document.querySelectorAll("#updates-control > :not([hidden])")].map((el) => {
              const r = el.getBoundingClientRect();
              return { cls: el.className, left: r.left, right: r.right, top: r.top, bottom: r.bottom, clipped: el.scrollWidth > el.clientWidth + 1 };
            }),
          );
          for (const b of boxes) {
            assert.ok(b.left >= 0 && b.right <= 285, `${updates.phase}: ${b.cls} spans ${b.left}–${b.right}`);
            assert.ok(b.top >= 0 && b.bottom <= 34, `${updates.phase}: ${b.cls} spans ${b.top}–${b.bottom}`);
            assert.equal(b.clipped, false, `${updates.phase}: ${b.cls} is cut`);
          }
        }
      } finally {
        await p.close();
      }
    });
  }

  test("\"update-busy\" says why nothing happened", async () => {
    const p = await openPage(browser);
    try {
      await p.send(stateEvent({ updates: { phase: "pending", available: "1.2.0" } }));
      await p.send({ kind: "update-busy" });
      assert.match(await p.page.locator(".toast").last().textContent(), /когда закончится игра/);
    } finally {
      await p.close();
    }
  });
});
