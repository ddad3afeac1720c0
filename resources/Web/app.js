// The launcher's main screen: the three packs, the nickname and window size,
// the play button, and what the launcher reports while it works.
//
// The launcher sends the whole state after every change, so each renderer
// redraws its part from the event alone; the page keeps only what the player
// is doing right now (selection, unsaved edits, a start in flight).
(function () {
  "use strict";

  var Kavrel = window.Kavrel;
  var format = Kavrel.format;

  var PACKS = [
    {
      id: "belqar",
      name: "Belqar",
      chips: ["Minecraft 1.20.1", "Основная сборка"],
      about: "Главная сборка сети Kavrel Games. Лаунчер установит её сам и будет держать в актуальном состоянии."
    },
    {
      id: "pelk-m",
      name: "PELK M",
      chips: ["Minecraft 1.20.1", "Forge 47.4.28"],
      about: "Сборка на Forge. Обновления приходят небольшими заплатками, а не целыми файлами."
    },
    {
      id: "dravik",
      name: "Dravik",
      chips: ["Minecraft 1.20.1", "Forge 47.4.28"],
      about: "Сборка на Forge со своим набором модов. Устанавливается и обновляется одной кнопкой."
    }
  ];

  var RESOLUTIONS = [
    ["1280x720", "1280 × 720"],
    ["1366x768", "1366 × 768"],
    ["1600x900", "1600 × 900"],
    ["1920x1080", "1920 × 1080"],
    ["2560x1440", "2560 × 1440"],
    ["3840x2160", "3840 × 2160"],
    ["auto", "По размеру экрана"]
  ];
  var DEFAULT_RESOLUTION = "1280x720";
  var NICK = /^[A-Za-z0-9_]{3,16}$/;

  // What the footer says about the launcher's own update, by phase. "idle"
  // says nothing; "current" is folded into the version line.
  var UPDATE_LINES = {
    checking: function () {
      return "Проверяем обновления лаунчера…";
    },
    location: function () {
      return "Автообновление не работает из этой папки";
    },
    available: function (v) {
      return "Доступна новая версия" + v;
    },
    downloading: function (v) {
      return "Скачиваем новую версию" + v + "…";
    },
    pending: function (v, blocked) {
      return "Обновление" + v + (blocked ? " установится, когда закончится игра" : " установится после перезапуска");
    },
    failed: function () {
      return "Не удалось проверить обновления";
    }
  };

  var TOAST_MS = 6000;
  var TOAST_LIMIT = 3;

  var page = {
    connected: false, // a state event has arrived
    packs: {}, // id → {name, installed, running}
    profile: {},
    selected: PACKS[0].id,
    starting: false, // "play" was posted and the launcher has not answered yet
    edited: { nick: false, resolution: false, pack: false }
  };

  var el = {};
  var nickRule = ""; // the hint under the field, as the markup words it

  function byId(id) {
    return document.getElementById(id);
  }

  function isObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
  }

  function text(value, fallback) {
    return typeof value === "string" && value !== "" ? value : fallback;
  }

  function packInfo(id) {
    for (var i = 0; i < PACKS.length; i++) if (PACKS[i].id === id) return PACKS[i];
    return null;
  }

  function packName(id) {
    var live = page.packs[id];
    var known = packInfo(id);
    return text(live && live.name, known ? known.name : id);
  }

  function anyRunning() {
    return PACKS.some(function (p) {
      return page.packs[p.id] && page.packs[p.id].running;
    });
  }

  function isResolution(value) {
    return RESOLUTIONS.some(function (r) {
      return r[0] === value;
    });
  }

  function make(tag, className, content) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (content !== undefined) node.textContent = content;
    return node;
  }

  // ---- nickname --------------------------------------------------------

  function nickProblem(nick) {
    if (nick === "") return "Введи никнейм: от 3 до 16 символов.";
    if (/[^A-Za-z0-9_]/.test(nick))
      return "В никнейме можно использовать только латинские буквы, цифры и «_» — без пробелов.";
    if (nick.length < 3) return "Никнейм слишком короткий: нужно от 3 до 16 символов.";
    if (nick.length > 16) return "Никнейм слишком длинный: не больше 16 символов.";
    return NICK.test(nick) ? "" : "Этот никнейм не подходит.";
  }

  function showNickProblem(problem) {
    el.nickHint.textContent = problem || nickRule;
    el.nickHint.classList.toggle("is-error", !!problem);
    el.nick.classList.toggle("is-invalid", !!problem);
    if (problem) el.nick.setAttribute("aria-invalid", "true");
    else el.nick.removeAttribute("aria-invalid");
  }

  // ---- profile ---------------------------------------------------------

  // The profile may hold keys this screen does not know about (a later
  // version of the page may add some); they are kept as they are. A nickname
  // still being typed is not saved over the last good one.
  function saveProfile() {
    var next = Object.assign({}, page.profile, {
      resolution: el.resolution.value,
      pack: page.selected
    });
    if (!nickProblem(el.nick.value)) next.nick = el.nick.value;
    if (JSON.stringify(next) === JSON.stringify(page.profile)) return;
    page.profile = next;
    Kavrel.post({ action: "profile", profile: next });
  }

  // What the player has touched since the page opened wins over the saved
  // profile, so a state event arriving mid-typing never resets the field.
  function applyProfile(profile) {
    page.profile = isObject(profile) ? Object.assign({}, profile) : {};
    if (!page.edited.nick) el.nick.value = typeof page.profile.nick === "string" ? page.profile.nick : "";
    if (!page.edited.resolution)
      el.resolution.value = isResolution(page.profile.resolution) ? page.profile.resolution : DEFAULT_RESOLUTION;
    if (!page.edited.pack && packInfo(page.profile.pack)) page.selected = page.profile.pack;
  }

  // ---- views -----------------------------------------------------------

  function packStatus(id) {
    var live = page.packs[id];
    if (!page.connected || !live) return { key: "unknown", label: "Проверяем…" };
    if (live.running) return { key: "running", label: "Запущена" };
    if (live.installed) return { key: "installed", label: "Установлена" };
    return { key: "missing", label: "Не установлена" };
  }

  function buildPackList() {
    PACKS.forEach(function (pack) {
      var card = make("button", "pack-card");
      card.type = "button";
      card.dataset.pack = pack.id;
      card.appendChild(make("span", "pack-thumb")).dataset.pack = pack.id;
      var body = card.appendChild(make("span", "pack-card-body"));
      body.appendChild(make("span", "pack-name", pack.name));
      var status = body.appendChild(make("span", "pack-status"));
      status.appendChild(make("span", "status-dot"));
      status.appendChild(make("span", "status-label"));
      card.addEventListener("click", function () {
        selectPack(pack.id);
      });
      el.packList.appendChild(card);
    });
  }

  function renderPackList() {
    var cards = el.packList.querySelectorAll(".pack-card");
    Array.prototype.forEach.call(cards, function (card) {
      var id = card.dataset.pack;
      var status = packStatus(id);
      card.querySelector(".pack-name").textContent = packName(id);
      card.querySelector(".pack-status").dataset.status = status.key;
      card.querySelector(".status-label").textContent = status.label;
      card.classList.toggle("is-selected", id === page.selected);
      card.setAttribute("aria-current", id === page.selected ? "true" : "false");
    });
  }

  function renderSelected() {
    var info = packInfo(page.selected);
    var status = packStatus(page.selected);
    el.stageArt.dataset.pack = info.id;
    el.packTitle.textContent = packName(info.id);
    el.packAbout.textContent = info.about;
    el.packChips.textContent = "";
    el.packChips.appendChild(make("span", "chip chip-status", status.label)).dataset.status = status.key;
    info.chips.forEach(function (chip) {
      el.packChips.appendChild(make("span", "chip", chip));
    });
  }

  function renderPlayButton() {
    var live = page.packs[page.selected];
    var label = "Играть";
    var enabled = true;
    if (!page.connected) {
      label = "Подключаемся…";
      enabled = false;
    } else if (page.starting) {
      label = "Запускаем…";
      enabled = false;
    } else if (live && live.running) {
      label = "Игра запущена";
      enabled = false;
    } else if (anyRunning()) {
      label = "Идёт другая игра";
      enabled = false;
    } else if (live && !live.installed) {
      label = "Установить и играть";
    }
    el.playLabel.textContent = label;
    el.play.disabled = !enabled;
    el.play.classList.toggle("is-busy", page.starting);
  }

  function renderScreen() {
    renderPackList();
    renderSelected();
    renderPlayButton();
  }

  function renderPlaytime(serverSeconds) {
    var rows = [];
    if (isObject(serverSeconds)) {
      Object.keys(serverSeconds).forEach(function (name) {
        var seconds = serverSeconds[name];
        if (format.finite(seconds) && seconds > 0) rows.push({ name: name, seconds: seconds });
      });
    }
    rows.sort(function (a, b) {
      return b.seconds - a.seconds || (a.name < b.name ? -1 : 1);
    });

    el.playtime.textContent = "";
    if (rows.length === 0) {
      el.playtime.appendChild(make("li", "playtime-empty", "Пока пусто — время появится после первой игры."));
      return;
    }
    var top = rows[0].seconds;
    rows.forEach(function (row) {
      var item = el.playtime.appendChild(make("li", "playtime-row"));
      item.dataset.server = row.name;
      item.appendChild(make("span", "playtime-server", row.name));
      item.appendChild(make("span", "playtime-value", format.duration(row.seconds)));
      var bar = item.appendChild(make("span", "playtime-bar"));
      bar.appendChild(make("span", "playtime-bar-fill")).style.width = Math.max(4, (row.seconds / top) * 100) + "%";
    });
    if (rows.length > 1) {
      var total = rows.reduce(function (sum, row) {
        return sum + row.seconds;
      }, 0);
      var totalRow = el.playtime.appendChild(make("li", "playtime-row playtime-total"));
      totalRow.appendChild(make("span", "playtime-server", "Всего"));
      totalRow.appendChild(make("span", "playtime-value", format.duration(total)));
    }
  }

  function renderUpdates(updates) {
    if (!isObject(updates)) return;
    var configured = updates.configured === true;
    var version = text(updates.version, "");
    var current = configured && updates.phase === "current";
    el.version.textContent = version ? "Версия " + version + (current ? " · актуальная" : "") : "";

    var line = configured && Object.prototype.hasOwnProperty.call(UPDATE_LINES, updates.phase) ? UPDATE_LINES[updates.phase] : null;
    if (!line) {
      el.update.hidden = true;
      return;
    }
    var offered = text(updates.available, "");
    el.update.textContent = line(offered ? " " + offered : "", updates.blocked === true);
    el.update.dataset.phase = updates.phase;
    el.update.hidden = false;
  }

  function showActivity(message, fraction, detail) {
    el.activity.hidden = false;
    el.activityMessage.textContent = message;
    var known = format.finite(fraction);
    el.activity.classList.toggle("is-indeterminate", !known);
    if (known) {
      var clamped = Math.min(1, Math.max(0, fraction));
      el.activityFill.style.width = clamped * 100 + "%";
      el.activityPercent.textContent = format.percent(clamped);
    } else {
      el.activityFill.style.width = "";
      el.activityPercent.textContent = "";
    }
    el.activityDetail.hidden = !detail;
    el.activityDetail.textContent = detail || "";
  }

  function hideActivity() {
    el.activity.hidden = true;
  }

  function downloadDetail(received, total, speed) {
    if (!format.finite(received) || !format.finite(total) || total <= 0) return "";
    var parts = [format.megabytes(Math.min(received, total)) + " из " + format.megabytes(total) + format.NBSP + "МБ"];
    if (format.finite(speed) && speed > 0) {
      parts.push(format.megabytes(speed) + format.NBSP + "МБ/с");
      var left = format.remaining((total - received) / speed);
      if (left) parts.push("осталось " + left);
    }
    return parts.join(" · ");
  }

  function showError(message) {
    el.errorText.textContent = message;
    el.errorNotice.hidden = false;
  }

  function hideNotices() {
    el.errorNotice.hidden = true;
    el.signinNotice.hidden = true;
  }

  function toast(message, tone) {
    var node = make("div", "toast toast-" + (tone || "info"), message);
    node.setAttribute("role", "status");
    el.toasts.appendChild(node);
    while (el.toasts.children.length > TOAST_LIMIT) el.toasts.removeChild(el.toasts.firstChild);
    setTimeout(function () {
      node.classList.add("is-leaving");
      setTimeout(function () {
        if (node.parentNode) node.parentNode.removeChild(node);
      }, 300);
    }, TOAST_MS);
  }

  // The launcher has answered the start one way or another.
  function endStart() {
    page.starting = false;
    hideActivity();
  }

  // ---- event renderers -------------------------------------------------

  Kavrel.on("state", function (event) {
    var packs = Array.isArray(event.packs) ? event.packs : [];
    var next = {};
    packs.forEach(function (entry) {
      if (!isObject(entry) || !packInfo(entry.id)) return;
      next[entry.id] = { name: entry.name, installed: entry.installed === true, running: entry.running === true };
    });
    page.packs = next;
    page.connected = true;
    applyProfile(event.profile);
    if (page.packs[page.selected] && page.packs[page.selected].running) page.starting = false;
    renderScreen();
    renderPlaytime(event.serverSeconds);
    renderUpdates(event.updates);
  });

  Kavrel.on("progress", function (event) {
    var message = text(event.message, "Подождите…");
    showActivity(message, event.fraction, downloadDetail(event.received, event.total, event.speed));
  });

  Kavrel.on("error", function (event) {
    endStart();
    el.signinNotice.hidden = true;
    showError(text(event.message, "Что-то пошло не так. Попробуй ещё раз."));
    renderPlayButton();
  });

  Kavrel.on("signin-required", function () {
    endStart();
    el.errorNotice.hidden = true;
    el.signinNotice.hidden = false;
    renderPlayButton();
  });

  Kavrel.on("launching", function (event) {
    endStart();
    hideNotices();
    toast("Запускаем " + text(event.name, packName(page.selected)) + ". Окно игры откроется через несколько секунд.", "success");
    renderPlayButton();
  });

  Kavrel.on("gameEnded", function (event) {
    toast("Игра завершена. Эта сессия: " + format.duration(event.seconds) + ".", "info");
  });

  Kavrel.on("copied", function () {
    toast("Скопировано в буфер обмена.", "success");
  });

  Kavrel.on("update-busy", function () {
    toast("Обновить лаунчер можно, когда закончится игра или установка.", "info");
  });

  Kavrel.on("launcher-update", function (event) {
    renderUpdates(event.updates);
  });

  // Sent while the window is hidden; this screen has nothing to refresh.
  Kavrel.on("community-background-poll", function () {});

  // ---- player actions --------------------------------------------------

  function selectPack(id) {
    if (!packInfo(id) || id === page.selected) return;
    page.selected = id;
    page.edited.pack = true;
    renderScreen();
    if (page.connected) saveProfile();
  }

  function play() {
    if (el.play.disabled) return;
    var nick = el.nick.value;
    var problem = nickProblem(nick);
    showNickProblem(problem);
    if (problem) {
      el.nick.focus();
      return;
    }
    hideNotices();
    page.starting = true;
    renderPlayButton();
    Kavrel.post({ action: "play", id: page.selected, nick: nick, resolution: el.resolution.value });
    saveProfile();
  }

  function wire() {
    Array.prototype.forEach.call(document.querySelectorAll(".window-button"), function (button) {
      button.addEventListener("click", function () {
        Kavrel.post({ action: button.dataset.action });
      });
    });

    el.form.addEventListener("submit", function (e) {
      e.preventDefault();
      play();
    });

    el.nick.addEventListener("input", function () {
      page.edited.nick = true;
      // Only clear a complaint once it is fixed; do not nag while typing.
      if (el.nick.classList.contains("is-invalid") && !nickProblem(el.nick.value)) showNickProblem("");
    });
    el.nick.addEventListener("change", function () {
      if (page.connected && !nickProblem(el.nick.value)) saveProfile();
    });

    el.resolution.addEventListener("change", function () {
      page.edited.resolution = true;
      if (page.connected) saveProfile();
    });

    byId("error-close").addEventListener("click", function () {
      el.errorNotice.hidden = true;
    });
    byId("signin-close").addEventListener("click", function () {
      el.signinNotice.hidden = true;
    });
    document.addEventListener("keydown", function (e) {
      if (e.key === "Escape") hideNotices();
    });

    byId("art-credits").addEventListener("click", function () {
      Kavrel.post({ action: "art-credits" });
    });
  }

  function init() {
    el = {
      packList: byId("pack-list"),
      stageArt: byId("stage-art"),
      packTitle: byId("pack-title"),
      packAbout: byId("pack-about"),
      packChips: byId("pack-chips"),
      playtime: byId("playtime-list"),
      version: byId("launcher-version"),
      update: byId("launcher-update"),
      activity: byId("activity"),
      activityMessage: byId("activity-message"),
      activityPercent: byId("activity-percent"),
      activityFill: byId("activity-fill"),
      activityDetail: byId("activity-detail"),
      errorNotice: byId("error-notice"),
      errorText: byId("error-text"),
      signinNotice: byId("signin-notice"),
      toasts: byId("toasts"),
      form: byId("launch-form"),
      nick: byId("nick"),
      nickHint: byId("nick-hint"),
      resolution: byId("resolution"),
      play: byId("play"),
      playLabel: byId("play-label")
    };

    nickRule = el.nickHint.textContent;

    RESOLUTIONS.forEach(function (r) {
      var option = make("option", "", r[1]);
      option.value = r[0];
      el.resolution.appendChild(option);
    });
    el.resolution.value = DEFAULT_RESOLUTION;

    buildPackList();
    wire();
    renderScreen();
    renderPlaytime(null);

    Kavrel.post({ action: "ready" });
  }

  init();
})();
