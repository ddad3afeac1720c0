#include "server.h"
#include "platform/files.h"

#include "content.h"
#include "core/crypto.h"
#include "core/text.h"
#include "personal_content.h"
#include "ping_server.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <set>
#include <thread>
#include <unistd.h>

namespace kavrel::sandbox {

struct SandboxServer::Flow {
    std::string id;
    std::string proof;
    std::string mode;
    std::string nick; // link mode: the nickname being bound
    std::time_t expires = 0;
    // Set when the provider (the sandbox's sign-in page or the admin endpoint) has signed the player in.
    std::string provider;
    std::string providerNickname;
    std::string email;
    std::string emailCode;
    bool finished = false;
};

namespace {

constexpr const char* kAuth = "/kavrelgames/auth/";
constexpr const char* kPortal = "/kavrelgames/auth/portal/";
constexpr const char* kRuntimeMirror = "/kavrelgames/runtime-v1/";
constexpr size_t kPiece = 64 * 1024;
constexpr long kFlowSeconds = 600;

SandboxServer::Reply json(int status, const Json& body) {
    SandboxServer::Reply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}
SandboxServer::Reply json(const Json& body) {
    return json(200, body);
}
SandboxServer::Reply failure(int status, const std::string& code) {
    return json(status, Json{{"error", code}});
}

SandboxServer::Reply html(const std::string& title, const std::string& content) {
    SandboxServer::Reply reply;
    reply.type = "text/html; charset=utf-8";
    reply.body = "<!doctype html><html lang=\"ru\"><meta charset=\"utf-8\"><title>" + title +
                 "</title><body style=\"font-family:sans-serif;max-width:32em;margin:3em auto\"><h1>" +
                 title + "</h1>" + content + "</body></html>\n";
    return reply;
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string hostOf(const httplib::Request& request) {
    std::string host = request.get_header_value("Host");
    if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
        host.resize(colon);
    return lowerAscii(host);
}

std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A request body that must be a JSON object of text values (the auth service's social endpoints).
std::optional<Json> textObject(const std::string& body) {
    auto parsed = parseJson(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    for (const auto& [key, value] : parsed->items())
        if (!value.is_string()) return std::nullopt;
    return parsed;
}

std::optional<Json> jsonObject(const std::string& body) {
    auto parsed = parseJson(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

bool sameText(const std::string& a, const std::string& b) {
    // Proofs are secrets: compared without an early exit.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

SandboxServer::SandboxServer(ServerSetup setup, AccountStore& accounts, const LeaseSigner& leases,
                             PingServer* ping)
    : setup_(std::move(setup)), accounts_(accounts), leases_(leases), ping_(ping) {
    fs::path files = setup_.state / "content" / "files";
    for (const auto& entry : setup_.catalogue["files"]) {
        Served served{files / entry["file"].get<std::string>(), entry["type"], entry["private"]};
        files_[{entry["host"], entry["path"]}] = served;
        if (entry.contains("mirror")) mirror_[entry["mirror"]] = served;
    }
}

SandboxServer::~SandboxServer() {
    stop();
}

void SandboxServer::bind() {
    auto server = std::make_unique<httplib::SSLServer>(setup_.certificates.certificate.c_str(),
                                                       setup_.certificates.key.c_str());
    if (!server->is_valid()) throw std::runtime_error("cannot load the server certificate");
    // Stalled requests hold their thread for as long as the stall lasts; leave room for the 14
    // parallel downloads of the launcher next to them.
    server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    server->set_keep_alive_timeout(2);
    server->set_tcp_nodelay(true);
    server->set_payload_max_length(8 * 1024 * 1024);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Delete(".*", handler);
    port_ = setup_.port == 0 ? server->bind_to_any_port("127.0.0.1") : setup_.port;
    if (port_ <= 0 || (setup_.port != 0 && !server->bind_to_port("127.0.0.1", setup_.port)))
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(setup_.port));
    server_ = std::move(server);
}

void SandboxServer::run() {
    server_->listen_after_bind();
}

void SandboxServer::stop() {
    {
        std::lock_guard lock(stopMutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    stopped_.notify_all();
    if (server_) server_->stop();
}

void SandboxServer::holdFor(double seconds) {
    std::unique_lock lock(stopMutex_);
    stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

std::string SandboxServer::origin(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port_);
}

void SandboxServer::handle(const httplib::Request& request, httplib::Response& response) {
    std::string host = hostOf(request);
    counters_.count(host, request.path);
    countBearer(host, request);
    std::optional<Fault> fault;
    if (host != hosts::admin) fault = faults_.take(host, request.path);
    if (fault && fault->kind == Fault::Kind::status) {
        send(response, failure(fault->status, fault->error), std::nullopt);
        return;
    }
    if (fault && fault->kind == Fault::Kind::redirect) {
        Reply reply;
        reply.status = fault->status;
        reply.headers.push_back({"Location", fault->location});
        send(response, reply, std::nullopt);
        return;
    }
    Reply reply;
    try {
        reply = host == hosts::admin ? admin(request) : route(host, request);
    } catch (const std::exception& error) {
        std::cerr << "kavrel-sandbox: " << host << request.path << ": " << error.what() << std::endl;
        reply = failure(500, "unavailable");
    }
    send(response, std::move(reply), fault);
}

void SandboxServer::send(httplib::Response& response, Reply reply, const std::optional<Fault>& shaping) {
    // An unset status lets httplib answer a range request with 206 and its Content-Range.
    if (reply.status != 200) response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name, value);
    std::shared_ptr<FileDescriptor> file;
    std::uint64_t length = reply.body.size();
    if (reply.file) {
        file = std::make_shared<FileDescriptor>(::open(reply.file->c_str(), O_RDONLY | O_CLOEXEC));
        if (!*file) {
            response.status = 500;
            return;
        }
        length = static_cast<std::uint64_t>(::lseek(file->get(), 0, SEEK_END));
    }
    if (!shaping && !file) {
        response.set_content(reply.body, reply.type);
        return;
    }
    if (length == 0) {
        response.set_content("", reply.type);
        return;
    }
    auto body = std::make_shared<const std::string>(std::move(reply.body));
    // Per response: where this response's body began (a range request starts inside the file), so a
    // fault's byte count is counted from what this response has sent.
    auto first = std::make_shared<std::optional<size_t>>();
    std::optional<Fault> fault = shaping;
    response.set_content_provider(
        static_cast<size_t>(length), reply.type,
        [this, body, file, first, fault](size_t offset, size_t count, httplib::DataSink& sink) {
            if (!*first) *first = offset;
            std::uint64_t sent = offset - **first;
            size_t piece = std::min(count, kPiece);
            if (fault && (fault->kind == Fault::Kind::stall || fault->kind == Fault::Kind::drop)) {
                if (sent >= fault->afterBytes) {
                    if (fault->kind == Fault::Kind::stall) holdFor(fault->seconds);
                    return false;
                }
                piece = static_cast<size_t>(std::min<std::uint64_t>(piece, fault->afterBytes - sent));
            }
            if (fault && fault->kind == Fault::Kind::slow) {
                piece = static_cast<size_t>(
                    std::min<std::uint64_t>(piece, std::max<std::uint64_t>(1, fault->bytesPerSecond / 10)));
                std::this_thread::sleep_for(std::chrono::duration<double>(
                    static_cast<double>(piece) / static_cast<double>(fault->bytesPerSecond)));
            }
            if (!file) return sink.write(body->data() + offset, piece);
            std::array<char, kPiece> buffer;
            ssize_t n = ::pread(file->get(), buffer.data(), piece, static_cast<off_t>(offset));
            return n > 0 && sink.write(buffer.data(), static_cast<size_t>(n));
        });
}

std::optional<Json> SandboxServer::sessionAccount(const httplib::Request& request) const {
    std::string header = request.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    if (!header.starts_with(bearer)) return std::nullopt;
    std::string token = header.substr(bearer.size());
    if (!wholeMatch("^[A-Za-z0-9_-]{43}$", token)) return std::nullopt;
    return accounts_.accountForSession(token);
}

SandboxServer::Reply SandboxServer::route(const std::string& host, const httplib::Request& request) {
    const std::string& path = request.path;
    if (host == hosts::service) {
        if (path.starts_with(kPortal)) return portal(path.substr(std::string(kPortal).size()), request);
        if (path.starts_with(kAuth)) return auth(path.substr(std::string(kAuth).size()), request);
        if (path.starts_with(kRuntimeMirror)) {
            auto found = mirror_.find(path.substr(std::string(kRuntimeMirror).size()));
            if (found == mirror_.end()) return failure(404, "not_found");
            Reply reply;
            reply.file = found->second.file;
            reply.type = found->second.type;
            return reply;
        }
    }
    if (host == hosts::updates) return updateFile(path);
    if (host == hosts::telegram) return telegram(request);
    if (auto text = personalDocument(setup_.catalogue, host, path, port_)) return Reply{200, *text, std::nullopt, "application/json", {}};
    return file(host, path, request);
}

// The launcher's own releases: the feed and the archives that run-window.sh publishes in
// STATE/updates, served by name (ranges included, so an interrupted download resumes).
SandboxServer::Reply SandboxServer::updateFile(const std::string& path) {
    std::string name = path.size() > 1 ? path.substr(1) : std::string();
    if (name.empty() || name.find('/') != std::string::npos || name.starts_with(".")) return failure(404, "not_found");
    fs::path served = setup_.state / "updates" / name;
    std::error_code error;
    if (!fs::is_regular_file(served, error)) return failure(404, "not_found");
    Reply reply;
    reply.file = served;
    reply.type = name.ends_with(".xml") ? "application/rss+xml" : "application/gzip";
    return reply;
}

SandboxServer::Reply SandboxServer::file(const std::string& host, const std::string& path,
                                         const httplib::Request& request) {
    auto found = files_.find({host, path});
    if (found == files_.end()) return failure(404, "not_found");
    if (found->second.isPrivate && !sessionAccount(request)) return failure(401, "signin_required");
    Reply reply;
    reply.file = found->second.file;
    reply.type = found->second.type;
    return reply;
}

SandboxServer::Reply SandboxServer::auth(const std::string& endpoint, const httplib::Request& request) {
    bool post = request.method == "POST";
    if (endpoint.starts_with("social/")) return social(endpoint.substr(7), request);
    if (endpoint == "launch" && post) {
        auto account = sessionAccount(request);
        if (!account) return failure(401, "signin_required");
        if (!jsonObject(request.body)) return failure(400, "invalid_request");
        std::string id = (*account)["id"];
        std::string nickname = (*account)["nickname"];
        return json(Json{{"name", nickname},
                         {"id", id},
                         {"accessToken", randomToken()},
                         {"modLease", leases_.issue(id, nickname, 6 * 3600)}});
    }
    if (endpoint == "api/steam/backgrounds" && request.method == "GET") {
        std::string appid = request.get_param_value("appid");
        std::string query = lowerAscii(request.get_param_value("q"));
        std::string kind = request.get_param_value("kind");
        size_t start = 0;
        try {
            if (request.has_param("cursor")) start = std::stoul(request.get_param_value("cursor"));
        } catch (const std::exception&) {
            return failure(400, "invalid_request");
        }
        Json items = Json::array();
        std::vector<Json> all;
        const std::array<const char*, 6> titles = {"Северное сияние", "Горный перевал", "Ночной город",
                                                   "Пустыня",         "Океан",          "Лес"};
        for (int i = 0; i < 30; ++i) {
            std::string itemKind = i % 3 == 0 ? "animated" : "static";
            std::string title =
                std::string(titles[static_cast<size_t>(i) % titles.size()]) + " " + std::to_string(i + 1);
            std::string itemApp = appid.empty() ? std::to_string(730 + i % 2 * 840) : appid;
            if (!kind.empty() && kind != itemKind) continue;
            if (!query.empty() && lowerAscii(title).find(query) == std::string::npos &&
                std::to_string(i + 1) != query)
                continue;
            all.push_back(
                Json{{"id", "bg-" + std::to_string(i + 1)},
                     {"appid", itemApp},
                     {"title", title},
                     {"kind", itemKind},
                     {"image", origin(hosts::service) + "/kavrelgames/cosmetics/full/banner-aurora.svg"}});
        }
        for (size_t i = start; i < all.size() && i < start + 10; ++i)
            items.push_back(all[i]);
        Json reply{{"items", items}};
        reply["cursor"] = start + 10 < all.size() ? Json(std::to_string(start + 10)) : Json(nullptr);
        return json(reply);
    }
    if (endpoint == "api/account/wallet" && request.method == "GET") {
        auto account = sessionAccount(request);
        if (!account) return failure(401, "signin_required");
        return json(Json{{"balance", (*account)["balance"]}, {"currency", (*account)["currency"]}});
    }
    if (endpoint == "api/account/banner") {
        auto account = sessionAccount(request);
        if (!account) return failure(401, "signin_required");
        if (!post) return json(Json{{"steam", (*account)["banner"]}});
        auto body = textObject(request.body);
        if (!body || !body->contains("steam") || (*body)["steam"].get<std::string>().size() > 120)
            return failure(400, "invalid_request");
        std::string steam = (*body)["steam"];
        accounts_.updateAccount((*account)["nickname"], [&](Json& stored) { stored["banner"] = steam; });
        return json(Json{{"steam", steam}});
    }
    return failure(404, "not_found");
}

SandboxServer::Reply SandboxServer::social(const std::string& endpoint, const httplib::Request& request) {
    bool post = request.method == "POST";
    if (endpoint == "session" && request.method == "GET") {
        auto account = sessionAccount(request);
        if (!account) return failure(401, "signin_required");
        return json(Json{{"nickname", (*account)["nickname"]}, {"providers", (*account)["providers"]}});
    }
    if (endpoint == "logout" && post) {
        std::string header = request.get_header_value("Authorization");
        if (header.starts_with("Bearer ")) accounts_.endSession(header.substr(7));
        return json(Json::object());
    }
    if (endpoint == "browser") {
        // The provider's page: a sign-in form a person can use from `make run`; tests use the admin
        // endpoint "social/approve" instead.
        std::string id = request.get_param_value("flow");
        std::string provider = request.get_param_value("provider");
        if (provider.empty()) provider = "google";
        std::shared_ptr<Flow> flow;
        {
            std::lock_guard lock(flowMutex_);
            if (auto found = flows_.find(id); found != flows_.end()) flow = found->second;
        }
        if (!flow || flow->finished || flow->expires < std::time(nullptr))
            return html("Вход не удался",
                        "<p>Запрос больше не действует. Начните вход в лаунчере заново.</p>");
        if (!post)
            return html(
                "Вход в Kavrel Games (песочница)",
                "<form method=\"post\"><p>Провайдер: " + escapeHtml(provider) +
                    "</p><label>Ник: <input name=\"nickname\" pattern=\"[A-Za-z0-9_]{3,16}\" value=\"" +
                    escapeHtml(flow->nick) + "\"></label> <button>Войти</button></form>");
        std::string nickname = request.get_param_value("nickname");
        if (!isNickname(nickname))
            return html("Вход не удался", "<p>Нужен ник из 3–16 латинских букв, цифр или _.</p>");
        {
            std::lock_guard lock(flowMutex_);
            flow->provider = provider;
            flow->providerNickname = nickname;
        }
        return html("Готово", "<p>Вход выполнен. Вернитесь в лаунчер.</p>");
    }
    if (!post) return failure(404, "not_found");
    auto body = textObject(request.body);
    if (!body) return failure(400, "invalid_request");
    auto field = [&](const char* key) { return body->value(key, std::string()); };

    if (endpoint == "start") {
        std::string mode = field("mode");
        if (mode != "login" && mode != "register" && mode != "link") return failure(400, "invalid_request");
        auto flow = std::make_shared<Flow>();
        flow->id = randomToken().substr(0, 22);
        flow->proof = randomToken();
        flow->mode = mode;
        flow->expires = std::time(nullptr) + kFlowSeconds;
        if (mode == "link") {
            std::string nick = field("nick");
            if (!isNickname(nick)) return failure(400, "invalid_nickname");
            Json account = accounts_.ensureAccount(nick);
            auto listed = [&](const char* list, const std::string& value) {
                const Json& values = account[list];
                return !value.empty() && std::find(values.begin(), values.end(), value) != values.end();
            };
            if (body->contains("link")) {
                if (!listed("linkCodes", field("link"))) return failure(403, "invalid_link");
            } else if (!listed("devices", field("device"))) {
                return failure(403, "legacy_device_required");
            }
            flow->nick = nick;
        }
        std::string browser = origin(hosts::service) + kAuth + "social/browser?flow=" + flow->id;
        {
            std::lock_guard lock(flowMutex_);
            for (auto it = flows_.begin(); it != flows_.end();)
                it = it->second->expires < std::time(nullptr) ? flows_.erase(it) : std::next(it);
            flows_[flow->id] = flow;
        }
        return json(Json{{"id", flow->id},
                         {"proof", flow->proof},
                         {"expires", flow->expires},
                         {"browserUrl", browser + "&provider=google"},
                         {"telegramUrl", telegramLink(flow->id)},
                         {"qrUrl", browser + "&provider=qr"},
                         {"providers", {{"google", true}, {"telegram", true}, {"email", true}}}});
    }

    std::shared_ptr<Flow> flow;
    {
        std::lock_guard lock(flowMutex_);
        if (auto found = flows_.find(field("id")); found != flows_.end()) flow = found->second;
    }
    if (!flow || !sameText(flow->proof, field("proof"))) return failure(410, "flow_expired");
    std::lock_guard lock(flowMutex_);
    if (flow->finished) return failure(410, "flow_finished");
    if (flow->expires < std::time(nullptr)) return failure(410, "flow_expired");

    if (endpoint == "email") {
        std::string action = field("action");
        if (action == "send") {
            std::string email = field("email");
            if (email.find('@') == std::string::npos || email.size() > 254)
                return failure(400, "invalid_request");
            flow->email = email;
            flow->emailCode =
                std::to_string(100000 + static_cast<unsigned char>(randomBytes(1)[0]) * 3517 % 900000);
            mail_.push_back(Json{{"flow", flow->id}, {"email", email}, {"code", flow->emailCode}});
            std::cerr << "kavrel-sandbox: e-mail code for " << email << ": " << flow->emailCode << std::endl;
            return json(Json{{"status", "sent"}});
        }
        if (action == "verify") {
            if (flow->emailCode.empty() || !sameText(flow->emailCode, field("code")))
                return json(Json{{"status", "invalid_code"}});
            flow->provider = "email";
            return json(Json{{"status", "verified"}});
        }
        return failure(400, "invalid_request");
    }
    if (endpoint == "pickup") {
        if (flow->provider.empty()) return json(Json{{"status", "pending"}});
        std::string nickname = flow->mode == "link" ? flow->nick : flow->providerNickname;
        if (nickname.empty()) nickname = field("nick");
        if (nickname.empty()) return json(Json{{"status", "nickname_required"}});
        if (!isNickname(nickname)) return failure(400, "invalid_nickname");
        Json account = accounts_.ensureAccount(nickname, flow->provider);
        if (flow->mode == "register" && account["providers"] != Json::array({flow->provider}))
            return failure(409, "name_taken");
        std::string session = accounts_.issueSession(nickname, flow->provider);
        flow->finished = true;
        return json(Json{{"status", "complete"}, {"session", session}, {"nickname", account["nickname"]}});
    }
    return failure(404, "not_found");
}

SandboxServer::Reply SandboxServer::portal(const std::string& endpoint, const httplib::Request& request) {
    if (endpoint == "availability" && request.method == "GET") return json(Json{{"telegram", true}});
    auto account = sessionAccount(request);
    if (!account) return failure(401, "signin_required");
    if (request.method != "POST") return failure(404, "not_found");
    auto body = jsonObject(request.body);
    if (!body) return failure(400, "invalid_request");
    std::string nickname = (*account)["nickname"];

    if (endpoint == "profile") {
        Json stored = accounts_.updateAccount(nickname, [&](Json& entry) {
            for (const char* key : {"skin", "bio", "steamLook", "avatar", "notes"})
                if (body->contains(key)) entry["profile"][key] = (*body)[key];
        });
        const Json& profile = stored["profile"];
        Json reply{
            {"nickname", nickname},
            {"skin", profile.value("skin", Json("steve")).is_string() ? profile.value("skin", Json("steve"))
                                                                      : Json("steve")},
            {"bio", profile.value("bio", Json("")).is_string() ? profile.value("bio", Json("")) : Json("")},
            {"achievements", Json::array({"sandbox-first-start"})}};
        if (profile.contains("steamLook") && profile["steamLook"].is_object()) {
            Json look = Json::object();
            for (const auto& [key, value] : profile["steamLook"].items())
                if (value.is_string()) look[key] = value;
            reply["steamLook"] = look;
        }
        if (profile.contains("avatar") && profile["avatar"].is_string()) reply["avatar"] = profile["avatar"];
        if (profile.contains("notes") && profile["notes"].is_array()) {
            Json notes = Json::array();
            for (const auto& note : profile["notes"])
                if (note.is_object() && stringAt(note, "body"))
                    notes.push_back(Json{
                        {"id", stringAt(note, "id").value_or("note-" + std::to_string(notes.size() + 1))},
                        {"body", *stringAt(note, "body")},
                        {"created", integerAt(note, "created").value_or(std::time(nullptr))}});
            reply["notes"] = notes;
        }
        return json(reply);
    }
    if (endpoint == "community") {
        return json(
            Json{{"query", *body},
                 {"players", Json::array({{{"nickname", nickname}, {"online", true}},
                                          {{"nickname", "Sandbox_Guide"}, {"online", false}}})},
                 {"posts",
                  Json::array({{{"id", "welcome"},
                                {"title", "Добро пожаловать в песочницу"},
                                {"body", "Все службы Kavrel Games здесь работают на этом компьютере."}}})}});
    }
    if (endpoint == "orders") {
        auto amount = integerAt(*body, "amount");
        auto method = stringAt(*body, "method");
        static const std::set<std::string> methods = {"sbp", "mir", "card", "crypto"};
        if (!amount || *amount < 1 || *amount > 100000 || !method || !methods.contains(*method))
            return failure(400, "invalid_request");
        std::uint64_t order = ++orders_;
        return json(Json{{"url", origin(hosts::telegram) + "/KavrelSandboxBot?start=order_" + std::to_string(order)}});
    }
    return failure(404, "not_found");
}

SandboxServer::Reply SandboxServer::admin(const httplib::Request& request) {
    const std::string& path = request.path;
    bool post = request.method == "POST";
    if (path == "/health") return json(Json{{"ok", true}, {"port", port_}});
    if (auto reply = socialAdmin(request)) return *reply;
    if (path == "/counters" && !post) return json(counters_.describe());
    if (path == "/counters/reset" && post) {
        counters_.reset();
        bearer_.reset();
        return json(Json{{"ok", true}});
    }
    if (path == "/faults" && request.method == "GET") return json(faults_.describe());
    if (path == "/faults" && post) {
        auto body = parseJson(request.body);
        try {
            if (!body) throw std::invalid_argument("the body is not JSON");
            return json(Json{{"id", faults_.add(Fault::parse(*body))}});
        } catch (const std::invalid_argument& error) {
            return json(400, Json{{"error", error.what()}});
        }
    }
    if ((path == "/faults/clear" && post) || (path == "/faults" && request.method == "DELETE")) {
        faults_.clear();
        return json(Json{{"ok", true}});
    }
    if (path == "/sessions" && post) {
        auto body = jsonObject(request.body);
        auto nickname = body ? stringAt(*body, "nickname") : std::nullopt;
        if (!nickname || !isNickname(*nickname))
            return json(400, Json{{"error", "nickname must match ^[A-Za-z0-9_]{3,16}$"}});
        return json(Json{{"token", accounts_.issueSession(*nickname)}});
    }
    if (path == "/accounts" && !post) return json(accounts_.snapshot()["accounts"]);
    if (path == "/accounts" && post) {
        // Adds a device key or a link code to a player, for the link mode of sign-in.
        auto body = jsonObject(request.body);
        auto nickname = body ? stringAt(*body, "nickname") : std::nullopt;
        if (!nickname || !isNickname(*nickname)) return json(400, Json{{"error", "nickname is required"}});
        Json account = accounts_.updateAccount(*nickname, [&](Json& entry) {
            if (auto device = stringAt(*body, "device")) entry["devices"].push_back(*device);
            if (auto code = stringAt(*body, "linkCode")) entry["linkCodes"].push_back(*code);
            if (auto balance = integerAt(*body, "balance")) entry["balance"] = *balance;
        });
        return json(account);
    }
    if (path == "/social/approve" && post) {
        // Signs the player in at the provider, as the sign-in page would: the given flow, or the newest.
        auto body = jsonObject(request.body);
        if (!body) return json(400, Json{{"error", "the body is not a JSON object"}});
        std::lock_guard lock(flowMutex_);
        std::shared_ptr<Flow> flow;
        if (auto id = stringAt(*body, "flow")) {
            if (auto found = flows_.find(*id); found != flows_.end()) flow = found->second;
        } else {
            for (const auto& [id, candidate] : flows_)
                if (!candidate->finished && (!flow || candidate->expires > flow->expires)) flow = candidate;
        }
        if (!flow) return json(404, Json{{"error", "no such flow"}});
        flow->provider = stringAt(*body, "provider").value_or("google");
        flow->providerNickname = stringAt(*body, "nickname").value_or("");
        return json(Json{{"flow", flow->id}});
    }
    if (path == "/mail" && !post) {
        std::lock_guard lock(flowMutex_);
        return json(mail_);
    }
    if (path == "/ping" && post && ping_) {
        auto body = jsonObject(request.body);
        if (!body) return json(400, Json{{"error", "the body is not a JSON object"}});
        ping_->configure(integerAt(*body, "delayMs").value_or(0), booleanAt(*body, "silent").value_or(false));
        return json(Json{{"ok", true}});
    }
    if (path == "/content" && !post)
        return json(Json{{"packs", setup_.catalogue["packs"]},
                         {"settings", setup_.catalogue["settings"]},
                         {"files", setup_.catalogue["files"]}});
    return json(404, Json{{"error", "no such admin endpoint"}});
}

} // namespace kavrel::sandbox
