// What the page knows of the launcher: the last full state event, and which operation is in
// flight. The launcher reports most failures as a plain "error" event without saying whose it is;
// the feature that started an operation says so with begin(owner) before sending its action and
// end(owner) when the answer came, and the error goes to that feature instead of resetting others.

export function createStore() {
  let state = null;
  const subscribers = new Set();
  const flight = []; // [{owner, info}], oldest first
  let latest = null; // the last operation begun, remembered after it ended

  return {
    get state() {
      return state;
    },

    // fn(state) runs after every state event. Returns the unsubscribe function.
    subscribe(fn) {
      const entry = (s) => fn(s);
      subscribers.add(entry);
      return () => subscribers.delete(entry);
    },

    // The shell's: a full state replaces the last one; nothing is merged.
    setState(next) {
      state = next;
      for (const entry of [...subscribers]) {
        try {
          entry(state);
        } catch (e) {
          console.error("[kavrel] a state subscriber failed", e);
        }
      }
    },

    // info may name what the operation is about ({pack}); the error notice uses it for its links.
    begin(owner, info = {}) {
      if (typeof owner !== "string" || owner === "") throw new TypeError("begin(owner)");
      const at = flight.findIndex((f) => f.owner === owner);
      if (at >= 0) flight.splice(at, 1);
      latest = { owner, info };
      flight.push(latest);
    },

    end(owner) {
      const at = flight.findIndex((f) => f.owner === owner);
      if (at >= 0) flight.splice(at, 1);
    },

    inFlight(owner) {
      return flight.some((f) => f.owner === owner);
    },

    // The operation an "error" arriving now belongs to: the latest one begun and not yet ended.
    owner() {
      return flight.length ? flight[flight.length - 1].owner : null;
    },

    latest() {
      return latest;
    },
  };
}
