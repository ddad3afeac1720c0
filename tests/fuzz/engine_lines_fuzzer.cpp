// Feeds arbitrary bytes to takeEngineEvents as the engine's standard output, once whole and once cut
// into pieces (the first byte sets the piece size, the second one more cut), as reads deliver it. The
// events and the unfinished rest must be the same however the bytes arrive, every event is an object
// with a string "kind", and the rest holds no line end.
#include "core/json.h"
#include "desk/personal_runtime.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(const std::vector<kavrel::Json>& events, const std::string& rest) {
    for (const auto& event : events)
        if (!event.is_object() || !event.contains("kind") || !event["kind"].is_string()) std::abort();
    if (rest.find('\n') != std::string::npos) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t piece = data[0] % 64 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    const size_t cut = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);

    std::string whole = bytes;
    const std::vector<kavrel::Json> expected = kavrel::takeEngineEvents(whole);
    check(expected, whole);

    std::string pending;
    std::vector<kavrel::Json> events;
    auto feed = [&](size_t from, size_t to) {
        pending.append(bytes, from, to - from);
        std::vector<kavrel::Json> taken = kavrel::takeEngineEvents(pending);
        check(taken, pending);
        for (auto& event : taken) events.push_back(std::move(event));
    };
    for (size_t at = 0; at < cut; at += piece) feed(at, std::min(at + piece, cut));
    for (size_t at = cut; at < bytes.size(); at += piece) feed(at, std::min(at + piece, bytes.size()));

    if (events != expected || pending != whole) std::abort();
    return 0;
}
