// Personal instances: the player's own Minecraft setups (version, loader, memory, window, mods),
// kept in the local profile and started by the launcher's engine.
import { NBSP, decimal, duration, isObject, make, megabytes, percent } from "../../shell/format.js";
import {
  FABRIC_DEFAULT,
  EXPORT_LIMIT,
  VERSIONS,
  exportText,
  importText,
  instancesOf,
  nameProblem,
  newId,
  projectOk,
  requestFor,
  withInstances,
} from "./instances.js";
import { readJar, uploadJar } from "./upload.js";

const MEMORY = [1024, 2048, 3072, 4096, 6144, 8192, 12288, 16384];

function memoryText(mb) {
  return mb % 1024 === 0 ? `${mb / 1024}${NBSP}ГБ` : `${decimal(mb / 1024, 1)}${NBSP}ГБ`;
}

function describe(instance) {
  const loader = instance.loader === "fabric" ? `Fabric ${instance.loaderVersion}` : "без загрузчика";
  return `Minecraft ${instance.version} · ${loader} · ${memoryText(instance.memory)} · ${instance.width}×${instance.height}`;
}

function button(className, label, title) {
  const node = make("button", className, label);
  node.type = "button";
  if (title) node.title = title;
  return node;
}

function field(labelText, control, hint) {
  const wrap = make("label", "personal-field");
  wrap.appendChild(make("span", "personal-field-label", labelText));
  wrap.appendChild(control);
  if (hint) wrap.appendChild(hint);
  return wrap;
}

