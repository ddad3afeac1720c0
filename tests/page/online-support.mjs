// Opens the page with the online features mounted, and speaks for the
// launcher with the events it sends for sign-in and the online services.
import { LARGE, openPage } from "./support.mjs";

export const NICK = "Nord_Walker";
export const FLOW_ID = "sB2xQ7mY0kTq4nV9cLw1aZ";

export async function openOnline(browser, { viewport = LARGE, clock = false } = {}) {
  const p = await openPage(browser, { viewport, clock });
  await p.page.waitForSelector(".account-panel");
  return {
    ...p,
    // The actions posted so far with the given name, without their "action" key.
    sent: async (action) =>
      (await p.posted()).filter((m) => m.action === action).map(({ action: _, ...rest }) => rest),
    last: async (action) => {
      const all = (await p.posted()).filter((m) => m.action === action);
      return all[all.length - 1];
    },
    // Screens ask for their data when they come into view, which the browser
    // reports a frame later; this waits for the first of those questions.
    screen: async (id, asks) => {
      const before = asks ? await p.page.evaluate((a) => window.__posted.filter((m) => m.action === a).length, asks) : 0;
      await p.page.click(`.nav-item[data-screen="${id}"]`);
      if (asks)
        await p.page.waitForFunction(
          ([a, n]) => window.__posted.filter((m) => m.action === a).length > n,
          [asks, before],
          { polling: 20 },
        );
    },
  };
}

export const restoreSignedIn = (nickname = NICK, providers = ["google"]) => [
  { kind: "social-account", nickname, providers },
  { kind: "social-restore" },
];

export function flowEvent({ attempt, mode = "login", id = FLOW_ID, qr = "", telegram = true, providers } = {}) {
  return {
    kind: "social-flow",
    id,
    expires: Math.floor(Date.now() / 1000) + 600,
    telegram,
    providers: providers ?? { google: true, telegram: true, email: true },
    qr,
    mode,
    attempt,
  };
}

export async function sendAll(p, events) {
  for (const e of events) await p.send(e);
}

export { LARGE };
