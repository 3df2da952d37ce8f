// Codeword cells too blurred for their edges: the cell's darkness profile is matched against
// every pattern of the row's cluster drawn through the symbol's measured blur, with free gain and
// offset. The blur is measured once per symbol on the start or stop pattern.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "pdf417/PDF417CodewordTables.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kSteps = PDF417PatternBank::kSteps;
constexpr int kReach = 5;  // modules of blur kernel on either side
constexpr float kMinCellFit = 0.8f;   // a poorer best fit is no reading of the cell
constexpr float kCloseFit = 0.02f;    // a runner-up this close stays as an alternative

// Four floats worked on at once, each lane rounding as its own scalar would: the sums below
// keep every lane's order of additions, so their results equal the one-at-a-time ones.
typedef float Lanes __attribute__((vector_size(16)));
static_assert(PDF417PatternBank::kLanes == 4 && kSteps == 4, "one lane a pattern, one lane a phase");

Lanes LoadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Weight of module d (relative to the sample's own module) in a sample at phase p of its module,
// for a Gaussian blur of sigma modules.
void KernelTable(float sigma, float table[kSteps][2 * kReach + 1]) {
    const float k = 1.0f / (sigma * std::sqrt(2.0f));
    for (int p = 0; p < kSteps; ++p) {
        const float x = (static_cast<float>(p) + 0.5f) / kSteps;
        for (int d = -kReach; d <= kReach; ++d) {
            const float a = static_cast<float>(d) - x, b = a + 1.0f;
            table[p][d + kReach] = 0.5f * (std::erf(b * k) - std::erf(a * k));
        }
    }
}

// Samples of elements (modules, bar first) placed from module `first`, everything else light,
// over `count` modules from module 0; zero mean, unit norm. False for a flat rendering.
bool RenderPattern(const float kernel[kSteps][2 * kReach + 1], const int* elements, int elementCount, int first,
                   int count, float* out) {
    // Bars on the module grid, with room for the kernel's reach.
    const int span = count + 2 * kReach + 2;
    int dark[64] = {0};
    if (span > 64) return false;
    int at = first;
    for (int e = 0; e < elementCount; ++e) {
        for (int j = 0; j < elements[e]; ++j, ++at)
            if (e % 2 == 0 && at + kReach >= 0 && at + kReach < span) dark[at + kReach] = 1;
    }
    const int n = count * kSteps;
    // The kSteps phases of a module side by side.
    Lanes taps[2 * kReach + 1];
    for (int d = 0; d <= 2 * kReach; ++d) taps[d] = Lanes{kernel[0][d], kernel[1][d], kernel[2][d], kernel[3][d]};
    for (int module = 0; module < count; ++module) {
        Lanes v = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int d = 0; d <= 2 * kReach; ++d)
            if (dark[module + d]) v += taps[d];
        std::memcpy(out + module * kSteps, &v, sizeof(v));
    }
    float mean = 0.0f;
    for (int s = 0; s < n; ++s) mean += out[s];
    mean /= static_cast<float>(n);
    float norm = 0.0f;
    for (int s = 0; s < n; ++s) {
        out[s] -= mean;
        norm += out[s] * out[s];
    }
    if (norm <= 1e-8f) return false;
    const float inv = 1.0f / std::sqrt(norm);
    for (int s = 0; s < n; ++s) out[s] *= inv;
    return true;
}

// Where x falls in a profile of count samples: the sample before it and the fraction of the way
// to the next; -1 at or before the first sample, count - 1 at or past the last.
int PlaceIn(int count, float x, float* fraction) {
    *fraction = 0.0f;
    if (x <= 0.0f) return -1;
    if (x >= static_cast<float>(count - 1)) return count - 1;
    const int i = static_cast<int>(x);
    *fraction = x - static_cast<float>(i);
    return i;
}

