/*
 * Locates an Aztec symbol in a binary image from its bull's eye outwards and samples its modules.
 * Detection finds the centre, walks outwards ring by ring, reads the mode message around the rings
 * for orientation, layers and data-block count, and extends the ring's diagonals to the outer
 * corners, from which a grid-to-pixel transform is built. The sampler keeps what it learned
 * (centreLayers, shift, layers, ring corners), and PlaceFromRing and RefitFullRangeCorners build
 * alternative placements from it, so they need an earlier DetectSymbol on the same object.
 * Sampling fills the result's bit matrix, which the decoder entry reads. The functions at the end
 * adapt these steps to the module table.
 */
#include "decode/AztecSampler.h"

#include <algorithm>
#include <cmath>

#include "geometry/LineSegment.h"
#include "matrix/AztecDecoder.h"
#include "matrix/ReedSolomon.h"
#include "matrix/WhiteRectangleDetector.h"
#include "params/FormatParameters.h"

namespace velorin {
namespace qtx {

using zxing::ResultPoint;
using zxing::ResultPointList;

namespace {

float Dist(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

VLPoint_<int> RoundPoint(float x, float y) { return VLPoint_<int>(RoundHalfAway(x), RoundHalfAway(y)); }

VLRef<ResultPoint> NewPoint(const VLPoint_<int>& p) {
    return VLRef<ResultPoint>(new ResultPoint(static_cast<float>(p.x), static_cast<float>(p.y)));
}

// One further from zero: +1 when at least 1, else -1.
int AwayFromZero(int v) { return v >= 1 ? v + 1 : v - 1; }

}  // namespace

// ---------------------------------------------------------------------------

AztecSamplerResult::AztecSamplerResult(const ResultPointList& points, bool compact, int32_t dataBlocks,
                                       int32_t layers, float lineModuleSize)
    : QTXSamplerResult(VLRef<zxing::BitMatrix>(), points),
      compact(compact),
      dataBlocks(dataBlocks),
      layers(layers),
      lineModuleSize(lineModuleSize),
      mirrored(false) {
    // Half a pixel more than the spacing measured along the ring. lineModuleSize keeps the bare
    // value, which is what gets passed on when a result is rebuilt, so the half is not added
    // twice.
    moduleSize = lineModuleSize + 0.5f;
}

AztecSamplerResult::~AztecSamplerResult() {}

// ringFound starts false, which makes PlaceFromRing refuse until a detection has succeeded.
// Without a binary image the size is 0 x 0, and FindMatrixCenter gives up before a pixel is read.
AztecSampler::AztecSampler(const VLRef<VLMatrix>& bin, const VLRef<VLMatrix>& gray, ReaderFormatMasks* masks)
    : QTXBarocdeModuleSampler(bin, gray, masks),
      compact(false),
      layers(0),
      dataBlocks(0),
      centreLayers(0),
      lineModuleSize(0.0f),
      areaModuleSize(0.0f),
      mirrored(false),
      imageWidth(bin ? bin->Cols() : 0),
      imageHeight(bin ? bin->Rows() : 0),
      shift(0),
      ringEdgeCorners(true),
      ringFound(false) {}

AztecSampler::~AztecSampler() {}

// The stop flag lives in the format masks the caller handed in; without masks the sampler counts
// as not cancelled.
bool AztecSampler::Cancelled() const {
    const ReaderFormatMasks* masks = static_cast<const ReaderFormatMasks*>(codeContext);
    return masks && masks->bDone;
}

// A position outside the image takes the nearest border pixel, so probe lines may run over the
// edge. The image must not be empty: with a width of 0 the clamp would end at -1.
int AztecSampler::ClampedPixel(int x, int y) const {
    x = std::min(std::max(x, 0), imageWidth - 1);
    y = std::min(std::max(y, 0), imageHeight - 1);
    return Pixel(x, y);
}

// Ties the centres of the four corner modules to pixels: 19 columns give grid positions 0.5 and
// 18.5. The points must run round the symbol from its own top-left corner. The last parameter is
// unused because the grid is square. A missing point or no columns gives a null transform.
VLRef<VLMatrix> AztecSampler::BuildTransform(const ResultPoint* p0, const ResultPoint* p1, const ResultPoint* p2,
                                             const ResultPoint* p3, int columns, int) {
    if (!p0 || !p1 || !p2 || !p3 || columns < 1) return VLRef<VLMatrix>();
    const float d = static_cast<float>(columns) - 0.5f;
    const VLPoint_<float> grid[4] = {{0.5f, 0.5f}, {d, 0.5f}, {d, d}, {0.5f, d}};
    const VLPoint_<float> pixels[4] = {{p0->GetX(), p0->GetY()},
                                       {p1->GetX(), p1->GetY()},
                                       {p2->GetX(), p2->GetY()},
                                       {p3->GetX(), p3->GetY()}};
    return QuadToQuadTransform(grid, pixels);
}

// ---------------------------------------------------------------------------
// Bull's eye

VLPoint_<int> AztecSampler::GetFirstDifferent(VLPoint_<int> start, int colour, int dx, int dy) const {
    // Walks diagonally while the colour holds, steps back onto the last matching pixel, then
    // slides along x and after that along y in the same way. The slides recover a corner that the
    // diagonal misses when it leaves through a side. The start or the pixel one step from it must
    // have the colour, otherwise the result need not be a pixel of that colour.
    int x = start.x + dx, y = start.y + dy;
    while (IsValid(x, y) && Pixel(x, y) == colour) {
        x += dx;
        y += dy;
    }
    x -= dx;
    y -= dy;
    while (IsValid(x, y) && Pixel(x, y) == colour) x += dx;
    x -= dx;
    while (IsValid(x, y) && Pixel(x, y) == colour) y += dy;
    y -= dy;
    return VLPoint_<int>(x, y);
}

// Estimates the centre twice, each time as the mean of four points around the current guess. The
// second round begins at the first round's result with a smaller square, so an off-centre start is
// corrected in two steps.
bool AztecSampler::FindMatrixCenter(VLPoint_<int>& centre) const {
    if (!binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1) return false;
    const ReaderFormatMasks* masks = static_cast<const ReaderFormatMasks*>(codeContext);
    const volatile uint8_t* stop = masks ? &masks->bDone : nullptr;
    // The dark points nearest the white rectangle's corners, or walks from the centre.
    const auto corners = [&](const zxing::WhiteRectangleDetector& detector, int half, int cx, int cy,
                             VLPoint_<int>& mean) {
        ResultPointList found = detector.Detect(stop, cx - half, cx + half, cy - half, cy + half, true);
        float sx = 0.0f, sy = 0.0f;
        if (!(stop && *stop) && found.size() >= 4) {
            for (int i = 0; i < 4; ++i) {
                sx += found[static_cast<size_t>(i)]->GetX();
                sy += found[static_cast<size_t>(i)]->GetY();
            }
        } else {
            // Fallback when the detector is stopped or finds fewer than four points: walks over
            // dark pixels that begin 7 pixels off the centre on each diagonal.
            const VLPoint_<int> p[4] = {GetFirstDifferent(VLPoint_<int>(cx + 7, cy - 7), 0, 1, -1),
                                        GetFirstDifferent(VLPoint_<int>(cx + 7, cy + 7), 0, 1, 1),
                                        GetFirstDifferent(VLPoint_<int>(cx - 7, cy + 7), 0, -1, 1),
                                        GetFirstDifferent(VLPoint_<int>(cx - 7, cy - 7), 0, -1, -1)};
            for (const VLPoint_<int>& q : p) {
                sx += static_cast<float>(q.x);
                sy += static_cast<float>(q.y);
            }
        }
        mean = RoundPoint(sx * 0.25f, sy * 0.25f);
    };
    zxing::WhiteRectangleDetector first(binImage);
    if (!first.IsValid()) return false;
    VLPoint_<int> c;
    // The default square: 20 pixels around the image centre.
    corners(first, 10, imageWidth / 2, imageHeight / 2, c);
    // Here 7 pixels either side of the centre pixel make up the 15-pixel square.
    zxing::WhiteRectangleDetector second(binImage, 15, c.x, c.y);
    if (!second.IsValid()) return false;
    corners(second, 7, c.x, c.y, centre);
    return true;
}

// Follows the rings outwards from a dark centre: in each round the four corner points cross one
// ring, and the colour looked for flips. The loop stops at the first ring whose growth or
// uniformity does not fit. Stopping at 5 or 7 identifies a compact or full-range symbol; out then
// receives the corner-module centres of the mode-message ring in the order top-right,
// bottom-right, bottom-left, top-left.
bool AztecSampler::FindBullsEyeCorners(const VLPoint_<int>& centre, VLPoint_<int> out[4]) {
    VLPoint_<int> pa = centre, pb = centre, pc = centre, pd = centre;
    int colour = 0;
    for (centreLayers = 1; centreLayers < 9;) {
        const VLPoint_<int> qa = GetFirstDifferent(pa, colour, 1, -1), qb = GetFirstDifferent(pb, colour, 1, 1);
        const VLPoint_<int> qc = GetFirstDifferent(pc, colour, -1, 1), qd = GetFirstDifferent(pd, colour, -1, -1);
        // The first rounds go unchecked: at 1 the four points still coincide in the centre, so
        // there is no earlier size to compare with.
        if (centreLayers > 2) {
            const float inner = Dist(pd, pa) * static_cast<float>(centreLayers + 2);
            // Ring number n should be 2n - 1 modules wide and the one before it 2n - 3. For n = 4
            // that is 7 * 4 / (5 * 6) = 0.93, within bounds; a walk that escapes to 11 modules
            // gives 1.47 and ends the loop.
            const float ratio = inner > 0.0f ? Dist(qd, qa) * static_cast<float>(centreLayers) / inner : 0.0f;
            if (ratio < 0.75f || ratio > 1.25f || !IsUniformRectangle(qa, qb, qc, qd)) break;
        }
        // The points advance after the checks, so on a break they still mark the last accepted
        // ring, which the corner estimate below starts from.
        pa = qa;
        pb = qb;
        pc = qc;
        pd = qd;
        colour = 255 - colour;
        ++centreLayers;
    }
    if (centreLayers != 5 && centreLayers != 7) return false;
    compact = centreLayers == 5;
    // The walks end on the ring's outermost pixels; its corners lie half a pixel further out.
    const float h = ringEdgeCorners ? 0.5f : 0.0f;
    const VLPoint_<float> ea(pa.x + h, pa.y - h), eb(pb.x + h, pb.y + h);
    const VLPoint_<float> ec(pc.x - h, pc.y + h), ed(pd.x - h, pd.y - h);
    // Out to the centres of the mode-message ring, one and a half modules beyond the last ring.
    const float r = 1.5f / static_cast<float>(2 * centreLayers - 3);
    // Opposite corners move along their own diagonal, so a rotated or sheared ring stays so. For
    // centreLayers 5 the last ring is 7 modules wide: a diagonal spanning 70 pixels in x moves 1.5
    // / 7 * 70 = 15 pixels at both ends, which puts the corners 5 modules from the centre.
    const float dx1 = ea.x - ed.x, dy1 = ea.y - ec.y;
    const float dx2 = eb.x - ed.x, dy2 = eb.y - ed.y;
    out[0] = RoundPoint(ea.x + r * dx1, ea.y + r * dy1);
    out[2] = RoundPoint(ec.x - r * dx1, ec.y - r * dy1);
    out[1] = RoundPoint(eb.x + r * dx2, eb.y + r * dy2);
    out[3] = RoundPoint(ed.x - r * dx2, ed.y - r * dy2);
    for (int i = 0; i < 4; ++i)
        if (!IsValid(out[i].x, out[i].y)) return false;
    return true;
}

// Tests whether the four sides of a ring are of one kind. The corners sit on the ring's outermost
// pixels, where a ragged edge would mix both colours, so they are first pulled inwards by k
// pixels: 1 for small or unknown modules, 2 for a module size of 5, at most 3.
bool AztecSampler::IsUniformRectangle(VLPoint_<int> qa, VLPoint_<int> qb, VLPoint_<int> qc, VLPoint_<int> qd) const {
    const int k = areaModuleSize > 4.0f ? static_cast<int>(std::min(areaModuleSize * 0.5f, 3.0f)) : 1;
    const auto inward = [k](VLPoint_<int>& p, int sx, int sy) {
        p.x = std::max(0, p.x + sx * k);
        p.y = std::max(0, p.y + sy * k);
    };
    inward(qa, -1, 1);
    inward(qb, -1, -1);
    inward(qc, 1, -1);
    inward(qd, 1, 1);
    const int v = GetSideColor(qd, qa);
    // A mixed first side settles it; without this test four mixed sides would compare as equal.
    if (v == 0) return false;
    return GetSideColor(qa, qb) == v && GetSideColor(qb, qc) == v && GetSideColor(qc, qd) == v;
}

// Classifies a side by how many of its pixels differ from its first one: 0 for mixed, otherwise 1
// or -1. The value serves for comparing sides with one another and does not tell dark from light.
int AztecSampler::GetSideColor(const VLPoint_<int>& p, const VLPoint_<int>& q) const {
    const float len = Dist(p, q);
    const int start = ClampedPixel(p.x, p.y);
    float share = 1.0f;  // a side without length counts as all different
    if (len > 0.0f) {
        const float dx = static_cast<float>(q.x - p.x) / len, dy = static_cast<float>(q.y - p.y) / len;
        int differing = 0;
        for (int i = 1;; ++i) {
            const float t = static_cast<float>(i);
            if (ClampedPixel(RoundHalfAway(static_cast<float>(p.x) + t * dx),
                             RoundHalfAway(static_cast<float>(p.y) + t * dy)) != start)
                ++differing;
            // Tested after the sample, so the walk reaches or just passes q: a length of 9.5 takes
            // 10 samples.
            if (t >= len) break;
        }
        share = static_cast<float>(differing) / len;
    }
    // On a side of 40 pixels, 3 differing ones (0.075) still pass as uniform, while 10 (0.25) make
    // it mixed.
    if (share > 0.1f && share < 0.9f) return 0;
    // The start pixel (0 or 255) is compared with a truth value: only a dark start whose side is
    // almost all light gives +1.
    return start == (share <= 0.1f ? 1 : 0) ? 1 : -1;
}

// ---------------------------------------------------------------------------
// Mode message

uint32_t AztecSampler::SampleLine(const VLPoint_<float>& p, const VLPoint_<float>& q, int size) {
    // Reads size points spaced evenly from p to q, both ends included, and sets bit i when point i
    // is dark. It also overwrites lineModuleSize: 100 pixels read as 11 modules give 10. After the
    // four sides have been read, that field therefore holds the spacing of the last one.
    const float dx = q.x - p.x, dy = q.y - p.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    lineModuleSize = size > 1 ? len / static_cast<float>(size - 1) : 0.0f;
    const float sx = size > 1 ? dx / static_cast<float>(size - 1) : 0.0f;
    const float sy = size > 1 ? dy / static_cast<float>(size - 1) : 0.0f;
    uint32_t bits = 0;
    for (int i = 0; i < size && i < 32; ++i) {
        const int x = RoundHalfAway(p.x + static_cast<float>(i) * sx), y = RoundHalfAway(p.y + static_cast<float>(i) * sy);
        // A grey value other than full white counts as dark.
        if (ClampedPixel(x, y) != 255) bits |= 1u << i;
    }
    return bits;
}

// Repairs the mode message with its Reed-Solomon check words. The bits are packed into 4-bit
// words: 7 with 2 of data for a compact symbol, 10 with 4 of data for a full-range one. The 5 or 6
// check words can therefore correct up to 2 or 3 wrong words. On success only the data bits are
// written back.
bool AztecSampler::CorrectParameterData(std::vector<uint8_t>& message, bool isCompact) {
    const int words = isCompact ? 7 : 10, dataWords = isCompact ? 2 : 4;
    if (static_cast<int>(message.size()) != 4 * words) return false;
    VLRef<VLArray<int>> w(new VLArray<int>(words));
    for (int i = 0; i < words; ++i) {
        int v = 0;
        // The first bit is the most significant: 1, 0, 1, 1 becomes 11.
        for (int b = 0; b < 4; ++b) v = (v << 1) | message[static_cast<size_t>(4 * i + b)];
        (*w)[i] = v;
    }
    zxing::ReedSolomonDecoder rs(&zxing::GenericGF::AZTEC_PARAM);
    if (!rs.Decode(w, words - dataWords)) {
        // A compact message stays for the rune attempt.
        if (!isCompact) std::fill(message.begin(), message.end(), 0);
        return false;
    }
    // Everything after the data bits stays zero; callers read just the first 8 or 16 positions.
    std::fill(message.begin(), message.end(), 0);
    for (int i = 0; i < dataWords; ++i)
        for (int b = 0; b < 4; ++b) message[static_cast<size_t>(4 * i + b)] = static_cast<uint8_t>(((*w)[i] >> (3 - b)) & 1);
    return true;
}

// Tells a rune from the damaged core of a larger symbol by counting dark modules on the ring where
// a first data layer would begin.
bool AztecSampler::QuietAroundCore(const VLPoint_<int> p[4]) const {
    const int n = centreLayers;
    if (n <= 0) return false;
    float cx = 0.0f, cy = 0.0f;
    for (int i = 0; i < 4; ++i) {
        cx += 0.25f * static_cast<float>(p[i].x);
        cy += 0.25f * static_cast<float>(p[i].y);
    }
    // The ring one module outside the mode message: its corners lie (n + 1) / n as far out.
    const float k = static_cast<float>(n + 1) / static_cast<float>(n);
    VLPoint_<float> q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = VLPoint_<float>(cx + k * (static_cast<float>(p[i].x) - cx), cy + k * (static_cast<float>(p[i].y) - cy));
    // The ring is 2n + 3 modules wide, so a side has 2n + 2 steps when its far corner is left to
    // the next side. For n = 5 that makes 48 modules, of which 12 may be dark.
    const int perSide = 2 * n + 2;
    int dark = 0;
    for (int side = 0; side < 4; ++side) {
        const VLPoint_<float>& a = q[side];
        const VLPoint_<float>& b = q[(side + 1) % 4];
        for (int i = 0; i < perSide; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(perSide);
            const int x = RoundHalfAway(a.x + t * (b.x - a.x)), y = RoundHalfAway(a.y + t * (b.y - a.y));
            // Beyond the image edge nothing is printed: a rune cropped tight stays a rune.
            if (x >= 0 && y >= 0 && x < imageWidth && y < imageHeight && Pixel(x, y) != 255) ++dark;
        }
    }
    // At most a quarter of the ring's 4 x perSide modules: a data layer is about half dark, a
    // blurred quiet zone stays well below.
    return dark <= perSide;
}

// Reads the mode message along the ring through p and sets shift, layers and dataBlocks from it.
// The sides are sampled first, the orientation marks then tell which side comes first, and the
// bits are rotated to that start before error correction. The points must lie on the centres of
// the ring's corner modules, because both ends of a side are read as modules.
bool AztecSampler::ExtractParameters(const VLPoint_<int> p[4]) {
    const int n = centreLayers;
    uint32_t s[4];
    for (int i = 0; i < 4; ++i) {
        const VLPoint_<int>& a = p[i];
        const VLPoint_<int>& b = p[(i + 1) % 4];
        // For centreLayers 5 a side has 11 modules, for 7 it has 15, corners included.
        s[i] = SampleLine(VLPoint_<float>(static_cast<float>(a.x), static_cast<float>(a.y)),
                          VLPoint_<float>(static_cast<float>(b.x), static_cast<float>(b.y)), 2 * n + 1);
    }
    // The orientation marks: the one side whose both corner modules are dark.
    shift = -1;
    for (int i = 0; i < 4 && shift < 0; ++i)
        if ((s[i] & 1u) && (s[i] >> (2 * n) & 1u)) shift = i;
    if (shift < 0) {
        // Back to a valid index, since shift is later added to corner numbers modulo 4.
        shift = 0;
        return false;
    }
    const int total = compact ? 28 : 40, perSide = compact ? 7 : 10;
    std::vector<uint8_t> collected(static_cast<size_t>(total), 0);
    for (int side = 0; side < 4; ++side) {
        int k = side * perSide;
        // Skips two modules at both ends of a side, which carry orientation marks. A compact side
        // yields bits 2 to 8 of 0 to 10; a full-range side yields bits 2 to 12 of 0 to 14 without
        // the middle bit 7.
        for (int i = 0; i <= (compact ? 6 : 10); ++i) {
            if (!compact && i == 5) continue;  // the reference-grid module
            collected[static_cast<size_t>(k++)] = static_cast<uint8_t>(s[side] >> (i + 2) & 1u);
        }
    }
    std::vector<uint8_t> message(static_cast<size_t>(total));
    // Starts the message at the marked side: for a compact symbol with shift 1, message bit 0 is
    // collected bit 7.
    for (int j = 0; j < total; ++j)
        message[static_cast<size_t>(j)] = collected[static_cast<size_t>((j + perSide * shift) % total)];
    const auto value = [&message](int from, int count) {
        int v = 0;
        for (int i = 0; i < count; ++i) v = (v << 1) | message[static_cast<size_t>(from + i)];
        return v;
    };
    if (CorrectParameterData(message, compact)) {
        // Both numbers are stored one less than their value. The compact bits 01 001011 mean 2
        // layers and 12 data blocks; a full-range message has 5 and 11 bits instead of 2 and 6.
        layers = value(0, compact ? 2 : 5) + 1;
        dataBlocks = value(compact ? 2 : 5, compact ? 6 : 11) + 1;
        // A reader-initialisation symbol sets the top bit of the codeword count, which the
        // sizes that allow it (compact 1 layer, full range up to 22 layers) never need.
        const int initBit = compact ? 32 : 1024;
        // Example for one compact layer: the stored bits 100101 give 37 + 1 = 38, and without the
        // flag 6 data blocks remain.
        if ((compact ? layers == 1 : layers <= 22) && dataBlocks > initBit) dataBlocks -= initBit;
        return true;
    }
    if (!compact) return false;
    // A rune's message has its even bits inverted.
    for (int j = 0; j < 28; j += 2) message[static_cast<size_t>(j)] ^= 1;
    // A rune is the core alone: data layers around it make a damaged message of a larger
    // symbol that merely passes the rune's check words.
    if (!CorrectParameterData(message, true) || !QuietAroundCore(p)) return false;
    // Zero layers is the mark of a rune from here on. Its value is taken without the added one, so
    // it covers 0 to 255.
    layers = 0;
    dataBlocks = value(0, 8);
    return true;
}

// Measures how well a line lies on the outer edge of a dark ring: it counts the positions where
// the pixel on the line is light and its inner neighbour is dark. The line is stepped once per row
// or column, with its end point left out.
int AztecSampler::CountEdgeHits(VLPoint_<int> e0, VLPoint_<int> e1, int side) const {
    const bool alongX = side == 0 || side == 2;  // the side is moved along x
    const int t = alongX ? std::abs(e1.y - e0.y) : std::abs(e1.x - e0.x);
    // A side with no extent across its direction of movement has nothing to count and would divide
    // by zero below.
    if (t < 1) return 0;
    const int h = side <= 1 ? 1 : -1;
    const float sx = static_cast<float>(e1.x - e0.x) / static_cast<float>(t);
    const float sy = static_cast<float>(e1.y - e0.y) / static_cast<float>(t);
    int hits = 0;
    for (int i = 0; i < t; ++i) {
        const int x = RoundHalfAway(static_cast<float>(e0.x) + static_cast<float>(i) * sx);
        const int y = RoundHalfAway(static_cast<float>(e0.y) + static_cast<float>(i) * sy);
        const int inner = alongX ? ClampedPixel(x - h, y) : ClampedPixel(x, y - h);
        if (inner == 0 && ClampedPixel(x, y) == 255) ++hits;
    }
    return hits;
}

// Slides each side of the ring from b pixels inside to b pixels outside its place, takes the
// offset with the most edge hits, and puts the side half a module beyond that edge, on the centres
// of the mode-message modules. It depends on lineModuleSize, so ExtractParameters must have
// sampled the ring before.
void AztecSampler::RefineBullsEyeCorners(VLPoint_<int> p[4]) const {
    const int b = std::max(2, static_cast<int>(lineModuleSize * 0.5f + 0.5f));
    const int half = static_cast<int>(lineModuleSize * 0.5f);
    // A corner belongs to two sides, one of which sets its x and the other its y. Reading from
    // this copy keeps the second side independent of what the first has moved.
    const VLPoint_<int> in[4] = {p[0], p[1], p[2], p[3]};
    for (int side = 0; side < 4; ++side) {
        const bool alongX = side == 0 || side == 2;
        const int s = side <= 1 ? 1 : -1;
        const int last = alongX ? imageWidth - 1 : imageHeight - 1;
        VLPoint_<int> e0 = in[side], e1 = in[(side + 1) % 4];
        int& c0 = alongX ? e0.x : e0.y;
        int& c1 = alongX ? e1.x : e1.y;
        c0 = std::min(std::max(c0 - s * b, 0), last);
        c1 = std::min(std::max(c1 - s * b, 0), last);
        int best = -1, bestOffset = 0;
        for (int o = 0; o <= 2 * b; ++o) {
            const int hits = CountEdgeHits(e0, e1, side);
            // Strictly more hits are needed, so among equal offsets the innermost wins. Starting
            // from -1 makes offset 0 the answer when there are no hits.
            if (hits > best) {
                best = hits;
                bestOffset = o;
            }
            c0 += s;
            c1 += s;
        }
        // With a module size of 8, b and half are both 4. A best offset of 0 means the edge is 4
        // pixels inside, exactly where it belongs, and nothing moves; a best offset of 1 moves the
        // side 1 pixel outwards.
        const int moved = s * (bestOffset + half - b);
        int& a = alongX ? p[side].x : p[side].y;
        int& z = alongX ? p[(side + 1) % 4].x : p[(side + 1) % 4].y;
        a = (alongX ? in[side].x : in[side].y) + moved;
        z = (alongX ? in[(side + 1) % 4].x : in[(side + 1) % 4].y) + moved;
    }
}

// Extends the diagonals of the mode-message ring to the corner modules of the whole symbol. This
// is proportional and therefore exact only without perspective; PlaceFromRing covers the other
// case.
bool AztecSampler::GetMatrixCornerPoints(const VLPoint_<int> p[4], std::vector<VLPoint_<int>>& points) const {
    const int L = layers, n = centreLayers;
    if (n <= 0) return false;
    // The ring's diagonal spans 2n modules, and a layer adds two on either side. The extra terms
    // count reference-grid lines that lie between. Two compact layers give 4 / 10, from 5 to 9
    // modules off the centre (19 wide); five full-range layers give 11 / 14, from 7 to 18 (37
    // wide). For a rune the factor is 0 and the corners stay on the ring.
    const float r = static_cast<float>(2 * L + (L > 4 ? 1 : 0) + (L - 4) / 8) / static_cast<float>(2 * n);
    // Corners on module centres span the diagonals as they are; the pixel estimate lengthens
    // them by a pixel.
    const auto span = [this](int v) { return ringEdgeCorners ? v : AwayFromZero(v); };
    const int dx = span(p[0].x - p[2].x), dy = span(p[0].y - p[2].y);
    const int ex = span(p[1].x - p[3].x), ey = span(p[1].y - p[3].y);
    const auto at = [r](const VLPoint_<int>& q, int sign, int vx, int vy) {
        return RoundPoint(static_cast<float>(q.x) + sign * r * static_cast<float>(vx),
                          static_cast<float>(q.y) + sign * r * static_cast<float>(vy));
    };
    const VLPoint_<int> a = at(p[0], 1, dx, dy), c = at(p[2], -1, dx, dy);
    const VLPoint_<int> b = at(p[1], 1, ex, ey), d = at(p[3], -1, ex, ey);
    for (const VLPoint_<int>& q : {a, b, c, d})
        if (!IsValid(q.x, q.y)) return false;
    points = {a, b, c, d};
    // A full-range symbol carries its ring corners as points 4 to 7; RefitFullRangeCorners
    // requires them to find the centre.
    if (!compact) points.insert(points.end(), p, p + 4);
    return true;
}

// Runs the whole search and tries the readings that the mirror mode allows: 2 accepts only a
// mirrored symbol, 4 tries the normal reading and then the mirrored one, and other modes try just
// the normal one. Without format parameters 4 applies.
bool AztecSampler::Detect(const CImageParameters* imageParameters, std::vector<VLPoint_<int>>& points,
                          int& dimension) {
    VLPoint_<int> centre, corners[4];
    if (!FindMatrixCenter(centre) || !FindBullsEyeCorners(centre, corners)) return false;
    const CFormatParameters* format = imageParameters ? imageParameters->FindFormatParameters(0x10000000) : nullptr;
    const int mode = format ? format->GetMirrorMode() : 4;
    // Reads the message; a failed read tries once more from refined corners, which stay.
    const auto attempt = [this](VLPoint_<int> c[4]) {
        // Works on a copy so that a failed refinement leaves the caller's corners as they were for
        // the mirrored attempt.
        VLPoint_<int> copy[4] = {c[0], c[1], c[2], c[3]};
        if (ExtractParameters(copy)) return true;
        RefineBullsEyeCorners(copy);
        if (!ExtractParameters(copy)) return false;
        std::copy(copy, copy + 4, c);
        return true;
    };
    mirrored = false;
    if (mode == 2) {
        // Exchanging two opposite corners reverses the direction round the ring, which is how a
        // mirrored message is read.
        std::swap(corners[1], corners[3]);
        if (!attempt(corners)) return false;
        mirrored = true;
    } else if (!attempt(corners)) {
        if (mode != 4) return false;
        std::swap(corners[1], corners[3]);
        if (!attempt(corners)) return false;
        mirrored = true;
    }
    if (!GetMatrixCornerPoints(corners, points)) return false;
    // Stored after the message and the outer corners have both been accepted, so PlaceFromRing
    // works from the corners that gave the reading.
    std::copy(corners, corners + 4, ringCorners);
    ringFound = true;
    // A rune has no layers to compute a size from; its core with the mode-message ring is 11
    // modules wide.
    dimension = layers > 0 ? zxing::aztec::SymbolDimension(compact, layers) : 11;
    return dimension > 0;
}

// ---------------------------------------------------------------------------
// Table entries' work

VLRef<VLMatrix> AztecSampler::TransformFromCorners(const VLPoint_<int> corners[4], int dimension) {
    // Turns the corner list so that the start of the marked side becomes the grid's top-left
    // module. With corners ordered a, b, c, d, an upright symbol has shift 3 and the order becomes
    // d, a, b, c. The shift must still be that of the detection the corners belong to.
    const auto at = [&](int i) {
        const VLPoint_<int>& p = corners[(shift + i) % 4];
        return ResultPoint(static_cast<float>(p.x), static_cast<float>(p.y));
    };
    const ResultPoint p0 = at(0), p1 = at(1), p2 = at(2), p3 = at(3);
    return BuildTransform(&p0, &p1, &p2, &p3, dimension, dimension);
}

// Detects the symbol and packs it into a result without bits, which SampleSymbol fills in later. A
// failed search returns null.
VLRef<AztecSamplerResult> AztecSampler::DetectSymbol(const QTX_CodeArea* codeArea,
                                                     const CImageParameters* imageParameters) {
    VLRef<AztecSamplerResult> none;
    // The size -1 for a missing area makes IsUniformRectangle inset the corners by a single pixel.
    areaModuleSize = codeArea ? codeArea->moduleSize : -1.0f;
    std::vector<VLPoint_<int>> points;
    int dimension = 0;
    // Cleared first, so a failed search cannot leave PlaceFromRing working with the ring of an
    // earlier one.
    ringFound = false;
    if (!Detect(imageParameters, points, dimension)) return none;
    // Result points d, a, b, c, then the bull's-eye corners.
    ResultPointList list;
    for (int i = 0; i < 4; ++i) list.push_back(NewPoint(points[static_cast<size_t>((i + 3) % 4)]));
    for (size_t i = 4; i < points.size(); ++i) list.push_back(NewPoint(points[i]));
    VLRef<AztecSamplerResult> result(new AztecSamplerResult(list, compact, dataBlocks, layers, lineModuleSize));
    // A rune gets no transform, and SampleSymbol refuses a result without one.
    if (layers > 0) result->SetTransform(TransformFromCorners(points.data(), dimension));
    result->SetModuleCounts(dimension, 0);
    result->mirrored = mirrored;
    return result;
}

// Reads the D x D modules through the result's transform and stores bits and confidence in the
// result. When sampling fails, the result keeps what it had.
bool AztecSampler::SampleSymbol(AztecSamplerResult& result, VLRef<VLMatrix>& moduleGrayMatrix) {
    const int D = result.GetModuleCountX();
    if (D < 1 || !result.transform || !binImage) return false;
    int confidence = 100;
    VLRef<zxing::BitMatrix> none;
    VLRef<zxing::BitMatrix> bits = SampleModuleGrid(this, binImage, moduleGrayMatrix, D, D, result.transform.Get(),
                                                    confidence, false, false, false, 0, 0, none, false);
    if (!bits) return false;
    result.SetBitMatrix(bits);
    result.SetConfidence(confidence);
    result.allowOutsideModules = true;
    return true;
}

namespace {

// A line through points by their principal direction: a point on it and its unit direction.
bool FitLine(const std::vector<VLPoint_<float>>& points, VLPoint_<float>& at, VLPoint_<float>& dir) {
    const size_t n = points.size();
    if (n < 2) return false;
    double mx = 0.0, my = 0.0;
    for (const VLPoint_<float>& p : points) {
        mx += p.x;
        my += p.y;
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (const VLPoint_<float>& p : points) {
        const double dx = p.x - mx, dy = p.y - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    // The angle of the largest spread. It also handles upright lines, for which a fit of y over x
    // breaks down: with sxy = 0 and syy above sxx, atan2 gives pi and the angle is a right angle.
    const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    at = VLPoint_<float>(static_cast<float>(mx), static_cast<float>(my));
    dir = VLPoint_<float>(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    // Points that all coincide have no direction.
    return sxx + syy > 0.0;
}

bool Intersect(const VLPoint_<float>& p, const VLPoint_<float>& u, const VLPoint_<float>& q, const VLPoint_<float>& v,
               VLPoint_<float>& out) {
    // Both directions have unit length, so this is the sine of the angle between the lines; below
    // 0.001, about 0.06 degrees, they count as parallel.
    const float den = u.x * v.y - u.y * v.x;
    if (std::fabs(den) < 1e-3f) return false;
    const float t = ((q.x - p.x) * v.y - (q.y - p.y) * v.x) / den;
    out = VLPoint_<float>(p.x + t * u.x, p.y + t * u.y);
    return std::isfinite(out.x) && std::isfinite(out.y);
}

}  // namespace

bool AztecSampler::NearImage(const VLPoint_<float>& p) const {
    // Within the image's own size around it: a degenerate transform maps far out, where pixel
    // positions would overflow.
    const float w = static_cast<float>(imageWidth), h = static_cast<float>(imageHeight);
    // For an image 100 pixels wide, x must lie between -100 and 200. Infinite or undefined
    // positions fail as well.
    return std::isfinite(p.x) && std::isfinite(p.y) && p.x > -w && p.x < 2.0f * w && p.y > -h && p.y < 2.0f * h;
}

// Refines a rough ring transform: it probes across the light ring on four sides, fits a line to
// the middles found on each, and maps the grid to the four intersections. A side with too few hits
// or a bad intersection gives null, as there is then no complete quadrilateral.
VLRef<VLMatrix> AztecSampler::FitLightRing(const VLMatrix& ringTransform, float centre) const {
    // The light ring just inside the bull's eye's outermost dark ring: both of its edges are
    // clean, whatever the mode message beside it holds, and the middle between them stays where
    // it is when the print spreads or thins the dark.
    const int k = centreLayers - 2;
    // The middle of that ring lies k modules from the centre: 3 when centreLayers is 5, and 5 when
    // it is 7.
    if (k < 2) return VLRef<VLMatrix>();
    const float fk = static_cast<float>(k);
    VLPoint_<float> lineAt[4], lineDir[4];
    std::vector<VLPoint_<float>> ends(2), found;
    for (int side = 0; side < 4; ++side) {
        // 0 top, 1 right, 2 bottom, 3 left in grid terms; outward sign and whether u is fixed.
        const bool fixedU = side == 1 || side == 3;
        const float sign = side == 1 || side == 2 ? 1.0f : -1.0f;
        found.clear();
        // Stops one module short of the ring's corners, where a probe would run along the
        // neighbouring side. For k = 3 this makes 5 probes, of which 3 must succeed.
        for (int i = -(k - 1); i <= k - 1; ++i) {
            const float along = centre + static_cast<float>(i);
            // From the middle of the dark ring inside to the middle of the dark ring outside, two
            // modules in all.
            const float from = centre + sign * (fk - 1.0f), to = centre + sign * (fk + 1.0f);
            ends[0] = fixedU ? VLPoint_<float>(from, along) : VLPoint_<float>(along, from);
            ends[1] = fixedU ? VLPoint_<float>(to, along) : VLPoint_<float>(along, to);
            MapGridPoints(ringTransform, ends);
            if (!NearImage(ends[0]) || !NearImage(ends[1])) continue;
            const float dx = ends[1].x - ends[0].x, dy = ends[1].y - ends[0].y;
            const float len = std::sqrt(dx * dx + dy * dy);
            if (len < 2.0f) continue;
            // Steps of at most half a pixel, so rounding does not skip a pixel on the way.
            const int steps = static_cast<int>(std::ceil(len * 2.0f));
            const auto light = [&](int j) {
                const float t = static_cast<float>(j) / static_cast<float>(steps);
                const int x = RoundHalfAway(ends[0].x + t * dx), y = RoundHalfAway(ends[0].y + t * dy);
                return x >= 0 && y >= 0 && x < imageWidth && y < imageHeight && Pixel(x, y) == 255;
            };
            // The light run through the middle of the walk, dark on both sides.
            int first = steps / 2, last = steps / 2;
            if (!light(first)) continue;
            while (first > 0 && light(first - 1)) --first;
            while (last < steps && light(last + 1)) ++last;
            // A run that reaches an end of the probe has no visible edge there, so its middle
            // would be false.
            if (first == 0 || last == steps) continue;
            // A run from step 12 to 30 of 40 has its middle at 0.525 of the way.
            const float t = 0.5f * static_cast<float>(first + last) / static_cast<float>(steps);
            found.emplace_back(ends[0].x + t * dx, ends[0].y + t * dy);
        }
        // Most of the side's probes must find the ring.
        if (static_cast<int>(found.size()) < k || !FitLine(found, lineAt[side], lineDir[side]))
            return VLRef<VLMatrix>();
    }
    VLPoint_<float> pixels[4];
    for (int i = 0; i < 4; ++i)  // top-left, top-right, bottom-right, bottom-left: sides 3/0, 0/1, 1/2, 2/3
        if (!Intersect(lineAt[(i + 3) % 4], lineDir[(i + 3) % 4], lineAt[i], lineDir[i], pixels[i]) ||
            !NearImage(pixels[i]))
            return VLRef<VLMatrix>();
    // The fitted lines follow the middle of the light ring, so they belong to grid positions k
    // modules either side of the centre.
    const float lo = centre - fk, hi = centre + fk;
    const VLPoint_<float> grid[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    return QuadToQuadTransform(grid, pixels);
}

// Places the symbol by the perspective of its ring corners instead of proportional diagonals. With
// fitLightRing the transform from the corners merely guides the probes of FitLightRing, whose own
// transform then replaces it. The sampler's state is left alone. Runes are refused, having no
// layers to place.
VLRef<AztecSamplerResult> AztecSampler::PlaceFromRing(bool fitLightRing) const {
    VLRef<AztecSamplerResult> none;
    if (!ringFound || layers < 1) return none;
    const int D = zxing::aztec::SymbolDimension(compact, layers);
    if (D < 1) return none;
    // The ring's corner modules lie centreLayers modules from the centre module.
    const float centre = static_cast<float>(D / 2) + 0.5f;
    // For a compact symbol of 19 modules the centre is 9.5 and the ring's corner modules lie at
    // 4.5 and 14.5.
    const float lo = centre - static_cast<float>(centreLayers), hi = centre + static_cast<float>(centreLayers);
    const VLPoint_<float> grid[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    VLPoint_<float> pixels[4];
    for (int i = 0; i < 4; ++i) {
        const VLPoint_<int>& p = ringCorners[(shift + i) % 4];
        pixels[i] = VLPoint_<float>(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    VLRef<VLMatrix> transform = QuadToQuadTransform(grid, pixels);
    if (transform && fitLightRing) transform = FitLightRing(*transform, centre);
    if (!transform) return none;
    // The matrix corners through the same transform, back in the order a, b, c, d.
    const float d = static_cast<float>(D) - 0.5f;
    std::vector<VLPoint_<float>> ends = {{0.5f, 0.5f}, {d, 0.5f}, {d, d}, {0.5f, d}};
    MapGridPoints(*transform, ends);
    VLPoint_<int> matrix[4];
    for (int i = 0; i < 4; ++i) {
        const VLPoint_<float>& q = ends[static_cast<size_t>(i)];
        // Checked before rounding, because a far-off position need not fit an integer.
        if (!NearImage(q)) return none;
        // Undoes the turn by shift, so the result points come in the same order as those of
        // DetectSymbol. The reader compares both lists point by point to skip a placement it has
        // already tried.
        matrix[(shift + i) % 4] = RoundPoint(q.x, q.y);
    }
    for (const VLPoint_<int>& q : matrix)
        if (!IsValid(q.x, q.y)) return none;
    ResultPointList list;
    for (int i = 0; i < 4; ++i) list.push_back(NewPoint(matrix[(i + 3) % 4]));
    if (!compact)
        for (const VLPoint_<int>& q : ringCorners) list.push_back(NewPoint(q));
    VLRef<AztecSamplerResult> result(new AztecSamplerResult(list, compact, dataBlocks, layers, lineModuleSize));
    result->SetTransform(transform);
    result->SetModuleCounts(D, 0);
    result->mirrored = mirrored;
    return result;
}

namespace {

// One probe pass across the centre: the outer edges of a symbol of D modules, from the module
// runs on the line. along: coordinate of a run's ends along the line.
bool SymbolEdges(const std::vector<ProbeLineRun>& runs, float m, int centre, int half, bool alongX, int& low,
                 int& high) {
    // Run k is the one that crosses the centre. On the centre line of a full-range symbol the
    // modules alternate, so half runs away from k is also half modules away. Where runs are
    // missing on a side, the remaining modules are added as multiples of the module size m.
    const auto first = [alongX](const ProbeLineRun& r) { return alongX ? r.firstX : r.firstY; };
    const auto last = [alongX](const ProbeLineRun& r) { return alongX ? r.lastX : r.lastY; };
    const auto mid = [&](int i) { return (first(runs[static_cast<size_t>(i)]) + last(runs[static_cast<size_t>(i)])) / 2; };
    const int count = static_cast<int>(runs.size());
    int w = 0, k = -1;
    for (int i = 0; i < count; ++i) {
        const ProbeLineRun& r = runs[static_cast<size_t>(i)];
        // A run longer than two modules cannot be a single module; counting restarts after it.
        // After a long dark run the next run is skipped too.
        if (static_cast<float>(r.length) > 2.0f * m) w = i + 1 + (r.colour != 255 ? 1 : 0);
        if (last(r) > centre) {
            k = i;
            break;
        }
    }
    // The centre must lie beyond the first run, or there is nothing to count on the low side.
    if (k < 1) return false;
    // Too few module runs between the last long run (quiet zone, perhaps with the outer module
    // merged into it) and the centre: extrapolate from the first module run after it.
    if (k - w < half)
        low = (w < count ? mid(w) : mid(0)) - RoundHalfAway(static_cast<float>(half - (k - w)) * m);
    else
        low = mid(k - half);
    // Looks for the first long run from the centre outwards; n ends up one past it, or past the
    // last run when there is none.
    int n = count;
    for (int i = k; i < count; ++i)
        if (static_cast<float>(runs[static_cast<size_t>(i)].length) > 2.0f * m) {
            n = i + 1;
            break;
        }
    // Index of the run that should be the edge module. With k = 16 and half = 15 it is 31; if the
    // runs end in a light one at n = 30, the edge is placed three modules beyond the middle of run
    // 28.
    const int j = k + half;
    // The long run n - 1 is no module: it is never the edge module itself.
    if (half < n - 1 - k)
        high = mid(j);
    else if (runs[static_cast<size_t>(n - 1)].colour == 255)
        high = (n >= 2 ? mid(n - 2) : mid(n - 1)) + RoundHalfAway(static_cast<float>(j - n + 2) * m);
    else
        high = mid(n - 1) + RoundHalfAway(static_cast<float>(j - n + 1) * m);
    return true;
}

}  // namespace

// Measures the outer edges of a full-range symbol along the row and column through its centre,
// moves the sides of the old quadrilateral onto them and intersects them again. Layers, data
// blocks and shift are taken from the sampler, not from old. Null is returned when a probe, an
// edge or an intersection fails.
VLRef<AztecSamplerResult> AztecSampler::RefitFullRangeCorners(const AztecSamplerResult& old) {
    VLRef<AztecSamplerResult> none;
    const ResultPointList& pts = old.corners;
    if (pts.size() != 8 || compact || !binImage) return none;
    int sx = 0, sy = 0;
    // The centre is the mean of the four ring corners, rounded down at each step of the sum.
    for (size_t i = 4; i < 8; ++i) {
        sx = static_cast<int>(static_cast<float>(sx) + pts[i]->GetX());
        sy = static_cast<int>(static_cast<float>(sy) + pts[i]->GetY());
    }
    const int cx = sx / 4, cy = sy / 4;
    const int D = zxing::aztec::SymbolDimension(false, layers);
    const int half = D / 2;
    std::vector<ProbeLineRun> runs;
    float m = ProbeModuleRuns(binImage.Get(), VLPoint_<int>(0, cy), VLPoint_<int>(imageWidth - 1, cy), 0, runs);
    int left = 0, right = 0, top = 0, bottom = 0;
    if (m <= 0.0f || !SymbolEdges(runs, m, cx, half, true, left, right)) return none;
    m = ProbeModuleRuns(binImage.Get(), VLPoint_<int>(cx, 0), VLPoint_<int>(cx, imageHeight - 1), 1, runs);
    if (m <= 0.0f || runs.empty() || !SymbolEdges(runs, m, cy, half, false, top, bottom)) return none;
    const auto at = [&pts](size_t i) {
        return VLPoint_<int>(RoundHalfAway(pts[i]->GetX()), RoundHalfAway(pts[i]->GetY()));
    };
    // Sides of the quadrilateral d, a, b, c moved onto the edges found.
    VL_LineSegmentEnhanced rightSide(at(1), at(2)), bottomSide(at(2), at(3)), leftSide(at(3), at(0)),
        topSide(at(0), at(1));
    rightSide.MoveTo(VLPoint_<int>(right, cy), 2);
    bottomSide.MoveTo(VLPoint_<int>(cx, bottom), 2);
    leftSide.MoveTo(VLPoint_<int>(left, cy), 2);
    topSide.MoveTo(VLPoint_<int>(cx, top), 2);
    VLPoint_<int> a, b, c, d;
    if (VL_LineSegmentEnhanced::GetIntersection(rightSide, topSide, a) >= 4 ||
        VL_LineSegmentEnhanced::GetIntersection(bottomSide, rightSide, b) >= 4 ||
        VL_LineSegmentEnhanced::GetIntersection(leftSide, bottomSide, c) >= 4 ||
        VL_LineSegmentEnhanced::GetIntersection(topSide, leftSide, d) >= 4 || a.x < 0)
        return none;
    const VLPoint_<int> corners[4] = {a, b, c, d};
    // The order here is a, b, c, d, unlike the other results, which begin with d. Having four
    // points instead of eight, this result is refused if it is passed in again.
    ResultPointList list;
    for (const VLPoint_<int>& p : corners) list.push_back(NewPoint(p));
    const int oldD = old.GetModuleCountX();
    VLRef<AztecSamplerResult> result(new AztecSamplerResult(list, compact, dataBlocks, layers, old.lineModuleSize));
    result->SetTransform(TransformFromCorners(corners, oldD));
    result->SetModuleCounts(oldD, 0);
    return result;
}

// ---------------------------------------------------------------------------
// Probe-line helpers

std::vector<int> MergeThinRuns(const std::vector<ProbeLineRun>& runs, int threshold) {
    // Joins a run of at most threshold pixels, and the run after it, to the width before it, as a
    // speck splits one run into three. With threshold 1 the lengths 8, 1, 7, 9 become 16, 9.
    // Removing runs in pairs keeps dark and light alternating. The first run has no predecessor
    // and is kept at its length.
    std::vector<int> widths;
    widths.reserve(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const int len = runs[i].length;
        if (widths.empty() || len > threshold) {
            widths.push_back(len);
            continue;
        }
        widths.back() += len;
        if (i + 1 < runs.size()) widths.back() += runs[++i].length;
    }
    return widths;
}

// Estimates the module size of a line of alternating single modules and how even it is. Dark and
// light widths are averaged apart and the two means are then averaged, so ink spread cancels out:
// dark 9 and light 7 give 8 with a deviation of 0. The deviation is -1 when the line is unusable.
bool EstimateModuleSizeFromRuns(const std::vector<ProbeLineRun>& runs, float& moduleSize, float& deviation) {
    deviation = -1.0f;
    if (runs.size() < 10) return false;
    const std::vector<int> w = MergeThinRuns(runs, 1);
    const int N = static_cast<int>(w.size());
    const int c = static_cast<int>(0.8f * static_cast<float>(N) + 0.5f);
    // Leaves out a tenth at both ends, where quiet zones and surroundings would spoil the means:
    // of 20 widths, numbers 2 to 17 are used.
    const int from = static_cast<int>(0.1f * static_cast<float>(N) + 0.5f);
    if (c < 2 || from + c > N) return false;
    float sum[2] = {0.0f, 0.0f};
    // Classes by position in the window, for the sums as for the test below.
    for (int i = from; i < from + c; ++i) sum[(i - from) % 2] += static_cast<float>(w[static_cast<size_t>(i)]);
    const float mean[2] = {sum[0] / static_cast<float>(c / 2 + c % 2), sum[1] / static_cast<float>(c / 2)};
    float dev = 0.0f;
    for (int i = from; i < from + c; ++i) {
        const float cm = mean[(i - from) % 2];
        const float d = std::fabs(static_cast<float>(w[static_cast<size_t>(i)]) - cm);
        // One width more than 40 percent off its mean rejects the line, since it is then no row of
        // single modules.
        if (d > 0.4f * cm) return false;
        dev += d;
    }
    deviation = dev / static_cast<float>(c);
    moduleSize = (mean[0] + mean[1]) * 0.5f;
    return true;
}

// Tries five slightly different tilts of one line and returns the module size of the most even
// one, with its runs. If none is usable it returns -1 and runs stays empty.
float ProbeModuleRuns(const VLMatrix* image, VLPoint_<int> start, VLPoint_<int> end, int axis,
                      std::vector<ProbeLineRun>& runs) {
    runs.clear();
    float best = -1.0f, bestDeviation = 0.0f;
    // Ties go to the straightest line: the centre row or column of a full-range symbol is one
    // module wide, and a tilted line leaves it towards the ends, where the edges are counted.
    for (int k : {2, 1, 3, 0, 4}) {
        BinaryProbeLineParams p;
        p.image = image;
        p.start = start;
        p.end = end;
        int& s = axis == 0 ? p.start.y : p.start.x;
        int& e = axis == 0 ? p.end.y : p.end.x;
        // The ends move in opposite directions, so the lines cross halfway: k = 2 is straight,
        // while k = 0 starts 2 pixels lower in coordinate and ends 2 higher.
        s += k - 2;
        e += 2 - k;
        const VL_BinaryImageProbeLine line(p, 0);
        float module = 0.0f, deviation = -1.0f;
        // A perfectly even line (deviation 0) is the best line, not an unusable one.
        if (!EstimateModuleSizeFromRuns(line.runs, module, deviation) || deviation < 0.0f) continue;
        if (best < 0.0f || deviation < bestDeviation) {
            best = module;
            bestDeviation = deviation;
            runs = line.runs;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Built-in table entries

ModuleObjectRef CreateAztecSamplerEntry(const ModuleObjectRef& binImage, const ModuleObjectRef& grayImage,
                                        void* formatMasks) {
    VLRef<VLMatrix> bin(dynamic_cast<VLMatrix*>(binImage.Get()));
    VLRef<VLMatrix> gray(dynamic_cast<VLMatrix*>(grayImage.Get()));
    // An object that is not a matrix becomes a null image; the sampler is still created, and its
    // detection then reports no symbol. The masks pointer must really point to ReaderFormatMasks,
    // as nothing checks the cast.
    return ModuleObjectRef(new AztecSampler(bin, gray, static_cast<ReaderFormatMasks*>(formatMasks)));
}

void DetectAztecSymbolEntry(ModuleObjectRef sampler, ModuleObjectRef* outResult, void* codeArea,
                            CImageParameters* imageParameters) {
    AztecSampler* s = dynamic_cast<AztecSampler*>(sampler.Get());
    // The output is left untouched for a wrong sampler, whereas a search without success stores a
    // null reference in it.
    if (!s || !outResult) return;
    *outResult = ModuleObjectRef(s->DetectSymbol(static_cast<const QTX_CodeArea*>(codeArea), imageParameters).Get());
}

void SampleAztecGridEntry(ModuleObjectRef sampler, ModuleObjectRef* outResult, const ModuleObjectRef& result) {
    AztecSampler* s = dynamic_cast<AztecSampler*>(sampler.Get());
    const AztecSamplerResult* r = dynamic_cast<const AztecSamplerResult*>(result.Get());
    if (!s || !r || !outResult) return;
    *outResult = ModuleObjectRef(s->RefitFullRangeCorners(*r).Get());
}

bool DecodeAztecSampleEntry(ModuleObjectRef sampler, ModuleObjectRef result, VLRef<VLMatrix>* moduleGrayMatrix) {
    AztecSampler* s = dynamic_cast<AztecSampler*>(sampler.Get());
    AztecSamplerResult* r = dynamic_cast<AztecSamplerResult*>(result.Get());
    if (!s || !r) return false;
    // Stands in when the caller does not want the grey module values.
    VLRef<VLMatrix> local;
    return s->SampleSymbol(*r, moduleGrayMatrix ? *moduleGrayMatrix : local);
}

void GetAztecSamplerStatsEntry(ModuleObjectRef result, unsigned char* compact, int* dataBlocks, int* layers,
                               float* lineModuleSize) {
    const AztecSamplerResult* r = dynamic_cast<const AztecSamplerResult*>(result.Get());
    // The outputs keep their old values for a foreign result, so callers should set them
    // beforehand.
    if (!r) return;
    if (compact) *compact = r->compact ? 1 : 0;
    if (dataBlocks) *dataBlocks = r->dataBlocks;
    if (layers) *layers = r->layers;
    if (lineModuleSize) *lineModuleSize = r->lineModuleSize;
}

VLRef<zxing::DecoderResult> DecodeAztecBitMatrixEntry(ModuleObjectRef result, int* confidence) {
    const AztecSamplerResult* r = dynamic_cast<const AztecSamplerResult*>(result.Get());
    if (!r) return VLRef<zxing::DecoderResult>();
    VLRef<zxing::aztec::Decoder> decoder(new zxing::aztec::Decoder());
    // The bits come from SampleSymbol, so DecodeAztecSampleEntry has to succeed on this result
    // first.
    return decoder->Decode(r->bits, r->compact, r->layers, r->dataBlocks, confidence);
}

}  // namespace qtx
}  // namespace velorin
