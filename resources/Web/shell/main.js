// Starts the page: the event registry, the store and the shell, "ready", the features the first
// screen needs, then the other features.
import { FEATURES } from "../features/index.js";
import { send } from "./actions.js";
import { createEvents, holdNativeEvents, installNativeEvent } from "./events.js";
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
  for (const feature of features) mountOne(feature.name, feature.mount, contextFor(feature.name));
}

function mountOne(name, mount, ctx) {
  try {
    mount(ctx);
    return true;
  } catch (e) {
    // One broken feature must not take the others, or the play screen, down with it.
    console.error(`[kavrel] feature "${name}" did not mount`, e);
    return false;
  }
}

// Events that arrived after "ready" while features were still loading. A feature mounted late gets
// them replayed to its own listeners and state subscribers, in order, so it ends up exactly where it
// would be had it been listening from the start.
let missed = null;

function dispatch(payload) {
  if (missed) missed.push(payload);
  events.dispatch(payload);
}

// The feature's ctx, remembering what it listens to so that the missed events can reach it alone.
function lateContext(name) {
  const listeners = []; // {kind, fn, live}; kind null for a state subscriber
  const remember = (kind, fn, unsubscribe) => {
    const entry = { kind, fn, live: true };
    listeners.push(entry);
    return () => {
      entry.live = false;
      return unsubscribe();
    };
  };
  const lateStore = Object.create(store, {
    subscribe: { value: (fn) => remember(null, fn, store.subscribe(fn)) },
  });
  const ctx = {
    ...contextFor(name),
    on: (kind, fn) => remember(kind, fn, events.on(kind, fn)),
    store: lateStore,
  };
  const replay = (events) => {
    for (const event of events) {
      const kind = event?.kind;
      // Listeners added while an event is replayed start with the next one, as they would live.
      for (const entry of [...listeners]) {
        if (!entry.live || (entry.kind !== kind && !(entry.kind === null && kind === "state"))) continue;
        try {
          entry.fn(event);
        } catch (e) {
          console.error(`[kavrel] a listener of "${kind}" in "${name}" failed`, e);
        }
      }
    }
  };
  return { ctx, replay };
}

// A late feature's style sheet comes with it, so the first paint waits for none of them; one that
// index.html has already (the first screen needs it: linked, or written into the shipped page's
// style element that names it) is not loaded twice.
function loadStyle(name) {
  const href = `features/${name}/${name}.css`;
  if (document.querySelector(`link[rel="stylesheet"][href="${href}"], style[data-sheets~="${href}"]`))
    return Promise.resolve();
  return new Promise((resolve) => {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = href;
    link.onload = link.onerror = () => resolve();
    document.head.appendChild(link);
  });
}

// Every late feature loads at once; they mount in the listed order, each once its script and its
// style sheet are in. A feature that fails to load is logged and skipped like one that fails to mount.
async function mountLater(features) {
  const arrivals = features.map((feature) =>
    Promise.all([Promise.resolve().then(feature.load), loadStyle(feature.name)]).then(
      ([module]) => module,
      (e) => {
        console.error(`[kavrel] feature "${feature.name}" did not load`, e);
        return null;
      },
    ),
  );
  for (const [index, feature] of features.entries()) {
    const module = await arrivals[index];
    if (!module) continue;
    const { ctx, replay } = lateContext(feature.name);
    if (!mountOne(feature.name, module.mount, ctx)) continue;
    // Whatever this feature's mount did to the page is in place before the events it missed arrive.
    replay(missed.slice());
  }
}

async function start() {
  // "ready" leaves before the first screen mounts, so the launcher's first state is on its way
  // meanwhile; whatever arrives before the mount is done waits and then runs in order.
  const held = holdNativeEvents();
  missed = [];
  send("ready");
  mountAll(FEATURES.filter((f) => f.mount));
  shell.showFirst();
  installNativeEvent(dispatch, held);
  try {
    await mountLater(FEATURES.filter((f) => !f.mount));
  } finally {
    missed = null;
  }
  shell.showFirst();
}

// Kept for tests and for features that are mounted by hand while they are being built. `started`
// settles once every feature has mounted (or failed to).
export const app = { events, store, shell, contextFor, mountAll, started: start() };
