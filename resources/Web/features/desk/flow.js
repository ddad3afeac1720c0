// Pause and speed cap of pack downloads: one small control, shown on the play screen's progress
// panel and in the centre, every copy with the same state. Kept apart from the centre itself so
// that the first screen does not wait for the whole centre to load.
import { NBSP, make } from "../../shell/format.js";

export const SPEEDS = [0, 1, 2, 5, 10, 20, 50];

// `send` is set by the centre once it has mounted; until then a change is only shown. One state for
// the whole page, whichever copy of this module asks: the shipped page runs the first screen from one
// script inside index.html, while the centre, loaded later, imports this file as a module of its own.
export const flow = (globalThis.__kavrelFlow ??= { paused: false, speed: 0, listeners: new Set(), send: null });

export function setFlow(change) {
  Object.assign(flow, change);
  if (flow.send) flow.send({ op: "flow", pause: flow.paused, speed: flow.speed });
  for (const listener of flow.listeners) listener();
}

export function flowControls() {
  const pause = make("button", "desk-button desk-flow-pause");
  pause.type = "button";
  pause.addEventListener("click", () => setFlow({ paused: !flow.paused }));
  const speed = make("select", "desk-select desk-flow-speed");
  speed.setAttribute("aria-label", "Ограничение скорости");
  speed.addEventListener("change", () => setFlow({ speed: Number(speed.value) }));
  for (const s of SPEEDS) {
    const option = make("option", "", s === 0 ? "Без ограничения" : s + NBSP + "МБ/с");
    option.value = String(s);
    speed.append(option);
  }
  const root = make("div", "desk-flow");
  root.append(pause, speed);
  const render = () => {
    pause.textContent = flow.paused ? "Продолжить" : "Пауза";
    pause.setAttribute("aria-pressed", String(flow.paused));
    speed.value = String(flow.speed);
  };
  flow.listeners.add(render);
  render();
  return root;
}
