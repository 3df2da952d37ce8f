// The public enumerations live with the public header.
#pragma once

#include "KorvathEnums.h"
