// Scenes of the account area and the online screens for the screenshots,
// fed with the events the launcher sends against the sandbox.
import { FLOW_ID, NICK, flowEvent, restoreSignedIn, sendAll } from "./online-support.mjs";

function art(label, back, front) {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 320 120"><rect width="320" height="120" fill="${back}"/>` +
    `<circle cx="60" cy="60" r="40" fill="${front}"/><text x="120" y="68" fill="${front}" font-family="sans-serif" font-size="20">${label}</text></svg>`;
  return "data:image/svg+xml;base64," + Buffer.from(svg).toString("base64");
}
const ART = {
  "banner-aurora": art("banner-aurora", "#0e3b43", "#5fd3bc"),
  "frame-ember": art("frame-ember", "#3b1010", "#f08a4b"),
  "badge-founder": art("badge-founder", "#1b1b3a", "#c9b458"),
};

async function signedIn(p) {
  await sendAll(p, restoreSignedIn(NICK, ["google", "telegram"]));
  const wallet = await p.last("wallet-get");
  await p.send({ kind: "wallet", request: wallet.request, balance: 1500, currency: "RUB" });
}

async function openSignIn(p) {
  await p.send({ kind: "social-restore" });
  await p.page.click(".account-signin");
  const start = await p.last("social-start");
  return start;
}

async function answerArt(p) {
  for (const m of await p.sent("cosmetic-asset"))
    if (ART[m.asset]) await p.send({ kind: "cosmetic-art", asset: m.asset, data: ART[m.asset] });
}

const backgrounds = ["Северное сияние", "Горный перевал", "Ночной город", "Пустыня", "Океан", "Лес"].flatMap((t, i) => [
  { id: `bg-${i + 1}`, appid: i % 2 ? "1570" : "730", title: `${t} ${i + 1}`, kind: i % 3 ? "static" : "animated", image: "https://kavrel.localhost/kavrelgames/cosmetics/full/banner-aurora.svg" },
]);

