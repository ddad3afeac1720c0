// The frame every feature lives in: the sidebar's screens, toasts, the error notice, dialogs and
// the account area. Features reach it only through ctx.shell.
import { make } from "./format.js";

export const GROUPS = ["Игра", "Аккаунт", "Инструменты"];

const SVG = "http://www.w3.org/2000/svg";

// Named icons for sidebar entries; a feature may also pass its own SVG path data (24 × 24).
const ICONS = {
  play: "M8 5.5v13l10.5-6.5z",
  clock: "M12 3.5a8.5 8.5 0 1 0 0 17 8.5 8.5 0 0 0 0-17zM12 7.5V12l3 2",
  user: "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4.5 20c.8-3.6 3.8-5.5 7.5-5.5s6.7 1.9 7.5 5.5",
  users: "M9 11a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7zM2.5 19.5c.6-3 3.2-4.8 6.5-4.8s5.9 1.8 6.5 4.8M16 4.3a3.5 3.5 0 0 1 0 6.5M18 14.8c2 .6 3.2 2.2 3.5 4.7",
  wallet: "M4 7.5h15a1.5 1.5 0 0 1 1.5 1.5v9a1.5 1.5 0 0 1-1.5 1.5H4.5A1.5 1.5 0 0 1 3 18V6a1.5 1.5 0 0 1 1.5-1.5H17M16 13.5h1.5",
  tools: "M14.5 6.5a4 4 0 0 0 5 5l-8.5 8.5a2.1 2.1 0 0 1-3-3zM4 4l4 4",
  image: "M4 5h16v14H4zM4 16l4.5-4.5 4 4 2.5-2.5L20 18M15.5 9.5h.01",
  box: "M12 3l8 4.5v9L12 21l-8-4.5v-9zM4 7.5l8 4.5 8-4.5M12 12v9",
  star: "M12 3.5l2.6 5.4 5.9.8-4.3 4.1 1 5.8L12 16.8l-5.2 2.8 1-5.8-4.3-4.1 5.9-.8z",
  update: "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v4h-4",
};

function icon(name) {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(SVG, "path");
  path.setAttribute("d", ICONS[name] ?? (typeof name === "string" && /^[MmLlHhVvCcSsQqTtAaZz0-9.,\s-]+$/.test(name) ? name : ICONS.box));
  svg.appendChild(path);
  return svg;
}

// Where an error's text points the player next. Each entry: a test on the text and the button.
const NEXT_STEPS = [
  { id: "desk", test: /центр[аеу]? Kavrel/i, label: "Открыть центр Kavrel" },
  { id: "log", test: /журнал|launch\.log/i, label: "Открыть журнал" },
  { id: "signin", test: /войди|войти|вход/i, label: "Войти" },
];

const TOAST_MS = 6000;
const TOAST_LIMIT = 3;

