import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { launchBrowser, openPage, stateEvent } from "./support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const jar = (name, size, seed) => ({ name, mimeType: "application/java-archive", buffer: Buffer.alloc(size, seed) });

const instance = {
  id: "a1",
  name: "Выживание",
  version: "1.20.1",
  loader: "fabric",
  loaderVersion: "0.16.5",
  memory: 4096,
  width: 1600,
  height: 900,
  mods: [{ sha256: "c".repeat(64), file: "sodium.jar", size: 1048576 }],
};

async function withScreen(fn, profile = { nick: "Nord_Walker", personal: { instances: [instance] } }) {
  const p = await openPage(browser);
  try {
    await p.send(stateEvent({ profile }));
    await p.page.evaluate(() => window.__app.shell.showScreen("personal"));
    await p.clearPosted();
    await fn(p);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
}

const posted = async (p, action) => (await p.posted()).filter((m) => m.action === action);
const lastProfile = async (p) => (await posted(p, "profile")).at(-1)?.profile;

// Answers every "personal-jar" chunk the page has posted and not yet been answered, with `reply(message)`.
async function acknowledge(p, reply = () => ({}), skip = new Set()) {
  const answered = new Set(skip);
  for (let round = 0; round < 200; round++) {
    const chunks = await posted(p, "personal-jar");
    const open = chunks.filter((c) => !answered.has(c.token));
    for (const chunk of open) {
      answered.add(chunk.token);
      await p.send({ kind: "personal-ack", token: chunk.token, ...reply(chunk) });
    }
    if (!open.length && (await p.page.locator(".personal-mod-upload:not(.personal-mod-failed)").count()) === 0)
      return chunks.filter((c) => !skip.has(c.token));
    await p.page.waitForTimeout(20);
  }
  throw new Error("the uploads did not end");
}

describe("personal instances", () => {
  test("an instance is created, changed and deleted in the profile, other profile keys kept", () =>
    withScreen(async (p) => {
      await p.page.click("#personal-create");
      const dialog = p.page.locator(".dialog");
      await dialog.locator('input[name="name"]').fill("Выживание");
      await dialog.locator(".dialog-button-primary").click();
      assert.equal(await dialog.locator(".personal-field-error").first().textContent(), "Сборка с таким именем уже есть.");
      await dialog.locator('input[name="name"]').fill("Мой/Мир");
      await dialog.locator(".dialog-button-primary").click();
      assert.equal(await dialog.locator(".personal-field-error").first().textContent(), "Без знаков «/», «\\» и «:».");
      await dialog.locator('input[name="name"]').fill("Техника");
      await dialog.locator('select[name="version"]').selectOption("1.12.2");
      await dialog.locator('select[name="memory"]').selectOption("3072");
      await dialog.locator('input[name="width"]').fill("1024");
      // Return in any field confirms, although the form has several fields.
      await dialog.locator('input[name="width"]').press("Enter");

      let profile = await lastProfile(p);
      assert.equal(profile.nick, "Nord_Walker");
      const created = profile.personal.instances[1];
      assert.deepEqual({ ...created, id: undefined }, {
        id: undefined, name: "Техника", version: "1.12.2", loader: "vanilla", loaderVersion: "0.16.5",
        memory: 3072, width: 1024, height: 720, mods: [],
      });
      assert.equal(await p.text(".personal-detail-meta"), "Minecraft 1.12.2 · без загрузчика · 3 ГБ · 1024×720");

      await p.page.click("#personal-edit");
      await dialog.locator('select[name="loader"]').selectOption("fabric");
      await dialog.locator('input[name="loaderVersion"]').fill("0.15.11");
      await dialog.locator(".dialog-button-primary").click();
      profile = await lastProfile(p);
      assert.equal(profile.personal.instances[1].loader, "fabric");
      assert.equal(profile.personal.instances[1].loaderVersion, "0.15.11");

      await p.page.click("#personal-delete");
      await p.page.locator(".dialog-button-danger").click();
      profile = await lastProfile(p);
      assert.deepEqual(profile.personal.instances.map((i) => i.name), ["Выживание"]);
      assert.equal(await p.page.locator(".personal-entry").count(), 1);
    }));

  test("jars are uploaded in chunks named by their SHA-256, each file with its progress; a duplicate is not sent again", () =>
    withScreen(async (p) => {
      const big = jar("big-mod.jar", 1_125_000 + 10, 7);
      const small = jar("small.jar", 3000, 9);
      await p.page.setInputFiles("#personal-mod-files", [big, small]);
      // Each file has its own row and bar; the first chunk's answer moves only the first file's.
      const rows = p.page.locator(".personal-mod-upload");
      await p.page.waitForFunction(() => window.__posted.some((m) => m.action === "personal-jar"));
      assert.deepEqual(await rows.locator(".personal-mod-name").allTextContents(), ["big-mod.jar", "small.jar"]);
      assert.equal(await p.text(".personal-mod-upload >> nth=0 >> .personal-mod-size"), "0 %");
      const [first] = await posted(p, "personal-jar");
      await p.send({ kind: "personal-ack", token: first.token });
      assert.equal(await p.text(".personal-mod-upload >> nth=0 >> .personal-mod-size"), "99 %");
      assert.equal(await p.page.locator("#personal-play").isDisabled(), true, "no start while mods are on their way");
      await p.send({ kind: "personal-ack", token: "stale-token", message: "not for this chunk" });
      const chunks = [first, ...(await acknowledge(p, () => ({}), new Set([first.token])))];

      assert.deepEqual(chunks.map((c) => [c.hash, c.offset, c.last]), [
        [sha256(big.buffer), 0, false],
        [sha256(big.buffer), 1_125_000, true],
        [sha256(small.buffer), 0, true],
      ]);
      assert.equal(chunks[0].data.length, 1_500_000);
      assert.deepEqual(Buffer.from(chunks[0].data + "", "base64").length + Buffer.from(chunks[1].data, "base64").length, big.buffer.length);
      const mods = (await lastProfile(p)).personal.instances[0].mods;
      assert.deepEqual(mods.map((m) => [m.file, m.sha256, m.size]), [
        ["sodium.jar", "c".repeat(64), 1048576],
        ["big-mod.jar", sha256(big.buffer), big.buffer.length],
        ["small.jar", sha256(small.buffer), 3000],
      ]);

      await p.clearPosted();
      await p.page.setInputFiles("#personal-mod-files", [{ ...small, name: "copy-of-small.jar" }]);
      await p.page.locator(".toast", { hasText: "уже есть в сборке" }).waitFor();
      assert.deepEqual(await posted(p, "personal-jar"), []);
    }));

  test("a refused chunk shows the launcher's reason on that file and adds nothing", () =>
    withScreen(async (p) => {
      await p.page.setInputFiles("#personal-mod-files", [jar("broken.jar", 500, 1)]);
      await acknowledge(p, () => ({ message: "Файл мода повреждён." }));
      assert.equal(await p.text(".personal-mod-failed .personal-mod-error"), "Файл мода повреждён.");
      assert.equal((await posted(p, "profile")).length, 0);
    }));

  test("a start sends the engine's request and follows its progress to the end; other tokens are not ours", () =>
    withScreen(async (p) => {
      await p.page.click("#personal-play");
      const [play] = await posted(p, "personal-play");
      assert.deepEqual(play.request, {
        name: "Выживание", version: "1.20.1", loader: "fabric", loaderVersion: "0.16.5",
        mods: [{ sha256: "c".repeat(64), file: "sodium.jar" }], memory: 4096, width: 1600, height: 900, nick: "Nord_Walker",
      });
      assert.equal(await p.page.locator("#personal-play").isDisabled(), true);
      await p.send({ kind: "progress", personal: true, message: "Проверяем файлы игры · 3/6", fraction: 0.3 });
      await p.send({ kind: "progress", message: "Готовим сборку Belqar…", fraction: 0.9 });
      assert.equal(await p.text("#personal-status .personal-status-text"), "Проверяем файлы игры · 3/6");
      assert.equal(await p.text("#personal-status .personal-status-percent"), "30 %");
      await p.send({ kind: "personal-error", token: "someone-else", message: "не наше" });
      await p.send({ kind: "personal-start", name: "Выживание" });
      assert.equal(await p.text("#personal-status"), "Игра запущена. Хорошей игры!");
      await p.send({ kind: "personal-end", seconds: 3720 });
      assert.equal(await p.text("#personal-status"), "Игра завершена · 1 ч 2 мин");
      assert.equal(await p.page.locator("#personal-play").isDisabled(), false);

      await p.page.click("#personal-play");
      const second = (await posted(p, "personal-play")).at(-1);
      await p.send({ kind: "personal-error", token: second.token, message: "Игра уже запущена или готовится к запуску." });
      assert.equal(await p.text("#personal-status"), "Игра уже запущена или готовится к запуску.");
    }));

  test("play settings go out as KV-Play-2 and come back in as new instances", () =>
    withScreen(async (p) => {
      await p.page.click("#personal-export");
      const [exported] = await posted(p, "pack-export");
      const file = JSON.parse(exported.json);
      assert.equal(file.format, "KV-Play-2");
      assert.deepEqual(file.personal.instances.map((i) => i.name), ["Выживание"]);

      await p.page.setInputFiles("#personal-import-file", { name: "Kavrel Games.json", mimeType: "application/json", buffer: Buffer.from(exported.json) });
      await p.page.locator(".toast", { hasText: "Добавлено сборок: 1." }).waitFor();
      const instances = (await lastProfile(p)).personal.instances;
      assert.deepEqual(instances.map((i) => i.name), ["Выживание", "Выживание (2)"]);
      assert.notEqual(instances[0].id, instances[1].id);

      for (const [text, message] of [
        ["{", "Это не файл настроек: он не читается как JSON."],
        ['{"format":"KV-Play-1"}', "Это не файл настроек Kavrel Games (нужен формат KV-Play-2)."],
      ]) {
        await p.page.setInputFiles("#personal-import-file", { name: "x.json", mimeType: "application/json", buffer: Buffer.from(text) });
        await p.page.locator(".toast", { hasText: message }).waitFor();
      }
    }));

  test("the profiles folder and Modrinth open through the launcher", () =>
    withScreen(async (p) => {
      await p.page.click("#personal-folder");
      await p.page.click(".personal-mod .personal-icon-button >> text=Modrinth");
      const dialog = p.page.locator(".dialog");
      await dialog.locator("input").fill("abc");
      await dialog.locator(".dialog-button-primary").click();
      assert.equal(await dialog.locator(".personal-field-error").textContent(), "От 5 до 14 латинских букв и цифр.");
      await dialog.locator("input").fill("AANobbMI");
      await dialog.locator(".dialog-button-primary").click();
      await p.page.click("text=Каталог Modrinth");
      const sent = (await p.posted()).filter((m) => m.action !== "profile").map(({ action, project }) => [action, project]);
      assert.deepEqual(sent, [["personal-log", undefined], ["modrinth", "AANobbMI"], ["modrinth", ""]]);
      assert.equal((await lastProfile(p)).personal.instances[0].mods[0].project, "AANobbMI");
    }));

  test("without instances the screen invites to create one", () =>
    withScreen(async (p) => {
      assert.equal(await p.text(".personal-empty-title"), "Пока нет личных сборок");
      assert.equal(await p.page.locator("#personal-export").isDisabled(), true);
    }, {}));
});
