#!/usr/bin/env node
// Makes the page that ships from the page's sources, in the copy beside the launcher:
//
//   node ship-page.mjs WEB_FOLDER ESBUILD
//
// Every file the web view fetches before the first screen costs a round through WebKit's network
// process (several milliseconds over file://, a module more than a plain script), and the page's
// scripts wait for its style sheets. So the first screen's style sheets and scripts are written into
// index.html itself: the sheets linked there, in their order, with their url()s rebased onto the
// page's folder, and shell/main.js with everything it imports statically as one script (esbuild).
// The content security policy allows exactly these two inline texts by their SHA-256, nothing else
// inline. The later features stay modules of their own and load after "ready" as before; the
// sources keep working as they are, unbundled, for the page tests and in a browser.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

function fail(message) {
  console.error(`ship-page: ${message}`);
  process.exit(1);
}

const [web, esbuild] = process.argv.slice(2);
if (!web || !esbuild) fail("usage: ship-page.mjs WEB_FOLDER ESBUILD");
const htmlPath = path.join(web, "index.html");
let html = readFileSync(htmlPath, "utf8");

const once = (pattern, what) => {
  const found = html.match(pattern);
  if (!found || html.match(new RegExp(pattern.source, pattern.flags + "g")).length !== 1)
    fail(`index.html must hold exactly one ${what}`);
  return found;
};
once(/<script type="module" src="shell\/main\.js"><\/script>/, 'module script "shell/main.js"');
once(/script-src 'self' file:;/, "script-src 'self' file:");
once(/style-src 'self' file:;/, "style-src 'self' file:");

// A url() that names a file beside the sheet is rebased; data: and absolute ones stay as they are.
const rebase = (sheet, text) =>
  text.replace(/url\((["']?)(\.\.?\/[^"')]*)\1\)/g, (_, quote, ref) => {
    const target = path.posix.normalize(path.posix.join(path.posix.dirname(sheet), ref));
    if (target.startsWith("../")) fail(`${sheet} points outside the page: ${ref}`);
    return `url(${quote}${target}${quote})`;
  });

const links = [...html.matchAll(/^[ \t]*<link rel="stylesheet" href="([^"]+)">\n/gm)];
if (links.length === 0) fail("index.html links no style sheet");
let css = "\n";
for (const [, href] of links) css += `/* ${href} */\n${rebase(href, readFileSync(path.join(web, href), "utf8"))}\n`;

let js;
try {
  js = execFileSync(esbuild, ["shell/main.js", "--bundle", "--format=iife", "--charset=utf8", "--log-level=error"], {
    cwd: web,
    encoding: "utf8",
  });
} catch (e) {
  fail(`esbuild could not bundle shell/main.js: ${e.stderr || e.message}`);
}
// Inside a script element only "</script" could end it early; "<\/" means the same in JavaScript.
js = "\n" + js.replace(/<\/(script)/gi, "<\\/$1");
if (/<!--/.test(js)) fail("the bundled script holds \"<!--\", which changes how the element is parsed");

const digest = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;

// The sheets go where the first of them was linked, the script where the module script was; the
// preloads of the modules are gone with the modules.
let first = true;
html = html.replace(/^[ \t]*<link rel="stylesheet" href="[^"]+">\n/gm, () => {
  if (!first) return "";
  first = false;
  return `  <style data-sheets="${links.map(([, href]) => href).join(" ")}">${css}</style>\n`;
});
html = html.replace(/^[ \t]*<link rel="modulepreload" href="[^"]+">\n/gm, "");
html = html.replace(/^[ \t]*<!-- Every module the first screen imports[\s\S]*?-->\n/m, "");
html = html.replace(/<script type="module" src="shell\/main\.js"><\/script>/, () => `<script>${js}</script>`);
html = html.replace(/script-src 'self' file:;/, () => `script-src 'self' file: ${digest(js)};`);
html = html.replace(/style-src 'self' file:;/, () => `style-src 'self' file: ${digest(css)};`);
writeFileSync(htmlPath, html);
