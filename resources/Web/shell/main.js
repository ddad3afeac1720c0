// Starts the page: the event registry, the store and the shell, then every feature, then "ready".
import { FEATURES } from "../features/index.js";
import { send } from "./actions.js";
import { createEvents, installNativeEvent } from "./events.js";
import { createShell } from "./shell.js";
import { createStore } from "./store.js";

const events = createEvents();
const store = createStore();
const shell = createShell({ send, store });
const errorHandlers = new Map(); // owner → Set of functions

events.on("state", (event) => store.setState(event));
events.on("copied", () => shell.toast("Скопировано в буфер обмена.", { kind: "success" }));

// An error ends the operation it belongs to and goes to its owner; errors nobody claims go to the
// notice, so the player always sees them.
events.on("error", (event) => {
  const message = typeof event.message === "string" ? event.message : "";
  const owner = store.owner();
  const latest = store.latest();
  if (owner) store.end(owner);
  const handlers = owner ? errorHandlers.get(owner) : null;
  if (handlers && handlers.size) {
    for (const fn of [...handlers]) {
      try {
        fn({ ...event, message });
      } catch (e) {
        console.error(`[kavrel] the error handler of "${owner}" failed`, e);
      }
    }
    return;
  }
  shell.showError(message, { pack: owner ? latest?.info?.pack : undefined });
});

function onError(owner, fn) {
  if (!errorHandlers.has(owner)) errorHandlers.set(owner, new Set());
  const entry = (e) => fn(e);
  errorHandlers.get(owner).add(entry);
  return () => errorHandlers.get(owner)?.delete(entry);
}

export function contextFor(name) {
  return { name, send, on: events.on, onError, store, shell };
}

function mountAll(features) {
  for (const feature of features) {
    try {
      feature.mount(contextFor(feature.name));
    } catch (e) {
      // One broken feature must not take the others, or the play screen, down with it.
      console.error(`[kavrel] feature "${feature.name}" did not mount`, e);
    }
  }
}

// Kept for tests and for features that are mounted by hand while they are being built.
export const app = { events, store, shell, contextFor, mountAll };

mountAll(FEATURES);
shell.showFirst();
installNativeEvent(events.dispatch);
send("ready");

