// The sign-in dialogue. The launcher relays each step to the auth service and
// answers with one event; the page keeps the flow's place (which step, which
// attempt) and polls for the browser's outcome itself, because the launcher
// keeps no timer for it.

import { describeError } from "./errors.js";
import { drawQr } from "./qr.js";
import { isObject, make, text } from "./session.js";

const NICK = /^[A-Za-z0-9_]{3,16}$/;
const LINK_CODE = /^[A-Za-z0-9_-]{43}$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// A browser sign-in takes the player tens of seconds; asking every two
// seconds feels instant without flooding the service, and after a minute the
// player is clearly busy elsewhere, so the pace halves.
export const POLL_MS = 2000;
export const SLOW_POLL_MS = 4000;
const SLOW_AFTER_MS = 60000;
// An answer that never comes must not stop the polling for good.
const POLL_ANSWER_MS = 15000;

const MODES = [
  { id: "login", label: "Вход" },
  { id: "register", label: "Новый аккаунт" },
  { id: "link", label: "Привязать ник" },
];

const MAIL_STATUS = {
  invalid_code: "Код не подошёл. Проверь письмо и введи код ещё раз.",
  expired_code: "Код устарел. Запроси новый.",
  invalid_email: "Проверь адрес почты: похоже, в нём опечатка.",
};

export class SignIn {
  constructor(ctx) {
    this.ctx = ctx;
    this.dialog = null;
    this.attempt = 0;
    this.mode = "login";
    this.flow = null; // what "social-flow" gave: id, expires, telegram, providers, qr
    this.step = "closed";
    this.reason = ""; // why the dialogue opened by itself
    this.email = "";
    this.linkNick = "";
    this.pollTimer = 0;
    this.pollStarted = 0;
    this.pollSentAt = 0;
    this.problem = null; // {title, next, step} shown above the current step
    this.notice = ""; // a softer line (a wrong code, a field to fix)

    ctx.on("social-flow", (e) => this.onFlow(e));
    ctx.on("social-error", (e) => this.onError(e));
    ctx.on("social-mail", (e) => this.onMail(e));
    ctx.on("social-result", (e) => this.onResult(e));
    ctx.on("social-account", () => this.onAccount());
    // While the window is out of sight the page's own timers may be held back;
    // the launcher's tick keeps the browser sign-in moving.
    ctx.on("community-background-poll", () => {
      if (this.polling() && Date.now() - this.pollSentAt >= SLOW_POLL_MS) this.poll();
    });
  }

  get isOpen() {
    return this.dialog !== null;
  }

  open({ mode = "login", reason = "" } = {}) {
    this.reason = reason;
    // Already open: the player's place in the flow is kept.
    if (this.dialog) {
      this.render();
      return;
    }
    const body = make("div", "signin");
    body.dataset.step = "connecting";
    this.body = body;
    const dialog = this.ctx.shell.openDialog({ title: "Вход в Kavrel Games", body, actions: [] });
    this.dialog = dialog;
    // The shell closes dialogues itself (Escape, the backdrop); the flow ends
    // with the dialogue however it goes.
    const watch = new MutationObserver(() => {
      if (body.isConnected) return;
      watch.disconnect();
      if (this.dialog === dialog) this.closed();
    });
    watch.observe(document.body, { childList: true, subtree: true });
    this.switchMode(mode);
  }

  close() {
    const dialog = this.dialog;
    if (!dialog) return;
    this.closed();
    if (dialog && typeof dialog.close === "function") dialog.close();
  }

  // The dialogue is gone, by our hand or the player's: the flow goes with it.
  closed() {
    if (!this.dialog) return;
    this.dialog = null;
    this.cancelFlow();
    this.step = "closed";
  }

  cancelFlow() {
    this.stopPolling();
    if (this.flow || this.step === "connecting") this.ctx.send("social-cancel", {});
    this.flow = null;
    // A reply still on its way for the cancelled attempt is not ours any more.
    this.attempt += 1;
  }

  switchMode(mode) {
    this.cancelFlow();
    this.mode = mode;
    this.problem = null;
    this.notice = "";
    this.email = "";
    if (mode === "link") this.go("link-form");
    else this.start({});
  }

  start(fields) {
    this.attempt += 1;
    this.flow = null;
    this.go("connecting");
    this.ctx.send("social-start", { mode: this.mode, attempt: this.attempt, ...fields });
  }