export function mount(ctx) {
  const root = ctx.shell.addScreen({ id: "personal", title: "Личные сборки", group: "Игра", icon: "box", order: 30 });
  root.classList.add("personal-screen");

  const header = root.appendChild(make("div", "personal-header"));
  const titles = header.appendChild(make("div", "personal-titles"));
  titles.appendChild(make("h1", "screen-title", "Личные сборки"));
  titles.appendChild(
    make("p", "screen-lead", "Свой Minecraft: любая версия, Fabric и свои моды. Сборки хранятся на этом компьютере."),
  );
  const tools = header.appendChild(make("div", "personal-tools"));
  const createButton = tools.appendChild(button("personal-button personal-button-primary", "Новая сборка"));
  createButton.id = "personal-create";
  const folderButton = tools.appendChild(button("personal-button", "Папка профилей", "Открыть папку с профилями сборок"));
  folderButton.id = "personal-folder";
  const exportButton = tools.appendChild(button("personal-button", "Экспорт", "Сохранить настройки сборок в файл"));
  exportButton.id = "personal-export";
  const importButton = tools.appendChild(button("personal-button", "Импорт", "Добавить сборки из файла настроек"));
  importButton.id = "personal-import";
  const importInput = tools.appendChild(make("input", "personal-hidden"));
  importInput.type = "file";
  importInput.accept = ".json,application/json";
  importInput.id = "personal-import-file";

  const body = root.appendChild(make("div", "personal-body"));
  const list = body.appendChild(make("ul", "personal-list"));
  list.id = "personal-list";
  list.setAttribute("aria-label", "Сборки");
  const detail = body.appendChild(make("section", "personal-detail"));
  detail.id = "personal-detail";

  let instances = [];
  let selected = null;
  let start = null; // {token, id, message, fraction, phase: "preparing"|"playing"|"ended"|"failed"}
  const uploads = new Map(); // instance id → [{name, hash, sent, total, error}]
  let playTokens = 0;

  function profile() {
    return isObject(ctx.store.state) ? ctx.store.state.profile : {};
  }

  function save() {
    ctx.send("profile", { profile: withInstances(profile(), instances) });
  }

  function current() {
    return instances.find((i) => i.id === selected) ?? null;
  }

  // ---- the list ---------------------------------------------------------------------------------

  function renderList() {
    list.textContent = "";
    for (const instance of instances) {
      const item = list.appendChild(make("li"));
      const entry = item.appendChild(button("personal-entry", ""));
      entry.dataset.instance = instance.id;
      entry.setAttribute("aria-current", String(instance.id === selected));
      entry.appendChild(make("span", "personal-entry-name", instance.name));
      const mods = instance.mods.length;
      const loader = instance.loader === "fabric" ? "Fabric" : "ванильная";
      entry.appendChild(make("span", "personal-entry-meta", `${instance.version} · ${loader} · модов: ${mods}`));
      entry.addEventListener("click", () => {
        selected = instance.id;
        render();
      });
    }
  }

  // ---- the selected instance --------------------------------------------------------------------

  function renderEmpty() {
    detail.classList.add("personal-detail-empty");
    detail.appendChild(make("div", "personal-empty-title", "Пока нет личных сборок"));
    detail.appendChild(
      make("p", "personal-empty-text", "Создай сборку, выбери версию Minecraft и добавь моды — лаунчер скачает всё нужное сам."),
    );
    const first = detail.appendChild(button("personal-button personal-button-primary", "Создать сборку"));
    first.addEventListener("click", () => editInstance(null));
  }

  function renderStatus(instance) {
    if (!start || start.id !== instance.id) return;
    const status = detail.appendChild(make("div", `personal-status personal-status-${start.phase}`));
    status.id = "personal-status";
    status.setAttribute("role", "status");
    status.appendChild(make("span", "personal-status-text", start.message));
    if (start.phase === "preparing") {
      const bar = status.appendChild(make("span", "personal-bar"));
      bar.appendChild(make("span", "personal-bar-fill")).style.width = `${Math.round(start.fraction * 100)}%`;
      status.appendChild(make("span", "personal-status-percent", percent(start.fraction)));
    }
  }

  function renderMods(instance) {
    const section = detail.appendChild(make("div", "personal-mods"));
    const head = section.appendChild(make("div", "personal-mods-head"));
    head.appendChild(make("h2", "personal-mods-title", `Моды · ${instance.mods.length}`));
    const add = head.appendChild(button("personal-button", "Добавить моды"));
    add.id = "personal-add-mods";
    const catalogue = head.appendChild(button("personal-button personal-button-quiet", "Каталог Modrinth"));
    catalogue.addEventListener("click", () => ctx.send("modrinth", { project: "" }));
    const picker = head.appendChild(make("input", "personal-hidden"));
    picker.type = "file";
    picker.multiple = true;
    picker.accept = ".jar,application/java-archive";
    picker.id = "personal-mod-files";
    add.addEventListener("click", () => picker.click());
    picker.addEventListener("change", () => {
      const files = [...picker.files];
      picker.value = "";
      addMods(instance.id, files);
    });

    const rows = section.appendChild(make("ul", "personal-mod-list"));
    rows.id = "personal-mod-list";
    for (const mod of instance.mods) {
      const row = rows.appendChild(make("li", "personal-mod"));
      row.dataset.hash = mod.sha256;
      row.appendChild(make("span", "personal-mod-name", mod.file));
      row.appendChild(make("span", "personal-mod-size", mod.size ? `${megabytes(mod.size)}${NBSP}МБ` : ""));
      const link = row.appendChild(button("personal-icon-button", "Modrinth", "Страница мода на Modrinth"));
      link.addEventListener("click", () => openModrinth(instance, mod));
      const remove = row.appendChild(button("personal-icon-button personal-remove", "Убрать", `Убрать ${mod.file} из сборки`));
      remove.addEventListener("click", () => {
        instance.mods = instance.mods.filter((m) => m.sha256 !== mod.sha256);
        save();
        render();
      });
    }
    for (const upload of uploads.get(instance.id) ?? []) {
      const row = rows.appendChild(make("li", `personal-mod personal-mod-upload${upload.error ? " personal-mod-failed" : ""}`));
      row.appendChild(make("span", "personal-mod-name", upload.name));
      if (upload.error) {
        row.appendChild(make("span", "personal-mod-error", upload.error));
        const dismiss = row.appendChild(button("personal-icon-button", "Скрыть"));
        dismiss.addEventListener("click", () => {
          uploads.set(instance.id, (uploads.get(instance.id) ?? []).filter((u) => u !== upload));
          render();
        });
      } else {
        const fraction = upload.total ? upload.sent / upload.total : 0;
        const bar = row.appendChild(make("span", "personal-bar personal-mod-bar"));
        bar.appendChild(make("span", "personal-bar-fill")).style.width = `${Math.round(fraction * 100)}%`;
        row.appendChild(make("span", "personal-mod-size", upload.hash ? percent(fraction) : "Читаем…"));
      }
    }
    if (!instance.mods.length && !(uploads.get(instance.id) ?? []).length)
      rows.appendChild(make("li", "personal-mod-empty", "Модов пока нет. Добавь .jar-файлы — можно несколько сразу."));
  }

  function renderDetail() {
    detail.textContent = "";
    detail.classList.remove("personal-detail-empty");
    const instance = current();
    if (!instance) {
      renderEmpty();
      return;
    }
    const top = detail.appendChild(make("div", "personal-detail-head"));
    const names = top.appendChild(make("div", "personal-detail-names"));
    names.appendChild(make("h2", "personal-detail-name", instance.name));
    names.appendChild(make("div", "personal-detail-meta", describe(instance)));
    const actions = top.appendChild(make("div", "personal-detail-actions"));
    const play = actions.appendChild(button("personal-button personal-button-primary personal-play", "Играть"));
    play.id = "personal-play";
    play.disabled = Boolean(start && (start.phase === "preparing" || start.phase === "playing")) || uploadsRunning();
    play.addEventListener("click", () => startInstance(instance));
    const edit = actions.appendChild(button("personal-button", "Изменить"));
    edit.id = "personal-edit";
    edit.addEventListener("click", () => editInstance(instance));
    const remove = actions.appendChild(button("personal-button personal-button-danger", "Удалить"));
    remove.id = "personal-delete";
    remove.addEventListener("click", () => deleteInstance(instance));
    renderStatus(instance);
    renderMods(instance);
  }

  function render() {
    if (!current()) selected = instances[0]?.id ?? null;
    renderList();
    renderDetail();
    list.hidden = instances.length === 0;
    body.classList.toggle("personal-body-empty", instances.length === 0);
    exportButton.disabled = instances.length === 0;
  }

  function uploadsRunning() {
    for (const list of uploads.values()) if (list.some((u) => !u.error)) return true;
    return false;
  }

  // ---- editing ------------------------------------------------------------------------------------

  function editInstance(instance) {
    const form = make("form", "personal-form");
    form.noValidate = true;
    const name = make("input", "personal-input");
    name.name = "name";
    name.maxLength = 64;
    name.value = instance?.name ?? "";
    name.placeholder = "Например, Выживание с друзьями";
    const nameHint = make("span", "personal-field-error");
    form.appendChild(field("Название", name, nameHint));

    const row = form.appendChild(make("div", "personal-form-row"));
    const version = make("select", "personal-input");
    version.name = "version";
    const versions = VERSIONS.includes(instance?.version) || !instance ? VERSIONS : [instance.version, ...VERSIONS];
    for (const v of versions) version.appendChild(make("option", "", v)).value = v;
    version.value = instance?.version ?? "1.20.1";
    row.appendChild(field("Версия Minecraft", version));
    const loader = make("select", "personal-input");
    loader.name = "loader";
    loader.appendChild(make("option", "", "Без загрузчика")).value = "vanilla";
    loader.appendChild(make("option", "", "Fabric")).value = "fabric";
    loader.value = instance?.loader ?? "vanilla";
    row.appendChild(field("Загрузчик", loader));
    const loaderVersion = make("input", "personal-input");
    loaderVersion.name = "loaderVersion";
    loaderVersion.value = instance?.loaderVersion ?? FABRIC_DEFAULT;
    const loaderField = row.appendChild(field("Версия Fabric", loaderVersion));
    const showLoader = () => (loaderField.hidden = loader.value !== "fabric");
    loader.addEventListener("change", showLoader);
    showLoader();

    const second = form.appendChild(make("div", "personal-form-row"));
    const memory = make("select", "personal-input");
    memory.name = "memory";
    const sizes = MEMORY.includes(instance?.memory) || !instance ? MEMORY : [...MEMORY, instance.memory].sort((a, b) => a - b);
    for (const mb of sizes) memory.appendChild(make("option", "", memoryText(mb))).value = String(mb);
    memory.value = String(instance?.memory ?? 2048);
    second.appendChild(field("Память", memory));
    const number = (name, label, min, max, value) => {
      const input = make("input", "personal-input");
      Object.assign(input, { type: "number", name, min: String(min), max: String(max), value: String(value) });
      second.appendChild(field(label, input));
      return input;
    };
    const width = number("width", "Ширина окна", 320, 7680, instance?.width ?? 1280);
    const height = number("height", "Высота окна", 240, 4320, instance?.height ?? 720);
    const sizeHint = form.appendChild(make("span", "personal-field-error"));

    const dialog = ctx.shell.openDialog({
      title: instance ? "Сборка" : "Новая сборка",
      body: form,
      actions: [
        { label: "Отмена" },
        {
          label: instance ? "Сохранить" : "Создать",
          kind: "primary",
          run: () => {
            const others = instances.filter((i) => i !== instance).map((i) => i.name);
            const problem = nameProblem(name.value, others);
            nameHint.textContent = problem;
            const w = Number(width.value);
            const h = Number(height.value);
            const sizeOk = Number.isInteger(w) && w >= 320 && w <= 7680 && Number.isInteger(h) && h >= 240 && h <= 4320;
            sizeHint.textContent = sizeOk ? "" : "Окно: от 320×240 до 7680×4320.";
            const fabricOk = loader.value !== "fabric" || /^[0-9A-Za-z._-]{1,32}$/.test(loaderVersion.value);
            if (!fabricOk) sizeHint.textContent = "Укажи версию Fabric, например 0.16.5.";
            if (problem || !sizeOk || !fabricOk) return false;
            const values = {
              name: name.value,
              version: version.value,
              loader: loader.value,
              loaderVersion: loaderVersion.value || FABRIC_DEFAULT,
              memory: Number(memory.value),
              width: w,
              height: h,
            };
            if (instance) {
              Object.assign(instance, values);
            } else {
              const created = { id: newId(), ...values, mods: [] };
              instances.push(created);
              selected = created.id;
            }
            save();
            render();
            return true;
          },
        },
      ],
    });
    // Return in any field confirms, as in a one-field form (a form of several fields has no implicit
    // submission of its own).
    const confirm = () => dialog.root.querySelector(".dialog-button-primary")?.click();
    form.addEventListener("submit", (e) => {
      e.preventDefault();
      confirm();
    });
    form.addEventListener("keydown", (e) => {
      if (e.key !== "Enter" || e.target.tagName !== "INPUT") return;
      e.preventDefault();
      confirm();
    });
    name.focus();
  }

  function deleteInstance(instance) {
    ctx.shell.openDialog({
      title: "Удалить сборку?",
      body: `«${instance.name}» пропадёт из списка. Её папка с мирами и настройками останется в папке профилей.`,
      actions: [
        { label: "Отмена" },
        {
          label: "Удалить",
          kind: "danger",
          run: () => {
            instances = instances.filter((i) => i !== instance);
            uploads.delete(instance.id);
            save();
            render();
          },
        },
      ],
    });
  }

  function openModrinth(instance, mod) {
    if (mod.project) {
      ctx.send("modrinth", { project: mod.project });
      return;
    }
    const input = make("input", "personal-input");
    input.placeholder = "Например, AANobbMI";
    input.maxLength = 14;
    const hint = make("span", "personal-field-error");
    const wrap = make("div");
    wrap.appendChild(make("p", "personal-dialog-text", `Какой проект на Modrinth у мода ${mod.file}? Его ID есть в адресе страницы мода.`));
    wrap.appendChild(field("ID проекта", input, hint));
    ctx.shell.openDialog({
      title: "Мод на Modrinth",
      body: wrap,
      actions: [
        { label: "Каталог модов", run: () => ctx.send("modrinth", { project: "" }) },
        {
          label: "Открыть",
          kind: "primary",
          run: () => {
            if (!projectOk(input.value)) {
              hint.textContent = "От 5 до 14 латинских букв и цифр.";
              return false;
            }
            mod.project = input.value;
            save();
            ctx.send("modrinth", { project: mod.project });
            return true;
          },
        },
      ],
    });
    input.focus();
  }

  // ---- mods ---------------------------------------------------------------------------------------

  let queue = Promise.resolve();

  function addMods(id, files) {
    const list = uploads.get(id) ?? [];
    uploads.set(id, list);
    for (const file of files) {
      const upload = { name: file.name, hash: "", sent: 0, total: file.size, error: "" };
      list.push(upload);
      queue = queue.then(() => uploadOne(id, file, upload));
    }
    render();
  }

  async function uploadOne(id, file, upload) {
    const finish = (error) => {
      if (error) upload.error = error;
      else uploads.set(id, (uploads.get(id) ?? []).filter((u) => u !== upload));
      render();
    };
    try {
      if (!/\.jar$/i.test(file.name)) throw new Error("Это не .jar-файл.");
      const { bytes, hash } = await readJar(file);
      upload.hash = hash;
      const instance = instances.find((i) => i.id === id);
      if (!instance) return finish("");
      if (instance.mods.some((m) => m.sha256 === hash)) {
        ctx.shell.toast(`${file.name} уже есть в сборке.`, { kind: "info" });
        return finish("");
      }
      const known = instances.some((i) => i.mods.some((m) => m.sha256 === hash));
      if (!known) {
        render();
        await uploadJar(ctx, hash, bytes, (sent, total) => {
          upload.sent = sent;
          upload.total = total;
          render();
        });
      }
      const name = file.name.replace(/[/\\:]/g, "_").replace(/^\.+/, "");
      const taken = new Set(instance.mods.map((m) => m.file.toLowerCase()));
      const fileName = taken.has(name.toLowerCase()) ? `${hash.slice(0, 8)}-${name}` : name;
      instance.mods.push({ sha256: hash, file: fileName, size: bytes.length });
      save();
      finish("");
    } catch (error) {
      finish(error instanceof Error ? error.message : String(error));
    }
  }

  // ---- playing ------------------------------------------------------------------------------------

  function startInstance(instance) {
    const token = `play-${++playTokens}`;
    start = { token, id: instance.id, phase: "preparing", message: "Готовим сборку…", fraction: 0 };
    const nick = isObject(profile()) ? profile().nick : undefined;
    if (!ctx.send("personal-play", { token, request: requestFor(instance, nick) })) {
      start = { ...start, phase: "failed", message: "Лаунчер не ответил." };
    }
    render();
  }

  ctx.on("progress", (event) => {
    if (!event.personal || !start || start.phase !== "preparing") return;
    if (typeof event.message === "string") start.message = event.message;
    if (typeof event.fraction === "number" && Number.isFinite(event.fraction))
      start.fraction = Math.min(1, Math.max(start.fraction, event.fraction));
    render();
  });
  ctx.on("personal-start", () => {
    if (!start) return;
    start.phase = "playing";
    start.message = "Игра запущена. Хорошей игры!";
    render();
  });
  ctx.on("personal-end", (event) => {
    if (!start) return;
    start.phase = "ended";
    const seconds = typeof event.seconds === "number" ? event.seconds : 0;
    start.message = `Игра завершена · ${duration(seconds)}`;
    render();
  });
  ctx.on("personal-error", (event) => {
    if (!start) return;
    // A refusal names our token; the engine's own outcome comes without one.
    if (typeof event.token === "string" && event.token !== start.token) return;
    start.phase = "failed";
    start.message = typeof event.message === "string" ? event.message : "Не удалось запустить сборку.";
    render();
  });

  // ---- folder, export and import --------------------------------------------------------------------

  folderButton.addEventListener("click", () => ctx.send("personal-log"));
  createButton.addEventListener("click", () => editInstance(null));
  exportButton.addEventListener("click", () => {
    const json = exportText(instances);
    if (new TextEncoder().encode(json).length > EXPORT_LIMIT) {
      ctx.shell.toast("Настроек слишком много для одного файла.", { kind: "error" });
      return;
    }
    ctx.send("pack-export", { json });
  });
  importButton.addEventListener("click", () => importInput.click());
  importInput.addEventListener("change", async () => {
    const file = importInput.files[0];
    importInput.value = "";
    if (!file) return;
    try {
      const added = importText(await file.text(), instances);
      instances.push(...added);
      selected = added[0].id;
      save();
      render();
      ctx.shell.toast(`Добавлено сборок: ${added.length}.`, { kind: "success" });
    } catch (error) {
      ctx.shell.toast(error.message, { kind: "error" });
    }
  });

  // The profile is the page's own: the first state event fills the list; later ones change it only
  // when another copy of the page wrote something else (this page's own writes come back unchanged).
  let seen = null;
  ctx.store.subscribe((state) => {
    const stored = isObject(state) ? instancesOf(state.profile) : [];
    const text = JSON.stringify(stored);
    if (text === seen) return;
    seen = text;
    if (text === JSON.stringify(instances)) return;
    instances = stored;
    render();
  });
  render();
}