// Linear interpolation at such a place, clamped to the profile's ends.
float ValueAt(const float* profile, int count, int at, float fraction) {
    if (at < 0) return profile[0];
    if (at >= count - 1) return profile[count - 1];
    return profile[at] * (1.0f - fraction) + profile[at + 1] * fraction;
}

float SampleAt(const float* profile, int count, float x) {
    float f;
    const int at = PlaceIn(count, x, &f);
    return ValueAt(profile, count, at, f);
}

// A float's bits: equal keys are the same value, zeros of either sign told apart.
uint32_t FloatBits(float v) {
    uint32_t w;
    std::memcpy(&w, &v, sizeof(w));
    return w;
}

// The windows of n samples starting at each offset in [0, offsets) of `samples`, each less its
// mean, with the root of its sum of squares: what a window's correlation with any template
// needs besides one dot product.
struct CentredWindows {
    int n = 0, offsets = 0;
    std::vector<float> centred;  // offset-major
    std::vector<float> root;
    std::vector<uint8_t> usable;

    void Build(const float* samples, int count, int windows) {
        n = count;
        offsets = windows;
        centred.assign(static_cast<size_t>(offsets) * n, 0.0f);
        root.assign(static_cast<size_t>(offsets), 0.0f);
        usable.assign(static_cast<size_t>(offsets), 0);
        for (int o = 0; o < offsets; ++o) {
            const float* w = samples + o;
            float* c = centred.data() + static_cast<size_t>(o) * n;
            float mean = 0.0f;
            for (int s = 0; s < n; ++s) mean += w[s];
            mean /= static_cast<float>(n);
            float norm = 0.0f;
            for (int s = 0; s < n; ++s) {
                c[s] = w[s] - mean;
                norm += c[s] * c[s];
            }
            usable[o] = norm > 1e-6f;
            if (usable[o]) root[o] = std::sqrt(norm);
        }
    }

    // Best normalised correlation of a zero-mean unit template of n samples over the offsets.
    float BestCorrelation(const float* pattern) const {
        float best = -2.0f;
        for (int o = 0; o < offsets; ++o) {
            if (!usable[o]) continue;
            const float* c = centred.data() + static_cast<size_t>(o) * n;
            float dot = 0.0f;
            for (int s = 0; s < n; ++s) dot += pattern[s] * c[s];
            best = std::max(best, dot / root[o]);
        }
        return best;
    }
};

// The profile sampled at kSteps a module from `origin`, rangeSteps before and after the
// `modules` of a drawing, into windows at each of the 2 * rangeSteps + 1 shifts.
void SampleWindows(const float* profile, int count, float origin, float moduleWidth, int modules, int rangeSteps,
                   CentredWindows& windows) {
    const int n = modules * kSteps;
    float samples[2 * kMaxDrawnModules * kSteps];
    for (int s = 0; s < n + 2 * rangeSteps; ++s)
        samples[s] = SampleAt(profile, count, origin + (static_cast<float>(s - rangeSteps) + 0.5f) / kSteps * moduleWidth);
    windows.Build(samples, n, 2 * rangeSteps + 1);
}

}  // namespace

void PDF417PatternBank::Build(float blur) {
    float kernel[kSteps][2 * kReach + 1];
    sigma = blur;
    KernelTable(blur, kernel);
    patterns.assign(static_cast<size_t>(3) * kBlocks * kSamples * kLanes, 0.0f);
    float drawn[kSamples];
    for (int i = 0; i < zxing::pdf417::kPdf417SymbolCount; ++i) {
        const int32_t symbol = zxing::pdf417::SymbolAtIndex(i);
        const int value = zxing::pdf417::LookupCodewordBySymbol(symbol).first;
        const int cluster = zxing::pdf417::SymbolCluster(symbol);
        if (value < 0 || (cluster != 0 && cluster != 3 && cluster != 6)) continue;
        const std::array<int32_t, 8>& row = zxing::pdf417::SymbolModuleRow(i);
        // The next codeword's first bar (at least one module) follows; the previous codeword's
        // last space precedes.
        int elements[10];
        for (int e = 0; e < 8; ++e) elements[e] = row[e];
        elements[8] = 1;
        std::fill(drawn, drawn + kSamples, 0.0f);
        RenderPattern(kernel, elements, 9, 0, 17, drawn);
        float* block = patterns.data() + (static_cast<size_t>(cluster / 3) * kBlocks + value / kLanes) * kSamples * kLanes;
        for (int s = 0; s < kSamples; ++s) block[s * kLanes + value % kLanes] = drawn[s];
    }
}

