// "Центр Kavrel": the game tools for Belqar. Every tool is a "desk" request
// with an operation and a request number; the launcher answers each with a
// "desk" event carrying the same number, so tools may run side by side.
//
// The download controls (pause, speed cap) live in flow.js, which the play
// screen's progress panel uses too.
import { flow, flowControls } from "./flow.js";

const SCREEN = "desk";
const PACK = "belqar";
const GIB = 1024 * 1024 * 1024;
const MIB = 1024 * 1024;
const NBSP = "\u00a0";

const SECTIONS = [
  ["check", "Проверка"],
  ["options", "Настройки игры"],
  ["replays", "Повторы"],
  ["video", "Видео"],
  ["logs", "Журнал"],
  ["overlay", "Оверлей"],
  ["downloads", "Загрузки"],
  ["net", "Сеть"],
  ["library", "Библиотека"],
];

// What each log pattern means to a player and what to do about it.
export const LOG_HINTS = {
  OutOfMemoryError: ["Игре не хватило памяти.", "Закрой лишние программы и запусти игру снова. Если повторится — перезагрузи компьютер."],
  "Java heap space": ["Java исчерпала выделенную ей память.", "Уменьши дальность прорисовки и убери тяжёлые ресурспаки и шейдеры."],
  "No space left": ["На диске закончилось место.", "Освободи несколько гигабайт или перенеси библиотеку игр на другой диск (вкладка «Библиотека»)."],
  AccessDeniedException: ["Игре запрещён доступ к одному из файлов.", "Проверь права на папку библиотеки или перенеси библиотеку в свою домашнюю папку."],
  UnsatisfiedLinkError: ["Не загрузилась системная библиотека игры.", "Нажми «Починить» на вкладке «Проверка» — лаунчер заново скачает файлы игры."],
  UnsupportedClassVersionError: ["Один из модов собран под другую версию Java.", "Убери моды, которые добавлял сам, и нажми «Починить»."],
  MixinApplyError: ["Моды конфликтуют между собой.", "Убери из папки mods моды, добавленные вручную, и нажми «Починить»."],
  "GLFW error": ["Не удалось создать окно игры.", "Отключи шейдеры, выбери окно поменьше и обнови систему."],
  "Connection timed out": ["Сервер не ответил вовремя.", "Проверь интернет и задержку на вкладке «Сеть», попробуй другой регион."],
  "Failed to verify": ["Сервер не подтвердил вход.", "Перезапусти лаунчер и войди в аккаунт снова."],
  UnknownHostException: ["Не найден адрес сервера.", "Проверь подключение к интернету, VPN и настройки DNS."],
  ZipException: ["Один из архивов игры повреждён.", "Нажми «Починить» — повреждённые файлы будут заменены."],
  Corrupt: ["Найдены повреждённые данные.", "Нажми «Починить». Если повреждён мир, восстанови его из резервной копии."],
  InvalidModFile: ["В папке mods лежит неподходящий файл.", "Открой папку mods и убери файлы, которые добавлял сам."],
  OpenGL: ["Проблема с видеодрайвером (OpenGL).", "Снизь настройки графики, отключи шейдеры и обнови систему."],
};

