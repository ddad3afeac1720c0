// The page as it ships: tools/page/ship-page.mjs writes the first screen's style sheets and scripts
// into index.html. The other suites test the sources; this one makes the shipped copy the way the
// build does and checks that it is the same page.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { cpSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launchBrowser, openPage, plain, stateEvent, webRoot } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
let browser;
let scratch;
let shipped;
let html;

before(async () => {
  scratch = mkdtempSync(path.join(os.tmpdir(), "kavrel-shipped-"));
  shipped = path.join(scratch, "Web");
  cpSync(webRoot, shipped, { recursive: true });
  execFileSync(process.execPath, [path.join(here, "../../tools/page/ship-page.mjs"), shipped, process.env.ESBUILD || "esbuild"]);
  html = readFileSync(path.join(shipped, "index.html"), "utf8");
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const openShipped = () => openPage(browser, { url: pathToFileURL(path.join(shipped, "index.html")).href, app: false });

describe("the shipped page", () => {
  test("holds its first screen inline, allowed by digest and nothing else inline", () => {
    assert.doesNotMatch(html, /<script type="module"|<link rel="stylesheet"|<link rel="modulepreload"/);
    const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    const styles = [...html.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)].map((m) => m[1]);
    assert.equal(scripts.length, 1);
    assert.equal(styles.length, 1);
    const policy = html.match(/http-equiv="Content-Security-Policy"\s+content="([^"]+)"/)[1];
    const digest = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
    assert.match(policy, new RegExp(`script-src 'self' file: ${digest(scripts[0]).replace(/[+/]/g, "\\$&")};`));
    assert.match(policy, new RegExp(`style-src 'self' file: ${digest(styles[0]).replace(/[+/]/g, "\\$&")};`));
    assert.doesNotMatch(policy, /unsafe/);
  });

  test("starts, shows the state and mounts every later feature, reading nothing twice", async () => {
    const p = await openShipped();
    try {
      await p.send(stateEvent());
      assert.equal(await p.text('.pack-card[data-pack="belqar"] .status-label'), "Установлена");
      await p.page.waitForSelector("#screen-desk", { state: "attached" });
      await p.page.waitForSelector("#screen-personal", { state: "attached" });
      assert.match(plain(await p.page.locator("#nav").textContent()), /Центр Kavrel/);
      const ready = (await p.posted()).filter((m) => m.action === "ready");
      assert.deepEqual(ready, [{ action: "ready" }]);
      await p.page.waitForLoadState("networkidle");
      for (const url of p.requests) assert.ok(url.startsWith(pathToFileURL(shipped).href + "/"), url);
      assert.deepEqual(p.failed, []);
      // The first screen's files are inside index.html now; the later features come as files.
      const names = p.requests.map((url) => path.relative(shipped, fileURLToPath(url)));
      for (const inline of ["shell/main.js", "features/play/play.js", "shell/shell.css", "features/desk/desk.css"])
        assert.ok(!names.includes(inline), `${inline} fetched again`);
      assert.ok(names.includes("features/desk/desk.js"));
      assert.deepEqual(p.problems, [], "no policy refused anything, no script failed");
    } finally {
      await p.close();
    }
  });

  // The play screen's download controls live in the inline script, the centre's in its own module:
  // they must still be one control.
  test("the download controls of the play screen and the centre are one", async () => {
    const p = await openShipped();
    try {
      await p.send(stateEvent());
      await p.page.waitForSelector("#screen-desk .desk-flow-pause", { state: "attached" });
      const labels = () => p.page.$$eval(".desk-flow-pause", (buttons) => buttons.map((b) => b.textContent));
      assert.equal((await labels()).length, 2);
      await p.clearPosted();
      await p.page.evaluate(() => document.querySelector("#screen-desk .desk-flow-pause").click());
      assert.deepEqual(await labels(), ["Продолжить", "Продолжить"]);
      const flow = (await p.posted()).filter((m) => m.action === "desk" && m.op === "flow");
      assert.equal(flow.length, 1);
      assert.equal(flow[0].pause, true);
      await p.page.evaluate(() => document.querySelector("#activity-detail ~ .desk-flow .desk-flow-pause").click());
      assert.deepEqual(await labels(), ["Пауза", "Пауза"]);
      assert.equal((await p.posted()).filter((m) => m.action === "desk" && m.op === "flow").length, 2);
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });
});
