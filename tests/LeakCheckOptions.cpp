// Sanitizer defaults for the test and fuzz builds.
// The public result records are packed, so the pointers they own sit at
// unaligned offsets; the leak checker has to look there too, or a result the
// reader still holds reads as a leak.
extern "C" const char* __lsan_default_options() { return "use_unaligned=1"; }

#if defined(__SANITIZE_THREAD__)
#include <opencv2/core/utility.hpp>

namespace {
// OpenCV's parallel loops run on an uninstrumented thread pool whose hand-offs the thread
// sanitizer cannot see; under it the loops run on the calling thread, so every report is
// about the engine's own threads.
const bool g_serialLoops = (cv::setNumThreads(0), true);
}  // namespace
#endif
