#pragma once
// The page's three personal actions: "personal-log" opens the profiles folder, "personal-jar" stores
// one chunk of a mod jar, "personal-play" starts a personal instance through the engine. The last two
// need a signed-in player and a launcher with nothing running.
#include "base/ports.h"
#include "desk/personal_runtime.h"
#include "platform/host.h"

#include <cstddef>
#include <string>

namespace kavrel {

inline constexpr const char* kPersonalSignIn = "Сначала войди в Kavrel Games.";
inline constexpr const char* kPersonalBusy = "Игра уже запущена или готовится к запуску.";
inline constexpr const char* kPersonalBadRequest = "Проверь параметры запуска.";
inline constexpr size_t kPersonalRequestLimit = 131'072;

class PersonalActions {
  public:
    PersonalActions(Ports ports, Host& host, PersonalPlaces places)
        : ports_(ports), host_(host), places_(std::move(places)) {}
    // Waits for a start whose completion already ran; one whose game still runs is left to end on its
    // own (the game outlives the launcher).
    ~PersonalActions();
    PersonalActions(const PersonalActions&) = delete;
    PersonalActions& operator=(const PersonalActions&) = delete;

    // Main thread. Answers arrive as "personal-ack" and "personal-error" events.
    void personalAction(const Json& body, const std::string& action);

  private:
    void refuse(const std::string& action, const std::string& token, const std::string& message);

    Ports ports_;
    Host& host_;
    PersonalPlaces places_;
    std::thread start_;
    std::shared_ptr<std::atomic<bool>> completed_;
};

} // namespace kavrel
