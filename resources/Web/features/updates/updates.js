// The launcher's own version and its self-update, as a line in the sidebar's footer.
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

export function mount(ctx) {
  const slot = ctx.shell.region("footer");
  const version = slot.appendChild(make("div", "launcher-version"));
  version.id = "launcher-version";
  const line = slot.appendChild(make("div", "launcher-update"));
  line.id = "launcher-update";
  line.hidden = true;

  function render(updates) {
    if (!isObject(updates)) return;
    const configured = updates.configured === true;
    const v = text(updates.version);
    const current = configured && updates.phase === "current";
    version.textContent = v ? `Версия ${v}${current ? " · актуальная" : ""}` : "";
    const say = configured && Object.hasOwn(LINES, updates.phase) ? LINES[updates.phase] : null;
    line.hidden = !say;
    if (!say) return;
    const offered = text(updates.available);
    line.textContent = say(offered ? ` ${offered}` : "", updates.blocked === true);
    line.dataset.phase = updates.phase;
  }

  ctx.store.subscribe((state) => isObject(state) && render(state.updates));
  ctx.on("launcher-update", (event) => render(event.updates));
  ctx.on("update-busy", () => ctx.shell.toast("Обновить лаунчер можно, когда закончится игра или установка."));
}
