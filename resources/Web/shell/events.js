// The launcher's events come in through window.nativeEvent. Any number of listeners may watch one
// kind; each runs on its own, so one feature's mistake never keeps an event from the others.

export function createEvents() {
  const listeners = new Map(); // kind → Set of functions

  function on(kind, fn) {
    if (typeof kind !== "string" || typeof fn !== "function") throw new TypeError("on(kind, fn)");
    if (!listeners.has(kind)) listeners.set(kind, new Set());
    // Wrapped so that the same function registered twice is two registrations, each removable.
    const entry = (payload) => fn(payload);
    listeners.get(kind).add(entry);
    return () => listeners.get(kind)?.delete(entry);
  }

  // Runs every listener of the payload's kind and says how many there were.
  function dispatch(payload) {
    if (payload === null || typeof payload !== "object" || Array.isArray(payload)) return 0;
    const kind = payload.kind;
    if (typeof kind !== "string") return 0;
    const set = listeners.get(kind);
    if (!set) return 0;
    // A listener may unsubscribe others while the event is delivered; take the list as it was.
    for (const entry of [...set]) {
      try {
        entry(payload);
      } catch (e) {
        console.error(`[kavrel] a listener of "${kind}" failed`, e);
      }
    }
    return set.size;
  }

  return { on, dispatch };
}

// From "ready" until the shell has mounted, events wait here in order; the promise handed back for
// each settles once it has really run, so whoever waits on the call sees it applied.
export function holdNativeEvents() {
  const held = [];
  window.nativeEvent = (payload) => new Promise((resolve) => held.push({ payload, resolve }));
  return held;
}

// The launcher calls this asynchronously and ignores whatever happens inside, so nothing escapes.
// Events held so far run first, in the order they came.
export function installNativeEvent(dispatch, held = []) {
  const run = (payload) => {
    try {
      dispatch(payload);
    } catch (e) {
      console.error("[kavrel] event", e);
    }
  };
  window.nativeEvent = run;
  for (const { payload, resolve } of held.splice(0)) {
    run(payload);
    resolve();
  }
}
