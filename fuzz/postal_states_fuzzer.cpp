// Bytes -> bar-state lists -> the postal decoders that take states: the four-state decoder's
// stored-state entry, the two-state (POSTNET/PLANET) and the two-track Pharmacode bar-list
// decoders. The first byte picks the mirror modes and the Australia Post table; every further
// byte (up to 200) is one bar's state and confidence.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "params/FormatParameters.h"
#include "params/ImageParameters.h"
#include "postal/FourStateBarcodeDecoder.h"
#include "postal/TwoStateBarcodeDecoder.h"
#include "postal/TwoTrackPharmaCodeDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A null result passes, since refusing the bars is a valid outcome. The sampling matrix holds 32
// columns per bar, so 65 input bars allow a width of at most 2080.
void CheckResult(const VLRef<zxing::Result>& r, size_t barLimit) {
    if (!r) return;
    KORVATH_FUZZ_CHECK(r->GetConfidence() >= 0 && r->GetConfidence() <= 100);
    KORVATH_FUZZ_CHECK(r->samplingMatrix && r->samplingMatrix->GetWidth() % 32 == 0);
    KORVATH_FUZZ_CHECK(r->samplingMatrix->GetWidth() / 32 <= barLimit);
    KORVATH_FUZZ_CHECK(r->GetResultPoints().size() == 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One mode byte and 1 to 200 bar bytes.
    if (size < 2 || size > 201) return 0;
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    VLRef<CImageParameters> params(new CImageParameters());
    params->SetBarcodeFormatIds(0);
    params->SetBarcodeFormatIds_2((mode & 0x80) ? 0x1F00008u : 0xFFFFFFFFu);
    if (mode & 0x40) {
        std::vector<CFormatParameters> specs;
        // Each of the five bits gets its own entry, all with the same mirror mode and table, so
        // whichever of these formats a decoder looks up, the settings agree. Together the bits
        // make 0x1F00000, the range used in the mask above.
        for (int32_t bit : {0x100000, 0x200000, 0x400000, 0x800000, 0x1000000}) {
            CFormatParameters f;
            f.SetBarcodeFormatIds(0);
            f.SetBarcodeFormatIds_2(bit);
            // The remainder folds the fourth choice, 3, back to a shift of 0, so the mode is a
            // single bit.
            f.SetMirrorMode(1 << ((mode & 3) % 3));  // 1, 2 or 4
            f.SetAustralianPostEncodingTable((mode & 4) ? "N" : "C");
            specs.push_back(f);
        }
        params->SetFormatParametersList(specs);
    }
    std::vector<int> states;
    BarStateList twoState, twoTrack;
    for (size_t i = 1; i < size; ++i) {
        const uint8_t b = data[i];
        // Mostly valid states, now and then any value.
        const int s = (b & 0xF0) == 0xF0 ? static_cast<int8_t>(b) : b & 3;
        states.push_back(s);
        // Masking with 1 leaves 0 or 1 even for a negative state, so out-of-range values reach
        // only the other two lists.
        twoState.push_back(BarStateRecord{s & 1, s & 1, 0, (b >> 2) % 101});
        // State 0 becomes 3, so ordinary bytes give 1 to 3 here; negative states pass unchanged.
        twoTrack.push_back(BarStateRecord{s == 0 ? 3 : s, 0, 0, (b >> 2) % 101});
    }
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(400, 60));
    const VLPoint_<int> corners[4] = {VLPoint_<int>(0, 0), VLPoint_<int>(399, 0), VLPoint_<int>(399, 59),
                                      VLPoint_<int>(0, 59)};
    area->SetCorners(corners);
    area->angle = (mode & 8) ? 180 : 0;
    area->moduleSize = (mode & 16) ? 1.0f : 3.0f;
    {
        // The three decoders share one area and one parameter object, but each lives in its own
        // scope and is destroyed before the next is built.
        QTXFourStateBarcodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
        CheckResult(decoder.DecodeGivenStates(states), states.size());
    }
    {
        QTXTwoStateBarcodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
        // Counted before the call, so the limit stays the number of bars handed in even if the
        // decoder changes the list.
        const size_t n = twoState.size();
        VLRef<zxing::Result> r = decoder.DecodeBarStates(twoState, false, (mode & 32) != 0, nullptr);
        CheckResult(r, n);
        if (r) {
            // POSTNET and PLANET carry digits only, so other characters in the text mean a wrong
            // decode.
            for (char c : r->GetText()) KORVATH_FUZZ_CHECK(c >= '0' && c <= '9');
        }
    }
    {
        QTXTwoTrackPharmaCodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
        const size_t n = twoTrack.size();
        VLRef<zxing::Result> r = decoder.DecodeBarStates(twoTrack, false, false, nullptr);
        CheckResult(r, n);
        if (r) {
            // Two-track Pharmacode stands for a positive number, so a leading minus would betray a
            // value that went wrong, for instance by overflow on a long bar list.
            KORVATH_FUZZ_CHECK(r->GetText()[0] != '-');
        }
    }
    return 0;
}