const PDF417PatternBank& PDF417PatternBank::For(float blur) {
    // Blurs a twentieth of a module apart share a bank; the last few are kept per thread.
    const float key = std::max(0.05f, std::round(blur * 20.0f) / 20.0f);
    thread_local std::deque<PDF417PatternBank> banks;
    for (const PDF417PatternBank& b : banks)
        if (b.sigma == key) return b;
    if (banks.size() >= 3) banks.erase(banks.begin());
    banks.emplace_back();
    banks.back().Build(key);
    return banks.back();
}

PDF417CellMatch MatchCellProfile(const PDF417PatternBank& bank, int cluster, const float* profile, int count,
                                 float origin, float moduleWidth) {
    PDF417CellMatch match;
    if (!profile || count < 2 || moduleWidth <= 0.0f || (cluster != 0 && cluster != 3 && cluster != 6) ||
        bank.patterns.empty())
        return match;
    constexpr int n = PDF417PatternBank::kSamples, shift = PDF417PatternBank::kShift, offsets = 2 * shift + 1;
    float samples[n + 2 * shift];
    for (int s = 0; s < n + 2 * shift; ++s)
        samples[s] = SampleAt(profile, count, origin + (static_cast<float>(s - shift) + 0.5f) / kSteps * moduleWidth);
    // The window at each shift, centred and scaled once: a pattern's fit is then one dot product.
    float windows[offsets][n];
    bool usable[offsets];
    for (int o = 0; o < offsets; ++o) {
        float mean = 0.0f, norm = 0.0f;
        for (int s = 0; s < n; ++s) mean += samples[o + s];
        mean /= static_cast<float>(n);
        for (int s = 0; s < n; ++s) {
            windows[o][s] = samples[o + s] - mean;
            norm += windows[o][s] * windows[o][s];
        }
        usable[o] = norm > 1e-6f;
        const float inv = usable[o] ? 1.0f / std::sqrt(norm) : 0.0f;
        for (int s = 0; s < n; ++s) windows[o][s] *= inv;
    }
    // Each window sample repeated across the lanes; two blocks of patterns share a pass.
    constexpr int lanes = PDF417PatternBank::kLanes;
    Lanes spread[n][offsets];
    for (int s = 0; s < n; ++s)
        for (int o = 0; o < offsets; ++o) spread[s][o] = Lanes{windows[o][s], windows[o][s], windows[o][s], windows[o][s]};
    for (int first = 0; first < zxing::pdf417::kPdf417CodewordCount; first += 2 * lanes) {
        const float* block = bank.Block(cluster / 3, first);
        const float* next = bank.Block(cluster / 3, first + lanes);
        Lanes dots[2][offsets];
        for (int o = 0; o < offsets; ++o) dots[0][o] = dots[1][o] = Lanes{0.0f, 0.0f, 0.0f, 0.0f};
        for (int s = 0; s < n; ++s) {
            const Lanes p = LoadLanes(block + s * lanes), q = LoadLanes(next + s * lanes);
            for (int o = 0; o < offsets; ++o) {
                dots[0][o] += p * spread[s][o];
                dots[1][o] += q * spread[s][o];
            }
        }
        for (int l = 0; l < 2 * lanes && first + l < zxing::pdf417::kPdf417CodewordCount; ++l) {
            const int v = first + l;
            float r = -2.0f;
            for (int o = 0; o < offsets; ++o)
                if (usable[o]) r = std::max(r, dots[l / lanes][o][l % lanes]);
            if (r > match.fit) {
                match.second = match.best;
                match.secondFit = match.fit;
                match.best = v;
                match.fit = r;
            } else if (r > match.secondFit) {
                match.second = v;
                match.secondFit = r;
            }
        }
    }
    return match;
}