export const onlineScenes = {
  "account-signed-out": async (p) => {
    await p.send({ kind: "social-restore" });
    await p.screen("wallet");
  },
  "account-providers": async (p) => {
    const start = await openSignIn(p);
    await p.send(flowEvent({ attempt: start.attempt }));
  },
  "account-waiting": async (p) => {
    const start = await openSignIn(p);
    await p.send(flowEvent({ attempt: start.attempt }));
    await p.page.click('.signin-provider[data-provider="google"]');
  },
  "account-telegram": async (p) => {
    const start = await openSignIn(p);
    await p.send(flowEvent({ attempt: start.attempt, qr: `https://t.me/KavrelGamesBot?start=${FLOW_ID}` }));
    await p.page.click('.signin-provider[data-provider="telegram"]');
    await p.page.waitForSelector(".signin-qr svg");
  },
  "account-email": async (p) => {
    const start = await openSignIn(p);
    await p.send(flowEvent({ attempt: start.attempt }));
    await p.page.click('.signin-provider[data-provider="email"]');
    await p.page.fill('.signin input[name="email"]', "nord@mail.ru");
    await p.page.click(".signin-primary");
    await p.send({ kind: "social-mail", id: FLOW_ID, status: "sent" });
    await p.page.fill('.signin input[name="code"]', "111111");
    await p.page.click(".signin-primary");
    await p.send({ kind: "social-mail", id: FLOW_ID, status: "invalid_code" });
  },
  "account-link-error": async (p) => {
    await openSignIn(p);
    await p.page.click('.signin-mode[data-mode="link"]');
    await p.page.fill('.signin input[name="nick"]', "Old_Timer");
    await p.page.click(".signin-primary");
    const start = await p.last("social-start");
    await p.send({
      kind: "social-error",
      code: "legacy_device_required",
      message: "Открой Orvanta с устройства, на котором уже закреплён этот ник, и повтори привязку.",
      attempt: start.attempt,
    });
  },
  "account-signin-required": async (p) => {
    await p.send({ kind: "social-restore" });
    await p.send({ kind: "signin-required" });
    const start = await p.last("social-start");
    await p.send(flowEvent({ attempt: start.attempt, providers: { google: true, telegram: false, email: true }, telegram: false }));
  },
  "online-wallet": async (p) => {
    await signedIn(p);
    await p.screen("wallet", "topup-config");
    await p.send({ kind: "wallet", request: (await p.last("wallet-get")).request, balance: 1500, currency: "RUB" });
    await p.send({ kind: "topup-config", available: true });
    await p.page.fill(".wallet-amount-input", "1000");
    await p.page.click('.wallet-method[data-method="card"]');
    await p.page.click(".wallet-submit");
    await p.send({ kind: "topup-config", available: true });
    await p.send({ kind: "wallet", request: (await p.last("wallet-get")).request, balance: 1500, currency: "RUB" });
  },
  "online-steam": async (p) => {
    await signedIn(p);
    await p.screen("steam", "steam-list");
    const list = await p.last("steam-list");
    await p.send({ kind: "steam-list", request: list.request, items: backgrounds, cursor: "10" });
    const banner = await p.last("steam-banner-get");
    await p.send({ kind: "steam-banner", request: banner.request, steam: "bg-3" });
    await answerArt(p);
  },
  "online-community": async (p) => {
    await signedIn(p);
    await p.screen("community", "community");
    const asked = await p.last("community");
    await p.send({
      kind: "community",
      rid: asked.req,
      result: {
        posts: [
          { id: "season", title: "Открыт третий сезон Belqar", body: "Новая карта, переработанная экономика и ивенты каждые выходные. Загляни в лаунчер — сборка обновится сама.", created: 1767225600, author: "Команда Kavrel" },
          { id: "dravik", title: "Dravik: неделя двойного опыта", body: "До воскресенья опыт за квесты удваивается на всех серверах Dravik.", created: 1766966400, author: "Команда Kavrel" },
          { id: "welcome", title: "Добро пожаловать в песочницу", body: "Все службы Kavrel Games здесь работают на этом компьютере.", created: 1766620800 },
        ],
        next: 2,
      },
    });
  },
  "online-players": async (p) => {
    await signedIn(p);
    await p.screen("community", "community");
    await p.page.click('.community-tab[data-section="players"]');
    const asked = await p.last("community");
    await p.send({
      kind: "community",
      rid: asked.req,
      result: {
        players: [
          { nickname: NICK, online: true, server: "Belqar · Москва" },
          { nickname: "Sandbox_Guide", online: false },
          { nickname: "Iron_Maple", online: true, server: "Dravik" },
          { nickname: "Quiet_Fox", online: false },
          { nickname: "Redstone_Ann", online: true },
        ],
      },
    });
  },
  "online-profile": async (p) => {
    await signedIn(p);
    await p.screen("portal-profile", "portal-profile");
    await p.send({
      kind: "portal-profile",
      nickname: NICK,
      skin: "alex",
      bio: "Строю мосты и маяки на Belqar. Ищу команду для рейдов по выходным.",
      achievements: ["Первый запуск", "100 часов в игре", "Основатель"],
      steamLook: { banner: "banner-aurora", frame: "frame-ember" },
      notes: [
        { id: "n1", body: "Купить алмазную кирку у Iron_Maple", created: 1767225600 },
        { id: "n2", body: "Маяк на острове — достроить до пятницы", created: 1767052800 },
      ],
    });
    await answerArt(p);
  },
  "online-cosmetics": async (p) => {
    await signedIn(p);
    await p.screen("cosmetics", "cosmetic-asset");
    await p.send({ kind: "cosmetic-art", asset: "banner-aurora", data: ART["banner-aurora"] });
    await p.send({ kind: "cosmetic-art", asset: "badge-founder", data: ART["badge-founder"] });
    for (let i = 0; i < 3; i += 1) {
      await p.send({ kind: "cosmetic-error", asset: "frame-ember", message: "Не удалось загрузить оформление. Попробуй снова." });
      await p.page.clock.runFor(7000);
    }
  },
};