// Options the editor offers. Minecraft keeps the field of view as (degrees − 70) / 40
// and volumes and sensitivity as fractions; the editor shows what a player knows.
const SLIDERS = [
  { key: "fov", label: "Поле зрения", min: 30, max: 110, step: 1, toView: (v) => Math.round(70 + 40 * v), fromView: (d) => fixed((d - 70) / 40, 3), unit: "°", fallback: "0.0" },
  { key: "renderDistance", label: "Дальность прорисовки", min: 2, max: 32, step: 1, toView: (v) => Math.round(v), fromView: (d) => String(d), unit: " чанков", fallback: "12" },
  { key: "simulationDistance", label: "Дальность симуляции", min: 5, max: 32, step: 1, toView: (v) => Math.round(v), fromView: (d) => String(d), unit: " чанков", fallback: "12" },
  { key: "maxFps", label: "Частота кадров", min: 10, max: 260, step: 10, toView: (v) => Math.round(v), fromView: (d) => String(d), unit: " к/с", fallback: "120", top: "без ограничения" },
  { key: "mouseSensitivity", label: "Чувствительность мыши", min: 0, max: 200, step: 1, toView: (v) => Math.round(v * 200), fromView: (d) => fixed(d / 200, 3), unit: NBSP + "%", fallback: "0.5" },
  { key: "soundCategory_master", label: "Общая громкость", min: 0, max: 100, step: 1, toView: (v) => Math.round(v * 100), fromView: (d) => fixed(d / 100, 2), unit: NBSP + "%", fallback: "1.0" },
  { key: "soundCategory_music", label: "Музыка", min: 0, max: 100, step: 1, toView: (v) => Math.round(v * 100), fromView: (d) => fixed(d / 100, 2), unit: NBSP + "%", fallback: "1.0" },
  { key: "chatScale", label: "Размер чата", min: 0, max: 100, step: 1, toView: (v) => Math.round(v * 100), fromView: (d) => fixed(d / 100, 2), unit: NBSP + "%", fallback: "1.0" },
  { key: "entityDistanceScaling", label: "Дальность существ", min: 50, max: 500, step: 25, toView: (v) => Math.round(v * 100), fromView: (d) => fixed(d / 100, 2), unit: NBSP + "%", fallback: "1.0" },
];
const TOGGLES = [
  ["autoJump", "Автопрыжок"],
  ["toggleSprint", "Бег переключением"],
  ["toggleCrouch", "Присед переключением"],
  ["bobView", "Покачивание камеры"],
  ["entityShadows", "Тени существ"],
  ["showSubtitles", "Субтитры"],
  ["invertYMouse", "Инверсия мыши"],
];
const CHOICES = [
  { key: "graphicsMode", label: "Графика", options: [["0", "Быстрая"], ["1", "Детальная"], ["2", "Превосходная"]], fallback: "1" },
  { key: "particles", label: "Частицы", options: [["0", "Все"], ["1", "Меньше"], ["2", "Минимум"]], fallback: "0" },
  { key: "guiScale", label: "Размер интерфейса", options: [["0", "Авто"], ["1", "1×"], ["2", "2×"], ["3", "3×"], ["4", "4×"]], fallback: "0" },
  { key: "lang", label: "Язык игры", options: [["ru_ru", "Русский"], ["en_us", "English"], ["uk_ua", "Українська"], ["be_by", "Беларуская"], ["kk_kz", "Қазақша"]], fallback: "ru_ru" },
];

const ACTION_NAMES = {
  "key.forward": "Вперёд", "key.back": "Назад", "key.left": "Влево", "key.right": "Вправо",
  "key.jump": "Прыжок", "key.sneak": "Красться", "key.sprint": "Бег", "key.inventory": "Инвентарь",
  "key.drop": "Выбросить предмет", "key.chat": "Чат", "key.command": "Команда", "key.playerlist": "Список игроков",
  "key.attack": "Атака", "key.use": "Использовать", "key.pickItem": "Выбрать блок", "key.screenshot": "Снимок экрана",
  "key.togglePerspective": "Вид от третьего лица", "key.fullscreen": "Полный экран", "key.swapOffhand": "Сменить руку",
  "key.advancements": "Достижения", "key.socialInteractions": "Игроки рядом", "key.smoothCamera": "Плавная камера",
};
const KEY_NAMES = {
  space: "Пробел", "left.shift": "Левый Shift", "right.shift": "Правый Shift", "left.control": "Левый Ctrl",
  "right.control": "Правый Ctrl", "left.alt": "Левый Alt", "right.alt": "Правый Alt", tab: "Tab", enter: "Enter",
  escape: "Esc", backspace: "Backspace", "caps.lock": "Caps Lock", up: "↑", down: "↓", left: "←", right: "→",
  "left.win": "Левый Cmd", "right.win": "Правый Cmd", grave: "Ё", slash: "/", "f11": "F11", "f2": "F2", "f5": "F5",
};

const OVERLAY_KEY = "kavrel.desk.overlay";
const OVERLAY_DEFAULT = { enabled: true, fps: true, ping: true, clock: false, coordinates: false, corner: "top-left", opacity: 80, scale: 100 };

function fixed(value, digits) {
  return String(Number(value.toFixed(digits)));
}

function decimal(value, digits) {
  return value.toFixed(digits).replace(".", ",");
}

function bytes(value) {
  if (typeof value !== "number" || !isFinite(value)) return "—";
  if (value >= GIB) return decimal(value / GIB, 1) + NBSP + "ГБ";
  return decimal(value / MIB, 1) + NBSP + "МБ";
}

function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === "class") node.className = value;
    else if (name === "text") node.textContent = value;
    else if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? "" : String(value));
  }
  for (const child of children.flat()) if (child !== null && child !== undefined) node.append(child);
  return node;
}

