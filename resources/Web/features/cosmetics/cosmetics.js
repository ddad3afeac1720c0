// Cosmetic pictures. The launcher delivers each as a data URL from its
// checked cache or the art store; the page asks once per picture, shares the
// answer with every place that shows it, and asks again after a failure.

import { make } from "../account/session.js";

const ASSET = /^[a-z0-9-]{1,32}$/;
// A failed download is usually a short network hiccup: two quiet retries,
// then the player decides.
export const RETRY_MS = [2000, 6000];
// An asset the launcher does not know is answered with silence.
const SILENCE_MS = 20000;

export const CATALOGUE = [
  { asset: "banner-aurora", name: "Северное сияние", kind: "Баннер профиля" },
  { asset: "frame-ember", name: "Угли", kind: "Рамка аватара" },
  { asset: "badge-founder", name: "Основатель", kind: "Значок" },
];

let send = null;
const pictures = new Map(); // asset → {state, data, tries, timer, waiters}
const watchers = new Set();

function settle(asset, entry, state, data) {
  clearTimeout(entry.timer);
  entry.state = state;
  entry.data = data || "";
  for (const w of entry.waiters) state === "ready" ? w.resolve(entry.data) : w.reject(new Error(state));
  entry.waiters.clear();
  for (const fn of watchers) fn(asset, entry);
}

function ask(asset, entry) {
  entry.state = "loading";
  entry.tries += 1;
  clearTimeout(entry.timer);
  entry.timer = setTimeout(() => settle(asset, entry, "missing"), SILENCE_MS);
  if (send) send("cosmetic-asset", { asset });
}

// The picture as a data URL. Resolves at once for a picture already here;
// after a final failure the next call starts over.
export function picture(asset) {
  if (!ASSET.test(asset)) return Promise.reject(new Error("not an asset"));
  let entry = pictures.get(asset);
  if (!entry) {
    entry = { state: "new", data: "", tries: 0, timer: 0, waiters: new Set() };
    pictures.set(asset, entry);
  }
  if (entry.state === "ready") return Promise.resolve(entry.data);
  const promise = new Promise((resolve, reject) => entry.waiters.add({ resolve, reject }));
  if (entry.state !== "loading" && entry.state !== "retrying") {
    entry.tries = 0;
    ask(asset, entry);
  }
  return promise;
}

export function pictureState(asset) {
  return pictures.get(asset)?.state || "new";
}

// The asset named by a picture address of the art store ("…/banner-aurora.svg").
export function assetFromUrl(url) {
  if (typeof url !== "string") return "";
  const name = url.split(/[?#]/)[0].split("/").pop() || "";
  const asset = name.replace(/\.(svg|jpe?g)$/i, "");
  return ASSET.test(asset) ? asset : "";
}

// Fills an <img> with the picture, or marks the holder as failed.
export function showPicture(holder, asset, alt = "") {
  holder.dataset.asset = asset;
  holder.dataset.picture = "loading";
  picture(asset).then(
    (data) => {
      if (holder.dataset.asset !== asset) return;
      holder.textContent = "";
      const img = holder.appendChild(document.createElement("img"));
      img.src = data;
      img.alt = alt;
      holder.dataset.picture = "ready";
    },
    () => {
      if (holder.dataset.asset === asset) holder.dataset.picture = "failed";
    },
  );
}

export function mount(ctx) {
  send = ctx.send;
  ctx.on("cosmetic-art", (e) => {
    const entry = pictures.get(e.asset);
    if (!entry || typeof e.data !== "string" || !e.data.startsWith("data:image/")) return;
    settle(e.asset, entry, "ready", e.data);
  });
  ctx.on("cosmetic-error", (e) => {
    const entry = pictures.get(e.asset);
    if (!entry || entry.state !== "loading") return;
    clearTimeout(entry.timer);
    const wait = RETRY_MS[entry.tries - 1];
    if (wait === undefined) {
      settle(e.asset, entry, "failed");
      return;
    }
    entry.state = "retrying";
    entry.timer = setTimeout(() => ask(e.asset, entry), wait);
    for (const fn of watchers) fn(e.asset, entry);
  });

  const root = ctx.shell.addScreen({ id: "cosmetics", title: "Оформление", group: "Аккаунт", icon: "star", order: 40 });
  root.classList.add("cosmetics");
  root.appendChild(make("h1", "online-title", "Оформление"));
  root.appendChild(
    make("p", "online-muted cosmetics-intro", "Баннеры, рамки и значки, которые видят другие игроки в твоём профиле."),
  );
  const grid = root.appendChild(make("div", "cosmetics-grid"));
  const cards = new Map();

  function drawCard(item) {
    const card = cards.get(item.asset);
    const picture = card.querySelector(".cosmetics-picture");
    const state = pictureState(item.asset);
    card.dataset.state = state;
    const status = card.querySelector(".cosmetics-status");
    status.textContent = "";
    if (state === "failed" || state === "missing") {
      picture.textContent = "";
      status.appendChild(
        make("span", "cosmetics-failed", state === "missing" ? "Картинки пока нет в лаунчере." : "Не удалось загрузить."),
      );
      const again = status.appendChild(make("button", "online-link", "Повторить"));
      again.type = "button";
      again.addEventListener("click", () => load(item));
    } else if (state === "retrying") {
      status.appendChild(make("span", "online-muted", "Пробуем ещё раз…"));
    }
  }

  function load(item) {
    showPicture(cards.get(item.asset).querySelector(".cosmetics-picture"), item.asset, item.name);
    drawCard(item);
  }

  for (const item of CATALOGUE) {
    const card = grid.appendChild(make("figure", "cosmetics-card"));
    card.dataset.asset = item.asset;
    card.appendChild(make("div", "cosmetics-picture"));
    const caption = card.appendChild(make("figcaption", "cosmetics-caption"));
    caption.appendChild(make("span", "cosmetics-name", item.name));
    caption.appendChild(make("span", "cosmetics-kind", item.kind));
    card.appendChild(make("div", "cosmetics-status"));
    cards.set(item.asset, card);
  }
  watchers.add((asset) => {
    const item = CATALOGUE.find((i) => i.asset === asset);
    if (item) drawCard(item);
  });

  let loaded = false;
  const observer = new IntersectionObserver((entries) => {
    if (loaded || !entries.some((e) => e.isIntersecting)) return;
    loaded = true;
    for (const item of CATALOGUE) load(item);
  });
  observer.observe(root);
}
