import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { readFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser, openPage, stateEvent, webRoot } from "./support.mjs";

// Once the desk is one of the page's features its screen is always there.
const deskListed = readFileSync(path.join(webRoot, "features/index.js"), "utf8").includes("desk/desk.js");

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

async function withPage(fn) {
  const p = await openPage(browser);
  try {
    await p.send(stateEvent());
    await p.clearPosted();
    await fn(p);
  } finally {
    await p.close();
  }
}

describe("events", () => {
  test("every listener of a kind hears it, until it unsubscribes; a failing one spoils nothing", () =>
    withPage(async (p) => {
      await p.page.evaluate(() => {
        const { on } = window.__app.contextFor("test");
        window.__heard = [];
        on("copied", () => window.__heard.push("a"));
        on("copied", () => {
          throw new Error("broken listener");
        });
        window.__offB = on("copied", () => window.__heard.push("b"));
      });
      await p.send({ kind: "copied" });
      await p.page.evaluate(() => window.__offB());
      await p.send({ kind: "copied" });
      assert.deepEqual(await p.page.evaluate(() => window.__heard), ["a", "b", "a"]);
      // The page's own "copied" toast is a listener too, and still ran both times.
      assert.equal(await p.page.locator(".toast", { hasText: "Скопировано" }).count(), 2);
      assert.equal(p.problems.filter((m) => /broken listener/.test(m)).length, 2, "the failure is logged, each time");
    }));

  test("a state subscriber sees every full state, and a second one does not displace the first", () =>
    withPage(async (p) => {
      await p.page.evaluate(() => {
        window.__states = [];
        window.__app.store.subscribe((s) => window.__states.push(s.serverSeconds));
      });
      await p.send(stateEvent({ serverSeconds: { a: 60 } }));
      await p.send(stateEvent({ serverSeconds: {} }));
      assert.deepEqual(await p.page.evaluate(() => window.__states), [{ a: 60 }, {}]);
      assert.deepEqual(await p.page.evaluate(() => window.__app.store.state.serverSeconds), {});
      assert.equal(await p.text('.pack-card[data-pack="belqar"] .status-label'), "Установлена", "play still follows the state");
      assert.deepEqual(p.problems, []);
    }));

  test("only the listed actions leave the page", () =>
    withPage(async (p) => {
      const sent = await p.page.evaluate(() => {
        const { send } = window.__app.contextFor("test");
        return [send("wallet-get", { request: 3 }), send("wallet-give")];
      });
      assert.deepEqual(sent, [true, false]);
      assert.deepEqual(await p.posted(), [{ action: "wallet-get", request: 3 }]);
      assert.equal(p.problems.length, 1);
      assert.match(p.problems[0], /unknown action "wallet-give"/);
    }));
});

