// Opens the launcher's page in a real Chromium with a stand-in for the
// launcher's "launcher" message handler that records every posted action.
import { accessSync, constants } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const webRoot = path.resolve(here, "../../resources/Web");
export const pageUrl = pathToFileURL(path.join(webRoot, "index.html")).href;

export const MB = 1024 * 1024;
export const LARGE = { width: 1280, height: 800 };
export const SMALL = { width: 840, height: 560 };

// CHROMIUM names the browser explicitly; otherwise the first chromium on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here; keep looking
      }
    }
  }
  throw new Error("Chromium was not found on PATH; install the chromium package or set CHROMIUM");
}

export async function launchBrowser() {
  const args = [
    "--headless",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    // The page is ES modules over file://, which WebKit in the launcher allows together with its
    // read rule; Chromium needs the same switch.
    "--allow-file-access-from-files",
  ];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

function installFakeBridge() {
  window.__posted = [];
  window.webkit = {
    messageHandlers: {
      launcher: {
        // A copy, as the real handler gets: later changes in the page must not
        // rewrite what was already sent.
        postMessage(message) {
          window.__posted.push(JSON.parse(JSON.stringify(message)));
        },
      },
    },
  };
}

// Text as the player reads it, with the page's non-breaking spaces made plain.
export const plain = (s) => (s ?? "").replace(/[\u00a0\u202f]/g, " ").replace(/\s+/g, " ").trim();

// `init`: [fn, arg] run in the page before its own scripts, after the fake bridge.
// `url`: another copy of the page (the shipped one); `app: false` for a copy whose modules the test
// cannot import without starting a second page inside the first.
export async function openPage(browser, { viewport = LARGE, bridge = true, clock = false, init, url = pageUrl, app = true } = {}) {
  // Reduced motion makes the page skip its easing, so what a test reads is final.
  const context = await browser.newContext({ viewport, reducedMotion: "reduce" });
  const page = await context.newPage();
  const problems = [];
  const requests = [];
  const failed = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console error: ${m.text()}`);
  });
  page.on("request", (r) => requests.push(r.url()));
  page.on("requestfailed", (r) => failed.push(r.url()));
  if (bridge) await page.addInitScript(installFakeBridge);
  if (init) await page.addInitScript(...init);
  // A fake clock lets tests step through timers (polling, retries) without waiting.
  if (clock) await page.clock.install();
  await page.goto(url);
  // Tests reach the page's own objects (store, shell, events, contextFor) as window.__app; the page
  // itself never publishes them.
  // Features after the first screen mount once "ready" is out; tests start when all have.
  if (app)
    await page.evaluate(async () => {
      window.__app = (await import("./shell/main.js")).app;
      await window.__app.started;
    });

  return {
    page,
    problems,
    requests,
    failed,
    close: () => context.close(),
    posted: () => page.evaluate(() => window.__posted),
    clearPosted: () => page.evaluate(() => (window.__posted.length = 0)),
    send: (payload) => page.evaluate((p) => window.nativeEvent(p), payload),
    text: async (selector) => plain(await page.locator(selector).first().textContent()),
    // Mounts a feature module by its path under resources/Web (for a feature not yet listed in
    // features/index.js) and returns nothing; its ctx is the one the shell would give it.
    mount: (modulePath, name) =>
      page.evaluate(
        async ([file, feature]) => (await import(`./${file}`)).mount(window.__app.contextFor(feature)),
        [modulePath, name ?? path.basename(modulePath, ".js")],
      ),
  };
}

export function packsState(overrides = {}) {
  return [
    { id: "belqar", name: "Belqar", running: false, installed: true, ...overrides.belqar },
    { id: "pelk-m", name: "PELK M", running: false, installed: false, ...overrides["pelk-m"] },
    { id: "dravik", name: "Dravik", running: false, installed: false, ...overrides.dravik },
  ];
}

export function stateEvent({ packs = packsState(), profile = {}, updates = {}, serverSeconds = {}, ...extra } = {}) {
  return {
    kind: "state",
    profile,
    packs,
    updates: {
      version: "1.0.0",
      configured: true,
      ready: true,
      automatic: true,
      downloads: true,
      phase: "current",
      available: "",
      blocked: false,
      ...updates,
    },
    serverSeconds,
    ...extra,
  };
}