// One term of a fact list; a wrapper keeps the term above its value in the list's grid.
function factOf(name, value) {
  return el("div", { class: "desk-fact" }, el("dt", { text: name }), el("dd", { text: value }));
}

const REPLAY_FIELDS = { server: "Сервер", world: "Мир", seconds: "Длительность", frames: "Кадров", nick: "Игрок", date: "Дата", version: "Версия" };

function replayValue(key, value) {
  if (key === "seconds" && typeof value === "number") return Math.floor(value / 60) + NBSP + "мин " + (value % 60) + NBSP + "с";
  if (Array.isArray(value)) return String(value.length);
  if (value && typeof value === "object") return "…";
  return String(value);
}

function isError(result) {
  return result && typeof result === "object" && !Array.isArray(result) && typeof result.error === "string";
}

// A readable name for a key binding value such as "key.keyboard.left.shift".
export function keyName(value) {
  if (typeof value !== "string") return "";
  if (value === "key.keyboard.unknown") return "не назначена";
  const mouse = /^key\.mouse\.(left|right|middle|\d+)$/.exec(value);
  if (mouse) return { left: "Левая кнопка мыши", right: "Правая кнопка мыши", middle: "Средняя кнопка мыши" }[mouse[1]] || "Кнопка мыши " + mouse[1];
  const keyboard = /^key\.keyboard\.(.+)$/.exec(value);
  if (!keyboard) return value;
  const name = keyboard[1];
  if (KEY_NAMES[name]) return KEY_NAMES[name];
  if (/^keypad\./.test(name)) return "Цифр. " + name.slice(7).toUpperCase();
  if (/^f\d{1,2}$/.test(name)) return name.toUpperCase();
  return name.length === 1 ? name.toUpperCase() : name.replace(/\./g, " ");
}

export function actionName(key) {
  const action = key.replace(/^key_/, "");
  if (ACTION_NAMES[action]) return ACTION_NAMES[action];
  const hotbar = /^key\.hotbar\.(\d)$/.exec(action);
  if (hotbar) return "Слот " + hotbar[1];
  return action.replace(/^key\./, "").replace(/\./g, " ");
}

// Averages per region of the probe's samples; failed samples (−1) do not count.
export function regionSummary(samples) {
  const names = ["Москва", "Азия"];
  return names.map((name, index) => {
    const list = Array.isArray(samples) && Array.isArray(samples[index]) ? samples[index] : [];
    const good = list.filter((s) => typeof s === "number" && s >= 0);
    const average = good.length ? Math.round(good.reduce((a, b) => a + b, 0) / good.length) : null;
    return { name, samples: list, average, lost: list.length - good.length };
  });
}

// ---- the screen ------------------------------------------------------------------------------------

