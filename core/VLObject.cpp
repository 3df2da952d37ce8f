#include "core/VLObject.h"

#include <atomic>

#include "core/VLLogger.h"

namespace velorin {

namespace {

std::atomic<int64_t> g_overReleases(0);

}  // namespace

void ReportOverRelease(const VLObjectBase* object) noexcept {
    g_overReleases.fetch_add(1, std::memory_order_relaxed);
    try {
        if (IsLogEnabled(1, VLLogger::kModeLogLines))
            VLLogger::GetInstance().Log(1, "Release of an object whose count is 0: %p", static_cast<const void*>(object));
    } catch (...) {
        // The report is best effort; a failing logger must not turn a misuse into a crash.
    }
}

int64_t GetOverReleaseCount() noexcept { return g_overReleases.load(std::memory_order_relaxed); }

}  // namespace velorin