  go(step) {
    this.step = step;
    if (!["waiting", "telegram", "finishing"].includes(step)) this.stopPolling();
    this.render();
  }

  // ---- events ------------------------------------------------------------

  onFlow(e) {
    if (!this.dialog || e.attempt !== this.attempt || e.mode !== this.mode) return;
    if (typeof e.id !== "string" || e.id === "") return;
    this.flow = {
      id: e.id,
      expires: typeof e.expires === "number" ? e.expires : 0,
      telegram: e.telegram === true,
      providers: isObject(e.providers) ? e.providers : {},
      qr: text(e.qr, ""),
    };
    this.problem = null;
    this.go("choose");
  }

  onError(e) {
    if (!this.dialog || e.attempt !== this.attempt) return;
    this.stopPolling();
    const code = text(e.code, "unavailable");
    this.problem = { ...describeError(code), code, said: text(e.message, "") };
    // A refused start leaves no flow behind; a refused step of a flow that is
    // over ("flow_expired") neither.
    if (this.step === "connecting" || code === "flow_expired" || code === "flow_finished") this.flow = null;
    if (this.step === "connecting" && this.mode === "link") this.go("link-form");
    else if (this.step === "nick" || this.step === "email-address" || this.step === "email-code") this.render();
    else this.go("error");
  }

  onMail(e) {
    if (!this.flow || e.id !== this.flow.id) return;
    const status = text(e.status, "");
    this.notice = "";
    if (status === "sent") {
      this.go("email-code");
    } else if (status === "verified") {
      this.go("finishing");
      this.poll();
    } else {
      this.notice = MAIL_STATUS[status] || "Не удалось проверить почту. Попробуй ещё раз.";
      // Back to the step the answer is about, with the reason under the field.
      this.go(this.step === "email-sending" || status === "invalid_email" ? "email-address" : "email-code");
    }
  }

  onResult(e) {
    if (!this.flow || e.id !== this.flow.id) return;
    this.pollSentAt = 0;
    const status = text(e.status, "");
    if (status === "pending" || status === "waiting") {
      // A last step the service has not taken in yet: keep asking from here.
      if (!this.polling()) this.startPolling();
      return;
    }
    this.stopPolling();
    if (status === "nickname_required") {
      this.notice = "";
      this.go("nick");
    } else if (status === "password_required") {
      this.go("password");
    } else if (status === "otp_required") {
      this.go("otp");
    } else if (status === "denied" || status === "cancelled") {
      this.problem = { title: "Вход отменён в браузере.", next: "Начни заново и подтверди вход.", step: "restart" };
      this.go("error");
    } else {
      this.problem = { ...describeError("unavailable"), step: "restart" };
      this.go("error");
    }
  }

  onAccount() {
    if (!this.dialog) return;
    // Signed in: the launcher has dropped the flow itself.
    this.flow = null;
    this.stopPolling();
    this.close();
  }

  // ---- polling -----------------------------------------------------------

  polling() {
    return this.pollTimer !== 0;
  }

  startPolling() {
    this.stopPolling();
    this.pollStarted = Date.now();
    const tick = () => {
      this.pollTimer = setTimeout(tick, Date.now() - this.pollStarted > SLOW_AFTER_MS ? SLOW_POLL_MS : POLL_MS);
      if (this.expired()) {
        this.stopPolling();
        this.flow = null;
        this.problem = { ...describeError("flow_expired"), code: "flow_expired" };
        this.go("error");
        return;
      }
      // One question at a time: a slow service must not pile them up.
      if (this.pollSentAt && Date.now() - this.pollSentAt < POLL_ANSWER_MS) return;
      this.poll();
    };
    this.pollTimer = setTimeout(tick, POLL_MS);
  }

  stopPolling() {
    if (this.pollTimer) clearTimeout(this.pollTimer);
    this.pollTimer = 0;
    this.pollSentAt = 0;
  }

  // The service states "expires" in seconds since 1970.
  expired() {
    return this.flow && this.flow.expires > 0 && Date.now() / 1000 > this.flow.expires;
  }

  poll(extra = {}) {
    if (!this.flow) return;
    this.pollSentAt = Date.now();
    const action = Object.keys(extra).length ? "social-finish" : "social-poll";
    this.ctx.send(action, { id: this.flow.id, attempt: this.attempt, ...extra });
  }

  // ---- player's steps ----------------------------------------------------

