// The time limit holds on images whose every stage finds work across the whole frame.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Korvath.h"

using velorin::qtx::CBarcodeReader;

namespace {

// One random bar per column, or random black and white pixels: fields in which the lines,
// statistics and contour stages find candidates everywhere.
cv::Mat BarField(int side) {
    cv::RNG rng(7);
    cv::Mat row(1, side, CV_8UC1);
    for (int x = 0; x < side; ++x) row.at<uchar>(0, x) = rng.uniform(0, 2) ? 255 : 0;
    return cv::repeat(row, side, 1);
}

cv::Mat SaltAndPepper(int side) {
    cv::RNG rng(11);
    cv::Mat image(side, side, CV_8UC1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.at<uchar>(y, x) = rng.uniform(0, 2) ? 255 : 0;
    return image;
}

// Processor time of the calling thread, where the decode runs. The limit itself runs on the
// wall clock, so on a loaded machine the decode reaches it having worked less; what follows the
// limit is the work of the steps between two stop tests, which the load does not stretch in
// processor time as it does in wall time.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

TEST(TimeLimit, LongStagesStopSoonAfterTheLimit) {
    const cv::Mat bars = BarField(4000), noise = SaltAndPepper(4000);
    const struct {
        const char* name;
        const cv::Mat* image;
        const char* modes;  // LocalizationModes, empty for the default ones
        int slack;          // the sanitizer build's bound, in seconds less one past the limit
    } cases[] = {
        {"bars, lines", &bars, "LM_LINES", 3},
        {"bars, statistics", &bars, "LM_STATISTICS", 2},
        {"bars, default modes", &bars, "", 2},
        {"noise, statistics", &noise, "LM_STATISTICS", 3},
        {"noise, default modes", &noise, "", 2},
    };
    // Well under what any of these decodes takes in an optimised build (0.7-2 s), so every one
    // of them meets the limit however fast the machine.
    constexpr int kTimeout = 250;
    for (const auto& c : cases) {
        std::string text = "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"t\", \"Timeout\": " +
                           std::to_string(kTimeout);
        if (*c.modes) text += std::string(", \"LocalizationModes\": [{\"Mode\": \"") + c.modes + "\"}]";
        text += "}}";
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(text.c_str(), CM_REPLACE_EXISTING)) << c.name;
        const double start = ThreadCpuMs();
        const int code = reader.DecodeBuffer(c.image->data, c.image->cols, c.image->rows,
                                             static_cast<int>(c.image->step[0]), IPF_GRAYSCALE, "t");
        const double ms = ThreadCpuMs() - start;
        EXPECT_EQ(-10026, code) << c.name;
        // An optimised build stops within 50 ms past the limit; the sanitizer build runs each
        // step between two stop tests several times slower, most of all the full-image steps of
        // the statistics mode on noise, and the lines mode's on bars in a process that ran other
        // tests first (1.3-2.1 s measured there, 0.6 s in a fresh process).
        EXPECT_LT(ms, kTimeout + (c.slack - 1) * 1000) << c.name;
    }
}
