#include "faults.h"

#include <stdexcept>

namespace kavrel::sandbox {

namespace {

const std::map<std::string, Fault::Kind> kKinds = {{"status", Fault::Kind::status},
                                                   {"redirect", Fault::Kind::redirect},
                                                   {"slow", Fault::Kind::slow},
                                                   {"stall", Fault::Kind::stall},
                                                   {"drop", Fault::Kind::drop}};

std::uint64_t positive(const Json& description, const char* key, std::uint64_t fallback) {
    if (!description.contains(key)) return fallback;
    auto value = integerAt(description, key);
    if (!value || *value < 0) throw std::invalid_argument(std::string(key) + " must be a whole number >= 0");
    return static_cast<std::uint64_t>(*value);
}

} // namespace

Fault Fault::parse(const Json& description) {
    if (!description.is_object()) throw std::invalid_argument("a fault is a JSON object");
    Fault fault;
    auto host = stringAt(description, "host");
    if (!host || host->empty()) throw std::invalid_argument("host is required");
    fault.host = *host;
    fault.path = stringAt(description, "path").value_or("");
    auto kind = stringAt(description, "kind");
    if (!kind || !kKinds.contains(*kind))
        throw std::invalid_argument("kind must be status, redirect, slow, stall or drop");
    fault.kind = kKinds.at(*kind);
    if (fault.kind == Kind::redirect) fault.status = 302;
    fault.status =
        static_cast<int>(positive(description, "status", static_cast<std::uint64_t>(fault.status)));
    if (fault.status < 100 || fault.status > 599)
        throw std::invalid_argument("status must be an HTTP status");
    fault.error = stringAt(description, "error").value_or(fault.error);
    fault.location = stringAt(description, "location").value_or("");
    if (fault.kind == Kind::redirect && fault.location.empty())
        throw std::invalid_argument("a redirect needs location");
    fault.bytesPerSecond = positive(description, "bytesPerSecond", fault.bytesPerSecond);
    if (fault.bytesPerSecond == 0) throw std::invalid_argument("bytesPerSecond must be above 0");
    fault.afterBytes = positive(description, "afterBytes", fault.afterBytes);
    if (description.contains("seconds")) {
        if (!description["seconds"].is_number() || description["seconds"].get<double>() < 0)
            throw std::invalid_argument("seconds must be a number >= 0");
        fault.seconds = description["seconds"].get<double>();
    }
    if (description.contains("times")) {
        auto times = positive(description, "times", 0);
        if (times == 0) throw std::invalid_argument("times must be above 0");
        fault.times = static_cast<int>(times);
    }
    return fault;
}

Json Fault::describe() const {
    std::string kindName;
    for (const auto& [name, value] : kKinds)
        if (value == kind) kindName = name;
    Json out{{"id", id}, {"host", host}, {"path", path}, {"kind", kindName}};
    switch (kind) {
    case Kind::status:
        out["status"] = status;
        out["error"] = error;
        break;
    case Kind::redirect:
        out["status"] = status;
        out["location"] = location;
        break;
    case Kind::slow:
        out["bytesPerSecond"] = bytesPerSecond;
        break;
    case Kind::stall:
        out["afterBytes"] = afterBytes;
        out["seconds"] = seconds;
        break;
    case Kind::drop:
        out["afterBytes"] = afterBytes;
        break;
    }
    if (times) out["times"] = *times;
    return out;
}

int FaultTable::add(Fault fault) {
    std::lock_guard lock(mutex_);
    fault.id = nextId_++;
    faults_.push_back(fault);
    return fault.id;
}

void FaultTable::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

Json FaultTable::describe() const {
    std::lock_guard lock(mutex_);
    Json list = Json::array();
    for (const auto& fault : faults_)
        list.push_back(fault.describe());
    return list;
}

std::optional<Fault> FaultTable::take(const std::string& host, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->host != host || !path.starts_with(it->path)) continue;
        Fault taken = *it;
        if (it->times && --*it->times == 0) faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

void RequestCounters::count(const std::string& host, const std::string& path) {
    std::lock_guard lock(mutex_);
    ++counts_[host + " " + path];
    ++total_;
}

Json RequestCounters::describe() const {
    std::lock_guard lock(mutex_);
    Json counts = Json::object();
    for (const auto& [key, count] : counts_)
        counts[key] = count;
    return Json{{"counts", counts}, {"total", total_}};
}

void RequestCounters::reset() {
    std::lock_guard lock(mutex_);
    counts_.clear();
    total_ = 0;
}

} // namespace kavrel::sandbox
