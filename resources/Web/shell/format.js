// Russian wording for numbers the launcher sends: sizes, speeds, durations.
const MB = 1024 * 1024;
export const NBSP = "\u00a0";
const THIN = "\u202f";

export function finite(value) {
  return typeof value === "number" && Number.isFinite(value);
}

export function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function text(value, fallback = "") {
  return typeof value === "string" && value !== "" ? value : fallback;
}

// "1 536,4": thousands grouped, decimal comma, as Russian text writes it.
export function decimal(value, digits) {
  const [whole, part] = Math.abs(value).toFixed(digits).split(".");
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, THIN);
  const body = part === undefined ? grouped : `${grouped},${part}`;
  return value < 0 ? `−${body}` : body;
}

export function megabytes(bytes) {
  return decimal(bytes / MB, 1);
}

export function percent(fraction) {
  return Math.floor(fraction * 100) + NBSP + "%";
}

// Whole minutes are what a player cares about; seconds only while short.
export function duration(seconds) {
  if (!finite(seconds) || seconds < 60) return "меньше минуты";
  let minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  minutes -= hours * 60;
  if (hours === 0) return minutes + NBSP + "мин";
  if (minutes === 0) return decimal(hours, 0) + NBSP + "ч";
  return decimal(hours, 0) + NBSP + "ч " + minutes + NBSP + "мин";
}

export function remaining(seconds) {
  if (!finite(seconds) || seconds <= 0) return "";
  if (seconds < 60) return "меньше минуты";
  if (seconds < 3600) return Math.ceil(seconds / 60) + NBSP + "мин";
  return duration(seconds);
}

// Builds an element; content is always text, never markup, since most of it comes from outside.
export function make(tag, className, content) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (content !== undefined) node.textContent = content;
  return node;
}
