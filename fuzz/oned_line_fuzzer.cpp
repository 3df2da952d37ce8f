// Bytes -> element widths -> single-line decode, for every 1D format the
// single-line decoder reads. The first byte picks the scale and path; every
// further byte is one element width (0 kept: empty runs must be survived too).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oned/OnedDecoderBase.h"

using namespace velorin;
using namespace velorin::qtx;

// The runs and edges are built once and shared by all formats. No result is checked, so only a
// crash or a sanitizer report fails an input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const uint8_t mode = data[0];
    const int unitWidth = (mode & 1) ? 100 : 10;
    std::vector<ProbeLineRun> runs;
    runs.reserve(size - 1);
    int x = 0, start = 0;
    for (size_t i = 1; i < size; ++i) {
        ProbeLineRun r{};
        r.runIndex = static_cast<int>(i - 1);
        r.length = data[i];
        // Length stays in samples while width is scaled: a byte of 7 gives width 7 at unit 10 and
        // 70 at unit 100. x sums the lengths, start the widths.
        r.width = data[i] * (unitWidth / 10);
        r.startSample = r.firstX = x;
        r.start = start;
        r.colour = (i % 2 == 1) == ((mode & 2) != 0) ? 0 : 255;
        // An empty run ends one sample before it starts.
        r.lastSample = r.lastX = x + r.length - 1;
        runs.push_back(r);
        x += r.length;
        start += r.width;
    }
    // The last two entries are combined masks: 1025 is 0x1 | 0x400 and 224 is 0x20 | 0x40 | 0x80.
    static const int64_t kFormats[] = {0x1, 0x2, 0x4, 0x20, 0x40, 0x80, 0x100, 0x400, 1025, 224};
    std::vector<SubpixelEdge> edges;
    if (mode & 4) {
        float p = 0.0f;
        for (const ProbeLineRun& r : runs) {
            SubpixelEdge e;
            e.start = p;
            p += static_cast<float>(r.length);
            e.end = p;
            edges.push_back(e);
        }
    }
    for (int64_t format : kFormats) {
        // A new decoder per format keeps state from leaking between formats.
        QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
        decoder.useAlternativeImage = unitWidth != 10;
        decoder.retryPass = (mode & 8) != 0;
        OnedLineResult result;
        OnedRegionRecord region;
        // x is 0 when all width bytes are 0, so the line length passed is at least 1.
        decoder.DecodeRegion(result, runs, edges, (mode & 16) != 0, x > 0 ? x : 1, format, 0, &region,
                             (mode & 32) != 0, unitWidth);
        QTXOnedDecoderBase again(nullptr, nullptr, nullptr);
        again.DecodeElementRun(runs, x > 0 ? x : 1, format, 0, true, unitWidth);
    }
    return 0;
}
