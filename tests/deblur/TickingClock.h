// A decode clock that moves on one millisecond at every reading: a budget of n milliseconds
// runs out after about n looks at it, at the same step on every machine and under any load.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "contour/VLContourImg.h"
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

// Runs an entry under budgets from none to far more than a read takes, each on a fresh stop
// context; run gives whether a result came (and checks it). The same steps run up to where a
// budget ends, so a longer one never reads less. Returns the first budget that read, or -1.
template <typename Run>
int FirstBudgetThatReads(Run run) {
    Clock clock;
    int first = -1;
    for (int budget : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1 << 20}) {
        SCOPED_TRACE(budget);
        velorin::VLContourImg stop;
        stop.m_timeOutVal = budget;
        if (run(stop)) {
            if (first < 0) first = budget;
        } else {
            EXPECT_LT(first, 0);
        }
    }
    return first;
}

}  // namespace ticking
