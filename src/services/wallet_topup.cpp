#include "services/wallet_topup.h"

#include "base/page_events.h"
#include "services/browser_links.h"
#include "services/reply_fields.h"
#include "services/service_requests.h"

namespace kavrel {

PaymentAvailability PaymentAvailability::decode(const Json& value) {
    return {reply::truth(reply::required(value, "telegram"))};
}

PaymentOrder PaymentOrder::decode(const Json& value) { return {reply::requiredText(value, "url")}; }

WalletTopup::WalletTopup(Ports ports, Host& host, fs::path storage)
    : ports_(ports), host_(host), storage_(std::move(storage)) {}

void WalletTopup::loadTopup(std::optional<std::int64_t> amount, std::optional<std::string> method) {
    if (!amount || !method) {
        availability();
        return;
    }
    order(*amount, *method);
}

Task WalletTopup::availability() {
    InFlight counted(inFlight_);
    Json event;
    try {
        auto exchange = portalRequestAsync(ports_.main, "availability", std::nullopt, std::nullopt, ports_.settings);
        std::string reply = co_await exchange;
        event = event::topupConfig(decodeReply<PaymentAvailability>(reply).telegram);
    } catch (...) {
        event = event::topupConfigError();
    }
    ports_.events.emit(event);
}

Task WalletTopup::order(std::int64_t amount, std::string method) {
    const Json refused = event::topupConfigError();
    auto token = socialSecret(storage_);
    if (!token) {
        ports_.events.emit(refused);
        co_return;
    }
    InFlight counted(inFlight_);
    std::string url;
    try {
        Json body{{"amount", amount}, {"method", method}};
        auto exchange = portalRequestAsync(ports_.main, "orders", std::move(body), *token, ports_.settings);
        std::string reply = co_await exchange;
        url = decodeReply<PaymentOrder>(reply).url;
    } catch (...) {
        ports_.events.emit(refused);
        co_return;
    }
    if (!isTelegramBotLink(url, ports_.settings)) {
        ports_.events.emit(refused);
        co_return;
    }
    // The host's openUrl reports no outcome; handing the link to the desktop counts as opened.
    host_.openUrl(url);
    ports_.events.emit(event::topupConfig(true));
}

} // namespace kavrel
