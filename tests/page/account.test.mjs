// The account area and the sign-in dialogue against the events the launcher
// sends for each provider, its errors, and sign-out.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, plain, webRoot } from "./support.mjs";
import { FLOW_ID, NICK, flowEvent, openOnline, restoreSignedIn, sendAll } from "./online-support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

async function withPage(fn, options = {}) {
  const p = await openOnline(browser, options);
  try {
    await fn(p);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
}

const signinText = (p) => p.page.locator(".signin").textContent().then(plain);

// Opens the dialogue from the account area and answers its start with a flow.
async function startFlow(p, flow = {}) {
  await p.send({ kind: "social-restore" });
  await p.page.click(".account-signin");
  const start = await p.last("social-start");
  await p.send(flowEvent({ attempt: start.attempt, mode: start.mode, ...flow }));
  return start;
}

describe("account area", () => {
  test("restores the session, shows who is signed in with providers and balance, and signs out", () =>
    withPage(async (p) => {
      assert.deepEqual(await p.sent("social-ready"), [{}]);
      assert.match(await p.text(".account-panel"), /Проверяем вход/);

      await sendAll(p, restoreSignedIn(NICK, ["google", "telegram"]));
      assert.equal(await p.text(".account-nick"), NICK);
      assert.equal(await p.text(".account-providers"), "через Google · Telegram");
      const wallet = await p.last("wallet-get");
      await p.send({ kind: "wallet", request: wallet.request, balance: 12500, currency: "RUB" });
      assert.equal(await p.text(".account-balance"), "12 500 ₽");

      await p.page.click(".account-signout");
      assert.equal((await p.sent("social-logout")).length, 1);
      await p.send({ kind: "social-signed-out" });
      assert.equal(await p.page.locator(".account-panel").getAttribute("data-status"), "signed-out");
      assert.equal(await p.text(".account-signin"), "Войти");
    }));

  test("a restore without an account leaves the player signed out", () =>
    withPage(async (p) => {
      await p.send({ kind: "social-restore" });
      assert.equal(await p.page.locator(".account-panel").getAttribute("data-status"), "signed-out");
      assert.deepEqual(await p.sent("wallet-get"), []);
    }));

  test("a start that needs an account opens the sign-in dialogue", () =>
    withPage(async (p) => {
      await p.send({ kind: "social-restore" });
      await p.send({ kind: "signin-required" });
      assert.equal(await p.page.locator("[role=dialog] .signin").count(), 1);
      assert.match(await signinText(p), /Чтобы играть, войди в аккаунт/);
      assert.deepEqual(await p.sent("social-start"), [{ mode: "login", attempt: (await p.last("social-start")).attempt }]);
    }));
});

describe("sign-in by provider", () => {
  test("Google: opens the browser, waits visibly, polls every two seconds and finishes on the account", () =>
    withPage(
      async (p) => {
        await startFlow(p);
        await p.page.click('.signin-provider[data-provider="google"]');
        assert.deepEqual(await p.sent("social-open"), [{ id: FLOW_ID, provider: "google" }]);
        assert.match(await signinText(p), /Ждём подтверждения в браузере/);

        await p.page.clock.runFor(1900);
        assert.equal((await p.sent("social-poll")).length, 0, "no poll before the pace");
        await p.page.clock.runFor(200);
        const polls = await p.sent("social-poll");
        assert.equal(polls.length, 1);
        assert.equal(polls[0].id, FLOW_ID);

        // Still pending: the page keeps asking at its pace, one question at a time.
        await p.send({ kind: "social-result", id: FLOW_ID, status: "pending" });
        await p.page.clock.runFor(2000);
        assert.equal((await p.sent("social-poll")).length, 2);
        await p.page.clock.runFor(2000);
        assert.equal((await p.sent("social-poll")).length, 2, "waits for the answer before asking again");

        await p.send({ kind: "social-account", nickname: NICK });
        assert.equal(await p.page.locator("[role=dialog]").count(), 0);
        assert.equal(await p.text(".account-nick"), NICK);
        assert.match(await p.text(".toast"), /ты вошёл как Nord_Walker/);
        // The providers come with a restore, which the page asks for again.
        assert.equal((await p.sent("social-ready")).length, 2);
        await sendAll(p, restoreSignedIn(NICK, ["google"]));
        assert.equal(await p.text(".account-providers"), "через Google");
        await p.page.clock.runFor(10000);
        assert.equal((await p.sent("social-poll")).length, 2, "polling ends with the sign-in");
      },
      { clock: true },
    ));

  test("Telegram: draws the short link's QR code with the library and asks for a nickname when the service wants one", () =>
    withPage(
      async (p) => {
        const qr = "https://t.me/KavrelGamesBot?start=sB2xQ7mY0kTq4nV9cLw1aZ";
        await startFlow(p, { qr });
        await p.page.click('.signin-provider[data-provider="telegram"]');
        await p.page.waitForSelector(".signin-qr svg path");

        const drawn = await p.page.$eval(".signin-qr svg", (svg) => ({
          modules: Number(svg.dataset.modules),
          d: svg.querySelector("path").getAttribute("d"),
        }));
        const qrcode = createRequire(import.meta.url)(path.join(webRoot, "vendor/qrcode-generator/qrcode.js"));
        const code = qrcode(0, "M");
        code.addData(qr, "Byte");
        code.make();
        assert.equal(drawn.modules, code.getModuleCount());
        const dark = new Set([...drawn.d.matchAll(/M(\d+) (\d+)/g)].map(([, x, y]) => `${y - 2},${x - 2}`));
        for (let r = 0; r < code.getModuleCount(); r += 1)
          for (let c = 0; c < code.getModuleCount(); c += 1)
            assert.equal(dark.has(`${r},${c}`), code.isDark(r, c), `module ${r},${c}`);

        await p.page.click("text=Открыть Telegram на компьютере");
        assert.deepEqual(await p.sent("social-open"), [{ id: FLOW_ID, provider: "telegram" }]);
        await p.page.clock.runFor(2000);
        await p.send({ kind: "social-result", id: FLOW_ID, status: "nickname_required" });
        await p.page.fill('.signin input[name="nick"]', "ab");
        await p.page.click(".signin-primary");
        assert.match(await signinText(p), /от 3 до 16 латинских букв/);
        assert.deepEqual(await p.sent("social-finish"), []);
        await p.page.fill('.signin input[name="nick"]', "Fresh_Player");
        await p.page.click(".signin-primary");
        const finish = await p.sent("social-finish");
        assert.equal(finish.length, 1);
        assert.equal(finish[0].id, FLOW_ID);
        assert.equal(finish[0].nick, "Fresh_Player");
      },
      { clock: true },
    ));

  test("what the pickup answers decides the next step", () =>
    withPage(async (p) => {
      const cases = [
        { status: "nickname_required", field: "nick", value: "New_Name" },
        { status: "password_required", field: "password", value: "correct horse" },
        { status: "otp_required", field: "otp", value: "481516" },
        { status: "denied", says: /Вход отменён в браузере/ },
        // "complete" without a session is the service's fault, not a sign-in.
        { status: "complete", says: /сейчас недоступна/ },
      ];
      await p.send({ kind: "social-restore" });
      await p.page.click(".account-signin");
      for (const c of cases) {
        await p.clearPosted();
        await p.page.click('.signin-mode[data-mode="register"]');
        const start = await p.last("social-start");
        await p.send(flowEvent({ attempt: start.attempt, mode: "register" }));
        await p.page.click('.signin-provider[data-provider="google"]');
        await p.send({ kind: "social-result", id: FLOW_ID, status: c.status });
        if (c.says) {
          assert.match(await signinText(p), c.says, c.status);
          assert.equal(await p.page.locator(".signin").getAttribute("data-step"), "error");
        } else {
          await p.page.fill(`.signin input[name="${c.field}"]`, c.value);
          await p.page.click(".signin-primary");
          const [finish] = await p.sent("social-finish");
          assert.equal(finish?.[c.field], c.value, c.status);
        }
        await p.page.click('.signin-mode[data-mode="login"]');
      }
    }));

  test("e-mail: address, then the code; a wrong code can be typed again", () =>
    withPage(async (p) => {
      await startFlow(p);
      await p.page.click('.signin-provider[data-provider="email"]');
      await p.page.fill('.signin input[name="email"]', "not-an-address");
      await p.page.click(".signin-primary");
      assert.deepEqual(await p.sent("social-email"), []);
      await p.page.fill('.signin input[name="email"]', "nord@mail.ru");
      await p.page.click(".signin-primary");
      const [send] = await p.sent("social-email");
      assert.deepEqual({ ...send, attempt: undefined }, { id: FLOW_ID, operation: "send", email: "nord@mail.ru", attempt: undefined });

      await p.send({ kind: "social-mail", id: FLOW_ID, status: "sent" });
      assert.match(await signinText(p), /отправили код на nord@mail\.ru/);
      await p.page.fill('.signin input[name="code"]', "111111");
      await p.page.click(".signin-primary");
      const verify = (await p.sent("social-email"))[1];
      assert.equal(verify.operation, "verify");
      assert.equal(verify.code, "111111");
      assert.equal(verify.email, "nord@mail.ru");
      await p.send({ kind: "social-mail", id: FLOW_ID, status: "invalid_code" });
      assert.match(await signinText(p), /Код не подошёл/);

      await p.page.fill('.signin input[name="code"]', "482913");
      await p.page.click(".signin-primary");
      await p.send({ kind: "social-mail", id: FLOW_ID, status: "verified" });
      // Verified: the page picks up the session at once instead of waiting a tick,
      // and keeps asking while the service is not ready yet.
      assert.equal((await p.sent("social-poll")).length, 1);
      await p.send({ kind: "social-result", id: FLOW_ID, status: "pending" });
      await p.page.clock.runFor(2000);
      assert.equal((await p.sent("social-poll")).length, 2);
      await p.send({ kind: "social-account", nickname: "Mail_User" });
      assert.equal(await p.text(".account-nick"), "Mail_User");
    }, { clock: true }));

  test("link mode checks the nickname and the link code before it asks the service", () =>
    withPage(async (p) => {
      await p.send({ kind: "social-restore" });
      await p.page.click(".account-signin");
      await p.page.click('.signin-mode[data-mode="link"]');
      const cases = [
        { nick: "ab", link: "", sent: null, says: /от 3 до 16/ },
        { nick: "Old-Timer", link: "", sent: null, says: /от 3 до 16/ },
        { nick: "Old_Timer", link: "short-code", sent: null, says: /43 символа/ },
        { nick: "Old_Timer", link: "", sent: { mode: "link", nick: "Old_Timer" } },
        { nick: "Old_Timer", link: "A".repeat(42) + "_", sent: { mode: "link", nick: "Old_Timer", link: "A".repeat(42) + "_" } },
      ];
      for (const c of cases) {
        await p.clearPosted();
        await p.page.click('.signin-mode[data-mode="link"]');
        await p.page.fill('.signin input[name="nick"]', c.nick);
        await p.page.fill('.signin input[name="link"]', c.link);
        await p.page.click(".signin-primary");
        const starts = await p.sent("social-start");
        if (!c.sent) {
          assert.deepEqual(starts, [], JSON.stringify(c));
          assert.match(await signinText(p), c.says);
        } else {
          assert.equal(starts.length, 1, JSON.stringify(c));
          const { attempt, ...rest } = starts[0];
          assert.deepEqual(rest, c.sent);
          assert.equal(typeof attempt, "number");
        }
      }

      // The service refuses: the form stays, with what to do about it.
      const start = await p.last("social-start");
      await p.send({ kind: "social-error", code: "legacy_device_required", message: "…", attempt: start.attempt });
      assert.equal(await p.page.locator(".signin").getAttribute("data-step"), "link-form");
      assert.match(await signinText(p), /закреплён за другим устройством.*код привязки/);
    }));
});

describe("sign-in errors and stale answers", () => {
  const codes = [
    ["protected_name", /связан с аккаунтом Minecraft/, "Привязать с кодом"],
    ["name_taken", /занят другим игроком/, "Ввести другой ник"],
    ["rate_limited", /Слишком много попыток.*несколько минут/, "Начать заново"],
    ["invalid_link", /Код привязки не подошёл/, "Привязать с кодом"],
    ["providers_unavailable", /Google и Telegram ещё подключаются/, "Начать заново"],
    ["flow_expired", /больше не действует.*Начни вход заново/, "Начать заново"],
    ["flow_finished", /больше не действует/, "Начать заново"],
    ["invalid_nickname", /ник не подходит.*от 3 до 16/i, "Ввести другой ник"],
    ["signin_required", /Сессия Kavrel Games закончилась/, "Начать заново"],
    ["unavailable", /временно недоступна|сейчас недоступна.*подключение/, "Попробовать снова"],
    ["something_new", /сейчас недоступна/, "Попробовать снова"],
  ];

  test("every code reads as plain Russian with a next step", () =>
    withPage(async (p) => {
      await p.send({ kind: "social-restore" });
      await p.page.click(".account-signin");
      for (const [code, says, button] of codes) {
        const start = await p.last("social-start");
        await p.send({ kind: "social-error", code, message: "Служба ответила", attempt: start.attempt });
        const box = p.page.locator(".signin-problem");
        assert.match(plain(await box.textContent()), says, code);
        assert.equal(plain(await box.locator("button").textContent()), button, code);
        // Back to a fresh start for the next code.
        await p.page.click('.signin-mode[data-mode="register"]');
        await p.page.click('.signin-mode[data-mode="login"]');
      }
    }));

  test("answers for an older attempt or a cancelled flow change nothing", () =>
    withPage(
      async (p) => {
        const first = await startFlow(p);
        await p.page.click('.signin-mode[data-mode="register"]');
        const second = await p.last("social-start");
        assert.ok(second.attempt > first.attempt);
        assert.equal((await p.sent("social-cancel")).length, 1, "switching mode drops the open flow");

        // The first attempt's flow and error arrive late.
        await p.send(flowEvent({ attempt: first.attempt, mode: "login", id: "old-flow" }));
        await p.send({ kind: "social-error", code: "rate_limited", message: "", attempt: first.attempt });
        assert.equal(await p.page.locator(".signin").getAttribute("data-step"), "connecting");

        await p.send(flowEvent({ attempt: second.attempt, mode: "register" }));
        await p.page.click('.signin-provider[data-provider="google"]');
        await p.page.click(".signin-cancel");
        const cancels = (await p.sent("social-cancel")).length;
        assert.ok(cancels >= 2);
        await p.send({ kind: "social-result", id: FLOW_ID, status: "nickname_required" });
        assert.notEqual(await p.page.locator(".signin").getAttribute("data-step"), "nick");
        const polls = (await p.sent("social-poll")).length;
        await p.page.clock.runFor(10000);
        assert.equal((await p.sent("social-poll")).length, polls, "cancel stops the polling");
      },
      { clock: true },
    ));

  test("closing the dialogue cancels the flow; an expired flow stops polling and says so", () =>
    withPage(
      async (p) => {
        await startFlow(p, { id: "short-lived" });
        await p.page.click('.signin-provider[data-provider="google"]');
        await p.page.keyboard.press("Escape");
        assert.equal((await p.sent("social-cancel")).length, 1);

        await p.page.click(".account-signin");
        const start = await p.last("social-start");
        await p.send({ ...flowEvent({ attempt: start.attempt }), expires: Math.floor(Date.now() / 1000) + 3 });
        await p.page.click('.signin-provider[data-provider="google"]');
        await p.page.clock.runFor(6000);
        assert.match(await signinText(p), /больше не действует/);
        const polls = (await p.sent("social-poll")).length;
        await p.page.clock.runFor(10000);
        assert.equal((await p.sent("social-poll")).length, polls);
      },
      { clock: true },
    ));

  test("the launcher's tick keeps the browser sign-in moving while the window is hidden", () =>
    withPage(
      async (p) => {
        await startFlow(p);
        await p.page.click('.signin-provider[data-provider="google"]');
        await p.page.clock.runFor(2100);
        assert.equal((await p.sent("social-poll")).length, 1);
        await p.send({ kind: "social-result", id: FLOW_ID, status: "pending" });
        // Timers stand still here, as in a hidden window; the tick asks instead,
        // and a second tick right after does not ask twice.
        await p.send({ kind: "community-background-poll" });
        assert.equal((await p.sent("social-poll")).length, 2);
        await p.send({ kind: "community-background-poll" });
        assert.equal((await p.sent("social-poll")).length, 2);
      },
      { clock: true },
    ));
});
