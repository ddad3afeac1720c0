import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { MB, SMALL, LARGE, launchBrowser, openPage, packsState, stateEvent } from "./support.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

async function withPage(fn, { viewport = SMALL, state = stateEvent({ profile: { nick: "Nord_Walker" } }) } = {}) {
  const p = await openPage(browser, { viewport });
  try {
    await p.send(state);
    await fn(p);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
}

// The launch row as laid out: the nickname field's width and anything sticking out of the row.
function launchRow() {
  const row = document.querySelector(".launch-row");
  const box = row.getBoundingClientRect();
  const label = document.getElementById("play-label");
  const outside = [...row.querySelectorAll("*")]
    .map((el) => ({ el, r: el.getBoundingClientRect() }))
    .filter(({ r }) => r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5))
    .map(({ el }) => el.id || el.className);
  return {
    nick: document.getElementById("nick").getBoundingClientRect().width,
    select: document.getElementById("resolution").getBoundingClientRect().width,
    overflow: row.scrollWidth > row.clientWidth + 0.5,
    outside,
    labelClipped: label.scrollWidth > label.parentElement.clientWidth,
    label: label.textContent,
  };
}

describe("the play screen at 840×560", () => {
  // Every state the button can be in, with the longest labels it can carry.
  const states = [
    { name: "install", setup: async () => {} },
    { name: "download", setup: async (p) => {
      await p.page.click("#play");
      await p.send({ kind: "progress", message: "Скачиваем сборку Dravik…", fraction: 1, received: 1536 * MB, total: 1536 * MB, speed: MB });
    } },
    { name: "long step", setup: async (p) => {
      await p.page.click("#play");
      await p.send({ kind: "progress", message: "Подготавливаем Forge…", fraction: 0.84 });
    } },
    { name: "launched", setup: async (p) => {
      await p.page.click("#play");
      await p.send({ kind: "launching", name: "Dravik" });
    } },
    { name: "busy elsewhere", setup: async (p) => {
      await p.page.click("#play");
      await p.send({ kind: "progress", message: "Готовим сборку…", fraction: 0.04 });
      await p.page.click('.pack-card[data-pack="belqar"]');
    } },
    { name: "another game", setup: async (p) => {
      await p.send(stateEvent({ profile: { nick: "Nord_Walker" }, packs: packsState({ belqar: { running: true } }) }));
    } },
  ];

  for (const s of states) {
    test(`the nickname keeps 170 px and the row fits: ${s.name}`, () =>
      withPage(async (p) => {
        await p.page.click('.pack-card[data-pack="dravik"]');
        await s.setup(p);
        const row = await p.page.evaluate(launchRow);
        assert.ok(row.nick >= 170, `nickname field ${row.nick} px with "${row.label}"`);
        assert.ok(row.select >= 140, `window size ${row.select} px with "${row.label}"`);
        assert.equal(row.overflow, false, `the row overflows with "${row.label}"`);
        assert.deepEqual(row.outside, [], `outside the row with "${row.label}"`);
        assert.equal(row.labelClipped, false, `"${row.label}" is clipped`);
      }));
  }

  test("nothing on the screen is pushed out of the window", () =>
    withPage(async (p) => {
      await p.page.click("#play");
      await p.send({ kind: "progress", message: "Скачиваем сборку Dravik…", fraction: 0.5, received: 50 * MB, total: 100 * MB, speed: MB });
      await p.send({ kind: "error", message: "Проверь свободное место и оперативную память в центре Kavrel. ".repeat(4) });
      const out = await p.page.evaluate(({ width, height }) =>
        [...document.querySelectorAll("#screen-play *, .notices *")]
          .map((el) => ({ el, r: el.getBoundingClientRect() }))
          .filter(({ r }) => r.width > 0 && r.height > 0 && (r.right > width + 0.5 || r.bottom > height + 0.5 || r.left < -0.5))
          .map(({ el }) => el.id || el.className),
        SMALL,
      );
      assert.deepEqual(out, []);
    }));
});