describe("whose error", () => {
  test("an error goes to the latest operation in flight and ends it; nobody's goes to the notice", () =>
    withPage(async (p) => {
      await p.page.evaluate(() => {
        const app = window.__app;
        window.__errors = [];
        for (const owner of ["wallet", "desk"])
          app.contextFor(owner).onError(owner, (e) => window.__errors.push(`${owner}: ${e.message}`));
        app.store.begin("wallet");
        app.store.begin("desk");
      });
      for (const message of ["первая", "вторая", "третья"]) await p.send({ kind: "error", message });
      assert.deepEqual(await p.page.evaluate(() => window.__errors), ["desk: первая", "wallet: вторая"]);
      assert.equal(await p.page.textContent("#error-text"), "третья");
      assert.equal(await p.page.isVisible("#error-notice"), true);

      // An owner that listens to nothing still gets its operation ended, and the player sees it.
      await p.page.evaluate(() => window.__app.store.begin("cosmetics"));
      await p.send({ kind: "error", message: "четвёртая" });
      assert.equal(await p.page.textContent("#error-text"), "четвёртая");
      assert.equal(await p.page.evaluate(() => window.__app.store.inFlight("cosmetics")), false);
      assert.deepEqual(p.problems, []);
    }));

  const links = [
    { message: "Проверь свободное место и оперативную память в центре Kavrel.", desk: true, buttons: ["Открыть центр Kavrel", "Скопировать текст"] },
    { message: "Проверь свободное место и оперативную память в центре Kavrel.", desk: false, buttons: ["Скопировать текст"] },
    { message: "Minecraft завершился с ошибкой. Журнал kavrelgames-launch.log в папке сборки.", buttons: ["Открыть журнал", "Скопировать текст"] },
    { message: "Сессия Kavrel Games истекла. Войди заново.", signIn: true, buttons: ["Войти", "Скопировать текст"] },
    // Without a handler of the test's own, "Войти" opens the account feature's sign-in.
    { message: "Сессия Kavrel Games истекла. Войди заново.", buttons: ["Войти", "Скопировать текст"] },
  ];

  for (const c of links) {
    const skip = c.desk === false && deskListed && "the page has its desk screen";
    test(`the notice's next steps: ${c.buttons.join(", ")}${c.desk === false ? " (no desk screen)" : ""}`, { skip }, () =>
      withPage(async (p) => {
        await p.page.evaluate(({ desk, signIn }) => {
          const { shell } = window.__app;
          if (desk && !document.getElementById("screen-desk"))
            shell.addScreen({ id: "desk", title: "Центр Kavrel", group: "Инструменты", icon: "tools" });
          if (signIn) shell.onSignIn(() => (window.__signIn = true));
          window.__app.store.begin("game", { pack: "dravik" });
          window.__app.store.end("game");
        }, c);
        await p.send({ kind: "error", message: c.message });
        const buttons = await p.page.$$eval("#error-actions button", (bs) => bs.map((b) => b.textContent));
        assert.deepEqual(buttons, c.buttons);

        await p.clearPosted();
        await p.page.click('#error-actions button:text("Скопировать текст")');
        assert.deepEqual(await p.posted(), [{ action: "copy-text", text: c.message }]);

        const first = buttons[0];
        if (first === "Открыть центр Kavrel") {
          await p.page.click(`#error-actions button:text("${first}")`);
          assert.equal(await p.page.isVisible("#screen-desk"), true);
          assert.equal(await p.page.isVisible("#screen-play"), false);
        } else if (first === "Открыть журнал") {
          await p.clearPosted();
          await p.page.click(`#error-actions button:text("${first}")`);
          assert.deepEqual(await p.posted(), [{ action: "game-log", id: "dravik" }], "the log of the pack last started");
        } else if (first === "Войти") {
          await p.page.click(`#error-actions button:text("${first}")`);
          if (c.signIn) assert.equal(await p.page.evaluate(() => window.__signIn), true);
          assert.equal(await p.page.locator("[role=dialog] .signin").count(), 1);
        }
        assert.deepEqual(p.problems, []);
      }));
  }

  test('a failed start offers "Повторить", which starts the same pack again', () =>
    withPage(async (p) => {
      await p.page.fill("#nick", "Player_01");
      await p.page.click('.pack-card[data-pack="pelk-m"]');
      await p.page.click("#play");
      await p.send({ kind: "error", message: "Не удалось скачать файлы сборки." });
      await p.page.click('.pack-card[data-pack="dravik"]');
      await p.clearPosted();
      await p.page.click('#error-actions button:text("Повторить")');
      const plays = (await p.posted()).filter((m) => m.action === "play");
      assert.deepEqual(plays, [{ action: "play", id: "pelk-m", nick: "Player_01", resolution: "1280x720" }]);
      assert.equal(await p.text("#pack-title"), "PELK M");
      assert.equal(await p.page.isVisible("#error-notice"), false);
      assert.equal(await p.page.isEnabled("#play"), false, "the new start is in flight");
      assert.deepEqual(p.problems, []);
    }));
});

