/*
 * Exercises decoding of a stream of raw frames: a run is started with a fixed frame geometry,
 * frames are appended and numbered from 1, and callbacks report the outcome from a thread other
 * than the caller's. The run tests take valid parameters from a helper and then change single
 * fields. Callbacks have to be set before the start, because a running reader refuses to change
 * them. The recorders passed as user data are written by the callbacks under a mutex while the
 * test thread polls them with a time limit. The clarity tests need no reader and call the measure
 * and the filter directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Korvath.h"
#include "imaging/VLMatrix.h"
#include "reader/FrameDecoding.h"

using namespace velorin::qtx;

namespace {

// The initial parameters have width, height and stride 0, so a usable geometry is filled in after
// the call that sets all the defaults. The stride equals the width, which fits one byte per pixel
// only; a test with another format must set its own stride.
tagFrameDecodingParameters Defaults(int width = 64, int height = 48) {
    tagFrameDecodingParameters p;
    CBarcodeReader reader;
    reader.InitFrameDecodingParameters(&p);
    p.width = width;
    p.height = height;
    p.stride = width;
    return p;
}

// What the callbacks saw, and on which threads.
struct Heard {
    // Guards both containers below, since OnError fills them on the decoding thread while the test
    // thread counts.
    std::mutex lock;
    std::vector<std::pair<int, int>> errors;  // (frame, code)
    std::set<std::thread::id> threads;
    // The user pointer is the Heard object given to SetErrorCallback, so that object must live
    // until the run has stopped.
    static void OnError(int frame, int code, void* user) {
        Heard* h = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> g(h->lock);
        h->errors.emplace_back(frame, code);
        h->threads.insert(std::this_thread::get_id());
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return errors.size();
    }
};

// Polls every 2 ms until the condition holds or the time is up. The condition is tested before the
// clock, so one that already holds succeeds even with a limit of 0. The steady clock keeps the
// limit right when the system time is changed.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(FrameDecoding, DefaultParameters) {
    tagFrameDecodingParameters p;
    // Filling the struct with a pattern makes a field that the call forgets visible; in zeroed
    // memory a missed field with default 0 would pass.
    std::memset(&p, 0x5A, sizeof(p));
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.InitFrameDecodingParameters(&p));
    EXPECT_EQ(3, p.maxQueueLength);
    EXPECT_EQ(10, p.maxResultQueueLength);
    EXPECT_EQ(0, p.width);
    EXPECT_EQ(0, p.height);
    EXPECT_EQ(0, p.stride);
    EXPECT_EQ(IPF_GRAYSCALE, p.imagePixelFormat);
    EXPECT_EQ(0, p.region.regionTop);
    EXPECT_EQ(0, p.region.regionLeft);
    // With percentages on, 0 to 100 in both directions takes in the whole frame.
    EXPECT_EQ(100, p.region.regionRight);
    EXPECT_EQ(100, p.region.regionBottom);
    EXPECT_EQ(1, p.region.regionMeasuredByPercentage);
    EXPECT_FLOAT_EQ(0.01f, p.threshold);
    EXPECT_EQ(0, p.fps);
    EXPECT_EQ(1, p.autoFilter);
    EXPECT_EQ(1, p.clarityCalculationMethod);
    EXPECT_EQ(1, p.clarityFilterMode);
    EXPECT_EQ(3000, p.duplicateForgetTime);
    EXPECT_EQ(0, p.orientation);
}

TEST(FrameDecoding, StartChecksItsParameters) {
    // Each case spoils or stretches valid parameters in one respect, so the code can be put down
    // to that change. The forget time is tested on both sides of its limit: 600000 is accepted and
    // 600001 refused. A wrong orientation has a code of its own, -10063.
    struct Case {
        const char* what;
        void (*edit)(tagFrameDecodingParameters&);
        int code;
    } cases[] = {
        {"forget time 600000", [](tagFrameDecodingParameters& p) { p.duplicateForgetTime = 600000; }, 0},
        {"forget time 600001", [](tagFrameDecodingParameters& p) { p.duplicateForgetTime = 600001; }, -10038},
        {"forget time -1", [](tagFrameDecodingParameters& p) { p.duplicateForgetTime = -1; }, -10038},
        {"left = right", [](tagFrameDecodingParameters& p) { p.region.regionLeft = p.region.regionRight = 50; }, -10038},
        {"top = bottom", [](tagFrameDecodingParameters& p) { p.region.regionTop = p.region.regionBottom; }, -10038},
        {"no width", [](tagFrameDecodingParameters& p) { p.width = 0; }, -10038},
        {"no result queue", [](tagFrameDecodingParameters& p) { p.maxResultQueueLength = 0; }, -10038},
        {"orientation 45", [](tagFrameDecodingParameters& p) { p.orientation = 45; }, -10063},
        {"orientation 270", [](tagFrameDecodingParameters& p) { p.orientation = 270; }, 0},
    };
    for (const Case& c : cases) {
        // Every case has a new reader, so a run left over from one case can't turn the next answer
        // into -10049.
        CBarcodeReader reader;
        tagFrameDecodingParameters p = Defaults();
        c.edit(p);
        EXPECT_EQ(c.code, reader.StartFrameDecodingEx(p, "")) << c.what;
        // Stopping gives 0 after a refused start as well, when there is no run to stop.
        EXPECT_EQ(0, reader.StopFrameDecoding());
    }
    CBarcodeReader reader;
    // An unknown template name has its own code, while the empty name in the cases above is
    // accepted.
    EXPECT_EQ(-10036, reader.StartFrameDecodingEx(Defaults(), "no such template"));
    // Here the height is the missing value: the arguments after the two queue lengths are width
    // 64, height 0 and stride 64.
    EXPECT_EQ(-10038, reader.StartFrameDecoding(3, 10, 64, 0, 64, IPF_GRAYSCALE, ""));
}

// A run starts only for frames it can copy and measure: each accepted geometry takes one
// frame of exactly stride x height bytes through the clarity filter, so a short read shows up
// under the address sanitizer.
TEST(FrameDecoding, StartChecksTheFrameGeometry) {
    struct Case {
        const char* what;
        int width, height, stride, format;
        tagRegionDefinition region;
        int code;
    };
    // The region's fields are top, left, right, bottom and the percentage flag, in this order.
    const tagRegionDefinition all{0, 0, 100, 100, 1};
    // A stride must hold one row in whole bytes: 64 BGR pixels need 64 * 3 = 192, 65 one-bit
    // pixels need 9, and 64 pixels of 64 bits need 512, so 191, 8 and 511 are refused. The frame
    // of 16385 x 16384 has 268,451,840 pixels. 2,000,000,000 percent of 4000 columns goes far
    // beyond 32 bits, yet that region must be accepted. The last region starts at row 40 and
    // column 50, inside the frame, and only its far edges lie outside.
    const Case cases[] = {
        {"row of 4,000,000 grey pixels, stride 1", 4000000, 2, 1, IPF_GRAYSCALE, all, -10018},
        {"row of 4,000,000 grey pixels, full stride", 4000000, 2, 4000000, IPF_GRAYSCALE, all, 0},
        {"grey, stride one short", 64, 48, 63, IPF_GRAYSCALE, all, -10018},
        {"grey, stride a row", 64, 48, 64, IPF_GRAYSCALE, all, 0},
        {"grey, stride 0", 64, 48, 0, IPF_GRAYSCALE, all, -10018},
        {"grey, negative stride", 64, 48, -64, IPF_GRAYSCALE, all, -10018},
        {"BGR, stride one short", 64, 48, 191, IPF_BGR_888, all, -10018},
        {"BGR, stride a row", 64, 48, 192, IPF_BGR_888, all, 0},
        {"RGBA, stride a row", 64, 48, 256, IPF_RGBA_8888, all, 0},
        {"1 bit, stride one short", 65, 48, 8, IPF_BINARY, all, -10018},
        {"1 bit, stride a row", 65, 48, 9, IPF_BINARY, all, 0},
        {"64 bits, stride one short", 64, 48, 511, IPF_BGRA_16161616, all, -10018},
        {"format 13", 64, 48, 64, 13, all, -10007},
        {"format -1", 64, 48, 64, -1, all, -10007},
        {"more pixels than the engine takes", 16385, 16384, 16385, IPF_GRAYSCALE, all, -10018},
        {"a frame of 100 GB", 64, 48, 2000000000, IPF_GRAYSCALE, all, -10018},
        {"region far past 100 percent", 4000, 2, 4000, IPF_GRAYSCALE, {0, 0, 2000000000, 2000000000, 1}, 0},
        {"region past the frame in pixels", 64, 48, 64, IPF_GRAYSCALE, {40, 50, 100000, 100000, 0}, 0},
    };
    for (const Case& c : cases) {
        CBarcodeReader reader;
        tagFrameDecodingParameters p = Defaults(c.width, c.height);
        p.stride = c.stride;
        p.imagePixelFormat = c.format;
        p.maxQueueLength = 4;
        // The filter settings are written out although the defaults agree, because the appended
        // frame has to be measured for this test to mean anything.
        p.autoFilter = 1;
        p.clarityCalculationMethod = 1;
        p.clarityFilterMode = 1;
        p.region = c.region;
        // Stops at the first mismatch: after a wrongly refused start there is no run, and the
        // append below would fail for that reason alone.
        ASSERT_EQ(c.code, reader.StartFrameDecodingEx(p, "")) << c.what;
        if (c.code == 0) {
            // The cast comes first so that the product is formed in size_t. The largest accepted
            // frame here is 4,000,000 * 2 bytes.
            std::vector<unsigned char> frame(static_cast<size_t>(c.stride) * c.height, 0x80);
            EXPECT_EQ(1, reader.AppendFrame(frame.data())) << c.what;
        }
        EXPECT_EQ(0, reader.StopFrameDecoding());
        // The plain start judges the same geometry.
        const int plain = reader.StartFrameDecoding(4, 10, c.width, c.height, c.stride,
                                                    static_cast<ImagePixelFormat>(c.format), "");
        // The plain start takes no region, so in the two region cases it judges the size, stride
        // and format only.
        EXPECT_EQ(c.code, plain) << c.what;
        EXPECT_EQ(0, reader.StopFrameDecoding());
    }
}

TEST(FrameDecoding, ARunRefusesOtherCallsUntilStopped) {
    CBarcodeReader reader;
    // A null template name is accepted just like an empty one.
    ASSERT_EQ(0, reader.StartFrameDecodingEx(Defaults(), nullptr));
    EXPECT_EQ(-10049, reader.StartFrameDecodingEx(Defaults(), ""));
    EXPECT_EQ(-10049, reader.StartFrameDecoding(3, 10, 64, 48, 64, IPF_GRAYSCALE, ""));
    // The refusal concerns the run and not the file: the same code comes back as for the other
    // calls.
    EXPECT_EQ(-10049, reader.DecodeFile("x.png", ""));
    EXPECT_EQ(-10049, reader.SetErrorCallback(&Heard::OnError, nullptr));
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(-10049, reader.GetAllTextResults(&results));
    EXPECT_EQ(0, reader.StopFrameDecoding());
    // A second stop is harmless and also gives 0.
    EXPECT_EQ(0, reader.StopFrameDecoding());
    std::vector<unsigned char> frame(64 * 48, 255);
    // Without a run the append gives -1 in place of a frame number, and the queue counts as empty.
    EXPECT_EQ(-1, reader.AppendFrame(frame.data()));
    EXPECT_EQ(0, reader.GetLengthOfFrameQueue());
}

TEST(FrameDecoding, EveryDecodedFrameReachesTheErrorCallbackOnAnotherThread) {
    CBarcodeReader reader;
    Heard heard;
    ASSERT_EQ(0, reader.SetErrorCallback(&Heard::OnError, &heard));
    tagFrameDecodingParameters p = Defaults();
    // With the filter on, a frame is judged only after later ones have arrived, so waiting for
    // frame 1 before appending frame 2 would run into the time limit.
    p.autoFilter = 0;
    ASSERT_EQ(0, reader.StartFrameDecodingEx(p, ""));
    std::vector<unsigned char> frame(64 * 48, 255);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(i, reader.AppendFrame(frame.data()));
        // Waiting for each frame before the next keeps the queue from filling up, so no frame is
        // lost and the errors arrive in frame order.
        ASSERT_TRUE(WaitFor([&] { return heard.Count() >= static_cast<size_t>(i); })) << i;
    }
    EXPECT_EQ(0, reader.StopFrameDecoding());
    std::lock_guard<std::mutex> g(heard.lock);
    ASSERT_EQ(5u, heard.errors.size());
    for (size_t i = 0; i < heard.errors.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i + 1), heard.errors[i].first);
        // The error callback is called for successful frames too, with code 0.
        EXPECT_EQ(0, heard.errors[i].second);
    }
    // One and the same thread delivered all five calls, and it is not the thread that appended the
    // frames.
    ASSERT_EQ(1u, heard.threads.size());
    EXPECT_NE(std::this_thread::get_id(), *heard.threads.begin());
}

TEST(FrameDecoding, FramesKeepTheirNumbersWithoutCallbacksAndStopReturns) {
    CBarcodeReader reader;
    tagFrameDecodingParameters p = Defaults();
    p.autoFilter = 0;
    ASSERT_EQ(0, reader.StartFrameDecodingEx(p, ""));
    std::vector<unsigned char> frame(64 * 48, 0);
    // Appends without waiting, far beyond the queue length of 3. The numbers must still run from 1
    // to 40 without a gap.
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(i, reader.AppendFrame(frame.data()));
    // The queue stays bounded however fast frames come in: at most 3 + 2 = 5 after 40 appends.
    EXPECT_LE(reader.GetLengthOfFrameQueue(), p.maxQueueLength + 2);
    EXPECT_EQ(0, reader.StopFrameDecoding());
    EXPECT_EQ(0, reader.GetLengthOfFrameQueue());
}

TEST(FrameClarity, RowDifferencesOfWholeBlocks) {
    const tagRegionDefinition all{0, 0, 100, 100, 1};
    std::vector<unsigned char> stripes(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) stripes[static_cast<size_t>(y) * 640 + x] = y % 2 ? 255 : 0;
    // 480 rows make 479 pairs of neighbours, and 640 bytes make 40 blocks of 16. A block whose
    // bytes all differ by 255 counts 510, an eighth of 16 * 255 = 4080, so a pair gives 40 * 510 =
    // 20400. Steps up and steps down both add to the sum, so the differences are taken without
    // sign. The row count is passed before the column count.
    EXPECT_EQ(479 * 20400, CalculateFrameClarity(stripes.data(), 480, 640, 640, IPF_GRAYSCALE, all));
    EXPECT_EQ(0, CalculateFrameClarity(stripes.data(), 480, 10, 640, IPF_GRAYSCALE, all));  // under 16 bytes a row
    // Formats the measure doesn't handle give 0 and not an error code.
    for (int format : {0, 1, 4, 5, 8, 9, 11})
        EXPECT_EQ(0, CalculateFrameClarity(stripes.data(), 480, 640, 640, format, all)) << format;

    // Three bytes a pixel from pixel column 10: the one whole block starts at byte 30.
    std::vector<unsigned char> bgr(3 * 60, 0);
    // Only the middle one of the three rows gets bright bytes, 30 to 45, so both row pairs see the
    // full difference in that block.
    for (int b = 30; b < 46; ++b) bgr[60 + static_cast<size_t>(b)] = 255;
    // Columns 10 to 20 are bytes 30 to 59 of a row. The first 16 form the whole block, and the 14
    // left over don't count.
    const tagRegionDefinition fromTen{0, 10, 20, 3, 0};
    EXPECT_EQ(2 * 510, CalculateFrameClarity(bgr.data(), 3, 20, 60, IPF_BGR_888, fromTen));
}

TEST(FrameClarity, RatesGiveWindowAndDelay) {
    // The expected values fit a window of fps / 5 held between 3 and 8, and a delay of half the
    // window but at least 2. A rate of 25 gives 5 and 2, 10 would give 2 and is raised to 3, and
    // 200 would give 40 and is cut to 8 with delay 4.
    struct Case {
        int fps, window, delay;
    } cases[] = {{30, 6, 3}, {25, 5, 2}, {60, 8, 4}, {10, 3, 2}, {0, 3, 2}, {1, 3, 2}, {200, 8, 4}};
    for (const Case& c : cases) {
        ClarityFilterState s;
        s.SetRate(c.fps);
        EXPECT_EQ(c.window, s.lookBack) << c.fps;
        EXPECT_EQ(c.delay, s.delay) << c.fps;
    }
}

TEST(FrameClarity, FilterDecidesKPlacesBehind) {
    // Feeds frames of the given clarities and lists the numbers queued.
    auto run = [](const std::vector<int>& clarities) {
        ClarityFilterState s;
        s.fps = 25;
        s.SetRate(25);  // W 5, K 2
        std::vector<int> queued;
        // A frame is judged when the frame two places later arrives, so the last two of a list
        // never get a verdict: six frames decide on 1 to 4 only.
        for (size_t i = 0; i < clarities.size(); ++i) {
            // The history takes over the buffer allocated here. When the filter queues a frame, it
            // hands that buffer back with the frame's number and the caller must delete it; null
            // means that nothing is queued this time.
            s.history.push_back({static_cast<int32_t>(i + 1), new unsigned char[4], clarities[i]});
            int32_t number = -1;
            unsigned char* buffer = FilterFrameByClarity(s, &number);
            if (buffer) {
                queued.push_back(number);
                delete[] buffer;
            }
        }
        // Buffers that were not handed back are still with the history and are released here.
        s.ClearHistory();
        return queued;
    };
    // Equal clarities: every decided frame is queued, frame n deciding on frame n - 2.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), run({500, 500, 500, 500, 500, 500}));
    // Clarity 0 throughout: only frame 1 (no older frame) is queued.
    EXPECT_EQ((std::vector<int>{1}), run({0, 0, 0, 0, 0, 0, 0}));
    // A blurred frame 3 is rejected (older frames sharper, frame 4 sharper); frame 4, sharper
    // than frame 3 before it but not than frame 5, gets a verdict from the older test and is
    // rejected too.
    EXPECT_EQ((std::vector<int>{1, 2}), run({1000, 1000, 200, 1000, 1000, 1000}));
    // A frame sharper than the next one and than the one before passes.
    EXPECT_EQ((std::vector<int>{1, 2, 4}), run({1000, 1000, 200, 1500, 1000, 1000}));
}

namespace {

// Text and unique-barcode callbacks: what each frame delivered.
struct HeardTexts {
    // Guards both lists, which the callbacks fill outside the test thread.
    std::mutex lock;
    std::vector<std::pair<int, std::string>> texts, uniques;
    // Copies each text with its frame number into the given list. A null array adds nothing, and a
    // null text is kept as an empty string so that the count stays right.
    static void Collect(std::vector<std::pair<int, std::string>>& into, HeardTexts* h, int frame,
                        tagTextResultArray* results) {
        std::lock_guard<std::mutex> g(h->lock);
        for (int i = 0; results && i < results->resultsCount; ++i) {
            const char* text = results->results[i]->barcodeText;
            into.emplace_back(frame, std::string(text ? text : ""));
        }
        // The callback owns the array it receives and must free it, after the texts have been
        // copied out.
        CBarcodeReader::FreeTextResults(&results);
    }
    static void OnText(int frame, tagTextResultArray* results, void* user) {
        HeardTexts* h = static_cast<HeardTexts*>(user);
        Collect(h->texts, h, frame, results);
    }
    static void OnUnique(int frame, tagTextResultArray* results, void* user) {
        HeardTexts* h = static_cast<HeardTexts*>(user);
        Collect(h->uniques, h, frame, results);
    }
    size_t TextCount() {
        std::lock_guard<std::mutex> g(lock);
        return texts.size();
    }
};

}  // namespace

TEST(FrameDecoding, ACodeInViewIsReportedEveryFrameAndOnceAsNew) {
    int error = 0;
    velorin::VLRef<velorin::VLMatrix> grey =
        velorin::VLMatrix::LoadFromFile(KORVATH_TEST_DATA "/scenes/mixed.png", &error, 0);
    ASSERT_TRUE(grey && !grey->IsEmpty());
    const int w = grey->Cols(), h = grey->Rows();
    std::vector<unsigned char> frame(static_cast<size_t>(w) * h);
    // Copies row by row because the matrix may have padding between its rows, while the frame is
    // declared with a stride equal to its width.
    for (int y = 0; y < h; ++y) std::memcpy(&frame[static_cast<size_t>(y) * w], grey->Ptr<uint8_t>(y), w);

    CBarcodeReader reader;
    HeardTexts heard;
    ASSERT_EQ(0, reader.SetTextResultCallback(&HeardTexts::OnText, &heard));
    ASSERT_EQ(0, reader.SetUniqueBarcodeCallback(&HeardTexts::OnUnique, &heard));
    tagFrameDecodingParameters p = Defaults(w, h);
    p.autoFilter = 0;
    ASSERT_EQ(0, reader.StartFrameDecodingEx(p, ""));
    for (int i = 1; i <= 3; ++i) {
        // The picture holds three codes, so frame i is finished once 3 * i texts have arrived.
        // Decoding a whole scene may take longer, hence the 20 seconds.
        ASSERT_EQ(i, reader.AppendFrame(frame.data()));
        ASSERT_TRUE(WaitFor([&] { return heard.TextCount() >= static_cast<size_t>(3 * i); }, 20000)) << i;
    }
    EXPECT_EQ(0, reader.StopFrameDecoding());
    // The lists are checked after the stop, so a unique-barcode callback that comes later than the
    // texts of its frame is counted as well.
    std::lock_guard<std::mutex> g(heard.lock);
    EXPECT_EQ(9u, heard.texts.size());  // three codes in each of three frames
    ASSERT_EQ(3u, heard.uniques.size());  // each code once, on the first frame
    for (const auto& u : heard.uniques) EXPECT_EQ(1, u.first);
}
