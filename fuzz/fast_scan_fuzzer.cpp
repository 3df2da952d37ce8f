// Bytes -> a small grey image -> the fast-scan locator over its whole schedule, as is or turned,
// with each candidate labelled as the driver does, then the final pass's coverage test and a
// decoded candidate's labelling.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "scan/FastScanLocator.h"

// Drives the locator as a resumable search: LocateNext is called again and again with the same
// seeds, list and index until it clears the flag to go on. Each find is checked, labelled and
// added to the list that the next call receives. A second pass over the finished list then skips
// covered candidates and labels the others as consumed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    korvath_fuzz::FuzzInput in(data, size);
    const int width = 1 + in.Byte() % 160, height = 1 + in.Byte() % 96;
    const uint8_t flags = in.Byte();
    const bool turned = (flags & 1) != 0;
    BinarizationModeEntry entry;
    entry.Mode = (flags & 2) ? 2 : 4;
    entry.BlockSizeX = in.Byte() % 200;
    entry.ThresholdCompensation = static_cast<int8_t>(in.Byte());
    const int stride = in.Byte() % 24;
    VLRef<VLMatrix> grey(new VLMatrix(height, width, CV_8UC1));
    const size_t avail = in.RestSize();
    // Short input is tiled: with 10 columns and 25 bytes left, the pixel at x = 5, y = 2 has index
    // 25 and takes byte 0 again.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey->Ptr<uint8_t>(y)[x] = avail ? in.Rest()[(static_cast<size_t>(y) * width + x) % avail] : 255;

    FastScanLocator locator(nullptr, entry, stride, grey, turned);
    VLRef<VLMatrix> scanned = grey;
    // Sides are swapped: 160 x 96 becomes 96 wide and 160 high, and the corner checks measure
    // against that.
    if (turned) scanned = VLRef<VLMatrix>(new VLMatrix(width, height, CV_8UC1));
    std::vector<FastScanCandidate> list;
    std::vector<FastScanSeed> seeds;
    std::vector<ProbeLineRun> lines[3];
    int seedIndex = 0, counter = 0;
    bool more = true;
    // The cap ends the loop even if the locator keeps asking for more.
    for (int step = 0; more && step < 4000; ++step) {
        FastScanCandidate candidate;
        // A false return means no candidate this time; only the flag ends the search.
        if (!locator.LocateNext(*scanned, seeds, list, candidate, seedIndex, lines, more)) continue;
        KORVATH_FUZZ_CHECK(candidate.area && candidate.codeRuns.size() >= 19);
        KORVATH_FUZZ_CHECK(candidate.moduleSize >= 1.0f);
        for (const VLPoint_<int>& p : candidate.area->corners)
            KORVATH_FUZZ_CHECK(p.x >= 0 && p.y >= 0 && p.x < scanned->Cols() && p.y < scanned->Rows());
        std::vector<std::vector<int>> widths;
        std::vector<int> sums;
        FastScanLocator::GetLineRunWidths(candidate, widths, sums);
        locator.LabelCandidateArea(*scanned, candidate, counter, false);
        list.push_back(candidate);
    }
    const int n = static_cast<int>(list.size());
    for (int i = 0; i < n; ++i) {
        if (locator.IsCoveredByLaterArea(list[static_cast<size_t>(i)], n, list)) continue;
        // Set before the following coverage tests, which receive the same list.
        list[static_cast<size_t>(i)].consumed = true;
        locator.LabelCandidateArea(*scanned, list[static_cast<size_t>(i)], counter, true);
    }
    return 0;
}
