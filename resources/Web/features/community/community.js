// The community pages: news, players and servers, a page at a time. The
// launcher carries the page's query to the portal as it is and returns the
// answer under the query's number ("rid").

import { openSignIn } from "../account/account.js";
import { screenError } from "../account/errors.js";
import { isObject, make, nextRequest, onSession, session, stateBox, text, whenShown } from "../account/session.js";

export const PAGE_SIZE = 10;
const SECTIONS = [
  { id: "news", label: "Новости", lists: ["items", "news", "posts"] },
  { id: "players", label: "Игроки", lists: ["items", "players"] },
  { id: "servers", label: "Серверы", lists: ["items", "servers"] },
];
// Refreshing in the background more often than this helps nobody.
const BACKGROUND_REFRESH_MS = 60000;
const ANSWER_MS = 20000;

export function query(section, page) {
  return { section, page, limit: PAGE_SIZE };
}

// The answer's list for the section and whether a further page exists.
export function readPage(section, result) {
  if (!isObject(result)) return { items: Array.isArray(result) ? result.filter(isObject) : [], more: false };
  const lists = SECTIONS.find((s) => s.id === section).lists;
  const key = lists.find((k) => Array.isArray(result[k]));
  const items = key ? result[key].filter(isObject) : [];
  const next = result.next;
  const more =
    result.more === true ||
    result.hasMore === true ||
    next === true ||
    (typeof next === "number" && next > 0) ||
    (typeof next === "string" && next !== "");
  return { items, more };
}

function when(value) {
  const seconds = typeof value === "number" ? value : typeof value === "string" ? Date.parse(value) / 1000 : NaN;
  if (!isFinite(seconds) || seconds <= 0) return "";
  return new Date(seconds * 1000).toLocaleDateString("ru-RU", { day: "numeric", month: "long" });
}

