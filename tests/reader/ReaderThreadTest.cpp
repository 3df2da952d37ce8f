// One reader driven from two threads; run it under the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ReaderTestSupport.h"

using namespace readertest;
using velorin::qtx::CBarcodeReader;

TEST(ReaderThreads, TwoThreadsShareOneReader) {
    RegionScript script([](QtxImgROI& region) {
        AddResult(region, MakeResult(BF_QR_CODE, 0, "a", 80, Square(2, 2, 10)));
        AddResult(region, MakeResult(BF_DATAMATRIX, 0, "b", 70, Square(40, 40, 10)));
    });
    CBarcodeReader reader;
    const std::vector<unsigned char> image = GreyImage(64, 64);
    std::atomic<int> failures(0);
    auto work = [&](int orientation) {
        for (int i = 0; i < 25; ++i) {
            if (reader.DecodeBuffer(image.data(), 64, 64, 64, IPF_GRAYSCALE, orientation, "") != 0) ++failures;
            tagTextResultArray* results = nullptr;
            if (reader.GetAllTextResults(&results) != 0) ++failures;
            // Every hand-out shows one whole decode, never a mix or a half-cleared list.
            if (!results || results->resultsCount != 2) ++failures;
            CBarcodeReader::FreeTextResults(&results);
            if (reader.GetParameterTemplateCount() != 0 || reader.GetLastPageCount() != 1) ++failures;
            reader.SetExternalTimeValue(0);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 90);
    first.join();
    second.join();
    EXPECT_EQ(0, failures.load());
}
