#pragma once
// The weak guard for late callbacks: timers, posted jobs and panel answers that may run after their
// owner is gone check a token first. Tokens are checked on the owner's thread (the main thread).
#include <memory>
#include <utility>

namespace kavrel {

class Lifetime {
public:
    class Token {
    public:
        explicit operator bool() const { return !alive_.expired(); }

    private:
        friend class Lifetime;
        explicit Token(std::weak_ptr<const bool> alive) : alive_(std::move(alive)) {}
        std::weak_ptr<const bool> alive_;
    };

    Lifetime() = default;
    ~Lifetime() { end(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    Token token() const { return Token(alive_); }
    // Every token reports the owner gone from now on; the destructor does it too.
    void end() { alive_.reset(); }

    // `f` wrapped so that it does nothing once the owner is gone.
    template <typename F>
    auto guard(F f) const {
        return [token = token(), f = std::move(f)](auto&&... args) mutable {
            if (token) f(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace kavrel
