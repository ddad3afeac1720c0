#pragma once
#include <string>

namespace kavrel {

// A pack: `id` is the stable key (folder names, page messages, running games), `name` is shown.
struct GamePack {
    std::string id;
    std::string name;
    bool operator==(const GamePack& other) const { return id == other.id; }
};

} // namespace kavrel
