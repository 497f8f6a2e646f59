#include "console/backends.h"
