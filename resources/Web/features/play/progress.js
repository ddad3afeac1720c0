// One start as the player follows it. The launcher reports two scales in the same "progress"
// event: its steps carry the share of the whole start, but a pack download's fraction covers that
// one file. Kept apart, neither the step bar nor the whole-start bar ever runs backwards.
import { finite } from "../../shell/format.js";

const COUNT = /\s*·\s*(\d+)\/(\d+)\s*$/;

const clamp = (x) => Math.min(1, Math.max(0, x));

// A step's name without the running count the launcher appends to long transfers.
export function stepName(message) {
  return message.replace(COUNT, "");
}

export function createRun({ pack = null, phase = "requested", adopted = false } = {}) {
  return { pack, phase, adopted, whole: null, step: null };
}

// Folds one progress event into the run. now: milliseconds, for the speed when the launcher
// sends none.
export function advance(run, event, now) {
  const message = typeof event.message === "string" && event.message !== "" ? event.message : "Подождите…";
  const name = stepName(message);
  const sized = finite(event.total) && event.total > 0 && finite(event.received) && event.received >= 0;
  const fraction = finite(event.fraction) ? clamp(event.fraction) : null;

  if (!sized && fraction !== null) run.whole = Math.max(run.whole ?? 0, fraction);

  let step = run.step;
  if (!step || step.name !== name) {
    step = run.step = { name, fraction: null, download: null, first: null };
  }
  step.message = message;

  let own = null;
  if (sized) {
    const received = Math.min(event.received, event.total);
    own = received / event.total;
    if (!step.first || received < step.first.received) step.first = { received, at: now };
    const told = finite(event.speed) && event.speed > 0 ? event.speed : null;
    step.download = { received, total: event.total, speed: told ?? measuredSpeed(step.first, received, now) };
  } else {
    const count = COUNT.exec(message);
    if (count && Number(count[2]) > 0) own = clamp(Number(count[1]) / Number(count[2]));
  }
  if (own !== null) step.fraction = Math.max(step.fraction ?? 0, own);
  run.phase = "running";
  return run;
}

// Bytes per second since the step began, once there is a second's worth to go on.
function measuredSpeed(first, received, now) {
  const seconds = (now - first.at) / 1000;
  if (seconds < 1 || received <= first.received) return null;
  return (received - first.received) / seconds;
}

// Seconds left of a sized download, or null while the speed is unknown.
export function secondsLeft(download) {
  if (!download || !finite(download.speed) || download.speed <= 0) return null;
  return (download.total - download.received) / download.speed;
}