  openProvider(provider) {
    if (!this.flow) return;
    this.problem = null;
    this.ctx.send("social-open", { id: this.flow.id, provider });
    this.provider = provider;
    this.go(provider === "telegram" ? "telegram" : "waiting");
    this.startPolling();
  }

  sendEmail(address) {
    if (!EMAIL.test(address)) {
      this.notice = "Введи адрес почты целиком, например name@mail.ru.";
      this.render();
      return;
    }
    this.email = address;
    this.problem = null;
    this.notice = "";
    this.ctx.send("social-email", { id: this.flow.id, attempt: this.attempt, operation: "send", email: address });
    this.go("email-sending");
  }

  verifyEmail(code) {
    if (code === "") {
      this.notice = "Введи код из письма.";
      this.render();
      return;
    }
    this.problem = null;
    this.notice = "";
    this.ctx.send("social-email", {
      id: this.flow.id,
      attempt: this.attempt,
      operation: "verify",
      email: this.email,
      code,
    });
    this.go("email-checking");
  }

  submitNick(nick) {
    if (!NICK.test(nick)) {
      this.notice = "Ник — от 3 до 16 латинских букв, цифр или «_».";
      this.render();
      return;
    }
    this.problem = null;
    this.notice = "";
    this.go("finishing");
    this.poll({ nick });
  }

  submitSecret(key, value) {
    if (value === "") return;
    this.go("finishing");
    this.poll({ [key]: value });
  }

  submitLink(nick, code) {
    if (!NICK.test(nick)) {
      this.notice = "Ник — от 3 до 16 латинских букв, цифр или «_».";
      this.render();
      return;
    }
    if (code !== "" && !LINK_CODE.test(code)) {
      this.notice = "Код привязки — 43 символа: латинские буквы, цифры, «-» и «_».";
      this.render();
      return;
    }
    this.linkNick = nick;
    this.linkCode = code;
    this.notice = "";
    this.problem = null;
    this.start(code ? { nick, link: code } : { nick });
  }

  // What the button under an error does.
  takeStep(step) {
    this.problem = null;
    this.notice = "";
    if (step === "link") this.switchMode("link");
    else if (step === "nick" && this.flow) this.go("nick");
    else this.switchMode(this.mode);
  }

  // ---- drawing -----------------------------------------------------------

  render() {
    if (!this.body) return;
    const body = this.body;
    body.textContent = "";
    body.dataset.step = this.step;
    body.dataset.mode = this.mode;

    if (this.reason) body.appendChild(make("p", "signin-reason", this.reason));
    body.appendChild(this.modeTabs());
    if (this.problem) body.appendChild(this.problemBox());

    const draw = {
      connecting: () => this.busy("Связываемся со службой входа…"),
      "link-form": () => this.linkForm(),
      choose: () => this.choose(),
      waiting: () => this.waiting(),
      telegram: () => this.telegram(),
      "email-address": () => this.emailAddress(),
      "email-sending": () => this.busy("Отправляем письмо с кодом…"),
      "email-code": () => this.emailCode(),
      "email-checking": () => this.busy("Проверяем код…"),
      nick: () => this.nickForm(),
      password: () => this.secretForm("password", "Пароль", "password", "Введи пароль от аккаунта."),
      otp: () => this.secretForm("otp", "Одноразовый код", "text", "Введи код из приложения-аутентификатора."),
      finishing: () => this.busy("Завершаем вход…"),
      error: () => {},
    }[this.step];
    if (draw) draw();
    const first = body.querySelector("input:not([type=hidden]), .signin-provider, .signin-primary");
    if (first && this.step !== "error") first.focus({ preventScroll: true });
  }

  modeTabs() {
    const tabs = make("div", "signin-modes");
    tabs.setAttribute("role", "tablist");
    for (const m of MODES) {
      const tab = tabs.appendChild(make("button", "signin-mode", m.label));
      tab.type = "button";
      tab.dataset.mode = m.id;
      tab.setAttribute("role", "tab");
      tab.setAttribute("aria-selected", String(m.id === this.mode));
      tab.addEventListener("click", () => {
        // The link tab also leads back to its form from a start under way.
        if (m.id !== this.mode || (m.id === "link" && this.step !== "link-form")) this.switchMode(m.id);
      });
    }
    return tabs;
  }

