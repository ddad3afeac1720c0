// The personal instances as the page keeps them: in the local profile object under "personal",
// and the play settings file ("KV-Play-2") they are exported to and imported from.
import { isObject } from "../../shell/format.js";

export const FORMAT = "KV-Play-2";
export const VERSIONS = ["1.21.4", "1.21.1", "1.21", "1.20.6", "1.20.4", "1.20.1", "1.19.4", "1.18.2", "1.16.5", "1.12.2", "1.8.9"];
export const FABRIC_DEFAULT = "0.16.5";
export const EXPORT_LIMIT = 524_288;
const HASH = /^[0-9a-f]{64}$/;
const LOADER_VERSION = /^[0-9A-Za-z._-]{1,32}$/;
const PROJECT = /^[a-zA-Z0-9]{5,14}$/;

// The rule the engine applies to a profile folder's name, said in Russian when it is broken.
export function nameProblem(name, others = []) {
  if (typeof name !== "string" || name.length === 0) return "Дай сборке имя.";
  if (name.length > 64) return "Не больше 64 символов.";
  if (name.trim() !== name) return "Без пробелов в начале и в конце.";
  if (name.startsWith(".")) return "Имя не может начинаться с точки.";
  if (/[/\\:\u0000-\u001f\u007f]/.test(name)) return "Без знаков «/», «\\» и «:».";
  if (others.some((other) => other.toLowerCase() === name.toLowerCase())) return "Сборка с таким именем уже есть.";
  return "";
}

function whole(value, least, most, fallback) {
  return Number.isInteger(value) && value >= least && value <= most ? value : fallback;
}

// One instance from outside (the profile, an imported file): known fields only, each checked.
export function cleanInstance(raw) {
  if (!isObject(raw) || nameProblem(raw.name)) return null;
  const loader = raw.loader === "fabric" ? "fabric" : "vanilla";
  const mods = [];
  for (const mod of Array.isArray(raw.mods) ? raw.mods : []) {
    if (!isObject(mod) || !HASH.test(mod.sha256) || mods.some((m) => m.sha256 === mod.sha256)) continue;
    const file = typeof mod.file === "string" && /^[^/\\:.][^/\\:]{0,120}\.jar$/i.test(mod.file) ? mod.file : `${mod.sha256}.jar`;
    const clean = { sha256: mod.sha256, file, size: whole(mod.size, 0, 268_435_456, 0) };
    if (typeof mod.project === "string" && PROJECT.test(mod.project)) clean.project = mod.project;
    mods.push(clean);
  }
  return {
    id: typeof raw.id === "string" && raw.id ? raw.id : newId(),
    name: raw.name,
    version: typeof raw.version === "string" && /^[0-9A-Za-z._-]{1,32}$/.test(raw.version) ? raw.version : "1.20.1",
    loader,
    loaderVersion: typeof raw.loaderVersion === "string" && LOADER_VERSION.test(raw.loaderVersion) ? raw.loaderVersion : FABRIC_DEFAULT,
    memory: whole(raw.memory, 512, 65536, 2048),
    width: whole(raw.width, 320, 7680, 1280),
    height: whole(raw.height, 240, 4320, 720),
    mods,
  };
}

let ids = 0;
export function newId() {
  return `i${Date.now().toString(36)}${(++ids).toString(36)}`;
}

export function instancesOf(profile) {
  const list = isObject(profile) && isObject(profile.personal) ? profile.personal.instances : null;
  return (Array.isArray(list) ? list : []).map(cleanInstance).filter(Boolean);
}

// The profile with the instances in it; every other key of the profile stays as it was.
export function withInstances(profile, instances) {
  const base = isObject(profile) ? profile : {};
  return { ...base, personal: { ...(isObject(base.personal) ? base.personal : {}), instances } };
}

// The engine's request for one instance.
export function requestFor(instance, nick) {
  const request = {
    name: instance.name,
    version: instance.version,
    loader: instance.loader,
    mods: instance.mods.map((m) => ({ sha256: m.sha256, file: m.file })),
    memory: instance.memory,
    width: instance.width,
    height: instance.height,
  };
  if (instance.loader === "fabric") request.loaderVersion = instance.loaderVersion;
  if (typeof nick === "string" && /^[A-Za-z0-9_]{3,16}$/.test(nick)) request.nick = nick;
  return request;
}

export function exportText(instances) {
  return JSON.stringify({ format: FORMAT, personal: { instances } }, null, 2);
}

// The instances of a play settings file; throws with the reason in Russian.
export function importText(text, existing) {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error("Это не файл настроек: он не читается как JSON.");
  }
  if (!isObject(parsed) || parsed.format !== FORMAT) throw new Error("Это не файл настроек Kavrel Games (нужен формат KV-Play-2).");
  const raw = isObject(parsed.personal) && Array.isArray(parsed.personal.instances) ? parsed.personal.instances : [];
  const names = existing.map((i) => i.name);
  const added = [];
  for (const item of raw) {
    const instance = cleanInstance(item);
    if (!instance) continue;
    instance.id = newId();
    // A name already taken gets a number, so an import never replaces what the player has.
    let name = instance.name;
    for (let n = 2; names.some((other) => other.toLowerCase() === name.toLowerCase()); n++) name = `${instance.name.slice(0, 58)} (${n})`;
    instance.name = name;
    names.push(name);
    added.push(instance);
  }
  if (!added.length) throw new Error("В файле нет личных сборок.");
  return added;
}

export function projectOk(project) {
  return PROJECT.test(project);
}