static_assert(PDF417BlurKernel::kTaps == 2 * kReach + 1, "a tap a module of the kernel's reach");

PDF417BlurKernel::PDF417BlurKernel(float sigma) : m_valid(sigma > 0.0f) {
    if (m_valid) KernelTable(sigma, m_taps);
}

bool PDF417BlurKernel::Draw(const int* elements, int elementCount, int first, int modules, float* out) const {
    if (!elements || !out || modules < 1 || modules > kMaxDrawnModules || !m_valid) return false;
    return RenderPattern(m_taps, elements, elementCount, first, modules, out);
}

bool RenderBlurredElements(float sigma, const int* elements, int elementCount, int first, int modules,
                           float* out) {
    if (!elements || !out || modules < 1 || modules > kMaxDrawnModules || !(sigma > 0.0f)) return false;
    return PDF417BlurKernel(sigma).Draw(elements, elementCount, first, modules, out);
}

float FitBlurredElements(const float* drawing, int modules, const float* profile, int count, float origin,
                         float moduleWidth, int rangeSteps) {
    if (!drawing || !profile || count < 2 || moduleWidth <= 0.0f || modules < 1 || modules > kMaxDrawnModules ||
        rangeSteps < 0 || rangeSteps > kMaxDrawnModules * kSteps / 2)
        return -2.0f;
    CentredWindows windows;
    SampleWindows(profile, count, origin, moduleWidth, modules, rangeSteps, windows);
    return windows.BestCorrelation(drawing);
}

bool PDF417ProfileWindows::Build(const float* profile, int count, float origin, float moduleWidth, int modules,
                                 int rangeSteps) {
    samples = offsets = stride = 0;
    if (!profile || count < 2 || moduleWidth <= 0.0f || modules < 1 || modules > kMaxDrawnModules || rangeSteps < 0 ||
        rangeSteps > kMaxDrawnModules * kSteps / 2)
        return false;
    // Locals, not the members: stores into the windows could otherwise alias them and force a
    // reload every sample.
    const int n = modules * kSteps;
    const int shifts = 2 * rangeSteps + 1;
    const int blocks = (shifts + 3) / 4;
    const int width = 4 * blocks;
    const int drawn = n + 2 * rangeSteps;
    // The rows of one column are read at the same places: those are worked out once.
    const uint32_t key[5] = {static_cast<uint32_t>(count), FloatBits(origin), FloatBits(moduleWidth),
                             static_cast<uint32_t>(modules), static_cast<uint32_t>(rangeSteps)};
    if (m_placeAt.empty() || std::memcmp(key, m_placeKey, sizeof(key)) != 0) {
        std::memcpy(m_placeKey, key, sizeof(key));
        m_placeAt.resize(static_cast<size_t>(drawn));
        m_placeFraction.resize(static_cast<size_t>(drawn));
        for (int s = 0; s < drawn; ++s)
            m_placeAt[static_cast<size_t>(s)] =
                PlaceIn(count, origin + (static_cast<float>(s - rangeSteps) + 0.5f) / kSteps * moduleWidth,
                        &m_placeFraction[static_cast<size_t>(s)]);
    }
    float line[2 * kMaxDrawnModules * kSteps + 4];
    const int* at = m_placeAt.data();
    const float* fraction = m_placeFraction.data();
    for (int s = 0; s < drawn; ++s) line[s] = ValueAt(profile, count, at[s], fraction[s]);
    // The lanes past the last shift read zeros and stay flat.
    std::fill(line + drawn, line + drawn + 4, 0.0f);
    // Four shifts at once, each summing its own samples in order: every window holds the values
    // it would hold built alone (a flat one zeros of either sign, which add nothing to a dot).
    windows.resize(static_cast<size_t>(width) * n);
    const float divisor = static_cast<float>(n);
    bool any = false;
    for (int b = 0; b < blocks; ++b) {
        const float* in = line + 4 * b;
        float* out = windows.data() + 4 * b;
        Lanes mean = {0.0f, 0.0f, 0.0f, 0.0f}, norm = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int s = 0; s < n; ++s) mean += LoadLanes(in + s);
        mean /= Lanes{divisor, divisor, divisor, divisor};
        for (int s = 0; s < n; ++s) {
            const Lanes w = LoadLanes(in + s) - mean;
            norm += w * w;
        }
        Lanes scale = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 4; ++k)
            if (4 * b + k < shifts && norm[k] > 1e-6f) {
                scale[k] = 1.0f / std::sqrt(norm[k]);
                any = true;
            }
        // The centred sample again (the same subtraction), scaled as it is stored.
        for (int s = 0; s < n; ++s) {
            const Lanes w = (LoadLanes(in + s) - mean) * scale;
            std::memcpy(out + static_cast<size_t>(s) * width, &w, sizeof(w));
        }
    }
    if (any) {
        samples = n;
        offsets = shifts;
        stride = width;
    }
    return any;
}

