// The one place region processing includes the decoded-result record from.
#pragma once

#include "matrix/Result.h"
