// Records what the launcher's stdio host answers to the page's online actions against the sandbox,
// as the fixture the page tests replay:
//   node tests/page/record-sandbox-events.mjs [BUILD]       (BUILD: the build folder, default build/dev)
// Writes tests/page/fixtures/sandbox-events.json: every step's action and the events it brought
// (state and progress events left out). The sandbox and the launcher run under BUILD/page-events.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const build = path.resolve(root, process.argv[2] ?? "build/dev");
const state = path.join(build, "page-events");
const out = path.join(here, "fixtures/sandbox-events.json");
const NICK = "Nord_Walker";

rmSync(state, { recursive: true, force: true });
mkdirSync(path.join(state, "home"), { recursive: true });

const sandbox = spawn(path.join(build, "tools/sandbox/kavrel-sandbox"), ["--state", state, "--port", "0", "--ping-port", "0"], {
  stdio: ["ignore", "ignore", "inherit"],
});
const ports = path.join(state, "ports.json");
for (let i = 0; i < 600 && !existsSync(ports); i++) await new Promise((r) => setTimeout(r, 100));
const port = JSON.parse(readFileSync(ports, "utf8")).https;
const ca = readFileSync(path.join(state, "ca.pem"));

function admin(method, route, body) {
  return new Promise((resolve, reject) => {
    const request = https.request(
      { host: "127.0.0.1", port, method, path: route, servername: "admin.localhost", ca, headers: { Host: `admin.localhost:${port}`, "Content-Type": "application/json" } },
      (response) => {
        let text = "";
        response.on("data", (d) => (text += d));
        response.on("end", () => resolve(JSON.parse(text)));
      },
    );
    request.on("error", reject);
    request.end(body ? JSON.stringify(body) : undefined);
  });
}

const launcher = spawn(path.join(build, "kavrel-launcher"), ["--headless", "--resources", path.join(state, "resources")], {
  env: { ...process.env, HOME: path.join(state, "home"), KAVREL_SETTINGS: path.join(state, "settings.json") },
  stdio: ["pipe", "pipe", "ignore"],
});
const queue = [];
let wake = null;
readline.createInterface({ input: launcher.stdout }).on("line", (line) => {
  const event = JSON.parse(line);
  if (event.kind === "state" || event.kind === "progress") return;
  queue.push(event);
  wake?.();
});

// Sends an action and collects events until one of `until` has come (or `quiet` ms pass without any).
async function step(action, until = [], quiet = 1500) {
  const taken = [];
  launcher.stdin.write(JSON.stringify(action) + "\n");
  for (;;) {
    if (!queue.length) {
      const arrived = await new Promise((resolve) => {
        wake = () => resolve(true);
        setTimeout(() => resolve(false), until.length ? 20000 : quiet);
      });
      wake = null;
      if (!arrived && !queue.length) break;
    }
    const event = queue.shift();
    taken.push(event);
    if (until.includes(event.kind)) break;
  }
  steps.push({ action, events: taken });
  return taken;
}

const steps = [];
try {
  await step({ action: "ready" }, [], 800);
  await step({ action: "social-ready" }, ["social-restore"]);

  // E-mail sign-in of a new player, who is asked for a nickname at the end.
  const [flow] = await step({ action: "social-start", mode: "login", attempt: 1 }, ["social-flow", "social-error"]);
  await step({ action: "social-email", id: flow.id, attempt: 1, operation: "send", email: "nord@mail.ru" }, ["social-mail"]);
  await step({ action: "social-email", id: flow.id, attempt: 1, operation: "verify", email: "nord@mail.ru", code: "000000" }, ["social-mail"]);
  const mail = await admin("GET", "/mail");
  const code = mail.filter((m) => m.flow === flow.id).pop().code;
  await step({ action: "social-email", id: flow.id, attempt: 1, operation: "verify", email: "nord@mail.ru", code }, ["social-mail"]);
  await step({ action: "social-poll", id: flow.id, attempt: 1 }, ["social-result", "social-account", "social-error"]);
  await step({ action: "social-finish", id: flow.id, attempt: 1, nick: NICK }, ["social-account", "social-error"]);
  await step({ action: "social-ready" }, ["social-restore"]);

  await step({ action: "wallet-get", request: 11 }, ["wallet"]);
  await step({ action: "topup-config" }, ["topup-config"]);
  await step({ action: "topup-open", amount: 500, method: "sbp" }, ["topup-config"]);
  await step({ action: "steam-list", request: 12 }, ["steam-list"]);
  await step({ action: "steam-list", request: 13, cursor: "10" }, ["steam-list"]);
  await step({ action: "steam-list", request: 14, q: "океан", kind: "static" }, ["steam-list"]);
  await step({ action: "steam-banner-get", request: 15 }, ["steam-banner"]);
  await step({ action: "steam-banner-set", request: 16, steam: "bg-3" }, ["steam-banner"]);
  await step({ action: "community", req: 17, query: { section: "news", page: 1, limit: 10 } }, ["community"]);
  await step({ action: "portal-profile", profile: {} }, ["portal-profile"]);
  await step(
    { action: "portal-profile", profile: { bio: "Строю мосты на Belqar.", notes: [{ body: "Купить алмазную кирку" }] } },
    ["portal-profile"],
  );
  await step({ action: "cosmetic-asset", asset: "banner-aurora" }, ["cosmetic-art", "cosmetic-error"]);

  // Telegram in register mode, approved at the provider as the player would in the browser.
  const [second] = await step({ action: "social-start", mode: "register", attempt: 2 }, ["social-flow", "social-error"]);
  await step({ action: "social-poll", id: second.id, attempt: 2 }, ["social-result", "social-account", "social-error"]);
  await admin("POST", "/social/approve", { flow: second.id, provider: "telegram", nickname: "Tg_Player" });
  await step({ action: "social-poll", id: second.id, attempt: 2 }, ["social-result", "social-account", "social-error"]);

  // Link mode for a nickname whose device key is not on this computer.
  await step({ action: "social-start", mode: "link", attempt: 3, nick: "Old_Timer" }, ["social-flow", "social-error"]);
  await step({ action: "social-logout" }, ["social-signed-out"]);
  await step({ action: "community", req: 18, query: { section: "news", page: 1, limit: 10 } }, ["community"]);
} finally {
  launcher.stdin.end();
  launcher.kill();
  sandbox.kill();
}

mkdirSync(path.dirname(out), { recursive: true });
writeFileSync(out, JSON.stringify(steps, null, 1) + "\n");
console.log(`${out}: ${steps.length} steps, ${steps.reduce((n, s) => n + s.events.length, 0)} events`);
