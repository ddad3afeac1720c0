// The launcher's own version and its self-update: a line in the sidebar's footer, and the control in
// the title bar's top-left corner while there is something to show or to do. The host lets clicks
// through to that corner only while the page says the control is visible ("update-control").
import { isObject, make, text } from "../../shell/format.js";

// What the footer says by phase. "idle" says nothing; "current" is folded into the version line.
const LINES = {
  checking: () => "Проверяем обновления лаунчера…",
  location: () => "Автообновление не работает из этой папки",
  available: (v) => `Доступна новая версия${v}`,
  downloading: (v) => `Скачиваем новую версию${v}…`,
  pending: (v, blocked) => `Обновление${v}${blocked ? " установится, когда закончится игра" : " установится после перезапуска"}`,
  failed: () => "Не удалось проверить обновления",
};

// The title bar's control by situation: the words, the button (label, action) and its look.
// Nothing to show: not configured, or up to date with automatic updates on.
function controlFor(updates) {
  if (updates.configured !== true) return null;
  const offered = text(updates.available);
  const version = offered ? ` ${offered}` : "";
  switch (updates.phase) {
    case "checking":
      return { phase: "checking", words: "Проверяем обновления…" };
    case "location":
      return {
        phase: "location",
        words: "Обновление недоступно",
        button: { label: "Как включить", action: "update-location" },
      };
    case "available":
      return {
        phase: "available",
        words: `Доступна версия${version}`,
        button: { label: "Скачать", action: "update-check" },
      };
    case "downloading":
      return { phase: "downloading", words: `Скачиваем версию${version}…`, progress: true };
    case "pending":
      return {
        phase: "pending",
        // The button's label takes most of the corner: the words stay short.
        words: updates.blocked === true ? "После игры" : offered || "Готово",
        full: updates.blocked === true ? `Обновление${version} установится после игры` : `Обновление${version} скачано`,
        button: {
          label: "Установить и перезапустить",
          action: "update-check",
          disabled: updates.blocked === true,
          reason: "Сейчас идёт игра или установка — обновление установится, когда она закончится.",
        },
      };
    case "failed":
      return {
        phase: "failed",
        words: "Не удалось обновить",
        button: { label: "Повторить", action: "update-check" },
      };
  }
  if (updates.ready === true && updates.automatic !== true) {
    return {
      phase: "off",
      words: "Автообновление выключено",
      button: { label: "Включить", action: "update-enable" },
    };
  }
  return null;
}

export function mount(ctx) {
  const slot = ctx.shell.region("footer");
  const version = slot.appendChild(make("div", "launcher-version"));
  version.id = "launcher-version";
  const line = slot.appendChild(make("div", "launcher-update"));
  line.id = "launcher-update";
  line.hidden = true;

  const corner = ctx.shell.region("titlebar-left");
  const control = corner.appendChild(make("div", "updates-control"));
  control.id = "updates-control";
  control.hidden = true;
  control.setAttribute("role", "status");
  const words = control.appendChild(make("span", "updates-words"));
  const bar = control.appendChild(make("span", "updates-progress"));
  bar.appendChild(make("span", "updates-progress-run"));
  const button = control.appendChild(make("button", "updates-button"));
  button.type = "button";
  let shownAction = null;
  let reportedVisible = null;

  button.addEventListener("click", () => {
    if (button.disabled || !shownAction) return;
    ctx.send(shownAction);
  });

  function reportVisible(visible) {
    if (visible === reportedVisible) return;
    reportedVisible = visible;
    ctx.send("update-control", { visible });
  }

  function renderControl(updates) {
    const shown = controlFor(updates);
    control.hidden = !shown;
    reportVisible(Boolean(shown));
    if (!shown) return;
    control.dataset.phase = shown.phase;
    words.textContent = shown.words;
    words.title = shown.full ?? "";
    bar.hidden = !shown.progress;
    button.hidden = !shown.button;
    shownAction = shown.button?.action ?? null;
    if (!shown.button) return;
    button.textContent = shown.button.label;
    button.dataset.action = shown.button.action;
    button.disabled = shown.button.disabled === true;
    button.title = button.disabled ? shown.button.reason : "";
    if (button.disabled) button.setAttribute("aria-description", shown.button.reason);
    else button.removeAttribute("aria-description");
  }

  function render(updates) {
    if (!isObject(updates)) return;
    const configured = updates.configured === true;
    const v = text(updates.version);
    const current = configured && updates.phase === "current";
    version.textContent = v ? `Версия ${v}${current ? " · актуальная" : ""}` : "";
    const say = configured && Object.hasOwn(LINES, updates.phase) ? LINES[updates.phase] : null;
    line.hidden = !say;
    if (say) {
      const offered = text(updates.available);
      line.textContent = say(offered ? ` ${offered}` : "", updates.blocked === true);
      line.dataset.phase = updates.phase;
    }
    renderControl(updates);
  }

  ctx.store.subscribe((state) => isObject(state) && render(state.updates));
  ctx.on("launcher-update", (event) => render(event.updates));
  ctx.on("update-busy", () => ctx.shell.toast("Обновить лаунчер можно, когда закончится игра или установка."));
}
