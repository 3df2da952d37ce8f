// The clarity filter of frame decoding: how sharp a frame is, and whether a frame a few places
// behind the newest is sharp enough against its neighbours in time to be decoded.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "contour/VLContourImgBase.h"
#include "reader/FrameDecoding.h"

namespace velorin {
namespace qtx {

namespace {

// A return of 0 marks a format whose clarity is not measured. CalculateFrameClarity then answers
// 0, and FilterFrameByClarity lets the newest frame through unjudged.
int BytesPerPixel(int format) {
    switch (format) {
        case IPF_GRAYSCALE:
        case IPF_LUMA_PLANE: return 1;
        case IPF_BGR_888:
        case IPF_RGB_888: return 3;
        case IPF_BGRA_8888:
        case IPF_RGBA_8888: return 4;
        default: return 0;
    }
}

// Sum of absolute differences of two 16-byte blocks.
inline uint32_t BlockSad(const unsigned char* a, const unsigned char* b) {
#if defined(__SSE2__)
    // The instruction leaves two sums, one in each 64-bit half, for 8 bytes apiece. Each is at
    // most 8 * 255 = 2040, so the low 32 bits and 16-bit lane 4 hold them whole. The loads are the
    // unaligned kind because a region can start at any byte.
    const __m128i d = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(d) + _mm_extract_epi16(d, 4));
#else
    // Must give the same number as the SSE2 branch, since clarity values are compared with a
    // threshold on either build.
    uint32_t s = 0;
    for (int i = 0; i < 16; ++i) s += static_cast<uint32_t>(std::abs(int(a[i]) - int(b[i])));
    return s;
#endif
}

int64_t Limit(int64_t value, int64_t lo, int64_t hi) { return std::max(lo, std::min(hi, value)); }

}  // namespace

// Turns a frame rate into the number of older frames to compare with (3 to 8) and the number of
// newer frames to wait for (2 to 4). A rate of 25 gives 5 and 2; a rate of 100 gives 20 and 10,
// cut to 8 and 4. A rate of 0 means unknown and gives 3 and 2.
void ClarityFilterState::SetRate(int framesPerSecond) {
    lookBack = 3;
    delay = 2;
    if (framesPerSecond == 0) return;
    lookBack = static_cast<int>(0.2 * framesPerSecond);
    delay = static_cast<int>(0.1 * framesPerSecond);
    if (lookBack >= 9) lookBack = 8;
    if (lookBack <= 2) lookBack = 3;
    if (delay >= 5) delay = 4;
    if (delay <= 1) delay = 2;
}

// Entries whose buffer was already handed out hold null, which delete[] accepts.
void ClarityFilterState::ClearHistory() {
    for (ClarityEntry& e : history) delete[] e.buffer;
    history.clear();
}

// Adds up how much each row of the region differs from the row below it; a sharper picture gives a
// larger sum. The frame must hold height rows of stride bytes.
int32_t CalculateFrameClarity(const unsigned char* frame, int height, int width, int stride, int pixelFormat,
                              const tagRegionDefinition& region) {
    const int bpp = BytesPerPixel(pixelFormat);
    if (!frame || bpp == 0 || width <= 0 || height <= 0) return 0;
    int64_t left = region.regionLeft, right = region.regionRight, top = region.regionTop, bottom = region.regionBottom;
    // In 64 bits: a percentage far above 100 times a wide frame overflows an int.
    if (region.regionMeasuredByPercentage) {
        left = left * width / 100;
        right = right * width / 100;
        top = top * height / 100;
        bottom = bottom * height / 100;
    }
    // Keeps the reads inside the frame when the region reaches beyond it. A region left without
    // area gives a clarity of 0.
    left = Limit(left, 0, width);
    right = Limit(right, 0, width);
    top = Limit(top, 0, height);
    bottom = Limit(bottom, 0, height);
    const int64_t first = left * bpp, end = right * bpp;
    int64_t clarity = 0;
    // Stops one row early because each row is paired with the next one, so a region one row high
    // measures 0.
    for (int64_t r = top; r < bottom - 1; ++r) {
        const unsigned char* a = frame + r * stride;
        const unsigned char* b = a + stride;
        uint64_t s = 0;
        // Whole 16-byte blocks are compared and the rest of the row is left out: 20 grayscale
        // columns count as 16, and fewer than 16 bytes count as 0.
        for (int64_t off = first; off <= end - 16; off += 16) s += BlockSad(a + off, b + off);
        clarity += static_cast<int64_t>(s / 8);
    }
    return static_cast<int32_t>(std::min<int64_t>(clarity, INT32_MAX));
}

// Expects the newest frame at the back of the history. Returns the buffer of a frame to decode,
// which the caller then owns, or null if there is none this time. The number belongs to the
// returned frame, which is usually older than the newest.
unsigned char* FilterFrameByClarity(ClarityFilterState& state, int32_t* number) {
    std::deque<ClarityEntry>& H = state.history;
    if (H.empty()) return nullptr;
    // Frames the clarity cannot be measured for are queued as they come.
    if (BytesPerPixel(state.pixelFormat) == 0) {
        // The entry stays in the history without its buffer, so the memory has one owner.
        ClarityEntry& e = H.back();
        unsigned char* buffer = e.buffer;
        e.buffer = nullptr;
        if (number) *number = e.number;
        while (H.size() > 13) {
            delete[] H.front().buffer;
            H.pop_front();
        }
        return buffer;
    }
    if (state.fps == 0) {
        const int64_t now = static_cast<int64_t>(GetProcessCpuTimeMsExact() * 1000.0);
        // A start of 0 means the clock has not been started, so a reading of 0 is stored as 1.
        if (state.startClock == 0) {
            state.startClock = now > 0 ? now : 1;
        } else {
            const int64_t ms = (now - state.startClock) / 1000000 * 1000;
            if (ms == 0) {
                state.fps = 100;
            } else {
                state.fps = static_cast<int32_t>(1000 / ms);
                state.SetRate(state.fps);
                // Still unknown: measure the next frame from this one, not from the first.
                if (state.fps == 0) state.startClock = now > 0 ? now : 1;
            }
        }
    }
    size_t h = H.size();
    // Relative change between the last two frames: from 1000 to 1100 it is 0.1. The test for 0
    // guards the division.
    if (h >= 2 && H[h - 2].clarity != 0) {
        const float ratio = static_cast<float>(std::abs(H[h - 2].clarity - H[h - 1].clarity)) /
                            static_cast<float>(H[h - 2].clarity);
        if (ratio > state.threshold) {
            state.changeRatioSum += ratio;
            state.changeRatios.push_back(ratio);
            // Keeps the last 50 changes above the threshold, with their running sum. From 31 on,
            // their mean replaces the look-back from SetRate: the stronger the changes, the fewer
            // older frames are compared.
            if (state.changeRatios.size() == 51) {
                state.changeRatioSum -= state.changeRatios.front();
                state.changeRatios.pop_front();
            }
            if (state.changeRatios.size() >= 31) {
                const float mean = state.changeRatioSum / static_cast<float>(state.changeRatios.size());
                state.lookBack = mean > 0.2f ? 3 : (mean > 0.1f ? 4 : 5);
            }
        }
    }
    const int K = state.delay;
    // The candidate needs K newer frames behind it. With a delay of 2 the first two calls return
    // null and the third judges entry 0.
    if (h < static_cast<size_t>(K + 1)) return nullptr;
    // Leaves 13 entries, just enough for the largest settings: 8 older frames, the candidate and 4
    // newer ones. h must follow the removal, as the indexes below count from it.
    if (h >= 14) {
        delete[] H.front().buffer;
        H.pop_front();
        --h;
    }
    const int c = static_cast<int>(h) - K - 1;
    const int f = H[static_cast<size_t>(c)].clarity;
    const int t = f > H[h - 2].clarity ? 1 : -1;
    int m = 0, l = 0;
    for (int i = 0; i < state.lookBack && c - 1 - i >= 0; ++i) {
        const int o = H[static_cast<size_t>(c - 1 - i)].clarity;
        const int d = std::abs(f - o);
        // The farther back a frame lies, the more it has to differ to count. With a threshold of
        // 0.01 and f = 1000, the frame just before needs a difference of 10 and the one before
        // that 20.
        if (static_cast<float>(d) >= static_cast<float>(i + 1) * state.threshold * static_cast<float>(f)) {
            if (d < (i + 1) * l) {
                m = f > o ? 1 : -1;
            } else {
                l = d / (i + 1);
                if (i == 0) m = f > o ? 1 : -1;
            }
        }
    }
    ClarityEntry& candidate = H[static_cast<size_t>(c)];
    // The buffer leaves the history whether the frame passes or not; its clarity stays for later
    // comparisons.
    unsigned char* buffer = candidate.buffer;
    candidate.buffer = nullptr;
    if (!buffer) return nullptr;
    // t is 1 or -1 and m is 1, 0 or -1. The frame is dropped when the two signs disagree (sum 0)
    // or both say less sharp (-2). It passes with 2, and also with 1 or -1, where no older frame
    // decided anything.
    if (m + t == 0 || m + t == -2) {
        delete[] buffer;
        return nullptr;
    }
    if (number) *number = candidate.number;
    return buffer;
}

}  // namespace qtx
}  // namespace velorin
