// The player's part of a browser sign-in: the page the launcher handed to the desktop's browser is
// opened in headless Chromium and completed with the given nickname, as a person would.
//
// usage: node complete_signin.mjs <url> <nickname>
import { launchBrowser } from "../page/support.mjs";

const [url, nickname] = process.argv.slice(2);
if (!url || !nickname) {
  console.error("usage: complete_signin.mjs <url> <nickname>");
  process.exit(2);
}

const browser = await launchBrowser();
try {
  // The sandbox's certificate is signed by its own authority, which this browser profile does not know.
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const page = await context.newPage();
  const reply = await page.goto(url, { timeout: 30000 });
  if (!reply?.ok()) throw new Error(`the sign-in page answered ${reply?.status()}`);
  await page.locator("input[name=nickname]").fill(nickname, { timeout: 10000 });
  await Promise.all([page.waitForNavigation({ timeout: 30000 }), page.getByRole("button", { name: "Войти" }).click()]);
  const said = (await page.locator("body").innerText()).trim();
  if (!said.includes("Вход выполнен")) throw new Error(`the sign-in page did not take the nickname: ${said}`);
  console.log(`complete_signin: ${said}`);
} finally {
  await browser.close();
}
