#pragma once
#include "core/text.h"
#include "platform/system.h"
#include "timer_detail.h"