// WCAG contrast of text against what lies behind it. Backgrounds of the element and its ancestors
// are laid over each other. On the play screen the stack stands on the pack's picture under its
// shade: the picture is taken to be white (the worst case for light text) and the shade's
// darkening is read off its gradient at the text's height.
function contrastReport(selectors) {
  const parse = (c) => {
    const m = c.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const report = [];
  for (const selector of selectors) {
    for (const el of document.querySelectorAll(selector)) {
      const rect = el.getBoundingClientRect();
      if (!rect.width || !el.textContent.trim()) continue;
      const layers = [];
      const body = el.closest(".play-body");
      for (let n = el; n && n !== body; n = n.parentElement) {
        const bg = parse(getComputedStyle(n).backgroundColor);
        if (bg && bg.a > 0) layers.push(bg);
      }
      let under = { r: 255, g: 255, b: 255, a: 1 };
      if (body) {
        const screen = body.parentElement.getBoundingClientRect();
        const up = (screen.bottom - (rect.top + rect.bottom) / 2) / screen.height;
        const stops = [[0, 0.97], [0.32, 0.78], [0.68, 0.12], [1, 0.25]];
        let alpha = stops[0][1];
        for (let i = 1; i < stops.length; i++) {
          const [x0, a0] = stops[i - 1];
          const [x1, a1] = stops[i];
          if (up >= x0 && up <= x1) alpha = a0 + ((a1 - a0) * (up - x0)) / (x1 - x0);
        }
        under = over({ r: 12, g: 15, b: 20, a: alpha }, under);
      }
      for (const layer of layers.reverse()) under = over(layer, under);
      const fg = over(parse(getComputedStyle(el).color), under);
      const [hi, lo] = [luminance(fg), luminance(under)].sort((a, b) => b - a);
      report.push({ selector, text: el.textContent.trim().slice(0, 30), ratio: (hi + 0.05) / (lo + 0.05) });
    }
  }
  return report;
}

describe("reading and reaching", () => {
  test("faint and secondary text reads at 4.5:1 or better", () =>
    withPage(async (p) => {
      await p.page.click("#play");
      await p.send({ kind: "progress", message: "Скачиваем сборку Dravik…", fraction: 0.5, received: 50 * MB, total: 100 * MB, speed: MB });
      const report = await p.page.evaluate(contrastReport, [
        ".titlebar-title",
        ".brand-sub",
        ".nav-title",
        ".nav-item:not(.is-current) .nav-label",
        ".sidebar-footer *",
        ".pack-status",
        ".field-label",
        ".nick-hint",
        ".activity-detail",
        ".activity-whole-label",
        ".activity-whole-percent",
      ]);
      assert.ok(report.length >= 10, `measured ${report.length} texts`);
      const low = report.filter((r) => r.ratio < 4.5).map((r) => `${r.selector} «${r.text}» ${r.ratio.toFixed(2)}:1`);
      assert.deepEqual(low, []);
    }));

  test("Tab starts on the packs, and the window buttons come last", () =>
    withPage(
      async (p) => {
        await p.page.keyboard.press("Tab");
        assert.equal(await p.page.evaluate(() => document.activeElement.dataset.pack), "belqar");
        const order = [];
        for (let i = 0; i < 20; i++) {
          order.push(await p.page.evaluate(() => document.activeElement.dataset.action || document.activeElement.id || document.activeElement.dataset.pack || document.activeElement.dataset.screen));
          await p.page.keyboard.press("Tab");
        }
        const first = order.indexOf("minimize");
        assert.deepEqual(order.slice(0, 6), ["belqar", "pelk-m", "dravik", "nick", "resolution", "play"]);
        assert.ok(first > order.indexOf("art-credits"), `window buttons after the sidebar: ${order.join(", ")}`);
      },
      { viewport: LARGE },
    ));

  test("both bars are progress bars with their values", () =>
    withPage(async (p) => {
      await p.page.click("#play");
      await p.send({ kind: "progress", message: "Готовим сборку…", fraction: 0.04 });
      const bars = () =>
        [...document.querySelectorAll('[role="progressbar"]')]
          .filter((b) => b.getBoundingClientRect().width > 0)
          .map((b) => ({
            name: b.getAttribute("aria-label"),
            now: b.getAttribute("aria-valuenow"),
            min: b.getAttribute("aria-valuemin"),
            max: b.getAttribute("aria-valuemax"),
          }));
      assert.deepEqual(await p.page.evaluate(bars), [
        { name: "Текущий шаг", now: null, min: "0", max: "100" },
        { name: "Весь запуск", now: "4", min: "0", max: "100" },
      ]);
      await p.send({ kind: "progress", message: "Скачиваем сборку Dravik…", fraction: 0.42, received: 42, total: 100, speed: 1 });
      assert.deepEqual(
        (await p.page.evaluate(bars)).map((b) => b.now),
        ["42", "4"],
      );
    }));
});
