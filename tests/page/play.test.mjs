import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, openPage, packsState, stateEvent } from "./support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

async function withPage(fn, state = stateEvent()) {
  const p = await openPage(browser);
  try {
    await p.send(state);
    await p.clearPosted();
    await fn(p);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
}

const plays = async (p) => (await p.posted()).filter((m) => m.action === "play");
const profiles = async (p) => (await p.posted()).filter((m) => m.action === "profile");

describe("play", () => {
  const refused = [
    { nick: "", says: /Введи никнейм/ },
    { nick: "ab", says: /слишком короткий/ },
    { nick: "a".repeat(17), says: /слишком длинный/ },
    { nick: "Игрок_1", says: /только латинские буквы, цифры и «_»/ },
    { nick: "Steve 01", says: /только латинские буквы/ },
    { nick: "nick-name", says: /только латинские буквы/ },
    { nick: " Steve", says: /только латинские буквы/ },
  ];

  test("a nickname the launcher would refuse posts nothing and says why", () =>
    withPage(async (p) => {
      for (const c of refused) {
        await p.page.fill("#nick", c.nick);
        await p.page.click("#play");
        assert.deepEqual(await p.posted(), [], `nothing posted for ${JSON.stringify(c.nick)}`);
        assert.match(await p.text("#nick-hint"), c.says, JSON.stringify(c.nick));
        assert.equal(await p.page.getAttribute("#nick", "aria-invalid"), "true");
        assert.equal(await p.page.isEnabled("#play"), true, "the player can try again");
      }
      // Fixing the nickname takes the complaint away.
      await p.page.fill("#nick", "Steve");
      assert.equal(await p.page.getAttribute("#nick", "aria-invalid"), null);
      assert.doesNotMatch(await p.text("#nick-hint"), /только|слишком|Введи/);
    }));

  test("posts exactly the play action for the chosen pack, nickname and window size", () =>
    withPage(
      async (p) => {
        await p.page.click('.pack-card[data-pack="pelk-m"]');
        await p.page.selectOption("#resolution", "1920x1080");
        await p.page.fill("#nick", "Player_01");
        await p.clearPosted();
        await p.page.click("#play");

        assert.deepEqual(await plays(p), [{ action: "play", id: "pelk-m", nick: "Player_01", resolution: "1920x1080" }]);
        // Keys the page does not know are kept in the saved profile.
        const saved = await profiles(p);
        assert.deepEqual(saved.at(-1), {
          action: "profile",
          profile: { theme: "night", nick: "Player_01", resolution: "1920x1080", pack: "pelk-m" },
        });

        // While the launcher works on the start, a second click does not start again.
        assert.equal(await p.text("#play-label"), "Запускаем…");
        await p.page.click("#play", { force: true });
        await p.page.keyboard.press("Enter");
        assert.equal((await plays(p)).length, 1);

        // Its answer, whatever it is, lets the player try again.
        await p.send({ kind: "error", message: "Не удалось." });
        assert.equal(await p.page.isEnabled("#play"), true);
      },
      stateEvent({ profile: { theme: "night" } }),
    ));

  const accepted = [
    { nick: "abc", resolution: "1280x720", pack: "belqar" },
    { nick: "A".repeat(16), resolution: "3840x2160", pack: "dravik" },
    { nick: "___", resolution: "auto", pack: "belqar" },
  ];

  test("nicknames at the limits are accepted, also with Enter in the field", () =>
    withPage(async (p) => {
      for (const c of accepted) {
        await p.page.click(`.pack-card[data-pack="${c.pack}"]`);
        await p.page.selectOption("#resolution", c.resolution);
        await p.page.fill("#nick", c.nick);
        await p.clearPosted();
        await p.page.press("#nick", "Enter");
        assert.deepEqual(await plays(p), [{ action: "play", id: c.pack, nick: c.nick, resolution: c.resolution }]);
        await p.send({ kind: "launching", name: "x" });
        await p.send(stateEvent());
      }
    }));

  test("every window size offered is one the launcher understands", () =>
    withPage(async (p) => {
      const values = await p.page.$$eval("#resolution option", (os) => os.map((o) => o.value));
      assert.deepEqual(values, ["1280x720", "1366x768", "1600x900", "1920x1080", "2560x1440", "3840x2160", "auto"]);
    }));

  test("sign-in ends the start; after a launch the button stays shut until the next state", () =>
    withPage(async (p) => {
      await p.page.fill("#nick", "Player_01");
      assert.equal(await p.page.isVisible(".play-spinner"), false, "no spinner while idle");
      await p.page.click("#play");
      assert.equal(await p.page.isEnabled("#play"), false, "waiting for the launcher");
      assert.equal(await p.page.isVisible(".play-spinner"), true, "the spinner while waiting");
      await p.send({ kind: "signin-required" });
      assert.equal(await p.page.isEnabled("#play"), true, "after signin-required");
      assert.equal(await p.page.isVisible(".play-spinner"), false);
      // The way to an account opens at once; the player may leave it for now.
      assert.equal(await p.page.locator("[role=dialog] .signin").count(), 1);
      await p.page.keyboard.press("Escape");

      await p.page.click("#play");
      await p.send({ kind: "launching", name: "Belqar" });
      assert.equal(await p.page.isEnabled("#play"), false, "between launching and the next state");
      assert.equal(await p.text("#play-label"), "Игра запускается…");
      await p.page.click("#play", { force: true });
      await p.send(stateEvent());
      assert.equal(await p.page.isEnabled("#play"), true, "the next state decides");
      assert.equal((await plays(p)).length, 2);

      // Had the state with the running game come first, "launching" must not shut the button for good.
      await p.page.click("#play");
      await p.send(stateEvent({ packs: packsState({ belqar: { running: true } }) }));
      await p.send({ kind: "launching", name: "Belqar" });
      assert.equal(await p.text("#play-label"), "Игра запущена");
    }));
});

describe("profile", () => {
  test("fills the form from the saved profile", () =>
    withPage(
      async (p) => {
        assert.equal(await p.page.inputValue("#nick"), "Saved_Nick");
        assert.equal(await p.page.inputValue("#resolution"), "2560x1440");
        assert.equal(await p.text("#pack-title"), "Dravik");
        assert.match(await p.page.getAttribute('.pack-card[data-pack="dravik"]', "class"), /is-selected/);
      },
      stateEvent({ profile: { nick: "Saved_Nick", resolution: "2560x1440", pack: "dravik" } }),
    ));

  test("a saved size the launcher would not understand falls back to 1280x720", () =>
    withPage(
      async (p) => {
        await p.page.click("#play");
        assert.deepEqual(await plays(p), [{ action: "play", id: "belqar", nick: "Old_Nick", resolution: "1280x720" }]);
      },
      stateEvent({ profile: { nick: "Old_Nick", resolution: "1920×1080", pack: "nowhere" } }),
    ));

  test("a state arriving while the player types does not undo the edits", () =>
    withPage(
      async (p) => {
        await p.page.fill("#nick", "New_One");
        await p.page.selectOption("#resolution", "1600x900");
        await p.page.click('.pack-card[data-pack="pelk-m"]');
        await p.send(stateEvent({ profile: { nick: "Saved_Nick", resolution: "auto", pack: "belqar" } }));
        assert.equal(await p.page.inputValue("#nick"), "New_One");
        assert.equal(await p.page.inputValue("#resolution"), "1600x900");
        assert.equal(await p.text("#pack-title"), "PELK M");
      },
      stateEvent({ profile: { nick: "Saved_Nick", resolution: "auto", pack: "belqar" } }),
    ));

  test("choosing a window size, a pack or a nickname saves the profile, but never an invalid nickname", () =>
    withPage(
      async (p) => {
        const last = async () => (await profiles(p)).at(-1)?.profile;
        await p.page.selectOption("#resolution", "1366x768");
        assert.deepEqual(await last(), { nick: "Saved_Nick", resolution: "1366x768", pack: "belqar" });

        await p.page.fill("#nick", "no way");
        await p.page.locator("#nick").blur();
        await p.page.click('.pack-card[data-pack="dravik"]');
        assert.deepEqual(await last(), { nick: "Saved_Nick", resolution: "1366x768", pack: "dravik" });

        await p.page.fill("#nick", "Next_Nick");
        await p.page.locator("#nick").blur();
        assert.deepEqual(await last(), { nick: "Next_Nick", resolution: "1366x768", pack: "dravik" });
      },
      stateEvent({ profile: { nick: "Saved_Nick" } }),
    ));
});

test("the art credits link posts its action", () =>
  withPage(async (p) => {
    await p.page.click("#art-credits");
    assert.deepEqual(await p.posted(), [{ action: "art-credits" }]);
  }));