namespace {

// The dot products of a drawing with B blocks of four windows, each lane summed in sample order.
template <int B>
void DotBlocks(const float* drawing, const float* windows, int samples, int stride, Lanes* dots) {
    Lanes acc[B];
    for (int b = 0; b < B; ++b) acc[b] = Lanes{0.0f, 0.0f, 0.0f, 0.0f};
    for (int s = 0; s < samples; ++s) {
        const float d = drawing[s];
        const Lanes v = {d, d, d, d};
        const float* w = windows + static_cast<size_t>(s) * stride;
        for (int b = 0; b < B; ++b) acc[b] += v * LoadLanes(w + 4 * b);
    }
    for (int b = 0; b < B; ++b) dots[b] = acc[b];
}

}  // namespace

float PDF417ProfileWindows::BestFit(const float* drawing) const {
    if (!drawing || samples == 0) return -2.0f;
    const int blocks = stride / 4;
    Lanes dots[kMaxOffsets / 4 + 1];
    switch (blocks) {
    case 1: DotBlocks<1>(drawing, windows.data(), samples, stride, dots); break;
    case 2: DotBlocks<2>(drawing, windows.data(), samples, stride, dots); break;
    case 3: DotBlocks<3>(drawing, windows.data(), samples, stride, dots); break;
    case 4: DotBlocks<4>(drawing, windows.data(), samples, stride, dots); break;
    default:
        for (int b = 0; b < blocks; ++b) DotBlocks<1>(drawing, windows.data() + 4 * b, samples, stride, dots + b);
    }
    float best = -2.0f;
    for (int o = 0; o < offsets; ++o) best = std::max(best, dots[o / 4][o % 4]);
    return best;
}

