// Mod jars go to the launcher in Base64 chunks, one "personal-jar" action each, every chunk waiting
// for its "personal-ack" (the launcher appends them in order; a chunk that fails ends the upload).
import { sha256Hex } from "./sha256.js";

// 1,125,000 bytes make exactly 1,500,000 Base64 characters, the launcher's limit for one chunk.
export const CHUNK_BYTES = 1_125_000;
export const JAR_LIMIT = 268_435_456;

export function base64(bytes) {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + step));
  return btoa(binary);
}

let tokens = 0;

// Sends `bytes` as the jar `hash`; `progress(sent, total)` after every acknowledged chunk. Resolves
// when the last chunk is acknowledged; rejects with the launcher's message when one is refused.
export function uploadJar(ctx, hash, bytes, progress = () => {}) {
  return new Promise((resolve, reject) => {
    let offset = 0;
    let token = "";
    const stop = ctx.on("personal-ack", (event) => {
      if (event.token !== token) return;
      if (typeof event.message === "string") {
        stop();
        reject(new Error(event.message));
        return;
      }
      offset = Math.min(bytes.length, offset + CHUNK_BYTES);
      progress(offset, bytes.length);
      if (offset >= bytes.length) {
        stop();
        resolve();
      } else {
        next();
      }
    });
    function next() {
      token = `jar-${++tokens}`;
      const piece = bytes.subarray(offset, offset + CHUNK_BYTES);
      const sent = ctx.send("personal-jar", {
        token,
        hash,
        offset,
        data: base64(piece),
        last: offset + piece.length >= bytes.length,
      });
      if (!sent) {
        stop();
        reject(new Error("Лаунчер не принял файл."));
      }
    }
    next();
  });
}

// Reads a picked file and names it by its digest.
export async function readJar(file) {
  if (file.size === 0) throw new Error("Файл пустой.");
  if (file.size > JAR_LIMIT) throw new Error("Мод больше 256 МБ.");
  const bytes = new Uint8Array(await file.arrayBuffer());
  return { bytes, hash: sha256Hex(bytes) };
}
