// A decode clock that moves on one millisecond at every reading: a budget of n milliseconds
// runs out after about n looks at it, at the same step on every machine and under any load.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DecodeClock.h"

namespace ticking {

inline std::atomic<uint64_t>& Reads() {
    static std::atomic<uint64_t> reads{0};
    return reads;
}

inline uint64_t Nanoseconds() { return Reads().fetch_add(1) * 1000000ull; }

// Installed for the scope of a test; the real clock comes back after it.
struct Clock {
    Clock() {
        Reads() = 0;
        velorin::SetDecodeClockSource(&Nanoseconds);
    }
    ~Clock() { velorin::SetDecodeClockSource(nullptr); }
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
};

}  // namespace ticking
