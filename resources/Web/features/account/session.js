// Who is signed in, as the sign-in events last told the page. The account
// feature writes it; the online screens read it to decide whether to ask the
// service at all, and to drop what they showed for the previous player.

const listeners = new Set();

export const session = {
  restored: false, // "social-restore" has arrived: signed out now means signed out
  signedIn: false,
  nickname: "",
  providers: [],
  balance: null, // {amount, currency} from the last wallet answer
};

export function updateSession(change) {
  Object.assign(session, change);
  for (const fn of [...listeners]) fn(session);
}

export function onSession(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

// Request numbers for the answers that echo one ("request", "rid"): shared so
// that two screens never wait for the same number.
let lastRequest = 0;
export function nextRequest() {
  lastRequest += 1;
  return lastRequest;
}

export function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function text(value, fallback = "") {
  return typeof value === "string" && value !== "" ? value : fallback;
}

export function make(tag, className, content) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (content !== undefined) node.textContent = content;
  return node;
}

const NBSP = "\u00a0";
const THIN = "\u202f";

export function grouped(value) {
  const whole = Math.trunc(Math.abs(value)).toString().replace(/\B(?=(\d{3})+(?!\d))/g, THIN);
  return (value < 0 ? "−" : "") + whole;
}

const CURRENCIES = { RUB: "₽", USD: "$", EUR: "€" };

export function money(amount, currency) {
  if (typeof amount !== "number" || !isFinite(amount)) return "";
  const sign = CURRENCIES[currency] || text(currency, "");
  const whole = Number.isInteger(amount);
  const body = whole ? grouped(amount) : grouped(amount) + "," + Math.abs(amount).toFixed(2).split(".")[1];
  return sign ? body + NBSP + sign : body;
}

const PROVIDER_NAMES = { google: "Google", telegram: "Telegram", email: "Почта", link: "Привязка ника" };

export function providerName(id) {
  return PROVIDER_NAMES[id] || text(id, "");
}

// Calls fn each time the screen's root comes into view, however the shell
// hides and shows its screens.
export function whenShown(root, fn) {
  // The shell's event and the browser's report of the same showing count once.
  let visible = false;
  const shown = () => {
    if (!visible) fn();
    visible = true;
  };
  root.addEventListener("kavrel-show", shown);
  const observer = new IntersectionObserver((entries) => {
    if (entries.some((e) => e.isIntersecting)) shown();
    else visible = false;
  });
  observer.observe(root);
  return () => {
    root.removeEventListener("kavrel-show", shown);
    observer.disconnect();
  };
}

// A screen's placeholder for signed-out players and for failures: a line, a
// next step and at most one button.
export function stateBox(className, { title, next, button, onClick }) {
  const box = make("div", `online-state ${className}`);
  box.appendChild(make("div", "online-state-title", title));
  if (next) box.appendChild(make("div", "online-state-next", next));
  if (button) {
    const b = box.appendChild(make("button", "online-button", button));
    b.type = "button";
    b.addEventListener("click", onClick);
  }
  return box;
}
