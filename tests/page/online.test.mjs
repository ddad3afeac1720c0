// The online screens — wallet, Steam backgrounds, community, portal profile,
// cosmetics — against the answers the launcher relays from the services.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { SMALL, launchBrowser, plain } from "./support.mjs";
import { NICK, openOnline, restoreSignedIn, sendAll } from "./online-support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

async function withPage(fn, { signedIn = true, ...options } = {}) {
  const p = await openOnline(browser, options);
  try {
    await sendAll(p, signedIn ? restoreSignedIn() : [{ kind: "social-restore" }]);
    await fn(p);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
}

const screenText = (p, id) => p.page.locator(`section[data-screen="${id}"]`).textContent().then(plain);

describe("wallet", () => {
  test("shows the balance of the player it asked for and ignores other answers", () =>
    withPage(async (p) => {
      await p.screen("wallet", "topup-config");
      const asked = await p.sent("wallet-get");
      assert.ok(asked.length >= 1);
      const request = asked[asked.length - 1].request;
      await p.send({ kind: "wallet", request: request + 100, balance: 99, currency: "RUB" });
      assert.match(await screenText(p, "wallet"), /Загружаем/);
      await p.send({ kind: "wallet", request, balance: 1500, currency: "RUB" });
      assert.equal(await p.text(".wallet-balance-value"), "1 500 ₽");
      await p.send({ kind: "wallet", request, error: true });
      assert.equal(await p.text(".wallet-balance-value"), "Не удалось загрузить");
    }));

  test("top-up: availability first, then the amount and method the player chose", () =>
    withPage(async (p) => {
      await p.screen("wallet", "topup-config");
      assert.equal((await p.sent("topup-config")).length, 1);
      await p.send({ kind: "topup-config", available: true });

      const cases = [
        ["0", null],
        ["100001", null],
        ["1.5", null],
        ["-5", null],
        ["сто", null],
        ["1", 1],
        ["100000", 100000],
        ["100 000", 100000],
      ];
      for (const [typed, amount] of cases) {
        await p.page.fill(".wallet-amount-input", typed);
        assert.equal(await p.page.isDisabled(".wallet-submit"), amount === null, typed);
      }

      await p.page.fill(".wallet-amount-input", "2500");
      await p.page.click('.wallet-method[data-method="crypto"]');
      await p.page.click(".wallet-submit");
      assert.deepEqual(await p.sent("topup-open"), [{ amount: 2500, method: "crypto" }]);
      assert.equal(await p.page.isDisabled(".wallet-submit"), true, "one order at a time");

      const balanceAsks = (await p.sent("wallet-get")).length;
      await p.send({ kind: "topup-config", available: true });
      assert.match(await p.text(".wallet-result"), /Оплата открылась в браузере/);
      assert.equal((await p.sent("wallet-get")).length, balanceAsks + 1, "the balance is asked again");

      await p.page.click(".wallet-submit");
      await p.send({ kind: "topup-config", error: true });
      assert.match(await p.text(".wallet-result"), /Не удалось создать платёж/);
    }));

  test("availability answers: off, failed, and signed out", () =>
    withPage(async (p) => {
      await p.screen("wallet", "topup-config");
      await p.send({ kind: "topup-config", available: false });
      assert.match(await screenText(p, "wallet"), /Пополнение сейчас недоступно/);
      await p.page.click(".wallet-off .online-button");
      await p.send({ kind: "topup-config", error: true });
      assert.match(await screenText(p, "wallet"), /Не удалось узнать, работает ли оплата/);

      await p.send({ kind: "social-signed-out" });
      assert.match(await screenText(p, "wallet"), /Войди, чтобы увидеть баланс/);
      await p.page.click(".wallet-signed-out .online-button");
      assert.equal(await p.page.locator("[role=dialog] .signin").count(), 1);
    }));
});

describe("Steam backgrounds", () => {
  const item = (n, kind = "static") => ({
    id: `bg-${n}`,
    appid: "730",
    title: `Фон ${n}`,
    kind,
    image: "https://kavrel.example/kavrelgames/cosmetics/full/banner-aurora.svg",
  });

  test("search and filters go out as parameters; cursor paging appends; stale lists are dropped", () =>
    withPage(async (p) => {
      await p.screen("steam", "steam-list");
      const first = await p.last("steam-list");
      assert.deepEqual(Object.keys(first).sort(), ["action", "request"]);
      await p.send({ kind: "steam-list", request: first.request, items: [item(1), item(2)], cursor: "10" });
      await p.page.click(".steam-more");
      const more = await p.last("steam-list");
      assert.equal(more.cursor, "10");
      await p.send({ kind: "steam-list", request: more.request, items: [item(3)], cursor: null });
      assert.deepEqual(
        await p.page.$$eval(".steam-card", (cards) => cards.map((c) => c.dataset.id)),
        ["bg-1", "bg-2", "bg-3"],
      );
      assert.match(await p.text(".steam-foot"), /Это все фоны/);

      await p.page.click('.steam-kind[data-kind="animated"]');
      await p.page.fill(".steam-search", "  сияние ");
      await p.page.fill(".steam-appid", "57a0");
      await p.page.press(".steam-search", "Enter");
      const searched = await p.last("steam-list");
      assert.deepEqual({ q: searched.q, kind: searched.kind, appid: searched.appid, cursor: searched.cursor }, {
        q: "сияние",
        kind: "animated",
        appid: "570",
        cursor: undefined,
      });
      // The answer to the superseded search arrives late and is not shown.
      await p.send({ kind: "steam-list", request: more.request, items: [item(9)], cursor: null });
      await p.send({ kind: "steam-list", request: searched.request, items: [], cursor: null });
      assert.match(await screenText(p, "steam"), /Ничего не нашлось/);
      await p.send({ kind: "steam-list", request: searched.request, error: true });
      assert.match(await screenText(p, "steam"), /Не удалось загрузить фоны/);
    }));

  test("the banner: shown by name, set from a card, cleared, and a failed save says so", () =>
    withPage(async (p) => {
      await p.screen("steam", "steam-list");
      const list = await p.last("steam-list");
      await p.send({ kind: "steam-list", request: list.request, items: [item(1), item(2)], cursor: null });
      const get = await p.last("steam-banner-get");
      await p.send({ kind: "steam-banner", request: get.request, steam: "bg-2" });
      assert.equal(await p.text(".steam-banner-value"), "Фон 2");
      assert.equal(await p.text('.steam-card[data-id="bg-2"] .steam-use'), "На баннере");

      await p.page.click('.steam-card[data-id="bg-1"] .steam-use');
      const set = await p.last("steam-banner-set");
      assert.equal(set.steam, "bg-1");
      await p.send({ kind: "steam-banner", request: set.request, steam: "bg-1" });
      assert.equal(await p.text(".steam-banner-value"), "Фон 1");

      await p.page.click(".steam-clear");
      const clear = await p.last("steam-banner-set");
      assert.equal(clear.steam, "");
      await p.send({ kind: "steam-banner", request: clear.request, error: true });
      assert.match(await p.text(".steam-failed"), /Не удалось сохранить баннер/);
      assert.equal(await p.text(".steam-banner-value"), "Фон 1", "the old banner stays");
    }));

  test("signed out: the catalogue without banner requests", () =>
    withPage(
      async (p) => {
        await p.screen("steam", "steam-list");
        assert.equal((await p.sent("steam-list")).length, 1);
        assert.deepEqual(await p.sent("steam-banner-get"), []);
        const list = await p.last("steam-list");
        await p.send({ kind: "steam-list", request: list.request, items: [item(1)], cursor: null });
        assert.equal(await p.page.locator(".steam-use").count(), 0);
        assert.match(await p.text(".steam-banner"), /Войди, чтобы поставить фон/);
      },
      { signedIn: false },
    ));
});

describe("community", () => {
  test("asks page by page per section and pages through the answers", () =>
    withPage(async (p) => {
      await p.screen("community", "community");
      const first = await p.last("community");
      assert.deepEqual(first.query, { section: "news", page: 1, limit: 10 });
      await p.send({
        kind: "community",
        rid: first.req,
        result: {
          posts: [{ id: "welcome", title: "Открыт сезон", body: "Новый сезон на Belqar.", created: 1767225600 }],
          next: 2,
        },
      });
      assert.match(await p.text(".community-post"), /Открыт сезон.*Новый сезон на Belqar/);
      await p.page.click("text=Дальше →");
      const second = await p.last("community");
      assert.deepEqual(second.query, { section: "news", page: 2, limit: 10 });
      await p.send({ kind: "community", rid: second.req, result: { posts: [], next: null } });
      assert.equal(await p.page.isDisabled("text=Дальше →"), true);
      assert.equal(await p.page.isEnabled("text=← Назад"), true);

      await p.page.click('.community-tab[data-section="players"]');
      const players = await p.last("community");
      assert.deepEqual(players.query, { section: "players", page: 1, limit: 10 });
      // A late answer for the news page is not drawn into the players page.
      await p.send({ kind: "community", rid: second.req, result: { posts: [{ title: "Старое" }] } });
      await p.send({
        kind: "community",
        rid: players.req,
        result: { players: [{ nickname: NICK, online: true }, { nickname: "Sandbox_Guide", online: false }] },
      });
      assert.deepEqual(
        await p.page.$$eval(".community-player", (rows) => rows.map((r) => [r.querySelector(".community-nick").textContent, r.dataset.online])),
        [
          [NICK, "true"],
          ["Sandbox_Guide", "false"],
        ],
      );

      await p.page.click('.community-tab[data-section="servers"]');
      const servers = await p.last("community");
      await p.send({
        kind: "community",
        rid: servers.req,
        result: { servers: [{ name: "Belqar · Москва", players: 41, max: 200 }, { name: "Dravik", online: false }] },
      });
      assert.deepEqual(
        await p.page.$$eval(".community-server", (rows) => rows.map((r) => [r.dataset.up, r.textContent])),
        [
          ["true", "Belqar · Москва41 из 200 игроков"],
          ["false", "Dravikнедоступен"],
        ],
      );
    }));

  test("error codes read as a next step; a lost session leads to sign-in", () =>
    withPage(async (p) => {
      await p.screen("community", "community");
      const cases = [
        ["unavailable", /Не удалось связаться.*подключение/, "Обновить"],
        ["rate_limited", /Слишком много запросов/, "Обновить"],
        ["invalid_request", /не приняла запрос/, "Обновить"],
        ["signin_required", /Нужно войти/, "Войти"],
      ];
      for (const [code, says, button] of cases) {
        const asked = await p.last("community");
        await p.send({ kind: "community", rid: asked.req, error: code });
        assert.match(await p.text(".community-error"), says, code);
        assert.equal(await p.text(".community-error .online-button"), button, code);
        if (button === "Обновить") await p.page.click(".community-error .online-button");
      }
      await p.page.click(".community-error .online-button");
      assert.equal(await p.page.locator("[role=dialog] .signin").count(), 1);
    }));
});

describe("portal profile", () => {
  const reply = {
    kind: "portal-profile",
    nickname: NICK,
    skin: "alex",
    bio: "Строю мосты на Belqar.",
    achievements: ["Первый запуск", "100 часов в игре"],
    notes: [{ id: "n1", body: "Купить алмазную кирку", created: 1767225600 }],
  };

  test("syncs on opening, shows what the service gave, and saves edits", () =>
    withPage(async (p) => {
      await p.screen("portal-profile", "portal-profile");
      assert.deepEqual(await p.sent("portal-profile"), [{ profile: {} }]);
      await p.send(reply);
      const text = await screenText(p, "portal-profile");
      for (const part of [NICK, "Скин: Алекс", "Строю мосты на Belqar.", "Первый запуск", "100 часов в игре", "Купить алмазную кирку"])
        assert.ok(text.includes(part), part);
      assert.equal(await p.page.locator(".profile-look").count(), 0, "no look without steamLook");
      await p.send({ ...reply, steamLook: { banner: "banner-aurora", frame: "ember-custom" } });
      assert.deepEqual(
        await p.page.$$eval(".profile-look-item", (rows) => rows.map((r) => r.textContent)),
        ["Северное сияниеБаннер", "ember-customРамка"],
      );

      await p.page.click(".profile-edit");
      await p.page.fill('textarea[name="bio"]', "Теперь строю замки.");
      await p.page.selectOption('select[name="skin"]', "steve");
      await p.page.click('.profile-form button[type="submit"]');
      assert.deepEqual((await p.sent("portal-profile"))[1], { profile: { bio: "Теперь строю замки.", skin: "steve" } });
      assert.match(await screenText(p, "portal-profile"), /Сохраняем/);
      await p.send({ ...reply, bio: "Теперь строю замки.", skin: "steve" });
      assert.match(await p.text(".profile-bio"), /Теперь строю замки/);

      await p.page.fill('input[name="note"]', "Позвать друзей");
      await p.page.click('.profile-note-form button[type="submit"]');
      const notes = (await p.sent("portal-profile"))[2].profile.notes;
      assert.deepEqual(notes.map((n) => n.body), ["Купить алмазную кирку", "Позвать друзей"]);
      assert.equal(notes[0].id, "n1", "existing notes keep their ids");
    }));

  test("a sync that is never answered ends in a retry; another player's profile is not kept", () =>
    withPage(
      async (p) => {
        await p.screen("portal-profile", "portal-profile");
        await p.page.clock.runFor(16000);
        assert.match(await screenText(p, "portal-profile"), /Профиль не загрузился/);
        await p.page.click(".profile-failed .online-button");
        await p.send(reply);
        assert.equal(await p.text(".profile-nick"), NICK);

        await p.send({ kind: "social-signed-out" });
        await p.send({ kind: "social-account", nickname: "Other_One" });
        assert.equal(await p.page.locator(".profile-nick").count(), 0);
        assert.ok(!(await screenText(p, "portal-profile")).includes("Строю мосты"));
      },
      { clock: true },
    ));
});

describe("cosmetics", () => {
  const svg = "data:image/svg+xml;base64," + Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"/>').toString("base64");

  test("each picture is asked for once, however many places show it", () =>
    withPage(async (p) => {
      await p.screen("steam", "steam-list");
      const list = await p.last("steam-list");
      const image = "https://kavrel.example/kavrelgames/cosmetics/full/banner-aurora.svg";
      await p.send({
        kind: "steam-list",
        request: list.request,
        items: [1, 2, 3].map((n) => ({ id: `bg-${n}`, title: `Фон ${n}`, kind: "static", image })),
        cursor: null,
      });
      await p.screen("cosmetics", "cosmetic-asset");
      const asked = (await p.sent("cosmetic-asset")).map((m) => m.asset).sort();
      assert.deepEqual(asked, ["badge-founder", "banner-aurora", "frame-ember"]);
      await p.send({ kind: "cosmetic-art", asset: "banner-aurora", data: svg });
      assert.equal(await p.page.locator('.steam-picture[data-picture="ready"] img').count(), 3);
      assert.equal(await p.page.locator('.cosmetics-card[data-asset="banner-aurora"] img').getAttribute("src"), svg);
    }));

  test("a failed picture is retried twice by itself, then on the player's word", () =>
    withPage(
      async (p) => {
        await p.screen("cosmetics", "cosmetic-asset");
        const count = async () => (await p.sent("cosmetic-asset")).filter((m) => m.asset === "frame-ember").length;
        const fail = () =>
          p.send({ kind: "cosmetic-error", asset: "frame-ember", message: "Не удалось загрузить оформление. Попробуй снова." });
        assert.equal(await count(), 1);
        await fail();
        await p.page.clock.runFor(2000);
        assert.equal(await count(), 2);
        await fail();
        await p.page.clock.runFor(5900);
        assert.equal(await count(), 2);
        await p.page.clock.runFor(100);
        assert.equal(await count(), 3);
        await fail();
        await p.page.clock.runFor(30000);
        assert.equal(await count(), 3, "no endless retries");
        const card = p.page.locator('.cosmetics-card[data-asset="frame-ember"]');
        assert.match(plain(await card.textContent()), /Не удалось загрузить/);
        await card.locator("button").click();
        assert.equal(await count(), 4);
        await p.send({ kind: "cosmetic-art", asset: "frame-ember", data: svg });
        assert.equal(await card.getAttribute("data-state"), "ready");
      },
      { clock: true },
    ));
});

describe("at 840×560", () => {
  // What sticks out: elements of the current screen or dialogue beyond the window's edges, and
  // parts of the sidebar's fixed blocks out of view.
  function outside() {
    const w = innerWidth;
    const h = innerHeight;
    const out = [];
    const dialog = document.querySelector("[role=dialog]");
    const screen = [...document.querySelectorAll(".screen")].find((s) => !s.hidden);
    for (const root of [dialog ?? screen]) {
      for (const el of root.querySelectorAll("*")) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) continue;
        if (r.right > w + 0.5 || r.left < -0.5) out.push(`${el.className || el.tagName} beyond the side`);
        if (dialog && r.bottom > h + 0.5) out.push(`${el.className || el.tagName} below the dialogue's window`);
      }
      if (root.scrollWidth > root.clientWidth + 0.5) out.push("the screen scrolls sideways");
    }
    for (const sel of [".brand", ".account-panel", ".sidebar-footer"]) {
      const r = document.querySelector(sel).getBoundingClientRect();
      if (r.top < 0 || r.bottom > h + 0.5) out.push(`${sel} out of view`);
    }
    return [...new Set(out)];
  }

  test("every online scene fits: nothing beyond the window, the logo and the account in view", async () => {
    const { onlineScenes } = await import("./online-scenes.mjs");
    for (const [name, scene] of Object.entries(onlineScenes)) {
      const p = await openOnline(browser, { viewport: SMALL, clock: true });
      try {
        await scene(p);
        await p.page.clock.runFor(400);
        assert.deepEqual(await p.page.evaluate(outside), [], name);
        // Every entry can be reached: the list scrolls between the fixed blocks.
        const last = p.page.locator(".nav-item").last();
        await last.scrollIntoViewIfNeeded();
        assert.equal(await last.isVisible(), true, name);
        assert.deepEqual(p.problems, [], name);
      } finally {
        await p.close();
      }
    }
  });
});

