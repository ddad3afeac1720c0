// A stand-in for the page's shell with the same feature contract (ctx), so
// the online features can be driven in a browser on their own.
import * as account from "../../../resources/Web/features/account/account.js";
import * as wallet from "../../../resources/Web/features/wallet/wallet.js";
import * as profile from "../../../resources/Web/features/portal-profile/portal-profile.js";
import * as community from "../../../resources/Web/features/community/community.js";
import * as steam from "../../../resources/Web/features/steam/steam.js";
import * as cosmetics from "../../../resources/Web/features/cosmetics/cosmetics.js";

const listeners = new Map();
const screens = new Map();
const GROUPS = ["Игра", "Аккаунт", "Инструменты"];

window.nativeEvent = (payload) => {
  if (!payload || typeof payload.kind !== "string") return;
  for (const fn of listeners.get(payload.kind) || []) {
    try {
      fn(payload);
    } catch (e) {
      console.error(e);
    }
  }
};

function post(message) {
  window.webkit?.messageHandlers?.launcher?.postMessage(message);
}

const shell = {
  addScreen({ id, title, group, order = 100 }) {
    const root = document.createElement("section");
    root.className = "screen h-screen";
    root.dataset.screen = id;
    root.hidden = true;
    document.getElementById("stage").appendChild(root);
    const entry = document.createElement("button");
    entry.type = "button";
    entry.className = "nav-item";
    entry.dataset.screen = id;
    entry.textContent = title;
    entry.addEventListener("click", () => shell.showScreen(id));
    screens.set(id, { root, entry, group, order, title });
    drawNav();
    return root;
  },
  showScreen(id) {
    for (const [key, s] of screens) {
      s.root.hidden = key !== id;
      s.entry.classList.toggle("is-current", key === id);
    }
    const s = screens.get(id);
    if (s && current !== id) s.root.dispatchEvent(new CustomEvent("kavrel-show", { detail: { id } }));
    current = id;
    return Boolean(s);
  },
  toast(text, { kind = "info" } = {}) {
    const node = document.createElement("div");
    node.className = `toast toast-${kind}`;
    node.textContent = text;
    document.getElementById("toasts").appendChild(node);
  },
  // As the shell's: no close button of its own; Escape and the backdrop close it.
  openDialog({ title, body, actions = [{ label: "Закрыть" }] }) {
    const backdrop = document.createElement("div");
    backdrop.className = "dialog-backdrop h-backdrop";
    const dialog = backdrop.appendChild(document.createElement("div"));
    dialog.className = "dialog h-dialog";
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    dialog.appendChild(document.createElement("h2")).textContent = title;
    const content = dialog.appendChild(document.createElement("div"));
    content.className = "dialog-body";
    content.appendChild(body);
    let open = true;
    const close = () => {
      if (!open) return;
      open = false;
      backdrop.remove();
      document.removeEventListener("keydown", onKey, true);
    };
    const onKey = (e) => e.key === "Escape" && close();
    for (const a of actions) {
      const b = dialog.appendChild(document.createElement("button"));
      b.textContent = a.label;
      b.addEventListener("click", () => a.run?.(close) !== false && close());
    }
    backdrop.addEventListener("mousedown", (e) => e.target === backdrop && close());
    document.addEventListener("keydown", onKey, true);
    document.body.appendChild(backdrop);
    return { root: dialog, body: content, close };
  },
  setAccountArea(el) {
    const slot = document.getElementById("account");
    slot.textContent = "";
    slot.appendChild(el);
  },
  onSignIn(fn) {
    signInHandlers.add(fn);
    return () => signInHandlers.delete(fn);
  },
  hideNotices() {},
  showSignIn() {},
};
const signInHandlers = new Set();
let current = null;

function drawNav() {
  const nav = document.getElementById("nav");
  nav.textContent = "";
  for (const group of GROUPS) {
    const entries = [...screens.values()].filter((s) => s.group === group).sort((a, b) => a.order - b.order);
    if (!entries.length) continue;
    const title = nav.appendChild(document.createElement("h2"));
    title.className = "section-title";
    title.textContent = group;
    for (const s of entries) nav.appendChild(s.entry);
  }
}

const store = {
  state: null,
  subscribe(fn) {
    return ctx.on("state", fn);
  },
  begin() {},
  end() {},
};

const ctx = {
  send(action, fields = {}) {
    post({ action, ...fields });
  },
  on(kind, fn) {
    if (!listeners.has(kind)) listeners.set(kind, new Set());
    listeners.get(kind).add(fn);
    return () => listeners.get(kind).delete(fn);
  },
  onError() {
    return () => {};
  },
  store,
  shell,
};
ctx.on("state", (e) => (store.state = e));

for (const feature of [account, wallet, profile, community, steam, cosmetics]) feature.mount(ctx);
post({ action: "ready" });
document.documentElement.dataset.mounted = "true";
