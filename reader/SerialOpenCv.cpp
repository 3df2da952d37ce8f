#include "reader/SerialOpenCv.h"

#include <mutex>

#include <opencv2/core/utility.hpp>

namespace velorin {
namespace qtx {

namespace {

// The thread count is one setting for the whole process: decodes on several readers at once
// share one saved value, or the second would save the first one's 1 and keep it.
std::mutex g_mutex;
int g_running = 0;
int g_callerThreads = 0;

}  // namespace

SerialOpenCvScope::SerialOpenCvScope() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_running++ == 0) {
        g_callerThreads = cv::getNumThreads();
        cv::setNumThreads(1);
    }
}

SerialOpenCvScope::~SerialOpenCvScope() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_running == 0) cv::setNumThreads(g_callerThreads);
}

}  // namespace qtx
}  // namespace velorin
