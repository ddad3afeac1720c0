// The play screen: the three packs, the nickname and window size, the play button, and the start
// as it goes. The launcher sends the whole state after every change, so everything is redrawn from
// the last state plus what only the page knows: the selection, unsaved edits and the start in flight.
import { NBSP, duration, isObject, make, megabytes, percent, remaining, text } from "../../shell/format.js";
import { DEFAULT_RESOLUTION, PACKS, RESOLUTIONS, nickProblem, packInfo } from "./packs.js";
import { advance, createRun, secondsLeft } from "./progress.js";
import { flowControls } from "../desk/flow.js";

const OWNER = "play";

const isResolution = (value) => RESOLUTIONS.some(([v]) => v === value);

// The launcher names the pack in some of its step messages; after a reload that is how the page
// learns which pack is busy.
function packNamed(message, names) {
  if (typeof message !== "string") return null;
  return PACKS.find((p) => message.includes(names[p.id] ?? p.name))?.id ?? null;
}

// The state's "busy" says whether a long operation runs; it may also name the pack.
function busyPack(busy) {
  if (typeof busy === "string") return packInfo(busy) ? busy : null;
  if (isObject(busy)) return [busy.id, busy.pack].find((id) => typeof id === "string" && packInfo(id)) ?? null;
  return null;
}

function verbOf(message) {
  return (message.split(/\s+/)[0] ?? "").replace(/[…,.:]+$/, "");
}

function markup(root) {
  root.classList.add("play-screen");
  root.innerHTML = `
    <div class="stage-art" aria-hidden="true"></div>
    <div class="stage-shade" aria-hidden="true"></div>
    <div class="play-body">
      <div class="pack-list" role="group" aria-label="Сборки"></div>
      <section class="pack-info">
        <div class="pack-chips"></div>
        <h1 class="pack-title" id="pack-title"></h1>
        <p class="pack-about" id="pack-about"></p>
      </section>
      <form class="launch-bar" id="launch-form" novalidate autocomplete="off">
        <div class="activity" id="activity" hidden>
          <div class="activity-head">
            <span class="activity-message" id="activity-message"></span>
            <span class="activity-percent" id="activity-percent"></span>
          </div>
          <div class="activity-track" id="activity-track" role="progressbar" aria-label="Текущий шаг"
               aria-valuemin="0" aria-valuemax="100"><div class="activity-fill" id="activity-fill"></div></div>
          <div class="activity-detail" id="activity-detail" hidden></div>
          <div class="activity-whole">
            <span class="activity-whole-label">Весь запуск</span>
            <div class="activity-track activity-track-whole" id="activity-whole" role="progressbar"
                 aria-label="Весь запуск" aria-valuemin="0" aria-valuemax="100"><div class="activity-fill" id="activity-whole-fill"></div></div>
            <span class="activity-whole-percent" id="activity-whole-percent"></span>
          </div>
        </div>
        <div class="busy-elsewhere" id="busy-elsewhere" hidden>
          <span class="busy-dot" aria-hidden="true"></span>
          <span class="busy-text" id="busy-text"></span>
          <button type="button" class="link-button busy-show" id="busy-show">Показать</button>
        </div>
        <div class="launch-row">
          <label class="field field-nick">
            <span class="field-label">Никнейм</span>
            <input type="text" id="nick" name="nick" maxlength="32" spellcheck="false"
                   autocapitalize="off" placeholder="Например, Steve_01" aria-describedby="nick-hint">
          </label>
          <label class="field field-resolution">
            <span class="field-label">Окно игры</span>
            <select id="resolution" name="resolution"></select>
          </label>
          <button type="submit" class="play-button" id="play" disabled>
            <span class="play-spinner" aria-hidden="true"></span>
            <span class="play-label" id="play-label">Подключаемся…</span>
          </button>
        </div>
        <div class="nick-hint" id="nick-hint">Латинские буквы, цифры и «_», от 3 до 16 символов</div>
      </form>
    </div>`;
  const q = (s) => root.querySelector(s);
  return {
    art: q(".stage-art"),
    packList: q(".pack-list"),
    chips: q(".pack-chips"),
    title: q("#pack-title"),
    about: q("#pack-about"),
    form: q("#launch-form"),
    activity: q("#activity"),
    message: q("#activity-message"),
    percent: q("#activity-percent"),
    track: q("#activity-track"),
    fill: q("#activity-fill"),
    detail: q("#activity-detail"),
    whole: q("#activity-whole"),
    wholeFill: q("#activity-whole-fill"),
    wholePercent: q("#activity-whole-percent"),
    // The desk's pause and speed cap, offered while a pack downloads.
    flow: q("#activity-detail").insertAdjacentElement("afterend", flowControls()),
    elsewhere: q("#busy-elsewhere"),
    elsewhereText: q("#busy-text"),
    elsewhereShow: q("#busy-show"),
    nick: q("#nick"),
    nickHint: q("#nick-hint"),
    resolution: q("#resolution"),
    play: q("#play"),
    playLabel: q("#play-label"),
  };
}

