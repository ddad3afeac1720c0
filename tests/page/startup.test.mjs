import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser, openPage, plain, stateEvent, webRoot } from "./support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

describe("start-up", () => {
  test('posts "ready" exactly once, also after the first state arrives', async () => {
    const p = await openPage(browser);
    try {
      await p.send(stateEvent());
      await p.send(stateEvent());
      await p.page.waitForTimeout(200);
      const ready = (await p.posted()).filter((m) => m.action === "ready");
      assert.deepEqual(ready, [{ action: "ready" }]);
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });

  // The launcher answers "ready" at once; the bridge here answers before postMessage returns, so the
  // events certainly arrive before the first screen has mounted and while the later features load.
  test("events sent before the later features mounted still reach them, in order", async () => {
    const early = [
      stateEvent({ serverSeconds: { "Orvanta · Москва": 60 } }),
      { kind: "social-account", nickname: "Early_Bird", providers: ["email"] },
      stateEvent({ serverSeconds: { "Orvanta · Москва": 3900, "Orvanta · Азия": 120 } }),
    ];
    const p = await openPage(browser, {
      init: [
        (events) => {
          const post = window.webkit.messageHandlers.launcher.postMessage;
          window.webkit.messageHandlers.launcher.postMessage = (message) => {
            post(message);
            if (message.action !== "ready") return;
            window.__lateAtReady = !document.getElementById("playtime-list") && !document.getElementById("screen-desk");
            window.__playAtReady = !!document.querySelector(".pack-card");
            for (const event of events) window.nativeEvent(event);
          };
        },
        early,
      ],
    });
    try {
      assert.equal(await p.page.evaluate(() => window.__lateAtReady), true, "later features are not mounted yet at ready");
      assert.equal(await p.page.evaluate(() => window.__playAtReady), false, "ready leaves before the first screen mounts");
      // The last state wins: two servers and their total, not the first state's one row.
      const rows = await p.page.$$eval("#playtime-list .playtime-server", (els) => els.map((e) => e.textContent));
      assert.deepEqual(rows, ["Orvanta · Москва", "Orvanta · Азия", "Всего"]);
      assert.match(plain(await p.page.locator("#account-area").textContent()), /Early_Bird/);
      assert.equal(await p.text('.pack-card[data-pack="belqar"] .status-label'), "Установлена");
      const actions = (await p.posted()).map((m) => m.action);
      assert.equal(actions[0], "ready", "ready leaves before any feature after the first screen asks for anything");
      assert.ok(actions.includes("social-ready"), "the account feature still asks for the session");
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });

  test("loads only its own files, and all of them", async () => {
    const p = await openPage(browser);
    try {
      await p.send(stateEvent());
      await p.page.waitForLoadState("networkidle");
      assert.ok(p.requests.length > 1, "the page loads its scripts and pictures");
      for (const url of p.requests) {
        assert.match(url, /^file:\/\//, `only local files: ${url}`);
        const file = fileURLToPath(url);
        assert.ok(file.startsWith(webRoot + path.sep), `inside the page folder: ${file}`);
      }
      assert.deepEqual(p.failed, [], "every referenced file exists");
      // The pack pictures come from CSS; one visible thumb per pack must have loaded.
      const thumbs = await p.page.$$eval(".pack-thumb", (els) => els.map((e) => getComputedStyle(e).backgroundImage));
      assert.equal(thumbs.length, 3);
      for (const image of thumbs) assert.match(image, /art\/[a-z-]+\.svg/);
    } finally {
      await p.close();
    }
  });

  // The web view fetches a module's imports only once the module itself has arrived; the preload
  // list in index.html lets it fetch the first screen's whole graph at once. A module missing from
  // the list would quietly bring the waiting back, one left over would be fetched for nothing.
  test("preloads exactly the modules the first screen imports", () => {
    const staticImports = (file) => {
      const source = readFileSync(file, "utf8");
      const found = [];
      for (const m of source.matchAll(/^\s*(?:import|export)\s[^;]*?from\s+"([^"]+)"/gms)) found.push(m[1]);
      for (const m of source.matchAll(/^\s*import\s+"([^"]+)"/gm)) found.push(m[1]);
      return found.map((specifier) => path.resolve(path.dirname(file), specifier));
    };
    const graph = new Set();
    const visit = (file) => {
      if (graph.has(file)) return;
      graph.add(file);
      for (const next of staticImports(file)) visit(next);
    };
    const html = readFileSync(path.join(webRoot, "index.html"), "utf8");
    const entry = html.match(/<script type="module" src="([^"]+)"/)[1];
    visit(path.join(webRoot, entry));
    const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => path.join(webRoot, m[1]));
    const relative = (files) => [...files].map((f) => path.relative(webRoot, f)).sort();
    assert.ok(graph.size > 5, "the import graph was read");
    assert.deepEqual(relative(preloaded), relative(graph));
    assert.equal(new Set(preloaded).size, preloaded.length, "each module once");
  });

  test("works without the launcher around it", async () => {
    const p = await openPage(browser, { bridge: false });
    try {
      await p.send(stateEvent());
      assert.equal(await p.text('.pack-card[data-pack="belqar"] .status-label'), "Установлена");
      await p.page.fill("#nick", "Player_01");
      await p.page.click("#play");
      await p.page.click('[data-action="close"]');
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });
});