namespace {

constexpr int kBlurSteps = 21;           // blurs tried on a column pattern: 0.25 to 1.25 modules
constexpr int kBlurDrawnModules = 20;    // a light module, the pattern and the next element

float BlurStep(int step) { return 0.25f + 0.05f * static_cast<float>(step); }

// The start and stop patterns drawn at every blur tried: the same for every symbol, so drawn once.
struct ColumnPatternDrawings {
    float drawing[2][kBlurSteps][kBlurDrawnModules * kSteps];
    bool drawn[2][kBlurSteps];
    ColumnPatternDrawings() {
        // The start pattern with the quiet zone before it and the row indicator's first bar
        // after it; the stop pattern with the indicator's last space before it and the quiet
        // zone after. Start: one light module, then the pattern; stop: the pattern from module 1.
        static const int kStart[] = {8, 1, 1, 1, 1, 1, 1, 3, 1};
        static const int kStop[] = {7, 1, 1, 3, 1, 1, 1, 2, 1};
        for (int step = 0; step < kBlurSteps; ++step) {
            const PDF417BlurKernel kernel(BlurStep(step));
            for (int stop = 0; stop < 2; ++stop)
                drawn[stop][step] = kernel.Draw(stop ? kStop : kStart, 9, 1, kBlurDrawnModules, drawing[stop][step]);
        }
    }
};

const ColumnPatternDrawings& Drawings() {
    static const ColumnPatternDrawings drawings;
    return drawings;
}

}  // namespace

float MeasurePatternBlur(const float* profile, int count, float origin, float moduleWidth, bool stop) {
    if (!profile || count < 2 || moduleWidth <= 0.0f) return -1.0f;
    const ColumnPatternDrawings& drawings = Drawings();
    // The drawing begins one module before the pattern and may sit two modules either way; the
    // profile's windows are the same for every blur.
    CentredWindows windows;
    SampleWindows(profile, count, origin - moduleWidth, moduleWidth, kBlurDrawnModules, 2 * kSteps, windows);
    float best = -2.0f, sigma = -1.0f;
    for (int step = 0; step < kBlurSteps; ++step) {
        if (!drawings.drawn[stop][step]) continue;
        const float r = windows.BestCorrelation(drawings.drawing[stop][step]);
        if (r > best) {
            best = r;
            sigma = BlurStep(step);
        }
    }
    return best >= 0.8f ? sigma : -1.0f;
}

void ColumnDarkness(const VLMatrix& image, int y0, int y1, int x0, int x1, std::vector<float>& out) {
    out.clear();
    y0 = std::max(0, y0);
    y1 = std::min(image.Rows(), y1);
    if (image.IsEmpty() || y1 <= y0 || x1 < x0) return;
    const size_t n = static_cast<size_t>(x1 - x0 + 1);
    out.assign(n, 0.0f);
    const int last = image.Cols() - 1;
    if (static_cast<int64_t>(y1 - y0) * 255 < (int64_t{1} << 24)) {
        // Below 2^24 every partial sum is exact in a float: integer sums give the same values, and
        // without the per-pixel border clamp the inside columns add up in one plain loop.
        std::vector<int32_t> sums(n, 0);
        const int left = std::min(x1, -1), right = std::max(x0, last + 1);
        const int from = std::max(x0, 0), to = std::min(x1, last);
        const int width = std::max(0, to - from + 1);
        int32_t* inside = width > 0 ? sums.data() + (from - x0) : nullptr;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = image.Mat().ptr<uint8_t>(y);
            for (int x = x0; x <= left; ++x) sums[static_cast<size_t>(x - x0)] += row[0];
            for (int k = 0; k < width; ++k) inside[k] += row[from + k];
            for (int x = right; x <= x1; ++x) sums[static_cast<size_t>(x - x0)] += row[last];
        }
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(sums[i]);
    } else {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = image.Mat().ptr<uint8_t>(y);
            for (int x = x0; x <= x1; ++x) out[x - x0] += static_cast<float>(row[std::min(std::max(x, 0), last)]);
        }
    }
    const float scale = 1.0f / static_cast<float>(y1 - y0);
    for (float& v : out) v = 255.0f - v * scale;
}

