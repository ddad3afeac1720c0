import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { LARGE, SMALL, launchBrowser, openPage, stateEvent } from "./support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const STRIP = 34;
const OWN = 120;

// Everything in the document that takes a click or focus and reaches into the strip.
function interactiveInStrip(strip) {
  const selector = "button, a[href], input, select, textarea, label, summary, [tabindex], [role=button], [onclick]";
  return [...document.querySelectorAll(selector)]
    .map((el) => ({ el, r: el.getBoundingClientRect() }))
    .filter(({ el, r }) => r.width > 0 && r.height > 0 && r.top < strip && getComputedStyle(el).visibility !== "hidden")
    .map(({ el, r }) => ({
      action: el.dataset.action || el.id || el.tagName,
      left: r.left,
      right: r.right,
      top: r.top,
      bottom: r.bottom,
    }));
}

describe("title bar", () => {
  for (const viewport of [LARGE, SMALL]) {
    test(`at ${viewport.width}×${viewport.height} only the three window buttons sit in the strip, at its right end`, async () => {
      const p = await openPage(browser, { viewport });
      try {
        await p.send(stateEvent());
        const found = await p.page.evaluate(interactiveInStrip, STRIP);
        assert.deepEqual(
          found.map((b) => b.action).sort(),
          ["close", "minimize", "zoom"],
          `interactive elements in the strip: ${JSON.stringify(found)}`,
        );
        for (const b of found) {
          assert.ok(b.left >= viewport.width - OWN, `${b.action} starts inside the right ${OWN} px (${b.left})`);
          assert.ok(b.right <= viewport.width, `${b.action} ends inside the window (${b.right})`);
          assert.ok(b.top >= 0 && b.bottom <= STRIP, `${b.action} is inside the top ${STRIP} px (${b.top}–${b.bottom})`);
        }

        // Clicked where the player clicks: whatever is on top there must be the button.
        for (const b of found) {
          await p.clearPosted();
          await p.page.mouse.click((b.left + b.right) / 2, (b.top + b.bottom) / 2);
          assert.deepEqual(await p.posted(), [{ action: b.action }]);
        }
        assert.deepEqual(p.problems, []);
      } finally {
        await p.close();
      }
    });
  }

  test("a click elsewhere in the strip posts nothing", async () => {
    const p = await openPage(browser);
    try {
      await p.send(stateEvent());
      await p.clearPosted();
      for (const x of [5, 100, 284, 300, 640, LARGE.width - OWN - 2]) await p.page.mouse.click(x, 17);
      assert.deepEqual(await p.posted(), []);
    } finally {
      await p.close();
    }
  });
});