describe("a session recorded against the sandbox", () => {
  // Made by record-sandbox-events.mjs from the launcher's stdio host and the sandbox.
  const steps = JSON.parse(readFileSync(new URL("./fixtures/sandbox-events.json", import.meta.url), "utf8"));
  const recorded = (action, nth = 0) => steps.filter((s) => s.action.action === action)[nth].events;

  // The recorded answers carry the recording's numbers; the page matches answers to its own.
  async function answer(p, action, events) {
    const asked = await p.last(action);
    for (const e of events) {
      const copy = { ...e };
      for (const key of ["request", "attempt"]) if (key in copy && asked && key in asked) copy[key] = asked[key];
      if ("rid" in copy && asked) copy.rid = asked.req;
      await p.send(copy);
    }
  }

  test("signs in by e-mail, shows every online screen from the service's answers, and signs out", () =>
    withPage(
      async (p) => {
        await p.page.click(".account-signin");
        await answer(p, "social-start", recorded("social-start", 0));
        assert.deepEqual(
          await p.page.$$eval(".signin-provider", (bs) => bs.map((b) => b.dataset.provider)),
          ["google", "telegram", "email"],
        );
        await p.page.click('.signin-provider[data-provider="email"]');
        await p.page.fill('.signin input[name="email"]', "nord@mail.ru");
        await p.page.click(".signin-primary");
        await answer(p, "social-email", recorded("social-email", 0));
        await p.page.fill('.signin input[name="code"]', "000000");
        await p.page.click(".signin-primary");
        await answer(p, "social-email", recorded("social-email", 1));
        assert.match(await p.text(".signin"), /Код не подошёл/);
        await p.page.fill('.signin input[name="code"]', "641618");
        await p.page.click(".signin-primary");
        await answer(p, "social-email", recorded("social-email", 2));
        await answer(p, "social-poll", recorded("social-poll", 0));
        await p.page.fill('.signin input[name="nick"]', NICK);
        await p.page.click(".signin-primary");
        await answer(p, "social-finish", recorded("social-finish", 0));
        await answer(p, "social-ready", recorded("social-ready", 1));
        assert.equal(await p.text(".account-nick"), NICK);
        assert.equal(await p.text(".account-providers"), "через Почта");

        await p.screen("wallet", "topup-config");
        await answer(p, "wallet-get", recorded("wallet-get"));
        await answer(p, "topup-config", recorded("topup-config"));
        assert.equal(await p.text(".wallet-balance-value"), "1 500 ₽");
        await p.page.click(".wallet-submit");
        await answer(p, "topup-open", recorded("topup-open"));
        assert.match(await p.text(".wallet-result"), /Оплата открылась в браузере/);

        await p.screen("steam", "steam-list");
        await answer(p, "steam-list", recorded("steam-list", 0));
        await answer(p, "steam-banner-get", recorded("steam-banner-get"));
        assert.equal(await p.page.locator(".steam-card").count(), 10);
        assert.equal(await p.text(".steam-banner-value"), "Не выбран");
        await p.page.click(".steam-more");
        await answer(p, "steam-list", recorded("steam-list", 1));
        assert.equal(await p.page.locator(".steam-card").count(), 20);
        await p.page.click('.steam-card[data-id="bg-3"] .steam-use');
        await answer(p, "steam-banner-set", recorded("steam-banner-set"));
        assert.equal(await p.text(".steam-banner-value"), "Ночной город 3");
        await answer(p, "cosmetic-asset", recorded("cosmetic-asset"));
        assert.ok((await p.page.locator('.steam-picture[data-picture="ready"]').count()) > 0);

        await p.screen("community", "community");
        await answer(p, "community", recorded("community", 0));
        assert.match(await p.text(".community-post"), /Добро пожаловать в песочницу/);

        await p.screen("portal-profile", "portal-profile");
        await answer(p, "portal-profile", recorded("portal-profile", 1));
        assert.match(await screenText(p, "portal-profile"), /Строю мосты на Belqar\..*sandbox-first-start.*Купить алмазную кирку/);

        await p.page.click(".account-signout");
        await answer(p, "social-logout", recorded("social-logout"));
        assert.equal(await p.text(".account-signin"), "Войти");
        assert.match(await screenText(p, "portal-profile"), /Профиль появится после входа/);
      },
      { signedIn: false },
    ));

  test("Telegram after a pending pickup, and the link mode's refusal, as the sandbox answered them", () =>
    withPage(
      async (p) => {
        await p.page.click(".account-signin");
        await p.page.click('.signin-mode[data-mode="register"]');
        const flow = recorded("social-start", 1)[0];
        await answer(p, "social-start", [flow]);
        await p.page.click('.signin-provider[data-provider="telegram"]');
        await p.page.waitForSelector(".signin-qr svg");
        assert.equal(await p.page.getAttribute(".signin-qr", "data-value"), flow.qr);
        await p.page.clock.runFor(2000);
        await answer(p, "social-poll", recorded("social-poll", 1));
        await p.page.clock.runFor(2000);
        await answer(p, "social-poll", recorded("social-poll", 2));
        assert.equal(await p.page.locator("[role=dialog]").count(), 0);
        assert.equal(await p.text(".account-nick"), "Tg_Player");

        await p.page.click(".account-signout");
        await p.send({ kind: "social-signed-out" });
        await p.page.click(".account-signin");
        await p.page.click('.signin-mode[data-mode="link"]');
        await p.page.fill('.signin input[name="nick"]', "Old_Timer");
        await p.page.click(".signin-primary");
        await answer(p, "social-start", recorded("social-start", 2));
        assert.equal(await p.page.getAttribute(".signin-problem", "data-code"), "legacy_device_required");
      },
      { signedIn: false, clock: true },
    ));
});