export function mount(ctx) {
  const root = ctx.shell.addScreen({ id: "community", title: "Сообщество", group: "Аккаунт", icon: "users", order: 15 });
  root.classList.add("community");

  let section = "news";
  let page = 1;
  let rid = 0;
  let state = "idle"; // idle | loading | ready | error
  let answer = { items: [], more: false };
  let error = "";
  let fetchedAt = 0;
  let timer = 0;

  function load(nextSection = section, nextPage = page) {
    section = nextSection;
    page = nextPage;
    rid = nextRequest();
    state = "loading";
    ctx.send("community", { req: rid, query: query(section, page) });
    clearTimeout(timer);
    const mine = rid;
    timer = setTimeout(() => {
      if (rid !== mine || state !== "loading") return;
      state = "error";
      error = "unavailable";
      draw();
    }, ANSWER_MS);
    draw();
  }

  ctx.on("community", (e) => {
    if (e.rid !== rid) return;
    clearTimeout(timer);
    fetchedAt = Date.now();
    if (typeof e.error === "string") {
      state = "error";
      error = e.error;
    } else {
      state = "ready";
      answer = readPage(section, e.result);
    }
    draw();
  });

  ctx.on("community-background-poll", () => {
    if (session.signedIn && state === "ready" && Date.now() - fetchedAt > BACKGROUND_REFRESH_MS) load();
  });

  function newsItem(item) {
    const node = make("article", "community-post");
    node.appendChild(make("h3", "community-post-title", text(item.title, "Без заголовка")));
    const meta = [when(item.created ?? item.date), text(item.author, "")].filter(Boolean).join(" · ");
    if (meta) node.appendChild(make("div", "community-meta", meta));
    if (typeof item.body === "string") node.appendChild(make("p", "community-post-body", item.body));
    return node;
  }

  function playerItem(item) {
    const node = make("div", "community-player");
    const online = item.online === true;
    node.dataset.online = String(online);
    node.appendChild(make("span", "community-avatar", text(item.nickname, "?").slice(0, 1).toUpperCase()));
    const words = node.appendChild(make("span", "community-player-words"));
    words.appendChild(make("span", "community-nick", text(item.nickname, "Игрок")));
    words.appendChild(make("span", "community-meta", online ? (item.server ? `в игре · ${item.server}` : "в сети") : "не в сети"));
    return node;
  }

  function serverItem(item) {
    const node = make("div", "community-server");
    const up = item.online !== false && item.status !== "offline";
    node.dataset.up = String(up);
    node.appendChild(make("span", "community-dot"));
    const words = node.appendChild(make("span", "community-player-words"));
    words.appendChild(make("span", "community-nick", text(item.name, text(item.title, "Сервер"))));
    const players = typeof item.players === "number" ? item.players : null;
    const max = typeof item.max === "number" ? item.max : typeof item.capacity === "number" ? item.capacity : null;
    const count = players === null ? "" : max ? `${players} из ${max} игроков` : `${players} игроков`;
    words.appendChild(make("span", "community-meta", up ? count || "работает" : "недоступен"));
    return node;
  }

  function draw() {
    root.textContent = "";
    root.appendChild(make("h1", "online-title", "Сообщество"));
    const tabs = root.appendChild(make("div", "community-tabs"));
    tabs.setAttribute("role", "tablist");
    for (const s of SECTIONS) {
      const tab = tabs.appendChild(make("button", "community-tab", s.label));
      tab.type = "button";
      tab.dataset.section = s.id;
      tab.setAttribute("role", "tab");
      tab.setAttribute("aria-selected", String(s.id === section));
      tab.addEventListener("click", () => s.id !== section && session.signedIn && load(s.id, 1));
    }
    if (!session.signedIn) {
      root.appendChild(
        stateBox("community-signed-out", {
          title: "Сообщество открывается после входа.",
          next: "Новости сети, игроки и серверы — в аккаунте Kavrel Games.",
          button: "Войти",
          onClick: () => openSignIn(),
        }),
      );
      return;
    }
    const body = root.appendChild(make("div", "community-body"));
    body.dataset.section = section;
    if (state === "loading" || state === "idle") {
      body.appendChild(make("div", "online-muted", "Загружаем…"));
    } else if (state === "error") {
      const said = screenError(error);
      body.appendChild(
        stateBox("community-error", {
          title: said.title,
          next: said.next,
          button: said.step === "signin" ? "Войти" : "Обновить",
          onClick: said.step === "signin" ? () => openSignIn() : () => load(),
        }),
      ).dataset.code = error;
    } else if (!answer.items.length) {
      body.appendChild(
        make("div", "online-muted community-empty", page > 1 ? "На этой странице пусто." : "Здесь пока пусто — загляни позже."),
      );
    } else {
      const list = body.appendChild(make("div", `community-list community-${section}`));
      const draw = { news: newsItem, players: playerItem, servers: serverItem }[section];
      for (const item of answer.items) list.appendChild(draw(item));
    }
    if (state === "ready" && (page > 1 || answer.more)) {
      const pager = root.appendChild(make("nav", "community-pager"));
      pager.setAttribute("aria-label", "Страницы");
      const back = pager.appendChild(make("button", "online-button is-quiet", "← Назад"));
      back.type = "button";
      back.disabled = page <= 1;
      back.addEventListener("click", () => load(section, page - 1));
      pager.appendChild(make("span", "community-page", `Страница ${page}`));
      const forward = pager.appendChild(make("button", "online-button is-quiet", "Дальше →"));
      forward.type = "button";
      forward.disabled = !answer.more;
      forward.addEventListener("click", () => load(section, page + 1));
    }
  }

  let shownFor = "";
  onSession((s) => {
    const who = s.signedIn ? s.nickname : "";
    if (who === shownFor) return;
    shownFor = who;
    state = "idle";
    answer = { items: [], more: false };
    rid = 0;
    draw();
  });
  whenShown(root, () => {
    if (session.signedIn && state !== "loading") load();
  });
  draw();
}
