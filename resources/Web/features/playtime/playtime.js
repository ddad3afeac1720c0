// Play time per server, longest first, from the state's "serverSeconds".
import { duration, finite, isObject, make } from "../../shell/format.js";

export function rows(serverSeconds) {
  if (!isObject(serverSeconds)) return [];
  return Object.entries(serverSeconds)
    .filter(([, seconds]) => finite(seconds) && seconds > 0)
    .map(([name, seconds]) => ({ name, seconds }))
    .sort((a, b) => b.seconds - a.seconds || (a.name < b.name ? -1 : 1));
}

export function mount(ctx) {
  const root = ctx.shell.addScreen({ id: "playtime", title: "Время в игре", group: "Игра", icon: "clock", order: 20 });
  root.classList.add("playtime-screen");
  const heading = root.appendChild(make("h1", "screen-title", "Время в игре"));
  heading.id = "playtime-title";
  root.appendChild(make("p", "screen-lead", "Сколько ты провёл на серверах сети Kavrel Games. Время считается, пока игра открыта."));
  const list = root.appendChild(make("ul", "playtime-list"));
  list.id = "playtime-list";
  list.setAttribute("aria-labelledby", heading.id);

  function render(serverSeconds) {
    const found = rows(serverSeconds);
    list.textContent = "";
    if (!found.length) {
      list.appendChild(make("li", "playtime-empty", "Пока пусто — время появится после первой игры."));
      return;
    }
    const top = found[0].seconds;
    for (const row of found) {
      const item = list.appendChild(make("li", "playtime-row"));
      item.dataset.server = row.name;
      item.appendChild(make("span", "playtime-server", row.name));
      item.appendChild(make("span", "playtime-value", duration(row.seconds)));
      const bar = item.appendChild(make("span", "playtime-bar"));
      bar.appendChild(make("span", "playtime-bar-fill")).style.width = `${Math.max(4, (row.seconds / top) * 100)}%`;
    }
    if (found.length > 1) {
      const total = found.reduce((sum, row) => sum + row.seconds, 0);
      const item = list.appendChild(make("li", "playtime-row playtime-total"));
      item.appendChild(make("span", "playtime-server", "Всего"));
      item.appendChild(make("span", "playtime-value", duration(total)));
    }
  }

  ctx.store.subscribe((state) => render(isObject(state) ? state.serverSeconds : null));
  render(null);
}
