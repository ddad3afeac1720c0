// The three packs as the play screen presents them. Names come from the launcher's state when it
// has sent one; these are what the page shows before that.
export const PACKS = [
  {
    id: "belqar",
    name: "Belqar",
    chips: ["Minecraft 1.20.1", "Основная сборка"],
    about: "Главная сборка сети Kavrel Games. Лаунчер установит её сам и будет держать в актуальном состоянии.",
  },
  {
    id: "pelk-m",
    name: "PELK M",
    chips: ["Minecraft 1.20.1", "Forge 47.4.28"],
    about: "Сборка на Forge. Обновления приходят небольшими заплатками, а не целыми файлами.",
  },
  {
    id: "dravik",
    name: "Dravik",
    chips: ["Minecraft 1.20.1", "Forge 47.4.28"],
    about: "Сборка на Forge со своим набором модов. Устанавливается и обновляется одной кнопкой.",
  },
];

export const RESOLUTIONS = [
  ["1280x720", "1280 × 720"],
  ["1366x768", "1366 × 768"],
  ["1600x900", "1600 × 900"],
  ["1920x1080", "1920 × 1080"],
  ["2560x1440", "2560 × 1440"],
  ["3840x2160", "3840 × 2160"],
  ["auto", "По размеру экрана"],
];
export const DEFAULT_RESOLUTION = "1280x720";

export const packInfo = (id) => PACKS.find((p) => p.id === id) ?? null;

const NICK = /^[A-Za-z0-9_]{3,16}$/;

// The launcher's own rule, worded for the player; "" when the nickname passes.
export function nickProblem(nick) {
  if (nick === "") return "Введи никнейм: от 3 до 16 символов.";
  if (/[^A-Za-z0-9_]/.test(nick)) return "В никнейме можно использовать только латинские буквы, цифры и «_» — без пробелов.";
  if (nick.length < 3) return "Никнейм слишком короткий: нужно от 3 до 16 символов.";
  if (nick.length > 16) return "Никнейм слишком длинный: не больше 16 символов.";
  return NICK.test(nick) ? "" : "Этот никнейм не подходит.";
}
