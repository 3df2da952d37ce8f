// Moved beside the matrix decoders; kept so reader sources need no edit.
#pragma once

#include "matrix/Result.h"