export function mount(ctx) {
  const root = ctx.shell.addScreen({ id: "play", title: "Сборки", group: "Игра", icon: "play", order: 10 });
  const el = markup(root);
  const nickRule = el.nickHint.textContent;

  const page = {
    connected: false,
    packs: {}, // id → {name, installed, running}
    busyKnown: false, // the launcher's state carries "busy"
    profile: {},
    selected: PACKS[0].id,
    edited: { nick: false, resolution: false, pack: false },
    run: null, // the start in flight, ours or found running after a reload
    attempt: null, // the last "play" posted, for "Повторить"
  };

  const names = () => Object.fromEntries(PACKS.map((p) => [p.id, packName(p.id)]));

  function packName(id) {
    return text(page.packs[id]?.name, packInfo(id)?.name ?? id);
  }

  const anyRunning = () => PACKS.some((p) => page.packs[p.id]?.running);

  // ---- nickname and profile ----------------------------------------------

  function showNickProblem(problem) {
    el.nickHint.textContent = problem || nickRule;
    el.nickHint.classList.toggle("is-error", !!problem);
    el.nick.classList.toggle("is-invalid", !!problem);
    if (problem) el.nick.setAttribute("aria-invalid", "true");
    else el.nick.removeAttribute("aria-invalid");
  }

  // Keys this screen does not know are kept; a nickname still being typed is not saved over the
  // last good one.
  function saveProfile() {
    const next = { ...page.profile, resolution: el.resolution.value, pack: page.selected };
    if (!nickProblem(el.nick.value)) next.nick = el.nick.value;
    if (JSON.stringify(next) === JSON.stringify(page.profile)) return;
    page.profile = next;
    ctx.send("profile", { profile: next });
  }

  // What the player has touched since the page opened wins over the saved profile.
  function applyProfile(profile) {
    page.profile = isObject(profile) ? { ...profile } : {};
    if (!page.edited.nick) el.nick.value = typeof page.profile.nick === "string" ? page.profile.nick : "";
    if (!page.edited.resolution)
      el.resolution.value = isResolution(page.profile.resolution) ? page.profile.resolution : DEFAULT_RESOLUTION;
    if (!page.edited.pack && packInfo(page.profile.pack)) page.selected = page.profile.pack;
  }

  // ---- the pack list and the selected pack -------------------------------

  function packStatus(id) {
    const live = page.packs[id];
    if (page.run && page.run.pack === id && page.run.phase !== "requested") return { key: "busy", label: "Запускается…" };
    if (!page.connected || !live) return { key: "unknown", label: "Проверяем…" };
    if (live.running) return { key: "running", label: "Запущена" };
    if (live.installed) return { key: "installed", label: "Установлена" };
    return { key: "missing", label: "Не установлена" };
  }

  for (const pack of PACKS) {
    const card = make("button", "pack-card");
    card.type = "button";
    card.dataset.pack = pack.id;
    card.appendChild(make("span", "pack-thumb")).dataset.pack = pack.id;
    const body = card.appendChild(make("span", "pack-card-body"));
    body.appendChild(make("span", "pack-name", pack.name));
    const status = body.appendChild(make("span", "pack-status"));
    status.appendChild(make("span", "status-dot"));
    status.appendChild(make("span", "status-label"));
    const mini = card.appendChild(make("span", "pack-progress"));
    mini.appendChild(make("span", "pack-progress-fill"));
    mini.hidden = true;
    card.addEventListener("click", () => selectPack(pack.id));
    el.packList.appendChild(card);
  }

  function renderPackList() {
    for (const card of el.packList.querySelectorAll(".pack-card")) {
      const id = card.dataset.pack;
      const status = packStatus(id);
      card.querySelector(".pack-name").textContent = packName(id);
      card.querySelector(".pack-status").dataset.status = status.key;
      card.querySelector(".status-label").textContent = status.label;
      card.classList.toggle("is-selected", id === page.selected);
      card.setAttribute("aria-pressed", id === page.selected ? "true" : "false");
      const mini = card.querySelector(".pack-progress");
      mini.hidden = status.key !== "busy";
      if (!mini.hidden) mini.firstChild.style.width = `${(page.run.whole ?? 0) * 100}%`;
    }
  }

  function renderSelected() {
    const info = packInfo(page.selected);
    const status = packStatus(page.selected);
    el.art.dataset.pack = info.id;
    el.title.textContent = packName(info.id);
    el.about.textContent = info.about;
    el.chips.textContent = "";
    el.chips.appendChild(make("span", "chip chip-status", status.label)).dataset.status = status.key;
    for (const chip of info.chips) el.chips.appendChild(make("span", "chip", chip));
  }

  // ---- the start in flight -----------------------------------------------

  const runHere = () => page.run && (page.run.pack === null || page.run.pack === page.selected);

  function setBar(track, fill, fraction) {
    const known = fraction !== null && fraction !== undefined;
    track.classList.toggle("is-indeterminate", !known);
    if (known) {
      fill.style.width = `${fraction * 100}%`;
      track.setAttribute("aria-valuenow", String(Math.floor(fraction * 100)));
      track.setAttribute("aria-valuetext", percent(fraction));
    } else {
      fill.style.width = "";
      track.removeAttribute("aria-valuenow");
      track.setAttribute("aria-valuetext", "Идёт работа");
    }
  }

  function downloadDetail(d) {
    if (!d) return "";
    const parts = [`${megabytes(d.received)} из ${megabytes(d.total)}${NBSP}МБ`];
    if (d.speed) parts.push(`${megabytes(d.speed)}${NBSP}МБ/с`);
    const left = remaining(secondsLeft(d));
    parts.push(left ? `осталось ${left}` : "оцениваем время…");
    return parts.join(" · ");
  }

  function renderActivity() {
    const run = page.run;
    const showing = !!run && run.phase === "running" && !!run.step && runHere();
    el.activity.hidden = !showing;
    el.activity.classList.toggle("is-indeterminate", showing && run.step.fraction === null);
    if (showing) {
      const step = run.step;
      el.message.textContent = step.message;
      el.percent.textContent = step.fraction === null ? "" : percent(step.fraction);
      setBar(el.track, el.fill, step.fraction);
      const detail = downloadDetail(step.download);
      el.detail.hidden = !detail;
      el.detail.textContent = detail;
      el.flow.hidden = !detail;
      setBar(el.whole, el.wholeFill, run.whole ?? 0);
      el.wholePercent.textContent = percent(run.whole ?? 0);
    }
    const elsewhere = !!run && run.pack !== null && run.pack !== page.selected && run.phase !== "launched";
    el.elsewhere.hidden = !elsewhere;
    if (elsewhere) {
      const step = run.step;
      const share =
        step?.download && step.fraction !== null
          ? ` · скачиваем ${percent(step.fraction)}`
          : run.whole === null
            ? ""
            : ` · ${percent(run.whole)}`;
      el.elsewhereText.textContent = `Сейчас запускается ${packName(run.pack)}${share}`;
    }
  }

  function playButton() {
    const live = page.packs[page.selected];
    const run = page.run;
    if (!page.connected) return { label: "Подключаемся…", enabled: false };
    if (run && run.phase === "launched") return { label: "Игра запускается…", enabled: false, busy: true };
    if (run && !runHere()) return { label: "Идёт запуск", enabled: false };
    if (run && run.phase === "requested") return { label: "Запускаем…", enabled: false, busy: true };
    if (run) {
      const step = run.step;
      if (step?.download && step.fraction !== null)
        return { label: `Скачиваем ${percent(step.fraction)}`, enabled: false, busy: true };
      const verb = step ? verbOf(step.name) : "";
      const share = run.whole === null ? "…" : ` ${percent(run.whole)}`;
      return { label: verb ? verb + share : "Подождите…", short: `Запуск${share}`, enabled: false, busy: true };
    }
    if (live?.running) return { label: "Игра запущена", enabled: false };
    if (anyRunning()) return { label: "Идёт другая игра", enabled: false };
    if (live && !live.installed) return { label: "Установить и играть", enabled: true };
    return { label: "Играть", enabled: true };
  }

  function renderPlayButton() {
    const b = playButton();
    el.playLabel.textContent = b.label;
    // A long step name in a narrow window would push the row out of its box; the shorter form
    // still says how far the start has come.
    const row = el.play.parentElement;
    if (b.short && row.scrollWidth > row.clientWidth) el.playLabel.textContent = b.short;
    el.play.disabled = !b.enabled;
    el.play.classList.toggle("is-busy", !!b.busy);
  }

  function render() {
    renderPackList();
    renderSelected();
    renderActivity();
    renderPlayButton();
  }

  // A start this page did not ask for (found after a reload) is still the play screen's: its
  // error ends it here like any other. While another feature's operation is in flight the work
  // may well be that one (a desk repair also keeps the launcher busy), so its errors stay its own.
  function adopt(pack) {
    page.run = createRun({ pack, phase: "running", adopted: true });
    if (!ctx.store.owner()) ctx.store.begin(OWNER, { pack: pack ?? undefined });
  }

  function endRun() {
    page.run = null;
    ctx.store.end(OWNER);
  }

  // ---- events --------------------------------------------------------------

  ctx.store.subscribe((event) => {
    if (!isObject(event)) return;
    const next = {};
    for (const entry of Array.isArray(event.packs) ? event.packs : []) {
      if (!isObject(entry) || !packInfo(entry.id)) continue;
      next[entry.id] = { name: entry.name, installed: entry.installed === true, running: entry.running === true };
    }
    page.packs = next;
    page.connected = true;
    page.busyKnown = "busy" in event;
    applyProfile(event.profile);

    const run = page.run;
    if (run?.phase === "launched") {
      // The state after "launching" shows the game running; until it came the button stayed shut.
      page.run = null;
    } else if (page.busyKnown) {
      if (event.busy) {
        if (!page.run) adopt(busyPack(event.busy));
        else if (page.run.pack === null) page.run.pack = busyPack(event.busy);
      } else if (run && run.phase === "running") {
        endRun();
      }
    } else if (run?.adopted) {
      // Without "busy" a state cannot tell whether the start we came upon still runs; the next
      // progress event brings it back if so.
      endRun();
    }
    if (page.run?.pack && page.packs[page.run.pack]?.running) endRun();
    render();
  });

  ctx.on("progress", (event) => {
    if (event.personal === true) return; // a personal instance's start has its own screen
    if (!page.run) adopt(packNamed(event.message, names()));
    if (page.run.phase === "launched") return;
    if (page.run.pack === null) page.run.pack = packNamed(event.message, names());
    advance(page.run, event, Date.now());
    render();
  });

  ctx.onError(OWNER, (event) => {
    const attempt = page.run?.adopted ? null : page.attempt;
    const pack = attempt?.id ?? page.run?.pack ?? undefined;
    page.run = null;
    ctx.shell.showError(event.message, {
      pack,
      retry: attempt ? () => retry(attempt) : undefined,
    });
    render();
  });

  ctx.on("signin-required", () => {
    endRun();
    ctx.shell.showSignIn();
    render();
  });

  ctx.on("launching", (event) => {
    const pack = page.run?.pack ?? PACKS.find((p) => packName(p.id) === event.name)?.id ?? page.selected;
    ctx.store.end(OWNER);
    // Shut until the state that shows the game running; if that state came first, it is here.
    page.run = page.packs[pack]?.running ? null : { ...(page.run ?? createRun()), pack, phase: "launched" };
    ctx.shell.hideNotices();
    ctx.shell.toast(`Запускаем ${text(event.name, packName(pack))}. Окно игры откроется через несколько секунд.`, {
      kind: "success",
    });
    render();
  });

  ctx.on("gameEnded", (event) => {
    ctx.shell.toast(`Игра завершена. Эта сессия: ${duration(event.seconds)}.`);
  });

  // ---- the player's actions ------------------------------------------------

  function selectPack(id) {
    if (!packInfo(id) || id === page.selected) return;
    page.selected = id;
    page.edited.pack = true;
    render();
    if (page.connected) saveProfile();
  }

  function start(attempt) {
    ctx.shell.hideNotices();
    page.attempt = attempt;
    page.run = createRun({ pack: attempt.id });
    ctx.store.begin(OWNER, { pack: attempt.id });
    render();
    ctx.send("play", attempt);
  }

  function play() {
    if (el.play.disabled) return;
    const nick = el.nick.value;
    const problem = nickProblem(nick);
    showNickProblem(problem);
    if (problem) {
      el.nick.focus();
      return;
    }
    start({ id: page.selected, nick, resolution: el.resolution.value });
    saveProfile();
  }

  // The same start again, for the same pack, even if the player looked at another meanwhile.
  function retry(attempt) {
    if (page.selected !== attempt.id) selectPack(attempt.id);
    if (el.play.disabled) return;
    start(attempt);
  }

  el.form.addEventListener("submit", (e) => {
    e.preventDefault();
    play();
  });
  el.nick.addEventListener("input", () => {
    page.edited.nick = true;
    // Only clear a complaint once it is fixed; do not nag while typing.
    if (el.nick.classList.contains("is-invalid") && !nickProblem(el.nick.value)) showNickProblem("");
  });
  el.nick.addEventListener("change", () => {
    if (page.connected && !nickProblem(el.nick.value)) saveProfile();
  });
  el.resolution.addEventListener("change", () => {
    page.edited.resolution = true;
    if (page.connected) saveProfile();
  });
  el.elsewhereShow.addEventListener("click", () => {
    if (page.run?.pack) selectPack(page.run.pack);
  });

  for (const [value, label] of RESOLUTIONS) {
    const option = make("option", "", label);
    option.value = value;
    el.resolution.appendChild(option);
  }
  el.resolution.value = DEFAULT_RESOLUTION;
  render();
}
