// Steam backgrounds: a browser over the auth service's catalogue (search,
// filters, cursor paging) and the player's banner, which is one of them.

import { openSignIn } from "../account/account.js";
import { isObject, make, nextRequest, onSession, session, stateBox, text, whenShown } from "../account/session.js";
import { assetFromUrl, showPicture } from "../cosmetics/cosmetics.js";

const KINDS = [
  { id: "", label: "Все" },
  { id: "animated", label: "Анимированные" },
  { id: "static", label: "Статичные" },
];
const KIND_NAMES = { animated: "Анимированный", static: "Статичный" };
// The launcher sends no parameter longer than this, so neither does the page.
const MAX_PARAM_BYTES = 360;
const MAX_BANNER_BYTES = 120;
const SEARCH_DELAY_MS = 400;

function bytes(value) {
  return new TextEncoder().encode(value).length;
}

export function mount(ctx) {
  const root = ctx.shell.addScreen({ id: "steam", title: "Фоны Steam", group: "Аккаунт", icon: "image", order: 20 });
  root.classList.add("steam");

  const filters = { q: "", kind: "", appid: "" };
  let items = [];
  let cursor = null; // the next page's cursor, or null at the end
  let listRequest = 0;
  let listState = "idle"; // idle | loading | more | ready | error
  let banner = { state: "unknown", value: "" }; // unknown | loading | ready | saving | error
  let bannerRequest = 0;
  let searchTimer = 0;
  const titles = new Map(); // background id → title, for naming the banner

  function list(more) {
    listRequest = nextRequest();
    const message = { request: listRequest };
    for (const key of ["appid", "q", "kind"]) if (filters[key] && bytes(filters[key]) <= MAX_PARAM_BYTES) message[key] = filters[key];
    if (more && cursor) message.cursor = cursor;
    listState = more ? "more" : "loading";
    if (!more) items = [];
    ctx.send("steam-list", message);
    drawList();
  }

  function askBanner() {
    if (!session.signedIn) return;
    bannerRequest = nextRequest();
    banner = { state: banner.state === "ready" ? "ready" : "loading", value: banner.value };
    ctx.send("steam-banner-get", { request: bannerRequest });
    drawBanner();
  }

  function setBanner(value) {
    if (!session.signedIn || bytes(value) > MAX_BANNER_BYTES) return;
    bannerRequest = nextRequest();
    banner = { state: "saving", value: banner.value, wanted: value };
    ctx.send("steam-banner-set", { request: bannerRequest, steam: value });
    drawBanner();
    drawList();
  }

  ctx.on("steam-list", (e) => {
    if (e.request !== listRequest) return;
    if (e.error === true || !Array.isArray(e.items)) {
      listState = "error";
    } else {
      const fresh = e.items.filter((i) => isObject(i) && typeof i.id === "string" && i.id !== "");
      for (const i of fresh) titles.set(i.id, text(i.title, text(i.name, i.id)));
      items = items.concat(fresh);
      cursor = typeof e.cursor === "string" && e.cursor !== "" ? e.cursor : null;
      listState = "ready";
    }
    drawList();
    drawBanner();
  });

  ctx.on("steam-banner", (e) => {
    if (e.request !== bannerRequest) return;
    if (e.error === true || typeof e.steam !== "string") {
      const saving = banner.state === "saving";
      banner = { state: "ready", value: banner.value, failed: saving ? "Не удалось сохранить баннер. Попробуй ещё раз." : "" };
      if (!saving) banner.state = "error";
    } else {
      banner = { state: "ready", value: e.steam };
    }
    drawBanner();
    drawList();
  });

  root.appendChild(make("h1", "online-title", "Фоны Steam"));
  const bannerBox = root.appendChild(make("section", "steam-banner"));
  const form = root.appendChild(make("form", "steam-filters"));
  form.noValidate = true;
  form.setAttribute("role", "search");
  const search = form.appendChild(make("input", "steam-search"));
  search.type = "search";
  search.name = "q";
  search.placeholder = "Поиск по названию";
  search.maxLength = 120;
  search.setAttribute("aria-label", "Поиск фонов");
  const kinds = form.appendChild(make("div", "steam-kinds"));
  kinds.setAttribute("role", "radiogroup");
  kinds.setAttribute("aria-label", "Вид фона");
  for (const k of KINDS) {
    const b = kinds.appendChild(make("button", "steam-kind", k.label));
    b.type = "button";
    b.dataset.kind = k.id;
    b.setAttribute("role", "radio");
    b.addEventListener("click", () => {
      filters.kind = k.id;
      list(false);
    });
  }
  const app = form.appendChild(make("input", "steam-appid"));
  app.name = "appid";
  app.inputMode = "numeric";
  app.placeholder = "ID игры";
  app.maxLength = 12;
  app.setAttribute("aria-label", "ID игры в Steam");
  const find = form.appendChild(make("button", "online-button is-quiet steam-find", "Найти"));
  find.type = "submit";
  const listBox = root.appendChild(make("section", "steam-list"));

  form.addEventListener("submit", (e) => {
    e.preventDefault();
    clearTimeout(searchTimer);
    filters.q = search.value.trim();
    filters.appid = app.value.replace(/\D/g, "");
    list(false);
  });
  const later = () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => form.requestSubmit(), SEARCH_DELAY_MS);
  };
  search.addEventListener("input", later);
  app.addEventListener("input", later);

  function drawBanner() {
    bannerBox.textContent = "";
    if (!session.signedIn) {
      bannerBox.appendChild(
        stateBox("steam-banner-out", {
          title: "Баннер профиля",
          next: "Войди, чтобы поставить фон на свой баннер.",
          button: "Войти",
          onClick: () => openSignIn(),
        }),
      );
      return;
    }
    const head = bannerBox.appendChild(make("div", "steam-banner-head"));
    head.appendChild(make("div", "steam-banner-label", "Баннер профиля"));
    const value = head.appendChild(make("div", "steam-banner-value"));
    if (banner.state === "loading" || banner.state === "unknown") value.textContent = "Загружаем…";
    else if (banner.state === "error") value.textContent = "Не удалось узнать текущий баннер";
    else if (banner.state === "saving") value.textContent = "Сохраняем…";
    else value.textContent = banner.value ? titles.get(banner.value) || banner.value : "Не выбран";
    value.dataset.banner = banner.value;
    if (banner.state === "error") {
      const again = bannerBox.appendChild(make("button", "online-link", "Повторить"));
      again.type = "button";
      again.addEventListener("click", askBanner);
    } else if (banner.value && banner.state === "ready") {
      const clear = bannerBox.appendChild(make("button", "online-button is-quiet steam-clear", "Убрать баннер"));
      clear.type = "button";
      clear.addEventListener("click", () => setBanner(""));
    }
    if (banner.failed) bannerBox.appendChild(make("div", "steam-failed", banner.failed)).setAttribute("role", "alert");
  }

  function card(item) {
    const node = make("article", "steam-card");
    node.dataset.id = item.id;
    const picture = node.appendChild(make("div", "steam-picture"));
    const asset = assetFromUrl(item.image);
    if (asset) showPicture(picture, asset, "");
    const body = node.appendChild(make("div", "steam-card-body"));
    body.appendChild(make("div", "steam-card-title", text(item.title, text(item.name, item.id))));
    const meta = [KIND_NAMES[item.kind], item.appid ? `игра ${item.appid}` : ""].filter(Boolean).join(" · ");
    body.appendChild(make("div", "steam-card-meta", meta));
    if (session.signedIn) {
      const current = banner.value === item.id;
      const b = body.appendChild(make("button", "steam-use", current ? "На баннере" : "На баннер"));
      b.type = "button";
      b.disabled = current || banner.state === "saving";
      b.classList.toggle("is-current", current);
      b.addEventListener("click", () => setBanner(item.id));
    }
    return node;
  }

  function drawList() {
    for (const b of kinds.children) b.setAttribute("aria-checked", String(b.dataset.kind === filters.kind));
    listBox.textContent = "";
    if (listState === "error" && items.length === 0) {
      listBox.appendChild(
        stateBox("steam-error", {
          title: "Не удалось загрузить фоны.",
          next: "Проверь подключение к интернету и попробуй снова.",
          button: "Повторить",
          onClick: () => list(false),
        }),
      );
      return;
    }
    if (listState === "loading") {
      listBox.appendChild(make("div", "online-muted steam-loading", "Загружаем фоны…"));
      return;
    }
    if (listState === "ready" && items.length === 0) {
      listBox.appendChild(
        stateBox("steam-empty", {
          title: "Ничего не нашлось.",
          next: "Попробуй другое название или сбрось фильтры.",
          button: "Сбросить фильтры",
          onClick: () => {
            search.value = "";
            app.value = "";
            Object.assign(filters, { q: "", kind: "", appid: "" });
            list(false);
          },
        }),
      );
      return;
    }
    const grid = listBox.appendChild(make("div", "steam-grid"));
    for (const item of items) grid.appendChild(card(item));
    const foot = listBox.appendChild(make("div", "steam-foot"));
    if (listState === "more") foot.appendChild(make("span", "online-muted", "Загружаем ещё…"));
    else if (listState === "error") {
      foot.appendChild(make("span", "steam-failed", "Следующая страница не загрузилась."));
      const again = foot.appendChild(make("button", "online-link", "Повторить"));
      again.type = "button";
      again.addEventListener("click", () => list(true));
    } else if (cursor) {
      const more = foot.appendChild(make("button", "online-button is-quiet steam-more", "Показать ещё"));
      more.type = "button";
      more.addEventListener("click", () => list(true));
    } else if (items.length) foot.appendChild(make("span", "online-muted", "Это все фоны."));
  }

  let shownFor = null;
  onSession((s) => {
    const who = s.signedIn ? s.nickname : "";
    if (who === shownFor) return;
    shownFor = who;
    banner = { state: "unknown", value: "" };
    if (s.signedIn) askBanner();
    drawBanner();
    drawList();
  });
  whenShown(root, () => {
    if (listState === "idle" || (listState === "error" && items.length === 0)) list(false);
    if (session.signedIn && banner.state !== "saving") askBanner();
  });
  drawBanner();
  drawList();
}
