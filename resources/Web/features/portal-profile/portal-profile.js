// The player's portal profile. Every sync sends what the page wants changed
// and gets the whole profile back; the launcher sends nothing when a sync
// fails, so the page gives up waiting on its own.

import { openSignIn } from "../account/account.js";
import { isObject, make, onSession, session, stateBox, text, whenShown } from "../account/session.js";
import { CATALOGUE, showPicture } from "../cosmetics/cosmetics.js";

// The launcher does not send a profile of this size or more.
export const MAX_PROFILE_BYTES = 180000;
const ANSWER_MS = 15000;
const BIO_LIMIT = 500;
const NOTE_LIMIT = 1000;
const ASSET = /^[a-z0-9-]{1,32}$/;
const SKINS = { steve: "Стив", alex: "Алекс" };
const LOOK_NAMES = { banner: "Баннер", frame: "Рамка", badge: "Значок", background: "Фон" };

function strings(list) {
  return Array.isArray(list) ? list.filter((v) => typeof v === "string") : [];
}

// The profile as the event gives it; optional parts stay absent.
export function readProfile(e) {
  if (typeof e.nickname !== "string") return null;
  const profile = {
    nickname: e.nickname,
    skin: text(e.skin, ""),
    bio: typeof e.bio === "string" ? e.bio : "",
    achievements: strings(e.achievements),
  };
  if (isObject(e.steamLook)) profile.steamLook = e.steamLook;
  if (typeof e.avatar === "string") profile.avatar = e.avatar;
  if (Array.isArray(e.notes))
    profile.notes = e.notes.filter((n) => isObject(n) && typeof n.body === "string");
  return profile;
}

function date(seconds) {
  if (typeof seconds !== "number" || !isFinite(seconds) || seconds <= 0) return "";
  return new Date(seconds * 1000).toLocaleDateString("ru-RU", { day: "numeric", month: "long", year: "numeric" });
}