  problemBox() {
    const box = make("div", "signin-problem");
    box.setAttribute("role", "alert");
    if (this.problem.code) box.dataset.code = this.problem.code;
    box.appendChild(make("div", "signin-problem-title", this.problem.title));
    box.appendChild(make("div", "signin-problem-next", this.problem.next));
    const labels = { restart: "Начать заново", link: "Привязать с кодом", nick: "Ввести другой ник", retry: "Попробовать снова" };
    const step = this.problem.step;
    if (labels[step] && !(step === "link" && this.step === "link-form") && !(step === "nick" && this.step === "nick")) {
      const button = box.appendChild(make("button", "signin-secondary", labels[step]));
      button.type = "button";
      button.addEventListener("click", () => this.takeStep(step));
    }
    return box;
  }

  busy(message) {
    const line = this.body.appendChild(make("div", "signin-busy"));
    line.appendChild(make("span", "signin-spinner"));
    line.appendChild(make("span", "", message));
  }

  noticeLine(parent) {
    if (!this.notice) return;
    const line = parent.appendChild(make("div", "signin-notice", this.notice));
    line.setAttribute("role", "alert");
  }

  form(onSubmit) {
    const form = this.body.appendChild(make("form", "signin-form"));
    form.noValidate = true;
    form.autocomplete = "off";
    form.addEventListener("submit", (e) => {
      e.preventDefault();
      onSubmit(form);
    });
    return form;
  }

  field(form, { name, label, type = "text", value = "", placeholder = "", hint = "" }) {
    const wrap = form.appendChild(make("label", "signin-field"));
    wrap.appendChild(make("span", "signin-label", label));
    const input = wrap.appendChild(make("input", "signin-input"));
    input.name = name;
    input.type = type;
    input.value = value;
    input.placeholder = placeholder;
    input.spellcheck = false;
    input.autocapitalize = "off";
    if (hint) wrap.appendChild(make("span", "signin-hint", hint));
    return input;
  }

  // The step's main button; its way back and any extra link share the row.
  submitButton(form, label) {
    const row = form.appendChild(make("div", "signin-row"));
    const button = row.appendChild(make("button", "signin-primary", label));
    button.type = "submit";
    return row;
  }

  choose() {
    const flow = this.flow;
    const on = (id) => flow.providers[id] !== false;
    const intro = {
      login: "Выбери, как войти. Если аккаунта ещё нет, он появится при первом входе.",
      register: "Выбери, через что создать аккаунт. Ник спросим в конце.",
      link: `Подтверди вход, и ник ${this.linkNick} закрепится за твоим аккаунтом.`,
    }[this.mode];
    this.body.appendChild(make("p", "signin-intro", intro));
    const list = this.body.appendChild(make("div", "signin-providers"));
    const add = (id, label, note) => {
      const button = list.appendChild(make("button", "signin-provider"));
      button.type = "button";
      button.dataset.provider = id;
      button.appendChild(make("span", "signin-provider-mark", label.slice(0, 1)));
      const words = button.appendChild(make("span", "signin-provider-words"));
      words.appendChild(make("span", "signin-provider-name", label));
      words.appendChild(make("span", "signin-provider-note", note));
      return button;
    };
    if (on("google"))
      add("google", "Google", "Откроется браузер").addEventListener("click", () => this.openProvider("google"));
    if (on("telegram") && (flow.telegram || flow.qr))
      add("telegram", "Telegram", "QR-код или приложение").addEventListener("click", () => {
        // With a QR code the phone does the work; the Telegram page opens on request.
        if (flow.qr) {
          this.provider = "telegram";
          this.go("telegram");
          this.startPolling();
        } else this.openProvider("telegram");
      });
    if (on("email"))
      add("email", "Почта", "Код придёт в письме").addEventListener("click", () => {
        this.notice = "";
        this.go("email-address");
      });
    if (!list.children.length) {
      this.problem = { ...describeError("providers_unavailable"), code: "providers_unavailable" };
      this.go("error");
    }
  }

  cancelRow(label = "Отменить", row = this.body.appendChild(make("div", "signin-row"))) {
    const cancel = row.appendChild(make("button", "signin-secondary signin-cancel", label));
    cancel.type = "button";
    cancel.addEventListener("click", () => {
      this.cancelFlow();
      this.notice = "";
      this.switchMode(this.mode);
    });
    return row;
  }

