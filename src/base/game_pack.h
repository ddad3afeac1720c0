#pragma once
#include <array>
#include <string>

namespace kavrel {

// A pack: `id` is the stable key (folder names, page messages, running games), `name` is shown.
struct GamePack {
    std::string id;
    std::string name;
    bool operator==(const GamePack& other) const { return id == other.id; }
};

// The built-in packs.
inline const GamePack kBelqar{"belqar", "Belqar"};
inline const GamePack kPelkm{"pelk-m", "PELK M"};
inline const GamePack kDravik{"dravik", "Dravik"};
// In the order the page lists them and numbers them: belqar, pelk-m, dravik.
inline const std::array<const GamePack*, 3> kBuiltinPacks{&kBelqar, &kPelkm, &kDravik};

} // namespace kavrel
