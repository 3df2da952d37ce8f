// Memory running out while results are built or copied: the call reports -10001 and
// leaks nothing (the leak check runs at exit).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ReaderTestSupport.h"
#include "reader/BarcodeReaderCore.h"
#include "reader/TextResults.h"

namespace {

// Number of allocations that still succeed; -1 while no failure is planned.
std::atomic<long> g_allocationsLeft(-1);

bool NextAllocationFails() {
    if (g_allocationsLeft.load(std::memory_order_relaxed) < 0) return false;
    return g_allocationsLeft.fetch_sub(1) == 0;
}

void* Allocate(size_t n) {
    if (NextAllocationFails()) throw std::bad_alloc();
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    if (NextAllocationFails()) return nullptr;
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

using namespace readertest;
using velorin::qtx::CBarcodeReader;

namespace {

// Results rich in owned blocks: bytes, candidate bytes, 1D details, sampling images.
void RichResults(QtxImgROI& region) {
    VLRef<zxing::Result> oned = MakeResult(BF_CODE_128, 0, "code 128 text", 80, Square(2, 2, 10));
    oned->onedDetails.startChar = 'a';
    oned->onedDetails.stopChar = 'b';
    oned->accompanyingText = "beside";
    VLRef<zxing::Result> qr = MakeResult(BF_QR_CODE, 0, "qr text", 90, Square(40, 40, 10));
    qr->candidateBytes = zxing::NewByteArrayOf(4, "cand");
    qr->samplingMatrix = new zxing::BitMatrix(21, 21);
    qr->partialResults.push_back(MakeResult(BF_QR_CODE, 0, "part", 90, {}));
    AddResult(region, oned);
    AddResult(region, qr);
}

// Runs call with the n-th allocation failing, for n = 0, 1, ... until it succeeds.
template <typename Call>
int FailEachAllocationInTurn(Call call, int& failedRuns) {
    failedRuns = 0;
    for (long n = 0; n < 100000; ++n) {
        g_allocationsLeft.store(n);
        const int rc = call();
        g_allocationsLeft.store(-1);
        if (rc == 0) return 0;
        if (rc != -10001) return rc;
        ++failedRuns;
    }
    return -1;
}

}  // namespace

TEST(ReaderMemory, CopyingResultsFailsCleanly) {
    RegionScript script(&RichResults);
    CBarcodeReader reader;
    const std::vector<unsigned char> image = GreyImage(64, 64);
    ASSERT_EQ(0, reader.DecodeBuffer(image.data(), 64, 64, 64, IPF_GRAYSCALE));
    int failedRuns = 0;
    const int rc = FailEachAllocationInTurn(
        [&] {
            tagTextResultArray* results = reinterpret_cast<tagTextResultArray*>(0x1);
            const int code = reader.GetAllTextResults(&results);
            if (code == -10001) {
                EXPECT_EQ(nullptr, results);  // no half-built array reaches the caller
            } else {
                EXPECT_EQ(2, results->resultsCount);
                CBarcodeReader::FreeTextResults(&results);
            }
            return code;
        },
        failedRuns);
    EXPECT_EQ(0, rc);
    EXPECT_GT(failedRuns, 10);
    // The reader's own results survived every failed copy.
    ResultsHolder results;
    ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
    EXPECT_EQ(2, results.Count());
}

TEST(ReaderMemory, BuildingPacketsFailsCleanly) {
    // Only the packet builder runs while allocations fail: the image library leaks its own
    // buffers when its allocations throw, which is no concern of the reader's.
    QtxImgROI region("", velorin::VLRect{0, 0, 1, 1}, VLRef<CImageParameters>());
    RichResults(region);
    zxing::ResultList decoded;
    region.CollectResults(decoded);
    velorin::qtx::BarcodeReaderCore core;
    core.SetTemplate(VLRef<CImageParameters>(new CImageParameters()));
    int failedRuns = 0;
    const int rc = FailEachAllocationInTurn(
        [&] {
            velorin::qtx::TextResultList packets;
            try {
                core.BuildTextResults(decoded, packets, 64, 64);
            } catch (const std::bad_alloc&) {
                EXPECT_TRUE(packets.empty());  // what was built is freed again
                return -10001;
            }
            EXPECT_EQ(2u, packets.size());
            for (tagTextResult*& p : packets) velorin::qtx::FreeTextResult(&p);
            return 0;
        },
        failedRuns);
    EXPECT_EQ(0, rc);
    EXPECT_GT(failedRuns, 10);
}
