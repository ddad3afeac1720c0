import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser, openPage, stateEvent, webRoot } from "./support.mjs";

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
