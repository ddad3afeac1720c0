#pragma once
#include "runtime/timer.h"
#include <string>