export function mount(ctx) {
  const root = ctx.shell.addScreen({ id: "portal-profile", title: "Профиль", group: "Аккаунт", icon: "user", order: 10 });
  root.classList.add("profile");

  let profile = null;
  let state = "idle"; // idle | loading | ready | saving | failed
  let saveFailed = "";
  let timer = 0;
  let editing = false;

  function sync(changes) {
    if (!session.signedIn) return false;
    const json = JSON.stringify(changes);
    if (new TextEncoder().encode(json).length >= MAX_PROFILE_BYTES) {
      saveFailed = "Слишком много текста для профиля. Сократи описание или заметки.";
      draw();
      return false;
    }
    const saving = Object.keys(changes).length > 0;
    state = saving ? "saving" : "loading";
    saveFailed = "";
    ctx.send("portal-profile", { profile: changes });
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (saving) {
        state = profile ? "ready" : "failed";
        saveFailed = "Не удалось сохранить профиль. Проверь подключение к интернету и попробуй снова.";
      } else state = profile ? "ready" : "failed";
      draw();
    }, ANSWER_MS);
    draw();
    return true;
  }

  ctx.on("portal-profile", (e) => {
    const next = readProfile(e);
    if (!next || !session.signedIn) return;
    clearTimeout(timer);
    profile = next;
    state = "ready";
    editing = false;
    draw();
  });

  function avatar(box) {
    const value = profile.avatar || "";
    if (value.startsWith("data:image/")) {
      const img = box.appendChild(document.createElement("img"));
      img.src = value;
      img.alt = "";
    } else if (ASSET.test(value)) {
      showPicture(box, value, "");
    } else box.textContent = profile.nickname.slice(0, 1).toUpperCase();
  }

  function header() {
    const head = make("div", "profile-head");
    const banner = profile.steamLook && typeof profile.steamLook.banner === "string" ? profile.steamLook.banner : "";
    const art = head.appendChild(make("div", "profile-banner"));
    if (ASSET.test(banner)) showPicture(art, banner, "");
    const who = head.appendChild(make("div", "profile-who"));
    avatar(who.appendChild(make("div", "profile-avatar")));
    const words = who.appendChild(make("div", "profile-words"));
    words.appendChild(make("div", "profile-nick", profile.nickname));
    words.appendChild(make("div", "profile-skin", `Скин: ${SKINS[profile.skin] || profile.skin || "обычный"}`));
    const edit = who.appendChild(make("button", "online-button is-quiet profile-edit", "Изменить"));
    edit.type = "button";
    edit.disabled = state === "saving";
    edit.addEventListener("click", () => {
      editing = true;
      draw();
    });
    return head;
  }

  function about() {
    const box = make("section", "profile-card profile-about");
    box.appendChild(make("h2", "online-heading", "О себе"));
    if (!editing) {
      box.appendChild(make("p", profile.bio ? "profile-bio" : "profile-bio online-muted", profile.bio || "Пока ничего не написано."));
      return box;
    }
    const form = box.appendChild(make("form", "profile-form"));
    form.noValidate = true;
    const bio = form.appendChild(make("textarea", "profile-input"));
    bio.name = "bio";
    bio.maxLength = BIO_LIMIT;
    bio.rows = 3;
    bio.value = profile.bio;
    bio.setAttribute("aria-label", "О себе");
    const skinRow = form.appendChild(make("label", "profile-skin-row"));
    skinRow.appendChild(make("span", "online-muted", "Скин"));
    const skin = skinRow.appendChild(make("select", "profile-select"));
    skin.name = "skin";
    const choices = { ...SKINS };
    if (profile.skin && !choices[profile.skin]) choices[profile.skin] = profile.skin;
    for (const [id, name] of Object.entries(choices)) {
      const option = skin.appendChild(make("option", "", name));
      option.value = id;
    }
    skin.value = profile.skin in choices ? profile.skin : "steve";
    const row = form.appendChild(make("div", "profile-row"));
    const save = row.appendChild(make("button", "online-button", "Сохранить"));
    save.type = "submit";
    const cancel = row.appendChild(make("button", "online-button is-quiet", "Отмена"));
    cancel.type = "button";
    cancel.addEventListener("click", () => {
      editing = false;
      draw();
    });
    form.addEventListener("submit", (e) => {
      e.preventDefault();
      sync({ bio: bio.value, skin: skin.value });
    });
    return box;
  }

  function achievements() {
    const box = make("section", "profile-card profile-achievements");
    box.appendChild(make("h2", "online-heading", "Достижения"));
    if (!profile.achievements.length) {
      box.appendChild(make("p", "online-muted", "Достижений пока нет — они появятся после первых игр."));
      return box;
    }
    const list = box.appendChild(make("ul", "profile-chips"));
    for (const a of profile.achievements) list.appendChild(make("li", "profile-chip", a));
    return box;
  }

  function look() {
    const entries = Object.entries(profile.steamLook || {}).filter(([, v]) => typeof v === "string" && v !== "");
    if (!entries.length) return null;
    const box = make("section", "profile-card profile-look");
    box.appendChild(make("h2", "online-heading", "Оформление"));
    const list = box.appendChild(make("ul", "profile-look-list"));
    for (const [key, value] of entries) {
      const known = CATALOGUE.find((c) => c.asset === value);
      const row = list.appendChild(make("li", "profile-look-item"));
      row.dataset.part = key;
      const thumb = row.appendChild(make("span", "profile-look-thumb"));
      if (ASSET.test(value)) showPicture(thumb, value, "");
      const words = row.appendChild(make("span", "profile-look-words"));
      words.appendChild(make("span", "profile-look-name", known ? known.name : value));
      words.appendChild(make("span", "profile-look-kind", LOOK_NAMES[key] || key));
    }
    return box;
  }

  function notes() {
    const box = make("section", "profile-card profile-notes");
    box.appendChild(make("h2", "online-heading", "Заметки"));
    const list = profile.notes || [];
    if (!list.length) box.appendChild(make("p", "online-muted", "Заметок нет. Они видны только тебе."));
    const ul = box.appendChild(make("ul", "profile-note-list"));
    for (const note of list) {
      const li = ul.appendChild(make("li", "profile-note"));
      li.dataset.id = text(note.id, "");
      li.appendChild(make("div", "profile-note-body", note.body));
      const meta = li.appendChild(make("div", "profile-note-meta"));
      meta.appendChild(make("span", "", date(note.created)));
      const remove = meta.appendChild(make("button", "online-link", "Удалить"));
      remove.type = "button";
      remove.disabled = state === "saving";
      remove.addEventListener("click", () => sync({ notes: list.filter((n) => n !== note) }));
    }
    const form = box.appendChild(make("form", "profile-note-form"));
    form.noValidate = true;
    const input = form.appendChild(make("input", "profile-input"));
    input.name = "note";
    input.maxLength = NOTE_LIMIT;
    input.placeholder = "Новая заметка";
    input.setAttribute("aria-label", "Новая заметка");
    const add = form.appendChild(make("button", "online-button is-quiet", "Добавить"));
    add.type = "submit";
    add.disabled = state === "saving";
    form.addEventListener("submit", (e) => {
      e.preventDefault();
      const body = input.value.trim();
      if (body) sync({ notes: [...list, { body, created: Math.floor(Date.now() / 1000) }] });
    });
    return box;
  }

  function draw() {
    root.textContent = "";
    root.appendChild(make("h1", "online-title", "Профиль"));
    if (!session.signedIn) {
      root.appendChild(
        stateBox("profile-signed-out", {
          title: "Профиль появится после входа.",
          next: "В нём ник, скин, описание, достижения и заметки.",
          button: "Войти",
          onClick: () => openSignIn(),
        }),
      );
      return;
    }
    if (!profile) {
      if (state === "failed")
        root.appendChild(
          stateBox("profile-failed", {
            title: "Профиль не загрузился.",
            next: "Проверь подключение к интернету и попробуй снова.",
            button: "Повторить",
            onClick: () => sync({}),
          }),
        );
      else root.appendChild(make("div", "online-muted profile-loading", "Загружаем профиль…"));
      return;
    }
    root.appendChild(header());
    if (state === "saving") root.appendChild(make("div", "online-muted profile-saving", "Сохраняем…"));
    if (saveFailed) root.appendChild(make("div", "profile-failed-line", saveFailed)).setAttribute("role", "alert");
    const grid = root.appendChild(make("div", "profile-grid"));
    grid.appendChild(about());
    grid.appendChild(achievements());
    const styled = look();
    if (styled) grid.appendChild(styled);
    grid.appendChild(notes());
  }

  let shownFor = "";
  onSession((s) => {
    const who = s.signedIn ? s.nickname : "";
    if (who === shownFor) return;
    // Another player's profile never stays on screen.
    shownFor = who;
    profile = null;
    editing = false;
    state = "idle";
    clearTimeout(timer);
    draw();
  });
  whenShown(root, () => {
    if (session.signedIn && state !== "saving" && state !== "loading") sync({});
  });
  draw();
}
