// Readers driven from two threads; run them under the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "ReaderTestSupport.h"
#include "blocks/ContourClassifier.h"
#include "decode/CodeAreaDecoder.h"

using namespace readertest;
using velorin::qtx::CBarcodeReader;

// Runs CBarcodeReader on several threads at once and checks that decodes neither mix their results
// nor upset each other's limits or settings. A RegionScript takes the place of the localisation
// work in each test, so what a region reports and how long it takes are fixed beforehand. The
// threads only record into atomics, and the gtest expectations come after the joins. The script's
// hook is process-wide and the threads hold references to locals, so both have to outlive the
// threads, which the joins ensure.
TEST(ReaderThreads, TwoThreadsShareOneReader) {
    RegionScript script([](QtxImgROI& region) {
        AddResult(region, MakeResult(BF_QR_CODE, 0, "a", 80, Square(2, 2, 10)));
        AddResult(region, MakeResult(BF_DATAMATRIX, 0, "b", 70, Square(40, 40, 10)));
    });
    CBarcodeReader reader;
    const std::vector<unsigned char> image = GreyImage(64, 64);
    std::atomic<int> failures(0);
    // Both threads use the same reader, so a hand-out may belong to the other thread's decode. The
    // check still holds, because each scripted decode files the same two results whatever the
    // orientation.
    auto work = [&](int orientation) {
        for (int i = 0; i < 25; ++i) {
            if (reader.DecodeBuffer(image.data(), 64, 64, 64, IPF_GRAYSCALE, orientation, "") != 0) ++failures;
            tagTextResultArray* results = nullptr;
            if (reader.GetAllTextResults(&results) != 0) ++failures;
            // Every hand-out shows one whole decode, never a mix or a half-cleared list.
            if (!results || results->resultsCount != 2) ++failures;
            CBarcodeReader::FreeTextResults(&results);
            if (reader.GetParameterTemplateCount() != 0 || reader.GetLastPageCount() != 1) ++failures;
            // This setter runs while the other thread may be in the middle of a decode, which puts
            // writes to the reader's settings under test as well as reads.
            reader.SetExternalTimeValue(0);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 90);
    first.join();
    second.join();
    EXPECT_EQ(0, failures.load());
}

namespace {

// Puts a QR result on every area it is given.
void DecodeAsQr(velorin::qtx::CodeAreaDecoder&, zxing::ResultList& results, zxing::ResultList&,
                velorin::qtx::QTXCodeAreaUnit& unit, int, const std::vector<velorin::qtx::DeblurModeEntry>*) {
    // The square spans 4 to 24 on both axes, the same corners the test below gives its located
    // area.
    VLRef<zxing::Result> r = MakeResult(BF_QR_CODE, 0, "located", 80, Square(4, 4, 20));
    unit.result = r.Get();
    results.push_back(r);
}

}  // namespace

TEST(ReaderThreads, TwoReadersDecodeAtOnce) {
    // Each region classifies its contours (binding the text-detection table on first use) and
    // hands one located area to the decode stage.
    RegionScript script([](QtxImgROI& region) {
        velorin::qtx::QTXContourClassifier classifier(&region);
        classifier.ClassifyContours();
        velorin::qtx::CodeAreaUnitList units = {VLRef<velorin::qtx::QTXCodeAreaUnit>(new velorin::qtx::QTXCodeAreaUnit(
            VLRef<velorin::qtx::QTX_CodeArea>(new velorin::qtx::QTX_CodeArea(64, 64)), region.m_binarizationCount))};
        const VLPoint_<int> corners[4] = {{4, 4}, {24, 4}, {24, 24}, {4, 24}};
        units[0]->area->SetCorners(corners);
        units[0]->area->formatContainer.locatedFormatGroup = 8;
        region.DecodeLocatedAreas(units);
    });
    // No guard object removes this hook, unlike RegionScript's. It is set before the threads start
    // and cleared by hand after they have joined, since a change in between would alter decodes
    // still running.
    velorin::qtx::CodeAreaDecoder::SetDecodeHook(&DecodeAsQr);
    const std::vector<unsigned char> image = GreyImage(64, 64, 120);
    std::atomic<int> failures(0);
    auto work = [&]() {
        // Each thread builds its own reader, so construction can overlap too, not just decoding.
        CBarcodeReader reader;
        for (int i = 0; i < 10; ++i) {
            if (reader.DecodeBuffer(image.data(), 64, 64, 64, IPF_GRAYSCALE, 0, "") != 0) ++failures;
            tagTextResultArray* results = nullptr;
            if (reader.GetAllTextResults(&results) != 0 || !results || results->resultsCount != 1) ++failures;
            CBarcodeReader::FreeTextResults(&results);
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    velorin::qtx::CodeAreaDecoder::SetDecodeHook(nullptr);
    EXPECT_EQ(0, failures.load());
}

TEST(ReaderThreads, EachDecodeHasItsOwnTimeLimit) {
    // Eight readers decode at once, each region working 1000 ms against a limit of 1500 ms.
    // Measured on the process's processor time, the others' work would use up each
    // decode's limit long before its own 1000 ms are over.
    RegionScript script([](QtxImgROI& region) {
        AddResult(region, MakeResult(BF_QR_CODE, 0, "mine", 80, Square(2, 2, 10)));
        // A busy loop, not a sleep, so that each thread burns processor time: with eight free
        // cores, eight readers together would spend 1500 ms of it after about 188 ms of wall time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        volatile unsigned sink = 0;
        while (std::chrono::steady_clock::now() < end) sink = sink + 1;
        velorin::VLContourImgBase::IsNeedExiting(&region);
    });
    constexpr int kReaders = 8;
    std::atomic<int> codes[kReaders];
    std::atomic<int> counts[kReaders];
    const std::vector<unsigned char> image = GreyImage(64, 64);
    std::vector<std::thread> threads;
    for (int i = 0; i < kReaders; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own slots.
        threads.emplace_back([&, i] {
            CBarcodeReader reader;
            codes[i] = reader.InitRuntimeSettingsWithString(
                "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"t\", \"Timeout\": 1500}}",
                CM_REPLACE_EXISTING);
            if (codes[i] != 0) return;
            codes[i] = reader.DecodeBuffer(image.data(), 64, 64, 64, IPF_GRAYSCALE, "t");
            tagTextResultArray* results = nullptr;
            reader.GetAllTextResults(&results);
            // Here -1 tells a missing array from an empty one.
            counts[i] = results ? results->resultsCount : -1;
            CBarcodeReader::FreeTextResults(&results);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kReaders; ++i) {
        EXPECT_EQ(0, codes[i].load()) << "reader " << i;
        EXPECT_EQ(1, counts[i].load()) << "reader " << i;
    }
}

TEST(ReaderThreads, OpenCvLoopsRunSeriallyWhileDecodesRunAndTheCallersCountComesBack) {
    // Two readers overlap: the second to start must not save the first one's serial setting
    // as the caller's.
    const int before = cv::getNumThreads();
    // Three differs from the serial count of 1, so a wrong restore shows: had the second reader
    // saved 1 as the caller's count, the last restore would leave 1.
    cv::setNumThreads(3);
    std::atomic<int> seenOther(0), regions(0);
    RegionScript script([&](QtxImgROI&) {
        ++regions;
        if (cv::getNumThreads() != 1) ++seenOther;
        // Three decodes of at least 20 ms each keep the first reader busy for 60 ms or more, while
        // the second starts after about 10 ms, so they overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    const std::vector<unsigned char> image = GreyImage(64, 64);
    auto work = [&](int delayMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        CBarcodeReader reader;
        for (int i = 0; i < 3; ++i) reader.DecodeBuffer(image.data(), 64, 64, 64, IPF_GRAYSCALE, 0, "");
    };
    std::thread first(work, 0);
    std::thread second(work, 10);
    first.join();
    second.join();
    const int after = cv::getNumThreads();
    // The count is process-wide, so the value found at the start is put back for later tests, once
    // the outcome has been read.
    cv::setNumThreads(before);
    // Two threads with three decodes of one region each make 6. This also catches a decode that
    // never reached its region, as the work function ignores the return codes.
    EXPECT_EQ(6, regions.load());
    EXPECT_EQ(0, seenOther.load());
    EXPECT_EQ(3, after);
}
