// Bytes -> element widths -> the GS1 DataBar row decoders (Omnidirectional, Expanded) and the
// generic decoder with the Limited fragment decoder, forwards and reversed; then the character
// decoders straight on the widths. The first byte picks the scale, the first colour and the
// direction; every further byte is one element width (0 kept: empty runs must be survived too).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "databar/DataBarExpanded.h"
#include "databar/DataBarFragmentDecoders.h"
#include "databar/DataBarLimited.h"
#include "databar/DataBarRowDecoders.h"
#include "oned/OnedFormats.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const uint8_t mode = data[0];
    const int unit = (mode & 1) ? 10 : 1;
    std::vector<ProbeLineRun> runs;
    runs.reserve(size - 1);
    int x = 0, start = 0;
    for (size_t i = 1; i < size; ++i) {
        ProbeLineRun r{};
        r.runIndex = static_cast<int>(i - 1);
        r.length = data[i];
        r.width = (mode & 8) && i % 7 == 0 ? -1 : data[i] * unit;
        r.startSample = r.firstX = x;
        r.start = start;
        r.colour = (i % 2 == 1) == ((mode & 2) != 0) ? 0 : 255;
        r.lastSample = r.lastX = x + r.length - 1;
        runs.push_back(r);
        x += r.length;
        start += std::max(0, r.width);
    }
    if (mode & 4) std::reverse(runs.begin(), runs.end());
    for (int64_t entry : {oned::kDataBarOmni | oned::kDataBarTruncated, oned::kDataBarExpanded, oned::kDataBarLimited}) {
        int64_t format = entry;
        VLRef<QTXOnedDecoder> decoder = MakeDataBarRowDecoder(entry, nullptr, nullptr, &format);
        if (!decoder) decoder = VLRef<QTXOnedDecoder>(new QTXOnedDecoder(nullptr, nullptr));
        OnedLineResult line;
        OnedRegionRecord region;
        decoder->DecodeRegion(line, runs, {}, (mode & 16) != 0, x > 0 ? x : 1, format, 0, &region, true, 10);
    }
    // Characters on the first widths, at every position.
    int widths[14] = {};
    for (size_t i = 0; i < 14 && i + 1 < size; ++i) widths[i] = data[i + 1] * unit;
    databar::MatchContext omni(oned::kDataBarOmni), expanded(oned::kDataBarExpanded), limited(oned::kDataBarLimited);
    for (int position = 0; position < 6; ++position) {
        int w[14];
        OnedUnit a, b;
        a.dataBarCode = b.dataBarCode = position;
        std::copy(widths, widths + 14, w);
        DataBarOmnidirectionalFragmentDecoder().DecodeCharacter(&omni.ctx, w, a);
        std::copy(widths, widths + 14, w);
        DataBarExpandedFragmentDecoder().DecodeCharacter(&expanded.ctx, w, b);
    }
    int w[14];
    std::copy(widths, widths + 14, w);
    OnedUnit check;
    DataBarLimitedFragmentDecoder().DecodeCharacter(&limited.ctx, w, check);
    OnedPattern pattern;
    QTXDatabarLimitedFragmentDecoder::DecodeDataCharacter(&limited.ctx, pattern, widths, data[1] * unit);
    return 0;
}