export function mount(ctx) {
  const root = ctx.shell.addScreen({ id: SCREEN, title: "Центр Kavrel", group: "Инструменты", icon: "tools", order: 10 });
  root.classList.add("desk");

  let nextRid = 0;
  const waiting = new Map();
  const request = (op, fields = {}) => {
    const rid = ++nextRid;
    ctx.send("desk", { op, rid, ...fields });
    return new Promise((resolve) => waiting.set(rid, resolve));
  };
  ctx.on("desk", (event) => {
    const resolve = waiting.get(event.rid);
    if (!resolve) return;
    waiting.delete(event.rid);
    resolve(event.result);
  });
  flow.send = (fields) => request(fields.op, { pause: fields.pause, speed: fields.speed });

  const tabs = el("div", { class: "desk-tabs", role: "tablist", "aria-label": "Инструменты" });
  const panels = el("div", { class: "desk-panels" });
  root.append(
    el("header", { class: "desk-head" },
      el("h1", { class: "desk-title", text: "Центр Kavrel" }),
      el("p", { class: "desk-sub", text: "Проверка, починка и настройки Belqar" })),
    tabs,
    panels,
  );

  const sections = {};
  let current = "check";
  const visible = () => !root.hidden;
  const show = (id) => {
    current = id;
    for (const [key, section] of Object.entries(sections)) {
      const active = key === id;
      section.tab.setAttribute("aria-selected", String(active));
      section.tab.tabIndex = active ? 0 : -1;
      section.panel.hidden = !active;
    }
    if (visible()) sections[id].onShow?.();
  };
  for (const [id, title] of SECTIONS) {
    const tab = el("button", { type: "button", class: "desk-tab", role: "tab", id: "desk-tab-" + id, "data-section": id, text: title, onclick: () => show(id) });
    const panel = el("section", { class: "desk-panel", role: "tabpanel", id: "desk-" + id, "aria-labelledby": "desk-tab-" + id });
    tabs.append(tab);
    panels.append(panel);
    sections[id] = { tab, panel };
  }
  tabs.addEventListener("keydown", (event) => {
    const ids = SECTIONS.map(([id]) => id);
    const current = ids.indexOf(document.activeElement?.dataset?.section);
    if (current < 0 || (event.key !== "ArrowRight" && event.key !== "ArrowLeft")) return;
    const next = ids[(current + (event.key === "ArrowRight" ? 1 : ids.length - 1)) % ids.length];
    show(next);
    sections[next].tab.focus();
    event.preventDefault();
  });

  const busy = () => ctx.store.state?.busy === true;
  const status = (panel) => {
    const line = el("p", { class: "desk-status", role: "status" });
    panel.append(line);
    return (text, kind = "") => {
      line.textContent = text || "";
      line.dataset.kind = kind;
    };
  };

  // A long operation's progress: the launcher's "progress" events while it runs.
  let longRunning = null;
  const progressBar = (panel) => {
    const fill = el("div", { class: "desk-progress-fill" });
    const message = el("span", { class: "desk-progress-message" });
    const box = el("div", { class: "desk-progress", hidden: true }, message, el("div", { class: "desk-progress-track" }, fill));
    panel.append(box);
    return {
      start(text) {
        box.hidden = false;
        message.textContent = text;
        fill.style.width = "0%";
      },
      update(event) {
        if (typeof event.message === "string") message.textContent = event.message;
        if (typeof event.fraction === "number") fill.style.width = Math.round(Math.min(1, Math.max(0, event.fraction)) * 100) + "%";
      },
      stop() {
        box.hidden = true;
      },
    };
  };
  ctx.on("progress", (event) => longRunning?.update(event));
  const runLong = async (bar, text, op) => {
    longRunning = bar;
    bar.start(text);
    try {
      return await request(op);
    } finally {
      longRunning = null;
      bar.stop();
    }
  };

  // ---- check, load, repair -------------------------------------------------------------------------
  {
    const panel = sections.check.panel;
    const facts = el("dl", { class: "desk-facts" });
    const verdict = el("p", { class: "desk-verdict" });
    const advice = el("ul", { class: "desk-advice" });
    const checkButton = el("button", { type: "button", class: "desk-button", text: "Проверить снова", onclick: () => check() });
    const loadButton = el("button", { type: "button", class: "desk-button", text: "Докачать", onclick: () => long("load", "Докачиваем Belqar…", "Belqar загружен.") });
    const repairButton = el("button", { type: "button", class: "desk-button desk-button-primary", text: "Починить", onclick: () => long("repair", "Чиним Belqar…", "Починка завершена: все файлы на месте.") });
    panel.append(
      el("p", { class: "desk-lead", text: "Место на диске и память, затем починка: лаунчер сверит файлы Belqar и вернёт повреждённые." }),
      facts, verdict, advice,
      el("div", { class: "desk-actions" }, checkButton, loadButton, repairButton),
    );
    const bar = progressBar(panel);
    const say = status(panel);
    const fact = (name, value) => [factOf(name, value)];
    // After a repair or load the check runs again quietly, under that operation's outcome.
    const check = async ({ quiet = false } = {}) => {
      if (!quiet) say("Проверяем…");
      const result = await request("check");
      if (isError(result)) {
        facts.replaceChildren();
        verdict.textContent = "";
        advice.replaceChildren(el("li", { text: "Если библиотека игр на внешнем диске — подключи его и проверь снова." }));
        return say(result.error, "error");
      }
      if (!quiet) say("");
      facts.replaceChildren(
        ...fact("Память", bytes(result.ram)),
        ...fact("Свободно на диске", bytes(result.free)),
        ...fact("Нужно для игры", bytes(result.need)),
        ...fact("Belqar", result.installed ? "установлен" : "не установлен"),
      );
      const steps = [];
      if (result.running) steps.push("Игра запущена. Закрой её, прежде чем чинить или переносить библиотеку.");
      if (result.free < result.need) steps.push("Освободи ещё " + bytes(result.need - result.free) + " или перенеси библиотеку на другой диск (вкладка «Библиотека»).");
      if (result.ram < 4 * GIB) steps.push("Памяти меньше 4" + NBSP + "ГБ: закрой браузер и другие программы перед игрой.");
      if (!result.installed) steps.push("Belqar ещё не установлен — нажми «Докачать».");
      verdict.textContent = result.ready ? "Всё готово к игре." : "Есть что поправить:";
      verdict.dataset.kind = result.ready ? "ok" : "warn";
      advice.replaceChildren(...steps.map((text) => el("li", { text })));
    };
    const long = async (op, text, done) => {
      if (busy()) return say("Сначала закрой игру или дождись установки.", "error");
      say("");
      const result = await runLong(bar, text, op);
      if (isError(result)) return say(result.error, "error");
      say(done, "ok");
      check({ quiet: true });
    };
    sections.check.onShow = () => {
      if (!facts.childElementCount) check();
    };
  }

  // ---- options -------------------------------------------------------------------------------------
  {
    const panel = sections.options.panel;
    const sliders = el("div", { class: "desk-grid" });
    const toggles = el("div", { class: "desk-toggles" });
    const choices = el("div", { class: "desk-grid" });
    const keys = el("dl", { class: "desk-keys" });
    const save = el("button", { type: "button", class: "desk-button desk-button-primary", text: "Сохранить", disabled: true, onclick: () => apply() });
    const reload = el("button", { type: "button", class: "desk-button", text: "Перечитать", onclick: () => load() });
    panel.append(
      el("p", { class: "desk-lead", text: "Настройки Minecraft для Belqar. Сохраняй, когда игра закрыта." }),
      el("h2", { class: "desk-h2", text: "Экран и звук" }), sliders,
      el("h2", { class: "desk-h2", text: "Управление" }), toggles,
      el("h2", { class: "desk-h2", text: "Графика" }), choices,
      el("h2", { class: "desk-h2", text: "Клавиши" }), keys,
      el("div", { class: "desk-actions desk-actions-sticky" }, reload, save),
    );
    const say = status(panel);
    let read = {};
    const changed = {};
    const mark = (key, value) => {
      if (read[key] === value) delete changed[key];
      else changed[key] = value;
      save.disabled = Object.keys(changed).length === 0;
    };
    const render = () => {
      sliders.replaceChildren(...SLIDERS.map((s) => {
        const raw = Number(read[s.key] ?? s.fallback);
        const start = Math.min(s.max, Math.max(s.min, s.toView(isFinite(raw) ? raw : Number(s.fallback))));
        const input = el("input", { type: "range", min: s.min, max: s.max, step: s.step, value: start, "data-key": s.key, "aria-label": s.label });
        const shown = el("output", { class: "desk-value" });
        const text = (v) => (s.top && Number(v) >= s.max ? s.top : v + s.unit);
        shown.textContent = text(start);
        input.addEventListener("input", () => {
          shown.textContent = text(input.value);
          mark(s.key, s.fromView(Number(input.value)));
        });
        return el("label", { class: "desk-slider" }, el("span", { class: "desk-label", text: s.label }), shown, input);
      }));
      toggles.replaceChildren(...TOGGLES.map(([key, label]) => {
        const input = el("input", { type: "checkbox", "data-key": key, role: "switch" });
        input.checked = read[key] === "true";
        input.addEventListener("change", () => mark(key, input.checked ? "true" : "false"));
        return el("label", { class: "desk-toggle" }, input, el("span", { text: label }));
      }));
      choices.replaceChildren(...CHOICES.map((c) => {
        const select = el("select", { class: "desk-select", "data-key": c.key, "aria-label": c.label }, c.options.map(([value, label]) => el("option", { value, text: label })));
        select.value = c.options.some(([v]) => v === read[c.key]) ? read[c.key] : c.fallback;
        select.addEventListener("change", () => mark(c.key, select.value));
        return el("label", { class: "desk-choice" }, el("span", { class: "desk-label", text: c.label }), select);
      }));
      const bindings = Object.keys(read).filter((k) => k.startsWith("key_")).sort();
      keys.replaceChildren(...(bindings.length
        ? bindings.map((k) => el("div", { class: "desk-key" }, el("dt", { text: actionName(k) }), el("dd", {}, el("kbd", { text: keyName(read[k]) }))))
        : [el("dd", { class: "desk-empty", text: "Клавиши ещё не настраивались: игра создаст их при первом запуске." })]));
    };
    const load = async () => {
      const result = await request("options");
      if (isError(result)) return say(result.error, "error");
      read = result && typeof result === "object" ? result : {};
      for (const key of Object.keys(changed)) delete changed[key];
      save.disabled = true;
      say("");
      render();
    };
    const apply = async () => {
      const values = { ...changed };
      save.disabled = true;
      const result = await request("apply", { values });
      if (isError(result)) {
        save.disabled = false;
        return say(result.error, "error");
      }
      Object.assign(read, values);
      for (const key of Object.keys(values)) delete changed[key];
      say("Настройки сохранены.", "ok");
    };
    sections.options.onShow = () => {
      if (!sliders.childElementCount) load();
    };
  }

  // ---- replays -------------------------------------------------------------------------------------
  {
    const panel = sections.replays.panel;
    const nick = el("input", { type: "text", class: "desk-input", maxlength: 16, spellcheck: "false", "aria-label": "Никнейм", placeholder: "Никнейм" });
    const list = el("ul", { class: "desk-list desk-replays" });
    const viewer = el("div", { class: "desk-viewer", hidden: true });
    panel.append(
      el("p", { class: "desk-lead", text: "Повторы, которые записала игра. Показаны 30 последних." }),
      el("div", { class: "desk-row" }, nick, el("button", { type: "button", class: "desk-button", text: "Показать", onclick: () => listReplays() })),
      el("div", { class: "desk-split" }, list, viewer),
    );
    const say = status(panel);
    const when = (name) => {
      const stamp = /(\d{4})-(\d{2})-(\d{2})[_T-]?(\d{2})?[.:-]?(\d{2})?/.exec(name);
      if (!stamp) return name.replace(/\.json$/, "");
      return stamp[3] + "." + stamp[2] + "." + stamp[1] + (stamp[4] ? " " + stamp[4] + ":" + (stamp[5] || "00") : "");
    };
    const open = async (file, button) => {
      for (const other of list.querySelectorAll("button")) other.removeAttribute("aria-current");
      button.setAttribute("aria-current", "true");
      const result = await request("replay", { nick: nick.value.trim(), file });
      viewer.hidden = false;
      if (isError(result)) return viewer.replaceChildren(el("p", { class: "desk-viewer-error", text: result.error }));
      const facts = el("dl", { class: "desk-facts" });
      if (result && typeof result === "object" && !Array.isArray(result)) {
        for (const [key, value] of Object.entries(result).slice(0, 8)) facts.append(factOf(REPLAY_FIELDS[key] || key, replayValue(key, value)));
      }
      viewer.replaceChildren(el("h2", { class: "desk-h2", text: when(file) }), facts, el("pre", { class: "desk-json", text: JSON.stringify(result, null, 2).slice(0, 4000) }));
    };
    const listReplays = async () => {
      const who = nick.value.trim();
      const result = await request("list", { nick: who });
      viewer.hidden = true;
      if (isError(result)) return say(result.error, "error");
      const names = Array.isArray(result) ? result : [];
      say(names.length ? "" : "Повторов игрока " + (who || "—") + " пока нет.");
      list.replaceChildren(...names.map((name) => {
        const button = el("button", { type: "button", class: "desk-list-item", title: name, text: when(name), onclick: () => open(name, button) });
        return el("li", {}, button);
      }));
    };
    sections.replays.onShow = () => {
      if (!nick.value) nick.value = ctx.store.state?.profile?.nick || "";
      if (!list.childElementCount && nick.value) listReplays();
    };
  }

  // ---- video export --------------------------------------------------------------------------------
  {
    const panel = sections.video.panel;
    const file = el("input", { type: "file", class: "desk-file", accept: "video/mp4,video/webm,.mp4,.webm", "aria-label": "Ролик" });
    const button = el("button", { type: "button", class: "desk-button desk-button-primary", text: "Сохранить как…", disabled: true, onclick: () => exportVideo() });
    panel.append(
      el("p", { class: "desk-lead", text: "Выбери записанный ролик (MP4 или WebM) и сохрани его туда, где его удобно найти." }),
      el("div", { class: "desk-row" }, file, button),
    );
    const say = status(panel);
    file.addEventListener("change", () => {
      button.disabled = !file.files?.length;
      say("");
    });
    const exportVideo = async () => {
      const chosen = file.files?.[0];
      if (!chosen) return;
      const data = await new Promise((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ""));
        reader.onerror = () => resolve("");
        reader.readAsDataURL(chosen);
      });
      const format = /mp4$/i.test(chosen.type) || /\.mp4$/i.test(chosen.name) ? "mp4" : "webm";
      const result = await request("export", { format, data });
      if (isError(result)) return say(result.error, "error");
      say(result === true ? "Видео сохранено." : "Сохранение отменено.", result === true ? "ok" : "");
    };
  }

  // ---- log scan ------------------------------------------------------------------------------------
  {
    const panel = sections.logs.panel;
    const found = el("ul", { class: "desk-findings" });
    const openLog = el("button", { type: "button", class: "desk-button", text: "Открыть журнал", onclick: () => {
      ctx.store.begin("desk-log");
      setTimeout(() => ctx.store.end("desk-log"), 2000);
      ctx.send("game-log", { id: PACK });
    } });
    panel.append(
      el("p", { class: "desk-lead", text: "Лаунчер прочитает конец журнала запуска и подскажет, что случилось." }),
      el("div", { class: "desk-actions" }, el("button", { type: "button", class: "desk-button desk-button-primary", text: "Проверить журнал", onclick: () => scan() }), openLog),
      found,
    );
    const say = status(panel);
    ctx.onError("desk-log", (event) => say(event.message, "error"));
    const scan = async () => {
      const result = await request("logs");
      if (isError(result)) return say(result.error, "error");
      const patterns = Array.isArray(result) ? result.filter((p) => LOG_HINTS[p]) : [];
      say(patterns.length ? "" : "Известных ошибок в журнале нет. Если игра всё же падает — нажми «Починить» на вкладке «Проверка».", patterns.length ? "" : "ok");
      found.replaceChildren(...patterns.map((p) => el("li", { class: "desk-finding" },
        el("strong", { text: LOG_HINTS[p][0] }),
        el("span", { class: "desk-next", text: LOG_HINTS[p][1] }),
        el("code", { text: p }))));
    };
    sections.logs.onShow = () => {
      if (!found.childElementCount) scan();
    };
  }

  // ---- overlay -------------------------------------------------------------------------------------
  {
    const panel = sections.overlay.panel;
    let settings = { ...OVERLAY_DEFAULT };
    try {
      settings = { ...settings, ...JSON.parse(localStorage.getItem(OVERLAY_KEY) || "{}") };
    } catch {
      // a broken copy of the settings: start from the defaults
    }
    const toggle = (key, label) => {
      const input = el("input", { type: "checkbox", "data-key": key, role: "switch" });
      input.checked = Boolean(settings[key]);
      input.addEventListener("change", () => (settings[key] = input.checked));
      return el("label", { class: "desk-toggle" }, input, el("span", { text: label }));
    };
    const range = (key, label, min, max) => {
      const input = el("input", { type: "range", min, max, step: 5, value: settings[key], "data-key": key, "aria-label": label });
      const shown = el("output", { class: "desk-value", text: settings[key] + NBSP + "%" });
      input.addEventListener("input", () => {
        settings[key] = Number(input.value);
        shown.textContent = input.value + NBSP + "%";
      });
      return el("label", { class: "desk-slider" }, el("span", { class: "desk-label", text: label }), shown, input);
    };
    const corner = el("select", { class: "desk-select", "data-key": "corner", "aria-label": "Угол экрана" },
      [["top-left", "Слева вверху"], ["top-right", "Справа вверху"], ["bottom-left", "Слева внизу"], ["bottom-right", "Справа внизу"]].map(([v, t]) => el("option", { value: v, text: t })));
    corner.value = settings.corner;
    corner.addEventListener("change", () => (settings.corner = corner.value));
    panel.append(
      el("p", { class: "desk-lead", text: "Что показывать поверх игры. Изменения вступят в силу при следующем запуске." }),
      el("div", { class: "desk-toggles" }, toggle("enabled", "Оверлей включён"), toggle("fps", "Кадры в секунду"), toggle("ping", "Задержка до сервера"), toggle("clock", "Часы"), toggle("coordinates", "Координаты")),
      el("div", { class: "desk-grid" }, el("label", { class: "desk-choice" }, el("span", { class: "desk-label", text: "Угол экрана" }), corner), range("opacity", "Непрозрачность", 20, 100), range("scale", "Размер", 50, 200)),
      el("div", { class: "desk-actions" }, el("button", { type: "button", class: "desk-button desk-button-primary", text: "Сохранить", onclick: () => save() })),
    );
    const say = status(panel);
    const save = async () => {
      const result = await request("overlay", { overlay: settings });
      if (isError(result)) return say(result.error, "error");
      try {
        localStorage.setItem(OVERLAY_KEY, JSON.stringify(settings));
      } catch {
        // the page's storage is full or off; the game has the settings anyway
      }
      say("Настройки оверлея сохранены.", "ok");
    };
  }

  // ---- downloads -----------------------------------------------------------------------------------
  {
    const panel = sections.downloads.panel;
    const now = el("p", { class: "desk-download", text: "Сейчас ничего не скачивается." });
    panel.append(
      el("p", { class: "desk-lead", text: "Пауза и ограничение скорости для скачивания сборок — чтобы не мешать другим в сети." }),
      flowControls(),
      el("p", { class: "desk-note", text: "Пауза действует сразу. Новое ограничение скорости начинает работать со следующего файла или следующей попытки." }),
      now,
    );
    ctx.on("progress", (event) => {
      if (typeof event.received !== "number" || typeof event.total !== "number") return;
      const speed = typeof event.speed === "number" && !flow.paused ? " · " + decimal(event.speed / MIB, 1) + NBSP + "МБ/с" : "";
      now.textContent = (event.message || "Скачиваем") + " " + bytes(event.received) + " из " + bytes(event.total) + speed;
    });
    ctx.on("state", () => {
      if (!busy()) now.textContent = "Сейчас ничего не скачивается.";
    });
  }

  // ---- region latency ------------------------------------------------------------------------------
  {
    const panel = sections.net.panel;
    const table = el("div", { class: "desk-regions" });
    const button = el("button", { type: "button", class: "desk-button desk-button-primary", text: "Измерить", onclick: () => measure() });
    panel.append(
      el("p", { class: "desk-lead", text: "Задержка до игровых серверов: три замера на регион, среднее по удачным." }),
      el("div", { class: "desk-actions" }, button),
      table,
    );
    const say = status(panel);
    const measure = async () => {
      button.disabled = true;
      say("Измеряем… Это займёт несколько секунд.");
      const result = await request("net");
      button.disabled = false;
      if (isError(result)) return say(result.error, "error");
      say("");
      const regions = regionSummary(result);
      const best = regions.filter((r) => r.average !== null).sort((a, b) => a.average - b.average)[0];
      table.replaceChildren(...regions.map((r) => el("div", { class: "desk-region", "data-best": best === r ? "true" : null },
        el("span", { class: "desk-region-name", text: r.name }),
        el("span", { class: "desk-region-ms", text: r.average === null ? "нет ответа" : r.average + NBSP + "мс" }),
        el("span", { class: "desk-region-samples", text: r.samples.map((s) => (s >= 0 ? s : "×")).join(" · ") + (r.lost ? " (потеряно " + r.lost + ")" : "") }))));
      if (best) say("Лучше всего играть на сервере «" + best.name + "».", "ok");
      else say("Серверы не ответили. Проверь подключение к интернету.", "error");
    };
  }

  // ---- library move --------------------------------------------------------------------------------
  {
    const panel = sections.library.panel;
    const button = el("button", { type: "button", class: "desk-button desk-button-primary", text: "Выбрать папку…", onclick: () => move() });
    panel.append(
      el("p", { class: "desk-lead", text: "Перенеси библиотеку игр на другой диск. Лаунчер скопирует Belqar, сверит копию и только потом уберёт старую папку в Корзину." }),
      el("ul", { class: "desk-advice" },
        el("li", { text: "Выбери пустую папку на диске, где достаточно места." }),
        el("li", { text: "Игра во время переноса должна быть закрыта." })),
      el("div", { class: "desk-actions" }, button),
    );
    const bar = progressBar(panel);
    const say = status(panel);
    const move = async () => {
      if (busy()) return say("Сначала закрой игру или дождись установки.", "error");
      button.disabled = true;
      say("");
      const result = await runLong(bar, "Переносим библиотеку…", "move");
      button.disabled = false;
      if (isError(result)) return say(result.error, "error");
      if (result === true) say("Библиотека перенесена. Старая папка — в Корзине.", "ok");
    };
  }

  ctx.store.subscribe(() => {
    const disabled = busy();
    for (const section of ["check", "library"])
      for (const button of sections[section].panel.querySelectorAll(".desk-actions .desk-button")) button.toggleAttribute("data-busy", disabled);
  });

  show("check");
  // A tool's first request goes out when the player first sees it, not at start-up.
  root.addEventListener("kavrel-show", () => sections[current].onShow?.());
  return { show };
}
