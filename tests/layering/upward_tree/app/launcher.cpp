#include "app/launcher.h"
#include "runtime/timer.h"
#include "ui/updates.h"
#include <nlohmann/json.hpp>
