// The account area at the foot of the sidebar and the sign-in dialogue behind
// it. The launcher restores the session when asked ("social-ready") and tells
// the page who is signed in; everything online in the page follows from that.

import { SignIn } from "./signin.js";
import { make, money, onSession, providerName, session, text, updateSession } from "./session.js";

let signIn = null;

// For the online screens' "Войти" buttons.
export function openSignIn(options) {
  if (signIn) signIn.open(options);
}

export function mount(ctx) {
  signIn = new SignIn(ctx);
  // "Войти" in the shell's notices opens the same dialogue.
  ctx.shell.onSignIn?.(() => signIn.open());
  const area = make("div", "account-panel");
  area.dataset.status = "restoring";
  ctx.shell.setAccountArea(area);

  // A "social-account" before "social-restore" means the stored session holds.
  ctx.on("social-account", (e) => {
    const nickname = text(e.nickname, "");
    if (!nickname) return;
    const providers = Array.isArray(e.providers) ? e.providers.filter((p) => typeof p === "string") : null;
    const same = session.signedIn && session.nickname === nickname;
    updateSession({
      signedIn: true,
      restored: true,
      nickname,
      // A fresh sign-in names no providers; keep what a restore said for the same player.
      providers: providers || (same ? session.providers : []),
      balance: same ? session.balance : null,
    });
    if (!providers) {
      ctx.shell.hideNotices?.();
      ctx.shell.toast(`Готово: ты вошёл как ${nickname}.`, { kind: "success" });
      // A fresh sign-in does not say by which providers; the restore does.
      ctx.send("social-ready", {});
    }
  });
  ctx.on("social-restore", () => updateSession({ restored: true }));
  ctx.on("social-signed-out", () => {
    const was = session.signedIn;
    updateSession({ signedIn: false, restored: true, nickname: "", providers: [], balance: null });
    if (was) ctx.shell.toast("Ты вышел из аккаунта.", { kind: "info" });
  });

  // A start that needs an account opens the way to one instead of a dead end.
  ctx.on("signin-required", () => {
    if (session.signedIn) updateSession({ signedIn: false, nickname: "", providers: [], balance: null });
    signIn.open({ reason: "Чтобы играть, войди в аккаунт Kavrel Games — это займёт минуту." });
  });

  function render() {
    area.textContent = "";
    if (!session.restored) {
      area.dataset.status = "restoring";
      const line = area.appendChild(make("div", "account-restoring"));
      line.appendChild(make("span", "account-spinner"));
      line.appendChild(make("span", "", "Проверяем вход…"));
      return;
    }
    if (!session.signedIn) {
      area.dataset.status = "signed-out";
      area.appendChild(make("div", "account-hint", "Войди, чтобы играть и видеть профиль"));
      const button = area.appendChild(make("button", "account-signin", "Войти"));
      button.type = "button";
      button.addEventListener("click", () => signIn.open());
      return;
    }
    area.dataset.status = "signed-in";
    const who = area.appendChild(make("button", "account-who"));
    who.type = "button";
    who.title = "Открыть профиль";
    who.addEventListener("click", () => ctx.shell.showScreen("portal-profile"));
    who.appendChild(make("span", "account-avatar", session.nickname.slice(0, 1).toUpperCase()));
    const words = who.appendChild(make("span", "account-words"));
    words.appendChild(make("span", "account-nick", session.nickname));
    const via = session.providers.map(providerName).filter(Boolean).join(" · ");
    words.appendChild(make("span", "account-providers", via ? `через ${via}` : "аккаунт Kavrel Games"));

    const row = area.appendChild(make("div", "account-row"));
    const balance = row.appendChild(make("button", "account-balance"));
    balance.type = "button";
    balance.title = "Открыть кошелёк";
    balance.textContent = session.balance ? money(session.balance.amount, session.balance.currency) : "Кошелёк";
    balance.addEventListener("click", () => ctx.shell.showScreen("wallet"));
    const out = row.appendChild(make("button", "account-signout", "Выйти"));
    out.type = "button";
    out.addEventListener("click", () => {
      out.disabled = true;
      out.textContent = "Выходим…";
      ctx.send("social-logout", {});
    });
  }

  onSession(render);
  render();
  ctx.send("social-ready", {});
}
