#pragma once
// The wallet's top-up: whether the portal offers it, and an order whose payment link — checked to be a
// plain link to a Telegram bot — opens in the default browser. The page words every outcome itself;
// the one event, "topup-config", carries only "available" or "error".
#include "base/ports.h"
#include "core/async.h"
#include "core/fs.h"
#include "core/json.h"
#include "platform/host.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel {

struct PaymentAvailability {
    bool telegram = false;
    static PaymentAvailability decode(const Json& value);
};

struct PaymentOrder {
    std::string url;
    static PaymentOrder decode(const Json& value);
};

class WalletTopup {
  public:
    WalletTopup(Ports ports, Host& host, fs::path storage);

    // "topup-config" (both absent): availability; "topup-open" (both present, validated by the page
    // action's parser): an order opened in the browser.
    void loadTopup(std::optional<std::int64_t> amount, std::optional<std::string> method);

    int inFlight() const { return inFlight_; }

  private:
    Task availability();
    Task order(std::int64_t amount, std::string method);

    Ports ports_;
    Host& host_;
    fs::path storage_;
    int inFlight_ = 0;
};

} // namespace kavrel