describe("screens and dialogs", () => {
  test("a feature that fails to mount is skipped and the next one still mounts", () =>
    withPage(async (p) => {
      await p.page.evaluate(() =>
        window.__app.mountAll([
          { name: "broken", mount: () => { throw new Error("broken feature"); } },
          { name: "test-next", mount: (ctx) => ctx.shell.addScreen({ id: "test-next", title: "Следующий", group: "Аккаунт" }) },
        ]),
      );
      assert.equal(await p.page.locator('.nav-item[data-screen="test-next"]').count(), 1);
      assert.equal(p.problems.length, 1);
      assert.match(p.problems[0], /feature "broken" did not mount/);
    }));

  test("entries sit in their group's fixed place and order, whatever order they were added in", () =>
    withPage(async (p) => {
      await p.page.evaluate(() => {
        const { shell } = window.__app;
        if (!document.getElementById("screen-desk")) shell.addScreen({ id: "desk", title: "Центр", group: "Инструменты", order: 10 });
        shell.addScreen({ id: "test-shop", title: "Магазин", group: "Аккаунт", order: 26 });
        shell.addScreen({ id: "test-friends", title: "Друзья", group: "Аккаунт", order: 25 });
      });
      // The features' own screens are in the groups too; only the order of these matters here.
      const ours = ["play", "playtime", "test-friends", "test-shop", "desk"];
      const nav = await p.page.$$eval(
        ".nav-group",
        (gs, ids) =>
          gs.map((g) => [
            g.dataset.group,
            ...[...g.querySelectorAll(".nav-item")].map((i) => i.dataset.screen).filter((id) => ids.includes(id)),
          ]),
        ours,
      );
      assert.deepEqual(nav, [
        ["Игра", "play", "playtime"],
        ["Аккаунт", "test-friends", "test-shop"],
        ["Инструменты", "desk"],
      ]);
      await p.page.click('.nav-item[data-screen="test-shop"]');
      assert.deepEqual(
        await p.page.$$eval(".screen", (ss) => ss.filter((s) => !s.hidden).map((s) => s.dataset.screen)),
        ["test-shop"],
      );
      assert.equal(await p.page.getAttribute('.nav-item[data-screen="test-shop"]', "aria-current"), "page");
      const twice = await p.page.evaluate(() => {
        try {
          window.__app.shell.addScreen({ id: "test-shop", title: "Ещё раз" });
          return "added";
        } catch (e) {
          return "refused";
        }
      });
      assert.equal(twice, "refused");
      assert.deepEqual(p.problems, []);
    }));

  test("a dialog takes the focus, keeps it inside, and gives it back when closed", () =>
    withPage(async (p) => {
      await p.page.focus('.pack-card[data-pack="dravik"]');
      await p.page.evaluate(() => {
        window.__runs = 0;
        window.__app.shell.openDialog({
          title: "Удалить сборку?",
          body: "Файлы сборки будут удалены.",
          actions: [
            { label: "Отмена" },
            { label: "Удалить", kind: "danger", run: () => (window.__runs++, false) },
          ],
        });
      });
      const focused = () => document.activeElement.textContent;
      assert.equal(await p.page.evaluate(focused), "Отмена");
      await p.page.keyboard.press("Tab");
      assert.equal(await p.page.evaluate(focused), "Удалить");
      await p.page.keyboard.press("Tab");
      assert.equal(await p.page.evaluate(focused), "Отмена", "Tab wraps inside the dialog");
      await p.page.keyboard.press("Shift+Tab");
      assert.equal(await p.page.evaluate(focused), "Удалить");

      await p.page.keyboard.press("Enter");
      assert.equal(await p.page.evaluate(() => window.__runs), 1);
      assert.equal(await p.page.locator('[role="dialog"]').count(), 1, "run() returning false keeps it open");

      await p.page.keyboard.press("Escape");
      assert.equal(await p.page.locator('[role="dialog"]').count(), 0);
      assert.equal(await p.page.evaluate(() => document.activeElement.dataset.pack), "dravik");
      assert.deepEqual(p.problems, []);
    }));
});
