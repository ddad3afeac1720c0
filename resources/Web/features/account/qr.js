// QR codes come from qrcode-generator, a Debian-packaged library that the
// build copies into vendor/ (tools/page/vendor.sh). It is a classic script, so
// it is loaded once, on the first code the page needs.

const SCRIPT = new URL("../../vendor/qrcode-generator/qrcode.js", import.meta.url).href;
const SVG = "http://www.w3.org/2000/svg";

let loading = null;

function library() {
  if (typeof window.qrcode === "function") return Promise.resolve(window.qrcode);
  if (!loading) {
    loading = new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = SCRIPT;
      script.onload = () =>
        typeof window.qrcode === "function" ? resolve(window.qrcode) : reject(new Error("qrcode-generator did not load"));
      script.onerror = () => reject(new Error("qrcode-generator is missing"));
      document.head.appendChild(script);
    });
    // A failed load may be retried the next time a code is wanted.
    loading.catch(() => (loading = null));
  }
  return loading;
}

// Draws the code as one SVG path: crisp at any size and without markup made
// from strings.
export async function drawQr(container, value) {
  const qrcode = await library();
  const code = qrcode(0, "M");
  code.addData(unescape(encodeURIComponent(value)), "Byte");
  code.make();
  const count = code.getModuleCount();
  const margin = 2;
  const size = count + margin * 2;
  let d = "";
  for (let row = 0; row < count; row += 1)
    for (let col = 0; col < count; col += 1)
      if (code.isDark(row, col)) d += `M${col + margin} ${row + margin}h1v1h-1z`;
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", `0 0 ${size} ${size}`);
  svg.setAttribute("shape-rendering", "crispEdges");
  svg.dataset.modules = String(count);
  const back = svg.appendChild(document.createElementNS(SVG, "rect"));
  back.setAttribute("width", String(size));
  back.setAttribute("height", String(size));
  back.setAttribute("fill", "#fff");
  const path = svg.appendChild(document.createElementNS(SVG, "path"));
  path.setAttribute("d", d);
  path.setAttribute("fill", "#000");
  container.textContent = "";
  container.appendChild(svg);
  container.dataset.value = value;
  return svg;
}
