#include "accounts.h"
#include "platform/files.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/text.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>

namespace kavrel::sandbox {

namespace {

std::string key(const std::string& nickname) {
    std::string lower = nickname;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

Json newAccount(const std::string& nickname, const std::string& provider) {
    return Json{
        {"nickname", nickname},      {"id", playerId(nickname)}, {"providers", Json::array({provider})},
        {"balance", 1500},           {"currency", "RUB"},        {"banner", ""},
        {"profile", Json::object()}, {"devices", Json::array()}, {"linkCodes", Json::array()}};
}

void ensureIn(Json& store, const std::string& nickname, const std::string& provider) {
    Json& accounts = store["accounts"];
    if (!accounts.contains(key(nickname))) accounts[key(nickname)] = newAccount(nickname, provider);
}

} // namespace

bool isNickname(const std::string& text) {
    return wholeMatch("^[A-Za-z0-9_]{3,16}$", text);
}

std::string playerId(const std::string& nickname) {
    return sha256Hex("kavrel-sandbox player:" + key(nickname)).substr(0, 32);
}

std::string base64Url(std::string_view bytes) {
    std::string text = base64Encode(bytes);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::string randomToken() {
    return base64Url(randomBytes(32));
}

AccountStore::AccountStore(fs::path file) : file_(std::move(file)) {}

Json AccountStore::transact(const std::function<void(Json&)>& change) const {
    fs::path lockFile = file_;
    lockFile += ".lock";
    FileDescriptor lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock) throwErrno(lockFile.string());
    if (::flock(lock.get(), LOCK_EX) != 0) throwErrno(lockFile.string());
    Json store = Json::object();
    if (auto text = readFile(file_)) {
        auto parsed = parseJson(*text);
        if (parsed && parsed->is_object()) store = *parsed;
    }
    if (!store["accounts"].is_object()) store["accounts"] = Json::object();
    if (!store["sessions"].is_object()) store["sessions"] = Json::object();
    Json before = store;
    change(store);
    if (store != before) atomicWrite(file_, store.dump(2) + "\n", fs::perms(0600));
    return store;
}

std::string AccountStore::issueSession(const std::string& nickname, const std::string& provider) {
    std::string token = randomToken();
    transact([&](Json& store) {
        ensureIn(store, nickname, provider);
        store["sessions"][token] = Json{{"account", key(nickname)}, {"issued", std::time(nullptr)}};
    });
    return token;
}

std::optional<Json> AccountStore::accountForSession(const std::string& token) const {
    Json store = transact([](Json&) {});
    const Json& session = store["sessions"].value(token, Json());
    if (!session.is_object()) return std::nullopt;
    std::string account = session.value("account", "");
    if (!store["accounts"].contains(account)) return std::nullopt;
    return store["accounts"][account];
}

size_t AccountStore::endSession(const std::string& token) {
    size_t ended = 0;
    transact([&](Json& store) { ended = store["sessions"].erase(token); });
    return ended;
}

size_t AccountStore::endSessionsOf(const std::string& nickname) {
    size_t ended = 0;
    transact([&](Json& store) {
        Json& sessions = store["sessions"];
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (it->is_object() && it->value("account", "") == key(nickname)) {
                it = sessions.erase(it);
                ++ended;
            } else {
                ++it;
            }
        }
    });
    return ended;
}

Json AccountStore::ensureAccount(const std::string& nickname, const std::string& provider) {
    Json store = transact([&](Json& store) { ensureIn(store, nickname, provider); });
    return store["accounts"][key(nickname)];
}

Json AccountStore::updateAccount(const std::string& nickname, const std::function<void(Json&)>& change) {
    Json store = transact([&](Json& store) {
        ensureIn(store, nickname, "sandbox");
        change(store["accounts"][key(nickname)]);
    });
    return store["accounts"][key(nickname)];
}

Json AccountStore::snapshot() const {
    return transact([](Json&) {});
}

} // namespace kavrel::sandbox