export function createShell({ send, store }) {
  const byId = (id) => document.getElementById(id);
  const el = {
    screens: byId("screens"),
    nav: byId("nav"),
    account: byId("account-area"),
    toasts: byId("toasts"),
    errorNotice: byId("error-notice"),
    errorText: byId("error-text"),
    errorActions: byId("error-actions"),
    signinNotice: byId("signin-notice"),
    signinActions: byId("signin-actions"),
    dialogs: byId("dialogs"),
  };
  const regions = {
    footer: byId("sidebar-footer-slot"),
    "titlebar-left": byId("kv-update-slot"),
  };
  const screens = new Map(); // id → {root, entry, group, order}
  const signInHandlers = new Set();
  let current = null;

  // ---- screens -------------------------------------------------------------

  function groupList(group) {
    let section = el.nav.querySelector(`.nav-group[data-group="${CSS.escape(group)}"]`);
    if (section) return section.querySelector(".nav-list");
    section = make("section", "nav-group");
    section.dataset.group = group;
    const heading = section.appendChild(make("h2", "nav-title", group));
    heading.id = `nav-group-${[...el.nav.children].length}`;
    const list = section.appendChild(make("div", "nav-list"));
    list.setAttribute("role", "group");
    list.setAttribute("aria-labelledby", heading.id);
    // Groups keep their fixed order whatever order the features mount in.
    const rank = (g) => (GROUPS.includes(g) ? GROUPS.indexOf(g) : GROUPS.length);
    const after = [...el.nav.children].find((s) => rank(s.dataset.group) > rank(group));
    el.nav.insertBefore(section, after ?? null);
    return list;
  }

  function addScreen({ id, title, group = GROUPS[0], icon: iconName = "box", order = 100 }) {
    if (typeof id !== "string" || !/^[a-z][a-z0-9-]*$/.test(id)) throw new TypeError(`addScreen: bad id "${id}"`);
    if (screens.has(id)) throw new Error(`addScreen: "${id}" is already there`);
    const root = make("section", "screen");
    root.id = `screen-${id}`;
    root.dataset.screen = id;
    root.setAttribute("aria-label", title);
    root.hidden = true;
    el.screens.appendChild(root);

    const entry = make("button", "nav-item");
    entry.type = "button";
    entry.dataset.screen = id;
    entry.appendChild(icon(iconName));
    entry.appendChild(make("span", "nav-label", title));
    entry.addEventListener("click", () => showScreen(id));
    const list = groupList(group);
    const next = [...list.children].find((e) => Number(e.dataset.order) > order);
    entry.dataset.order = String(order);
    list.insertBefore(entry, next ?? null);

    screens.set(id, { root, entry, group, order });
    return root;
  }

  function showScreen(id) {
    const target = screens.get(id);
    if (!target) return false;
    for (const [other, s] of screens) {
      s.root.hidden = other !== id;
      s.entry.classList.toggle("is-current", other === id);
      if (other === id) s.entry.setAttribute("aria-current", "page");
      else s.entry.removeAttribute("aria-current");
    }
    const changed = current !== id;
    current = id;
    // Lets a screen's style sheet move the shell's overlays out of its way.
    document.body.dataset.screen = id;
    if (changed) target.root.dispatchEvent(new CustomEvent("kavrel-show", { detail: { id } }));
    return true;
  }

  // The first screen in sidebar order, once every feature has mounted.
  function showFirst() {
    if (current && screens.has(current)) return;
    const first = el.nav.querySelector(".nav-item");
    if (first) showScreen(first.dataset.screen);
  }

  // ---- toasts --------------------------------------------------------------

  function toast(message, { kind = "info" } = {}) {
    const node = make("div", `toast toast-${kind}`, message);
    node.setAttribute("role", kind === "error" ? "alert" : "status");
    el.toasts.appendChild(node);
    while (el.toasts.children.length > TOAST_LIMIT) el.toasts.firstChild.remove();
    setTimeout(() => {
      node.classList.add("is-leaving");
      setTimeout(() => node.remove(), 300);
    }, TOAST_MS);
    return node;
  }

  // ---- notices -------------------------------------------------------------

  function actionButton(label, run, className = "notice-action") {
    const button = make("button", className, label);
    button.type = "button";
    button.addEventListener("click", run);
    return button;
  }

  function signIn() {
    el.signinNotice.hidden = true;
    el.errorNotice.hidden = true;
    if (screens.has("account")) showScreen("account");
    for (const fn of [...signInHandlers]) {
      try {
        fn();
      } catch (e) {
        console.error("[kavrel] a sign-in handler failed", e);
      }
    }
  }

  const canSignIn = () => screens.has("account") || signInHandlers.size > 0;

  function nextSteps(message, pack) {
    const steps = [];
    for (const step of NEXT_STEPS) {
      if (!step.test.test(message)) continue;
      if (step.id === "desk" && screens.has("desk"))
        steps.push(actionButton(step.label, () => showScreen("desk") && hideNotices()));
      if (step.id === "log") steps.push(actionButton(step.label, () => send("game-log", pack ? { id: pack } : {})));
      if (step.id === "signin" && canSignIn()) steps.push(actionButton(step.label, signIn));
    }
    return steps;
  }

  // retry: what "Повторить" does, when repeating makes sense; pack: the pack the failure is about.
  function showError(message, { retry, pack } = {}) {
    const textOf = typeof message === "string" && message !== "" ? message : "Что-то пошло не так. Попробуй ещё раз.";
    el.signinNotice.hidden = true;
    el.errorText.textContent = textOf;
    el.errorActions.textContent = "";
    if (typeof retry === "function")
      el.errorActions.appendChild(
        actionButton("Повторить", () => {
          el.errorNotice.hidden = true;
          retry();
        }, "notice-action notice-action-primary"),
      );
    for (const step of nextSteps(textOf, pack ?? store.latest()?.info?.pack)) el.errorActions.appendChild(step);
    const copy = actionButton("Скопировать текст", () => send("copy-text", { text: textOf }));
    copy.dataset.action = "copy-text";
    el.errorActions.appendChild(copy);
    el.errorNotice.hidden = false;
  }

  function showSignIn() {
    el.errorNotice.hidden = true;
    el.signinActions.textContent = "";
    if (canSignIn()) el.signinActions.appendChild(actionButton("Войти", signIn, "notice-action notice-action-primary"));
    el.signinNotice.hidden = false;
  }

  function hideNotices() {
    el.errorNotice.hidden = true;
    el.signinNotice.hidden = true;
  }

  // ---- dialogs -------------------------------------------------------------

  const FOCUSABLE = "button, [href], input, select, textarea, [tabindex]:not([tabindex='-1'])";

  // actions: [{label, kind: "primary" | "danger" | undefined, run(close)}]; run returning false
  // keeps the dialog open. Escape and the backdrop close it; focus comes back where it was.
  function openDialog({ title, body, actions = [{ label: "Закрыть" }] }) {
    const before = document.activeElement;
    const backdrop = make("div", "dialog-backdrop");
    const dialog = backdrop.appendChild(make("div", "dialog"));
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    const heading = dialog.appendChild(make("h2", "dialog-title", title ?? ""));
    heading.id = `dialog-title-${Date.now()}-${el.dialogs.children.length}`;
    dialog.setAttribute("aria-labelledby", heading.id);
    const content = dialog.appendChild(make("div", "dialog-body"));
    if (body instanceof Node) content.appendChild(body);
    else if (body !== undefined) content.textContent = String(body);
    const buttons = dialog.appendChild(make("div", "dialog-actions"));

    let open = true;
    function close() {
      if (!open) return;
      open = false;
      backdrop.remove();
      document.removeEventListener("keydown", onKey, true);
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    }
    for (const a of actions) {
      const button = buttons.appendChild(make("button", `dialog-button${a.kind ? ` dialog-button-${a.kind}` : ""}`, a.label));
      button.type = "button";
      button.addEventListener("click", () => {
        if (typeof a.run === "function" && a.run(close) === false) return;
        close();
      });
    }
    function onKey(e) {
      if (!open || el.dialogs.lastElementChild !== backdrop) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        close();
        return;
      }
      if (e.key !== "Tab") return;
      const items = [...dialog.querySelectorAll(FOCUSABLE)].filter((n) => !n.disabled && n.offsetParent !== null);
      if (!items.length) return;
      const first = items[0];
      const last = items[items.length - 1];
      if (e.shiftKey && (document.activeElement === first || !dialog.contains(document.activeElement))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (document.activeElement === last || !dialog.contains(document.activeElement))) {
        e.preventDefault();
        first.focus();
      }
    }
    backdrop.addEventListener("mousedown", (e) => {
      if (e.target === backdrop) close();
    });
    document.addEventListener("keydown", onKey, true);
    el.dialogs.appendChild(backdrop);
    (dialog.querySelector("[autofocus]") ?? buttons.querySelector(".dialog-button-primary") ?? buttons.firstElementChild ?? dialog).focus();
    return { root: dialog, body: content, close };
  }

  // ---- account area --------------------------------------------------------

  function setAccountArea(node) {
    el.account.textContent = "";
    if (node instanceof Node) el.account.appendChild(node);
    el.account.hidden = !(node instanceof Node);
  }

  // ---- wiring --------------------------------------------------------------

  byId("error-close").addEventListener("click", () => (el.errorNotice.hidden = true));
  byId("signin-close").addEventListener("click", () => (el.signinNotice.hidden = true));
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !el.dialogs.children.length) hideNotices();
  });
  for (const button of document.querySelectorAll(".window-button"))
    button.addEventListener("click", () => send(button.dataset.action));
  byId("art-credits").addEventListener("click", () => send("art-credits"));

  return {
    addScreen,
    showScreen,
    showFirst,
    get currentScreen() {
      return current;
    },
    toast,
    openDialog,
    setAccountArea,
    showError,
    showSignIn,
    hideNotices,
    onSignIn(fn) {
      signInHandlers.add(fn);
      return () => signInHandlers.delete(fn);
    },
    region(name) {
      return regions[name] ?? null;
    },
  };
}