  waiting() {
    const box = this.body.appendChild(make("div", "signin-waiting"));
    box.setAttribute("role", "status");
    const line = box.appendChild(make("div", "signin-busy"));
    line.appendChild(make("span", "signin-spinner"));
    line.appendChild(make("span", "", "Ждём подтверждения в браузере…"));
    box.appendChild(
      make("p", "signin-intro", "Мы открыли страницу входа в браузере. Подтверди вход там и возвращайся — лаунчер поймёт сам."),
    );
    const row = this.cancelRow();
    const again = row.appendChild(make("button", "signin-link", "Открыть страницу ещё раз"));
    again.type = "button";
    again.addEventListener("click", () => this.ctx.send("social-open", { id: this.flow.id, provider: this.provider }));
  }

  telegram() {
    const flow = this.flow;
    const box = this.body.appendChild(make("div", "signin-telegram"));
    const words = make("div", "signin-telegram-words");
    if (flow.qr) {
      const code = box.appendChild(make("div", "signin-qr"));
      code.setAttribute("role", "img");
      code.setAttribute("aria-label", "QR-код для входа через Telegram");
      drawQr(code, flow.qr).catch(() => {
        code.replaceWith(make("div", "signin-qr-missing", "QR-код не загрузился — открой Telegram кнопкой ниже."));
      });
      words.appendChild(make("p", "signin-intro", "Наведи камеру телефона на код и подтверди вход в Telegram."));
    } else {
      words.appendChild(make("p", "signin-intro", "Мы открыли Telegram. Подтверди вход в боте и возвращайся."));
    }
    box.appendChild(words);
    const line = words.appendChild(make("div", "signin-busy"));
    line.setAttribute("role", "status");
    line.appendChild(make("span", "signin-spinner"));
    line.appendChild(make("span", "", "Ждём подтверждения…"));
    const row = this.cancelRow();
    if (flow.telegram) {
      const open = row.appendChild(make("button", "signin-link", flow.qr ? "Открыть Telegram на компьютере" : "Открыть Telegram ещё раз"));
      open.type = "button";
      open.addEventListener("click", () => this.ctx.send("social-open", { id: flow.id, provider: "telegram" }));
    }
  }

  emailAddress() {
    const form = this.form((f) => this.sendEmail(f.elements.email.value.trim()));
    this.field(form, { name: "email", label: "Почта", type: "email", value: this.email, placeholder: "name@mail.ru" });
    this.noticeLine(form);
    this.cancelRow("Назад", this.submitButton(form, "Прислать код"));
  }

  emailCode() {
    this.body.appendChild(make("p", "signin-intro", `Мы отправили код на ${this.email}. Письмо приходит за минуту; загляни и в «Спам».`));
    const form = this.form((f) => this.verifyEmail(f.elements.code.value.trim()));
    this.field(form, { name: "code", label: "Код из письма", placeholder: "123456" }).inputMode = "numeric";
    this.noticeLine(form);
    const row = this.cancelRow("Назад", this.submitButton(form, "Войти"));
    const again = row.appendChild(make("button", "signin-link", "Прислать код ещё раз"));
    again.type = "button";
    again.addEventListener("click", () => this.sendEmail(this.email));
  }

  nickForm() {
    this.body.appendChild(make("p", "signin-intro", "Осталось выбрать ник — под ним тебя увидят на серверах."));
    const form = this.form((f) => this.submitNick(f.elements.nick.value.trim()));
    this.field(form, { name: "nick", label: "Ник", placeholder: "Steve_01", hint: "От 3 до 16 латинских букв, цифр или «_»" });
    this.noticeLine(form);
    this.cancelRow("Отменить", this.submitButton(form, "Готово"));
  }

  secretForm(key, label, type, intro) {
    this.body.appendChild(make("p", "signin-intro", intro));
    const form = this.form((f) => this.submitSecret(key, f.elements[key].value));
    this.field(form, { name: key, label, type });
    this.cancelRow("Отменить", this.submitButton(form, "Продолжить"));
  }

  linkForm() {
    this.body.appendChild(
      make("p", "signin-intro", "Уже играешь под своим ником? Привяжи его к аккаунту. Без кода ник подтвердит ключ этого компьютера."),
    );
    const form = this.form((f) => this.submitLink(f.elements.nick.value.trim(), f.elements.link.value.trim()));
    const pair = form.appendChild(make("div", "signin-pair"));
    this.field(pair, { name: "nick", label: "Игровой ник", value: this.linkNick, placeholder: "Steve_01" });
    this.field(pair, {
      name: "link",
      label: "Код привязки — если дала администрация",
      value: this.linkCode || "",
      placeholder: "Необязательно",
    });
    this.noticeLine(form);
    this.submitButton(form, "Продолжить");
  }
}
