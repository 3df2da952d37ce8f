// The clock of the time limits: milliseconds on the monotonic clock. A decode's limit is
// the time elapsed since that decode began; the process's processor time would count the
// work of every other reader running in the same process against it.
#pragma once

#include <cstdint>

namespace velorin {

int64_t GetDecodeClockMs();
// Untruncated, for the strict comparison of the stop test.
double GetDecodeClockMsExact();

// Source of the decode clock in nanoseconds (the monotonic clock by default). Tests
// install a counter to place it exactly; null restores the default.
using DecodeClockSource = uint64_t (*)();
void SetDecodeClockSource(DecodeClockSource source);

}  // namespace velorin
