#include "services/game_auth.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "platform/files.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/http.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

namespace kavrel {

namespace {

constexpr const char* kAuthPath = "/kavrelgames/auth";
constexpr const char* kIdPattern = "^[a-f0-9]{32}$";
constexpr const char* kTokenPattern = "^[A-Za-z0-9_-]{43}$";
constexpr fs::perms kPrivateFolder = fs::perms(0700);
constexpr auto kPrivateFile = fs::perms(0600);

struct CodeMessage {
    std::string_view code;
    std::string message;
};

const std::array<CodeMessage, 10>& messageTable() {
    static const std::array<CodeMessage, 10> table{{
        {"protected_name",
         "Этот ник уже связан с аккаунтом Minecraft. Выбери другой ник или введи код привязки "
         "от администрации Orvanta."},
        {"name_taken", "Этот ник уже привязан к другому устройству. Введи другой ник."},
        {"rate_limited", "Слишком много попыток входа. Попробуй через несколько минут."},
        {"invalid_link", "Код привязки недействителен."},
        {"providers_unavailable", "Google и Telegram ещё подключаются. Пока можно войти по игровому нику."},
        {"legacy_device_required",
         "Открой Orvanta с устройства, на котором уже закреплён этот ник, и повтори привязку."},
        {"flow_expired", "Запрос больше не действует. Начни вход заново."},
        {"flow_finished", "Запрос больше не действует. Начни вход заново."},
        {"invalid_nickname", "Используй от 3 до 16 латинских букв, цифр или знаков подчёркивания."},
        {"signin_required", "Сессия Kavrel Games истекла. Войди заново."},
    }};
    return table;
}

// Every code the table does not name, "unavailable" and "invalid_request" among them.
const std::string& fallbackMessage() {
    static const std::string message = "Служба входа Kavrel Games временно недоступна. Попробуй снова.";
    return message;
}

DecodingError missingKey(const char* key) {
    return DecodingError(std::string("The credential reply could not be read: \"") + key + "\" is missing.");
}

DecodingError wrongFormat(const std::string& what) {
    return DecodingError("The credential reply could not be read: " + what +
                         " is not in the correct format.");
}

// A required text field; a key holding null is missing, as for the platform's decoder.
std::string requiredText(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) throw missingKey(key);
    auto text = stringAt(object, key);
    if (!text) throw wrongFormat(std::string("\"") + key + "\"");
    return *text;
}

GameCredential decodeCredential(std::string_view body) {
    auto parsed = parseJson(body);
    if (!parsed || !parsed->is_object()) throw wrongFormat("the body");
    GameCredential credential;
    credential.name = requiredText(*parsed, "name");
    credential.id = requiredText(*parsed, "id");
    credential.accessToken = requiredText(*parsed, "accessToken");
    if (auto lease = parsed->find("modLease"); lease != parsed->end() && !lease->is_null()) {
        if (!lease->is_string()) throw wrongFormat("\"modLease\"");
        credential.modLease = lease->get<std::string>();
    }
    return credential;
}

// The code of a refusal: the "error" text of a JSON object whose values are all text. Anything else
// (an HTML page, an empty body, a number among the values) is a service that cannot be understood.
std::string refusalCode(std::string_view body) {
    auto parsed = parseJson(body);
    if (!parsed || !parsed->is_object()) return "unavailable";
    bool allText =
        std::all_of(parsed->begin(), parsed->end(), [](const Json& value) { return value.is_string(); });
    if (!allText) return "unavailable";
    return stringAt(*parsed, "error").value_or("unavailable");
}

std::string argumentFileEntry(std::string_view argument) {
    std::string entry = "\"";
    entry.reserve(argument.size() + 2);
    for (char c : argument) {
        switch (c) {
        case '\\':
            entry += "\\\\";
            break;
        case '"':
            entry += "\\\"";
            break;
        case '\n':
            entry += "\\n";
            break;
        case '\r':
            entry += "\\r";
            break;
        default:
            entry += c;
        }
    }
    entry += '"';
    return entry;
}

} // namespace

GameAuthError::GameAuthError(std::string code)
    : Error(gameAuthMessage(code)), code(std::move(code)), errorDescription(gameAuthMessage(this->code)) {}

const std::string& gameAuthMessage(std::string_view code) {
    for (const auto& entry : messageTable())
        if (entry.code == code) return entry.message;
    return fallbackMessage();
}

GameAuth::GameAuth(const fs::path& storage, Settings settings)
    : storage_(storage / "Auth"), settings_(std::move(settings)) {}

std::string GameAuth::service(const Settings& settings) {
    // The maker's services share one host; the runtime mirror's origin setting names it.
    return settings.serviceOrigin + kAuthPath;
}

void GameAuth::privateStorage() const {
    fs::path partial;
    for (const auto& component : storage_) {
        partial /= component;
        makeFolder(partial, {kPrivateFolder, IfFolderExists::accept});
    }
    // mkdir's mode passes through the umask, and an older folder may be wider than it should be.
    std::error_code error;
    fs::permissions(storage_, kPrivateFolder, error);
    if (error) throwSystemError(error, storage_.string());
}

fs::path GameAuth::deviceFile(std::string_view nickname) const {
    return storage_ / (sha256Hex(lowerCase(nickname)) + ".key");
}

std::optional<std::string> GameAuth::existingDevice(std::string_view nickname) const {
    auto key = readFile(deviceFile(nickname));
    if (!key) return std::nullopt;
    bool ascii = std::all_of(key->begin(), key->end(), [](unsigned char c) { return c < 0x80; });
    if (!ascii) return std::nullopt;
    return key;
}

GameCredential GameAuth::issue(std::string_view nickname, std::string_view social) const {
    HttpRequest request;
    request.method = "POST";
    request.url = service() + "/launch";
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + std::string(social)}};
    request.body = "{}";
    // Zero would mean "no limit" to curl; a limit is always meant.
    auto limit = std::llround(settings_.authTimeoutSeconds * 1000);
    request.timeout = std::chrono::milliseconds(std::max<long long>(limit, 1));

    HttpResponse reply = httpExchange(request, {settings_.caBundle});
    // A 2xx other than 200 and a refused redirect are refusals too.
    if (reply.status != 200) throw GameAuthError(refusalCode(reply.body));

    GameCredential credential = decodeCredential(reply.body);
    bool fits = lowerCase(credential.name) == lowerCase(nickname) && wholeMatch(kIdPattern, credential.id) &&
                wholeMatch(kTokenPattern, credential.accessToken);
    if (!fits) throw GameAuthError("unavailable");
    return credential;
}

fs::path GameAuth::argumentsFile(const std::vector<std::string>& arguments) const {
    privateStorage();
    fs::path file = storage_ / ("launch-" + uuidString() + ".args");
    // One argument per line and none after the last: Java reads each line as one argument.
    std::string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += '\n';
        text += argumentFileEntry(arguments[i]);
    }
    // atomicWrite sets the mode exactly (not through the umask) before the file gets its name.
    atomicWrite(file, text, kPrivateFile);
    return file;
}

} // namespace kavrel
