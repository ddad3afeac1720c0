#include "app/launcher.h"