float PDF417_Deblur::MeasureSymbolBlur(const VLMatrix& image, const std::vector<int>& boundaries,
                                       const PDF417RowGrid& grid, const PDF417PatternRecord& pattern) const {
    const int n = static_cast<int>(boundaries.size());
    if (n < 2 || grid.lines < 2 || grid.columns < 1 || image.IsEmpty()) return -1.0f;
    const float m = static_cast<float>(boundaries.back() - boundaries.front()) / static_cast<float>(17 * (n - 1));
    if (m <= 0.0f) return -1.0f;
    // A few row bands, each its own profile: a slight tilt left in the upright image would
    // widen a profile taken over the whole height.
    std::vector<float> found, profile;
    const int bands = std::min(5, grid.lines - 1);
    for (int side = 0; side < 2; ++side) {
        if (side == 0 ? !pattern.startFound : !pattern.stopFound) continue;
        const int column = side == 0 ? 0 : std::min(grid.columns, n - 1) - 1;
        const float origin = side == 0 ? static_cast<float>(boundaries.front()) - 17.0f * m
                                       : static_cast<float>(boundaries.back());
        const int x0 = static_cast<int>(origin - 4.0f * m), x1 = static_cast<int>(origin + 23.0f * m);
        for (int b = 0; b < bands; ++b) {
            const int line = (grid.lines - 1) * (2 * b + 1) / (2 * bands);
            const int y0 = grid.Line(line)[column].first, y1 = grid.Line(line + 1)[column].first;
            if (y0 < 0 || y1 <= y0) continue;
            const int h = y1 - y0;
            ColumnDarkness(image, y0 + h / 4, y1 - h / 4 + (h < 4 ? 1 : 0), x0, x1, profile);
            if (profile.size() < 2) continue;
            const float sigma = MeasurePatternBlur(profile.data(), static_cast<int>(profile.size()),
                                                   origin - static_cast<float>(x0), m, side == 1);
            if (sigma > 0.0f) found.push_back(sigma);
        }
    }
    if (found.empty()) return -1.0f;
    std::sort(found.begin(), found.end());
    return found[found.size() / 2];
}

void PDF417_Deblur::MatchCodewordCell(const VLMatrix& image, const PDF417PatternBank& bank,
                                      const std::vector<int>& boundaries, int i, int y0, int y1, int cluster,
                                      zxing::pdf417::BarcodeValue& value) const {
    if (i < 0 || i + 1 >= static_cast<int>(boundaries.size()) || y0 < 0 || y1 <= y0) return;
    const float w = static_cast<float>(boundaries[i + 1] - boundaries[i]);
    if (w <= 0.0f) return;
    const float m = w / 17.0f;
    const int x0 = static_cast<int>(static_cast<float>(boundaries[i]) - 2.0f * m);
    const int x1 = static_cast<int>(static_cast<float>(boundaries[i + 1]) + 2.0f * m) + 1;
    // The middle of the row: its ends take in the rows above and below.
    const int h = y1 - y0;
    std::vector<float> profile;
    ColumnDarkness(image, y0 + h / 4, y1 - h / 4 + (h < 4 ? 1 : 0), x0, x1, profile);
    if (profile.size() < 2) return;
    const PDF417CellMatch match = MatchCellProfile(bank, cluster, profile.data(), static_cast<int>(profile.size()),
                                                   static_cast<float>(boundaries[i] - x0), m);
    if (match.best < 0 || match.fit < kMinCellFit) return;
    // Outvote what the edges gave: earlier votes fall under half the match's.
    int most = 0;
    for (const auto& v : value.GetVotes()) most = std::max(most, v.second.count);
    zxing::pdf417::BarcodeVote vote;
    vote.count = 2 * most + 10;
    vote.symbol = zxing::pdf417::LookupSymbolForCodeword(match.best, cluster);
    value.AddValueWithCount(match.best, vote);
    if (match.second >= 0 && match.fit - match.secondFit < kCloseFit) {
        zxing::pdf417::BarcodeVote alternative;
        alternative.count = (2 * most + 10) * 3 / 4;
        alternative.symbol = zxing::pdf417::LookupSymbolForCodeword(match.second, cluster);
        value.AddValueWithCount(match.second, alternative);
    }
}

}  // namespace qtx
}  // namespace velorin
