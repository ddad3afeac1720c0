// What the player reads when the service refuses a step: what happened, what
// to do next, and which button takes them there. The launcher's own sentence
// for a code is kept as a fallback for codes this page does not know yet.

const GENERIC = {
  title: "Служба входа Kavrel Games сейчас недоступна.",
  next: "Проверь подключение к интернету и попробуй снова через минуту.",
  step: "retry",
};

const BY_CODE = {
  protected_name: {
    title: "Этот ник уже связан с аккаунтом Minecraft.",
    next: "Выбери другой ник или привяжи этот с кодом от администрации Kavrel Games.",
    step: "link",
  },
  name_taken: {
    title: "Этот ник уже занят другим игроком.",
    next: "Введи другой ник или войди тем способом, которым входил раньше.",
    step: "nick",
  },
  rate_limited: {
    title: "Слишком много попыток входа подряд.",
    next: "Подожди несколько минут и попробуй снова.",
    step: "restart",
  },
  invalid_link: {
    title: "Код привязки не подошёл.",
    next: "Проверь, что код скопирован целиком (43 символа), или попроси новый у администрации.",
    step: "link",
  },
  providers_unavailable: {
    title: "Google и Telegram ещё подключаются.",
    next: "Пока можно войти по почте или привязать свой игровой ник.",
    step: "restart",
  },
  legacy_device_required: {
    title: "Этот ник закреплён за другим устройством.",
    next: "Открой лаунчер на устройстве, где уже играешь под этим ником, и повтори привязку — или введи код привязки от администрации.",
    step: "link",
  },
  flow_expired: {
    title: "Запрос на вход больше не действует.",
    next: "Начни вход заново — это займёт минуту.",
    step: "restart",
  },
  invalid_nickname: {
    title: "Такой ник не подходит.",
    next: "Используй от 3 до 16 латинских букв, цифр или знаков «_».",
    step: "nick",
  },
  signin_required: {
    title: "Сессия Kavrel Games закончилась.",
    next: "Войди в аккаунт заново.",
    step: "restart",
  },
  unavailable: GENERIC,
  invalid_request: {
    title: "Служба входа не приняла запрос.",
    next: "Начни вход заново; если ошибка повторится, обнови лаунчер.",
    step: "restart",
  },
};
BY_CODE.flow_finished = BY_CODE.flow_expired;

export function describeError(code) {
  return Object.prototype.hasOwnProperty.call(BY_CODE, code) ? BY_CODE[code] : GENERIC;
}

// Texts for the screens whose answers carry only a code ("community").
export function screenError(code) {
  if (code === "signin_required")
    return { title: "Нужно войти в аккаунт.", next: "Войди, и раздел откроется.", step: "signin" };
  if (code === "rate_limited")
    return { title: "Слишком много запросов подряд.", next: "Подожди минуту и обнови раздел.", step: "retry" };
  if (code === "invalid_request")
    return { title: "Служба не приняла запрос.", next: "Обнови раздел; если не поможет, обнови лаунчер.", step: "retry" };
  return {
    title: "Не удалось связаться со службами Kavrel Games.",
    next: "Проверь подключение к интернету и обнови раздел.",
    step: "retry",
  };
}
