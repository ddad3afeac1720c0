// The wallet: balance and top-up. Payment happens in a Telegram bot; the
// launcher asks the portal for an order and opens its link, and answers both
// the availability question and the order with one event kind, so the page
// remembers which of the two it is waiting for.

import { openSignIn } from "../account/account.js";
import { grouped, make, money, nextRequest, onSession, session, stateBox, updateSession, whenShown } from "../account/session.js";

export const MIN_AMOUNT = 1;
export const MAX_AMOUNT = 100000;
const QUICK = [100, 500, 1000, 5000];
const METHODS = [
  { id: "sbp", name: "СБП", note: "По QR-коду из банка" },
  { id: "mir", name: "Карта «Мир»", note: "Российские карты" },
  { id: "card", name: "Банковская карта", note: "Visa, Mastercard" },
  { id: "crypto", name: "Криптовалюта", note: "USDT, TON" },
];
// The portal answers in well under a second; past this the player is told.
const ORDER_WAIT_MS = 20000;
const BALANCE_FRESH_MS = 30000;

export function parseAmount(raw) {
  const digits = String(raw).replace(/[\s\u00a0\u202f]/g, "");
  if (!/^\d+$/.test(digits)) return null;
  const amount = Number(digits);
  return amount >= MIN_AMOUNT && amount <= MAX_AMOUNT ? amount : null;
}

