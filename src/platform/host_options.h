#pragma once
#include "core/fs.h"
#include "platform/host.h"

#include <functional>
#include <memory>
#include <optional>

namespace kavrel {

// What the entry point hands a host besides the application.
struct HostOptions {
    // Stdio host only: the path every save panel answers with; panels are cancelled without it.
    std::optional<fs::path> saveTo;
    // Stdio host only: the folder every folder panel answers with; cancelled without it.
    std::optional<fs::path> chooseFolder;
};

// Builds the application once the host exists; it must outlive every main-loop iteration.
using DelegateFactory = std::function<std::unique_ptr<HostDelegate>(Host& host)>;

int runHeadlessHost(const HostOptions& options, const DelegateFactory& makeDelegate);
int runGtkHost(int argc, char** argv, const DelegateFactory& makeDelegate);

} // namespace kavrel
