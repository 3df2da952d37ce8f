/*
 * Reads nanoseconds through a replaceable atomic function pointer that is never null, so both
 * getters call it unchecked and scale to milliseconds.
 */
#include "core/DecodeClock.h"

#include <atomic>
#include <time.h>

namespace velorin {

namespace {

uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

std::atomic<DecodeClockSource> g_source{&MonotonicNs};

}  // namespace

// Integer division truncates: 1,999,999 ns reads as 1 here and as 1.999999 from
// GetDecodeClockMsExact.
int64_t GetDecodeClockMs() { return static_cast<int64_t>(g_source.load()() / 1000000u); }

double GetDecodeClockMsExact() { return static_cast<double>(g_source.load()()) / 1000000.0; }

void SetDecodeClockSource(DecodeClockSource source) { g_source.store(source ? source : &MonotonicNs); }

}  // namespace velorin