export function mount(ctx) {
  const root = ctx.shell.addScreen({ id: "wallet", title: "Кошелёк", group: "Аккаунт", icon: "wallet", order: 30 });
  root.classList.add("wallet");

  let walletRequest = 0;
  let waiting = null; // "availability" | "order"
  let available = null; // true, false, or null when unknown or failed
  let failed = false;
  let orderTimer = 0;
  let result = null; // {kind, text} after an order
  let method = "sbp";
  let amountText = "500";

  let askedAt = 0;

  function askBalance() {
    if (!session.signedIn) return;
    askedAt = Date.now();
    walletRequest = nextRequest();
    ctx.send("wallet-get", { request: walletRequest });
  }

  function askAvailability() {
    if (waiting === "order") return;
    waiting = "availability";
    ctx.send("topup-config", {});
    render();
  }

  ctx.on("wallet", (e) => {
    if (e.request !== walletRequest || !session.signedIn) return;
    if (e.error === true || typeof e.balance !== "number") {
      updateSession({ balance: null, balanceFailed: true });
      return;
    }
    updateSession({ balance: { amount: e.balance, currency: typeof e.currency === "string" ? e.currency : "" }, balanceFailed: false });
  });

  // The launcher sends the state again when its window comes back to the
  // front, which is when a payment finished in the browser shows up.
  ctx.on("state", () => {
    if (session.signedIn && Date.now() - askedAt > BALANCE_FRESH_MS) askBalance();
  });

  ctx.on("topup-config", (e) => {
    if (waiting === "order") {
      clearTimeout(orderTimer);
      waiting = null;
      result =
        e.available === true
          ? { kind: "ok", text: "Оплата открылась в браузере. Когда бот подтвердит платёж, баланс обновится." }
          : {
              kind: "error",
              text: "Не удалось создать платёж. Попробуй ещё раз через минуту или выбери другой способ оплаты.",
            };
      if (e.available === true) askBalance();
    } else {
      waiting = null;
      failed = e.error === true;
      available = failed ? null : e.available === true;
    }
    render();
  });

  function order() {
    const amount = parseAmount(amountText);
    if (amount === null || waiting) return;
    waiting = "order";
    result = null;
    ctx.send("topup-open", { amount, method });
    clearTimeout(orderTimer);
    orderTimer = setTimeout(() => {
      if (waiting !== "order") return;
      waiting = null;
      result = { kind: "error", text: "Служба оплаты не ответила. Проверь подключение к интернету и попробуй снова." };
      render();
    }, ORDER_WAIT_MS);
    render();
  }

  function balanceCard() {
    const card = make("div", "wallet-balance");
    card.appendChild(make("div", "wallet-balance-label", "Баланс"));
    const value = card.appendChild(make("div", "wallet-balance-value"));
    if (session.balance) value.textContent = money(session.balance.amount, session.balance.currency);
    else if (session.balanceFailed) value.textContent = "Не удалось загрузить";
    else value.textContent = "Загружаем…";
    value.classList.toggle("is-muted", !session.balance);
    const refresh = card.appendChild(make("button", "online-link", "Обновить"));
    refresh.type = "button";
    refresh.addEventListener("click", askBalance);
    card.appendChild(make("div", "wallet-balance-note", `Аккаунт ${session.nickname}`));
    return card;
  }

  function topup() {
    const box = make("form", "wallet-topup");
    box.noValidate = true;
    box.addEventListener("submit", (e) => {
      e.preventDefault();
      order();
    });
    box.appendChild(make("h2", "online-heading", "Пополнить"));

    if (waiting === "availability" && available === null) {
      box.appendChild(make("div", "online-muted", "Проверяем, работает ли оплата…"));
      return box;
    }
    if (failed) {
      box.appendChild(
        stateBox("wallet-unknown", {
          title: "Не удалось узнать, работает ли оплата.",
          next: "Проверь подключение к интернету и попробуй снова.",
          button: "Проверить снова",
          onClick: askAvailability,
        }),
      );
      return box;
    }
    if (available === false) {
      box.appendChild(
        stateBox("wallet-off", {
          title: "Пополнение сейчас недоступно.",
          next: "Бот оплаты на обслуживании. Загляни позже — баланс никуда не денется.",
          button: "Проверить снова",
          onClick: askAvailability,
        }),
      );
      return box;
    }

    const amountRow = box.appendChild(make("label", "wallet-amount"));
    amountRow.appendChild(make("span", "wallet-label", "Сумма"));
    const input = amountRow.appendChild(make("input", "wallet-amount-input"));
    input.name = "amount";
    input.inputMode = "numeric";
    input.value = amountText;
    input.setAttribute("aria-describedby", "wallet-amount-hint");
    const amount = parseAmount(amountText);
    const hint = amountRow.appendChild(
      make(
        "span",
        "wallet-hint",
        amount === null ? `Введи целое число от ${MIN_AMOUNT} до ${grouped(MAX_AMOUNT)}` : `от ${MIN_AMOUNT} до ${grouped(MAX_AMOUNT)}`,
      ),
    );
    hint.id = "wallet-amount-hint";
    hint.classList.toggle("is-error", amount === null);
    input.addEventListener("input", () => {
      amountText = input.value;
      const ok = parseAmount(amountText) !== null;
      hint.textContent = ok ? `от ${MIN_AMOUNT} до ${grouped(MAX_AMOUNT)}` : `Введи целое число от ${MIN_AMOUNT} до ${grouped(MAX_AMOUNT)}`;
      hint.classList.toggle("is-error", !ok);
      submit.disabled = !ok || waiting !== null;
    });

    const amountLine = box.insertBefore(make("div", "wallet-amount-line"), amountRow);
    amountLine.appendChild(amountRow);
    const quick = amountLine.appendChild(make("div", "wallet-quick"));
    for (const q of QUICK) {
      const b = quick.appendChild(make("button", "wallet-chip", grouped(q)));
      b.type = "button";
      b.addEventListener("click", () => {
        amountText = String(q);
        render();
      });
    }

    const methods = box.appendChild(make("div", "wallet-methods"));
    methods.setAttribute("role", "radiogroup");
    methods.setAttribute("aria-label", "Способ оплаты");
    for (const m of METHODS) {
      const b = methods.appendChild(make("button", "wallet-method"));
      b.type = "button";
      b.dataset.method = m.id;
      b.setAttribute("role", "radio");
      b.setAttribute("aria-checked", String(m.id === method));
      b.appendChild(make("span", "wallet-method-name", m.name));
      b.appendChild(make("span", "wallet-method-note", m.note));
      b.addEventListener("click", () => {
        method = m.id;
        render();
      });
    }

    const go = box.appendChild(make("div", "wallet-go"));
    const submit = go.appendChild(make("button", "online-button wallet-submit", waiting === "order" ? "Создаём платёж…" : "Перейти к оплате"));
    submit.type = "submit";
    submit.disabled = amount === null || waiting !== null;
    go.appendChild(make("div", "wallet-note", "Оплата проходит в Telegram-боте Kavrel Games; лаунчер откроет его в браузере."));
    if (result) {
      const line = box.appendChild(make("div", `wallet-result is-${result.kind}`, result.text));
      line.setAttribute("role", result.kind === "error" ? "alert" : "status");
    }
    return box;
  }

  function render() {
    root.textContent = "";
    root.appendChild(make("h1", "online-title", "Кошелёк"));
    if (!session.signedIn) {
      root.appendChild(
        stateBox("wallet-signed-out", {
          title: "Войди, чтобы увидеть баланс и пополнить его.",
          next: "Баланс хранится в аккаунте Kavrel Games.",
          button: "Войти",
          onClick: () => openSignIn(),
        }),
      );
      return;
    }
    const grid = root.appendChild(make("div", "wallet-grid"));
    grid.appendChild(balanceCard());
    grid.appendChild(topup());
  }

  let shownFor = "";
  onSession((s) => {
    // The balance belongs to one player; a new one asks again.
    if (s.signedIn && s.nickname !== shownFor) {
      shownFor = s.nickname;
      askBalance();
    }
    if (!s.signedIn) {
      shownFor = "";
      result = null;
    }
    render();
  });
  whenShown(root, () => {
    askBalance();
    if (session.signedIn && waiting === null) askAvailability();
  });
  render();
}
