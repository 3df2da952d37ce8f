/*
 * Decides for each module of a grid whether it is light or dark. Three of the constructors average
 * the image inside each cell; the Mark methods then set modules whose colour the symbology fixes,
 * and the Measure methods derive dark and light levels from the means. VoteByLevels grades each
 * mean against those levels, ResolveUndecidedModules turns the votes into states, and
 * DarkModuleMatrix exports the result. The calls must keep that order: votes need levels,
 * resolving needs votes, and MeasureAztecLevels reads the states that MarkAztecFixedModules wrote.
 */
#include "deblur/ImageModuleInfo.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "geometry/LineSegment.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

namespace {

// Row and column, used both as a module position inside a pattern and as a step from a centre
// module.
struct Offset {
    int r;
    int c;
};

// The eight positions at Chebyshev distance k, from (-k, -k) down column -k, along row k, up
// column k and back along row -k.
template <int K>
constexpr std::array<Offset, 8 * K> Ring() {
    std::array<Offset, 8 * K> out{};
    int n = 0;
    // Each side leaves out its final corner, which the next side starts with, so no position
    // repeats and exactly 8 * K are filled. For K = 1 the sides give two positions each.
    for (int i = -K; i < K; ++i) out[n++] = {i, -K};
    for (int i = -K; i < K; ++i) out[n++] = {K, i};
    for (int i = K; i > -K; --i) out[n++] = {i, K};
    for (int i = K; i > -K; --i) out[n++] = {-K, i};
    return out;
}

// Appends b to a at compile time; the sum of the sizes is part of the result type.
template <size_t A, size_t B>
constexpr std::array<Offset, A + B> Join(const std::array<Offset, A>& a, const std::array<Offset, B>& b) {
    std::array<Offset, A + B> out{};
    for (size_t i = 0; i < A; ++i) out[i] = a[i];
    for (size_t i = 0; i < B; ++i) out[A + i] = b[i];
    return out;
}

// Above first, then counter-clockwise.
constexpr Offset kEightNeighbourOffsets[8] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

// The four sides of the 7 x 7 finder border without its corners: top, left, bottom, right. Each
// side fills five consecutive entries, so that the Measure methods can address side g as 5 * g +
// i.
constexpr std::array<Offset, 20> MakeFinderEdgeGroups() {
    std::array<Offset, 20> out{};
    for (int i = 0; i < 5; ++i) {
        out[i] = {0, i + 1};
        out[5 + i] = {i + 1, 0};
        out[10 + i] = {6, i + 1};
        out[15 + i] = {i + 1, 6};
    }
    return out;
}

// The light ring between the dark border and the dark 3 x 3 centre: 25 - 9 = 16 modules.
constexpr std::array<Offset, 16> MakeFinderLightModules() {
    std::array<Offset, 16> out{};
    int n = 0;
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 5; ++c)
            if (r == 1 || r == 5 || c == 1 || c == 5) out[n++] = {r, c};
    return out;
}

// Border and centre of the finder: 7 + 7 + 10 + 9 = 33 modules, which with the 16 light ones cover
// all 49.
constexpr std::array<Offset, 33> MakeFinderDarkModules() {
    std::array<Offset, 33> out{};
    int n = 0;
    for (int c = 0; c < 7; ++c) out[n++] = {0, c};
    for (int c = 0; c < 7; ++c) out[n++] = {6, c};
    for (int r = 1; r <= 5; ++r) {
        out[n++] = {r, 0};
        out[n++] = {r, 6};
    }
    for (int r = 2; r <= 4; ++r)
        for (int c = 2; c <= 4; ++c) out[n++] = {r, c};
    return out;
}

constexpr std::array<Offset, 20> kQRFinderEdgeGroups = MakeFinderEdgeGroups();
constexpr std::array<Offset, 16> kQRFinderLightModules = MakeFinderLightModules();
constexpr std::array<Offset, 33> kQRFinderDarkModules = MakeFinderDarkModules();
// Rings alternate by distance from the centre, odd light and even dark. Distances 0 to 4 fill 9 x
// 9 modules (32 + 49 = 81); rings 5 and 6 extend that to 13 x 13 for full range symbols.
constexpr std::array<Offset, 32> kAztecLightRings = Join(Ring<1>(), Ring<3>());
constexpr std::array<Offset, 49> kAztecDarkRings = Join(Join(std::array<Offset, 1>{{{0, 0}}}, Ring<2>()), Ring<4>());
constexpr std::array<Offset, 40> kAztecLightRing5 = Ring<5>();
constexpr std::array<Offset, 48> kAztecDarkRing6 = Ring<6>();

// A span of 6 pixels or more keeps its middle half.
void ShrinkSpan(int& a, int& b) {
    if (b - a < 6) return;
    // Both results need the original ends, hence the copies. A span of 10 to 20 becomes 13 to 18.
    const int a0 = a, b0 = b;
    a = RoundHalfAway((3.0f * a0 + b0) * 0.25f);
    b = RoundHalfAway((3.0f * b0 + a0) * 0.25f);
}

// Mean of pixels y in [top, bottom), x in [left, right) clipped to the image; -1 when empty.
int RectMean(const VLMatrix& image, int top, int bottom, int left, int right) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, image.Rows());
    right = std::min(right, image.Cols());
    if (bottom <= top || right <= left) return -1;
    int64_t sum = 0;
    for (int y = top; y < bottom; ++y) {
        const uint8_t* row = image.Ptr<uint8_t>(y);
        for (int x = left; x < right; ++x) sum += row[x];
    }
    return static_cast<int>(sum / (static_cast<int64_t>(bottom - top) * (right - left)));
}

// d[0..3] and l[0..1] from light and dark samples (DataMatrix and Aztec).
bool CommonLevels(std::vector<int>& L, std::vector<int>& D, unsigned char d[4], unsigned char l[2]) {
    // Three dark samples are the least for which both the lower two thirds and the upper third
    // hold a value.
    if (L.empty() || D.size() < 3) return false;
    std::sort(L.begin(), L.end());
    std::sort(D.begin(), D.end());
    const size_t n = D.size(), t = 2 * n / 3;
    auto mean = [](const std::vector<int>& v, size_t a, size_t b) {
        int64_t s = 0;
        for (size_t i = a; i < b; ++i) s += v[i];
        return b > a ? static_cast<int>(s / static_cast<int64_t>(b - a)) : 0;
    };
    l[1] = static_cast<unsigned char>(mean(L, 0, L.size()));
    // Sorting makes the thirds meaningful: d[1] is the mean of the brightest third, d[2] of all
    // dark samples and d[3] of the darker two thirds. Dark samples 30, 40, 50, 60, 70, 80 give 75,
    // 55 and 45; with a light mean of 205 the shared midpoint d[0] = l[0] is 140.
    d[1] = static_cast<unsigned char>(mean(D, t, n));
    int d2 = mean(D, 0, n), d3 = mean(D, 0, t);
    if (d2 < d3) std::swap(d2, d3);
    d[2] = static_cast<unsigned char>(d2);
    d[3] = static_cast<unsigned char>(d3);
    d[0] = l[0] = static_cast<unsigned char>((d[1] + l[1]) / 2);
    return true;
}

}  // namespace

// Has counts but no grid lines, so no cell means are computed here. The starting vote of 1 lies in
// the range that ResolveUndecidedModules passes on to the neighbour tests, whereas a 0 would be
// skipped.
ImageModuleInfo::ImageModuleInfo(const VLMatrix* image_, const int counts[2]) : image(image_) {
    rows = std::max(0, counts[0]);
    cols = std::max(0, counts[1]);
    dotCode = true;
    Allocate(1);
}

ImageModuleInfo::ImageModuleInfo(const VLMatrix* image_, const std::vector<int>& rowLines_,
                                 const std::vector<int>& colLines_, bool oddSize_)
    : image(image_), rowLines(rowLines_), colLines(colLines_), oddSize(oddSize_) {
    // One module lies between two neighbouring lines, so n + 1 lines make n modules, and an empty
    // list makes none.
    rows = std::max(0, static_cast<int>(rowLines.size()) - 1);
    cols = std::max(0, static_cast<int>(colLines.size()) - 1);
    Allocate(0);
    ComputeCellMeans();
}

// Keeps the address of the map, which CellBounds and HasLargeModules read later, so the map must
// outlive this object. With exactly one block its copied lines are enough and CellBounds reads
// them directly.
ImageModuleInfo::ImageModuleInfo(const VLMatrix* image_, const GridBlockMap& map) : image(image_), blockMap(&map) {
    rows = std::max(0, map.cellRows);
    cols = std::max(0, map.cellColumns);
    singleGrid = map.blocks.size() == 1;
    if (!map.blocks.empty() && map.blocks[0]) {
        rowLines = map.blocks[0]->rowLines;
        colLines = map.blocks[0]->columnLines;
    }
    Allocate(0);
    ComputeCellMeans();
}

// Takes each cell as a free quadrilateral between four corner points, so cells need not be upright
// rectangles. The address of the corner grid is kept as well.
ImageModuleInfo::ImageModuleInfo(const VLMatrix* image_, const std::vector<std::vector<VLPoint_<int>>>& corners)
    : image(image_), cornerGrid(&corners) {
    rows = std::max(0, static_cast<int>(corners.size()) - 1);
    cols = rows > 0 ? std::max(0, static_cast<int>(corners[0].size()) - 1) : 0;
    singleGrid = false;
    Allocate(0);
    minMean = 255;
    maxMean = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            int value = 0;
            // Rows of the corner grid may differ in length; a cell lacking a corner keeps the mean
            // 0, which also pulls minMean down to 0.
            if (image && static_cast<int>(corners[r].size()) > c + 1 && static_cast<int>(corners[r + 1].size()) > c + 1) {
                const VLPoint_<int> A = corners[r][c], B = corners[r][c + 1], C = corners[r + 1][c + 1],
                                    D = corners[r + 1][c];
                // Moves each corner a quarter of the way to the opposite one, keeping the middle
                // half of the cell clear of its borders: (0, 0) and (8, 8) become (2, 2) and (6,
                // 6).
                auto quarter = [](const VLPoint_<int>& p, const VLPoint_<int>& q) {
                    return VLPoint_<int>((3 * p.x + q.x) / 4, (3 * p.y + q.y) / 4);
                };
                const VLPoint_<int> shrunk[4] = {quarter(A, C), quarter(B, D), quarter(C, A), quarter(D, B)};
                VL_Quad quad(shrunk);
                std::vector<VLPoint_<int>> inside;
                quad.GetInnerPixels(inside, 1, 0, image->Cols(), image->Rows());
                int64_t sum = 0;
                for (const VLPoint_<int>& p : inside) sum += image->Ptr<uint8_t>(p.y)[p.x];
                if (!inside.empty()) value = static_cast<int>(sum / static_cast<int64_t>(inside.size()));
            }
            (*means)[static_cast<size_t>(Index(r, c))] = static_cast<unsigned char>(value);
            minMean = std::min<unsigned char>(minMean, static_cast<unsigned char>(value));
            maxMean = std::max<unsigned char>(maxMean, static_cast<unsigned char>(value));
        }
    }
}

ImageModuleInfo::~ImageModuleInfo() = default;

// Votes start at voteValue and states as undecided with -1 as their second value, all row-major
// with rows * cols entries.
void ImageModuleInfo::Allocate(int voteValue) {
    const int n = rows * cols;
    votes = VLRef<VLArray<int>>(new VLArray<int>(voteValue, static_cast<size_t>(n)));
    means = VLRef<VLArray<unsigned char>>(new VLArray<unsigned char>(n));
    states = VLRef<VLArray<ModuleState>>(new VLArray<ModuleState>(ModuleState(kModuleUndecided, -1), static_cast<size_t>(n)));
}

// Writes {top, bottom, left, right}. If the line lists are too short for the cell, the block map
// is asked instead; false means that neither source knows the cell.
bool ImageModuleInfo::CellBounds(int r, int c, int32_t out[4]) const {
    if (singleGrid && static_cast<int>(rowLines.size()) > r + 1 && static_cast<int>(colLines.size()) > c + 1) {
        out[0] = rowLines[r];
        out[1] = rowLines[r + 1];
        out[2] = colLines[c];
        out[3] = colLines[c + 1];
        return true;
    }
    return blockMap && blockMap->GetCellBounds(r, c, out);
}

void ImageModuleInfo::ComputeCellMeans() {
    means = VLRef<VLArray<unsigned char>>(new VLArray<unsigned char>(rows * cols));
    minMean = 255;
    maxMean = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            int value = 0;
            int32_t b[4];
            if (image && CellBounds(r, c, b)) {
                int top = b[0], bottom = b[1], left = b[2], right = b[3];
                if (singleGrid) {
                    // Skips the pixel on the grid line itself. Lines at 10 and 20 give the span 11
                    // to 20, which shrinks to 13 to 18, so pixels 13 to 17 are averaged.
                    ++top;
                    ++left;
                } else {
                    // Block cells can stick out of the image, so they are clipped before shrinking
                    // and the middle half is that of the visible part.
                    top = std::max(top, 0);
                    left = std::max(left, 0);
                    bottom = std::min(bottom, image->Rows() - 1);
                    right = std::min(right, image->Cols() - 1);
                }
                ShrinkSpan(top, bottom);
                ShrinkSpan(left, right);
                // A cell without pixels gets 0 instead of the -1 from RectMean, since the value is
                // stored as an unsigned char.
                value = std::max(0, RectMean(*image, top, bottom, left, right));
            }
            (*means)[static_cast<size_t>(Index(r, c))] = static_cast<unsigned char>(value);
            minMean = std::min<unsigned char>(minMean, static_cast<unsigned char>(value));
            maxMean = std::max<unsigned char>(maxMean, static_cast<unsigned char>(value));
        }
    }
}

// Ignores positions outside the grid, which lets the Mark methods write whole patterns and lines
// without checking each module.
void ImageModuleInfo::SetState(int r, int c, ModuleColorStatus s) {
    if (r < 0 || c < 0 || r >= rows || c >= cols) return;
    State(r, c).first = s;
}

// A vote of 0 sets just the state. The votes -4 and 2 also shield the module from regrading,
// because VoteByLevels skips those two values.
void ImageModuleInfo::SetFixed(int r, int c, ModuleColorStatus s, int vote) {
    if (r < 0 || c < 0 || r >= rows || c >= cols) return;
    State(r, c).first = s;
    if (vote != 0) (*votes)[static_cast<size_t>(Index(r, c))] = vote;
}

// Sets the finders at top left, top right and bottom left. Only states change, so VoteByLevels
// still grades these modules by their means.
bool ImageModuleInfo::MarkQRFinderModules() {
    if (rows < 7 || cols < 7) return false;
    const int origins[3][2] = {{0, 0}, {0, cols - 7}, {rows - 7, 0}};
    for (const auto& o : origins) {
        for (const Offset& p : kQRFinderLightModules) SetState(o[0] + p.r, o[1] + p.c, kModuleLight);
        for (const Offset& p : kQRFinderDarkModules) SetState(o[0] + p.r, o[1] + p.c, kModuleDark);
    }
    return true;
}

bool ImageModuleInfo::MarkMicroQRFixedModules() {
    if (rows < 1 || cols < 1) return false;
    for (const Offset& p : kQRFinderLightModules) SetState(p.r, p.c, kModuleLight);
    for (const Offset& p : kQRFinderDarkModules) SetState(p.r, p.c, kModuleDark);
    if (rows >= 8) {
        for (int j = 7; j < rows; ++j) {
            // The timing pattern runs along row 0 and column 0 from index 7, light at odd and dark
            // at even positions.
            const ModuleColorStatus s = (j & 1) ? kModuleLight : kModuleDark;
            SetState(0, j, s);
            SetState(j, 0, s);
        }
    }
    return true;
}

// Walks the border of each data region: alternating top row and right column, solid bottom row and
// left column. The alternating modules get final votes, the solid ones leave their vote as it is.
// Each axis is marked only if the parity of its size agrees with oddSize.
bool ImageModuleInfo::MarkDataMatrixFixedModules(const int regionSize[2]) {
    const int H = regionSize[0], W = regionSize[1];
    if (H < 2 || W < 2 || rows < H || cols < W) return false;
    if ((rows & 1) == static_cast<int>(oddSize)) {
        for (int c = 0; c < cols; ++c) {
            for (int h = 0; h < rows; h += H) {
                const bool light = (c & 1) != 0;
                SetFixed(h, c, light ? kModuleLight : kModuleDark, light ? 2 : -4);
                SetFixed(h + H - 1, c, kModuleDark, 0);
            }
        }
    }
    if ((cols & 1) == static_cast<int>(oddSize)) {
        for (int r = 0; r < rows; ++r) {
            for (int s = 0; s < cols; s += W) {
                // Parity flips with oddSize so that both patterns agree in the shared top right
                // corner: with even W column W - 1 is odd and row 0 is light there, with odd sizes
                // both loops make it dark.
                const bool light = (r & 1) == static_cast<int>(oddSize);
                SetFixed(r, s + W - 1, light ? kModuleLight : kModuleDark, light ? 2 : -4);
                SetFixed(r, s, kModuleDark, 0);
            }
        }
    }
    return true;
}

// Needs a square grid that can hold the rings around the centre module e: 9 modules, or 13 for
// full range. The marks are twelve {row, column} positions in four groups of three, one group per
// quarter turn.
bool ImageModuleInfo::MarkAztecFixedModules(bool fullRange, const int marks[12][2], int rotation, bool mirrored) {
    if (rows != cols || rows < (fullRange ? 13 : 9)) return false;
    const int e = rows / 2;
    for (const Offset& p : kAztecLightRings) SetState(e + p.r, e + p.c, kModuleLight);
    for (const Offset& p : kAztecDarkRings) SetState(e + p.r, e + p.c, kModuleDark);
    if (mirrored) {
        for (int i = 0; i < 6; ++i) SetState(marks[i][0], marks[i][1], kModuleLight);
    } else {
        static constexpr int A[6] = {0, 1, 2, 4, 5, 6};
        static constexpr int B[6] = {3, 7, 8, 9, 10, 11};
        // The double modulo also brings negative rotations into 0 to 3: -1 becomes 3 and base 9.
        // Rotation 1 gives base 3, so marks 3, 4, 5, 7, 8, 9 become dark and 6, 10, 11, 0, 1, 2
        // light.
        const int base = 3 * (((rotation % 4) + 4) % 4);
        for (int i = 0; i < 6; ++i) {
            const int* dark = marks[(base + A[i]) % 12];
            const int* light = marks[(base + B[i]) % 12];
            SetState(dark[0], dark[1], kModuleDark);
            SetState(light[0], light[1], kModuleLight);
        }
    }
    if (!fullRange) return true;
    for (const Offset& p : kAztecLightRing5) SetState(e + p.r, e + p.c, kModuleLight);
    for (const Offset& p : kAztecDarkRing6) SetState(e + p.r, e + p.c, kModuleDark);
    // Reference grid lines lie every 16 modules from the centre, each with its mirror image n2.
    // For 61 rows, e = 30 gives 30 and 14, and 14 is mirrored at 46.
    for (int n = e; n >= 0; n -= 16) {
        const int n2 = rows - 1 - n;
        for (int j = 0; j < rows; ++j) {
            // Modules with the parity of e are dark, which matches the rings where the centre
            // lines cross them.
            const ModuleColorStatus s = ((j & 1) != (e & 1)) ? kModuleLight : kModuleDark;
            SetState(n, j, s);
            SetState(j, n, s);
            if (n2 != n) {
                SetState(n2, j, s);
                SetState(j, n2, s);
            }
        }
    }
    return true;
}

// Reads means at the known finder positions, so it does not depend on MarkQRFinderModules having
// run.
bool ImageModuleInfo::MeasureQRFinderLevels(unsigned char d[4], unsigned char l[2]) const {
    if (rows < 7 || cols < 7) return false;
    const int origins[3][2] = {{0, 0}, {0, cols - 7}, {rows - 7, 0}};
    int light = 0;
    std::vector<int> groups;
    for (const auto& o : origins) {
        for (const Offset& p : kQRFinderLightModules) light += Mean(o[0] + p.r, o[1] + p.c);
        for (int g = 0; g < 4; ++g) {
            int sum = 0;
            for (int i = 0; i < 5; ++i) sum += Mean(o[0] + kQRFinderEdgeGroups[5 * g + i].r, o[1] + kQRFinderEdgeGroups[5 * g + i].c);
            groups.push_back(sum);
        }
    }
    std::sort(groups.begin(), groups.end());
    int total = 0;
    for (int g : groups) total += g;
    // Three finders give 3 * 16 = 48 light modules and 12 sides of 5, or 60, dark ones. After
    // sorting, the darkest side sets d[3], the brightest d[1] and the mean of all sides d[2].
    l[1] = static_cast<unsigned char>(light / 48);
    d[3] = static_cast<unsigned char>(groups.front() / 5);
    d[2] = static_cast<unsigned char>(total / 60);
    d[1] = static_cast<unsigned char>(groups.back() / 5);
    d[0] = l[0] = static_cast<unsigned char>((d[1] + l[1]) / 2);
    return true;
}

bool ImageModuleInfo::MeasureMicroQRLevels(unsigned char d[4], unsigned char l[2]) const {
    if (rows < 7 || cols < 7) return false;
    int light = 0, count = 16;
    for (const Offset& p : kQRFinderLightModules) light += Mean(p.r, p.c);
    int groups[6] = {0, 0, 0, 0, 0, 0};
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 5; ++i) groups[g] += Mean(kQRFinderEdgeGroups[5 * g + i].r, kQRFinderEdgeGroups[5 * g + i].c);
    const int n = std::min(rows, cols);
    // Adds the timing modules to the finder samples. The light count grows with them: for n = 13,
    // positions 7, 9 and 11 on both axes raise it from 16 to 22. Dark ones go to groups 4 and 5,
    // one per axis.
    for (int j = 7; j < n; ++j) {
        if (j & 1) {
            light += Mean(0, j) + Mean(j, 0);
            count += 2;
        } else {
            groups[4] += Mean(0, j);
            groups[5] += Mean(j, 0);
        }
    }
    std::sort(groups, groups + 6);
    int total = 0;
    for (int g : groups) total += g;
    l[1] = static_cast<unsigned char>(light / count);
    d[3] = static_cast<unsigned char>(groups[0] / 5);
    d[2] = static_cast<unsigned char>(total / 30);
    d[1] = static_cast<unsigned char>(groups[5] / 5);
    d[0] = l[0] = static_cast<unsigned char>((d[1] + l[1]) / 2);
    return true;
}

// Visits the same border modules, under the same parity rules, as MarkDataMatrixFixedModules, but
// sorts their means into light and dark lists by position without reading states. A corner reached
// from both axes is listed twice.
bool ImageModuleInfo::MeasureDataMatrixLevels(unsigned char d[4], unsigned char l[2], const int regionSize[2]) const {
    const int H = regionSize[0], W = regionSize[1];
    if (H < 2 || W < 2) return false;
    std::vector<int> L, D;
    auto add = [&](std::vector<int>& list, int r, int c) {
        if (r >= 0 && c >= 0 && r < rows && c < cols) list.push_back(Mean(r, c));
    };
    if ((rows & 1) == static_cast<int>(oddSize)) {
        for (int c = 0; c < cols; ++c) {
            for (int h = 0; h < rows; h += H) {
                add((c & 1) ? L : D, h, c);
                add(D, h + H - 1, c);
            }
        }
    }
    if ((cols & 1) == static_cast<int>(oddSize)) {
        for (int r = 0; r < rows; ++r) {
            for (int s = 0; s < cols; s += W) {
                add(D, r, s);
                add((r & 1) == static_cast<int>(oddSize) ? L : D, r, s + W - 1);
            }
        }
    }
    return CommonLevels(L, D, d, l);
}

// Collects means by state, so without earlier marks both lists stay empty and CommonLevels returns
// false.
bool ImageModuleInfo::MeasureAztecLevels(unsigned char d[4], unsigned char l[2]) const {
    std::vector<int> L, D;
    const int n = std::min(rows, cols);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const ModuleColorStatus s = State(r, c).first;
            if (s == kModuleLight) L.push_back(Mean(r, c));
            if (s == kModuleDark) D.push_back(Mean(r, c));
        }
    }
    return CommonLevels(L, D, d, l);
}

// Grades each mean from -4 (surely dark) to 2 (surely light) and keeps the levels for the later
// decisions. A vote already at -4 or 2 stays, whether preset or from an earlier call, until
// ClearDecisions resets it.
void ImageModuleInfo::VoteByLevels(const unsigned char d[4], const unsigned char l[2]) {
    std::copy(l, l + 2, lightLevels);
    std::copy(d, d + 4, darkLevels);
    for (int i = 0; i < rows * cols; ++i) {
        int& vote = (*votes)[static_cast<size_t>(i)];
        if (vote == -4 || vote == 2) continue;
        const int m = (*means)[static_cast<size_t>(i)];
        // Each threshold passed raises the grade and the first one missed ends the loop, which
        // relies on d descending and l ascending. With d = {140, 75, 55, 45} and l = {140, 205}, a
        // mean of 50 gives -3, 150 gives 1 and 210 gives 2.
        for (int k = 0; k < 4 && m <= d[k]; ++k) vote = -(k + 1);
        for (int k = 0; k < 2 && m > l[k]; ++k) vote = k + 1;
    }
}

// Settles the sure votes first, leaving modules that already have a state alone. The second pass
// handles the grades -3 to 1 and passes over 0, which stands for no vote.
void ImageModuleInfo::ResolveUndecidedModules() {
    for (int i = 0; i < rows * cols; ++i) {
        ModuleState& s = (*states)[static_cast<size_t>(i)];
        if (s.first != kModuleUndecided) continue;
        const int vote = (*votes)[static_cast<size_t>(i)];
        if (vote <= -4) s.first = kModuleDark;
        if (vote >= 2) s.first = kModuleLight;
    }
    if (static_cast<int>(lightLevels[1]) - static_cast<int>(darkLevels[2]) > 150) highContrast = true;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int vote = Vote(r, c);
            if (State(r, c).first != kModuleUndecided || vote < -3 || vote > 1 || vote == 0) continue;
            // This test reads votes, which do not change during the pass, so its result does not
            // depend on the scan order. The fallback reads states and therefore sees the decisions
            // made for earlier modules.
            DecideByNeighbours(r, c);
            if (State(r, c).first == kModuleUndecided) DecideByNeighbourhoodMean(r, c);
        }
    }
}

void ImageModuleInfo::DecideByNeighbours(int r, int c) {
    const int m = Mean(r, c);
    ModuleState& s = State(r, c);
    // In the unsigned cast a negative difference wraps to a large value: a mean of 50 against a
    // level of 55 gives 251. So this accepts means from 0 to 19 above the dark level or below the
    // light level, and the midpoint then picks the side.
    if (highContrast && (static_cast<uint8_t>(m - darkLevels[2]) < 20 || static_cast<uint8_t>(lightLevels[1] - m) < 20)) {
        s.first = m > darkLevels[0] ? kModuleLight : kModuleDark;
        return;
    }
    int lightSum = 0, lightCount = 0, darkSum = 0, darkCount = 0;
    for (const Offset& o : kEightNeighbourOffsets) {
        const int rr = r + o.r, cc = c + o.c;
        if (rr < 0 || cc < 0 || rr >= rows || cc >= cols) continue;
        const int v = Vote(rr, cc);
        if (v >= 2) {
            lightSum += Mean(rr, cc);
            ++lightCount;
        } else if (v <= -4) {
            darkSum += Mean(rr, cc);
            ++darkCount;
        }
    }
    // Needs surely light and surely dark neighbours to compare with; otherwise the module stays
    // undecided for DecideByNeighbourhoodMean.
    if (lightCount == 0 || darkCount == 0) return;
    const int dL = std::abs(m - lightSum / lightCount), dD = std::abs(m - darkSum / darkCount);
    // The closer mean wins and a tie goes to dark. For m = 120, light neighbours at 200 and dark
    // ones at 60, the distances are 80 and 60, so the module is dark and the second value is 10.
    s.first = dD > dL ? kModuleLight : kModuleDark;
    s.second = std::abs(dL - dD) / 2;
}

// Averages a narrower core than ComputeCellMeans does. The span 1 to 17 shrinks to 5 to 13 and
// then to 7 to 11, both ends included. Returns fallback if the cell has no bounds or no pixels in
// the image.
int ImageModuleInfo::CentreMean(int r, int c, int fallback) const {
    int32_t b[4];
    if (!image || !CellBounds(r, c, b)) return fallback;
    int top = b[0] + 1, bottom = b[1], left = b[2] + 1, right = b[3];
    for (int* span : {&top, &left}) {
        int& a = *span;
        int& e = span == &top ? bottom : right;
        if (e - a >= 6) {
            ShrinkSpan(a, e);
            if (e - a >= 4) {
                // Repeats the shrinking by hand, since ShrinkSpan leaves spans below 6 as they are
                // and this second round starts at 4.
                const int a0 = a, e0 = e;
                a = RoundHalfAway((3.0f * a0 + e0) * 0.25f);
                e = RoundHalfAway((3.0f * e0 + a0) * 0.25f);
            }
        }
    }
    const int mean = RectMean(*image, top, bottom + 1, left, right + 1);
    return mean < 0 ? fallback : mean;
}

// Last resort for an undecided module: compares it with its neighbours' means and, if it hardly
// differs from them, with their states. It decides in every case except a grid of one module,
// which has no neighbours.
void ImageModuleInfo::DecideByNeighbourhoodMean(int r, int c) {
    const int m = Mean(r, c);
    int S = 0, N = 0, SD = 0, ND = 0, lo = 256, hi = -1;
    ModuleColorStatus F = kModuleUndecided;
    for (const Offset& o : kEightNeighbourOffsets) {
        const int rr = r + o.r, cc = c + o.c;
        if (rr < 0 || cc < 0 || rr >= rows || cc >= cols) continue;
        const int v = Mean(rr, cc);
        S += v;
        ++N;
        const ModuleColorStatus s = State(rr, cc).first;
        if (s != kModuleUndecided) {
            SD += v;
            ++ND;
            // F is the state of the first decided neighbour in offset order, starting with the one
            // above.
            if (F == kModuleUndecided) F = s;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (N == 0) return;
    ModuleState& state = State(r, c);
    // For DotCode the cell mean stands in for the core mean, as that constructor sets no grid
    // lines.
    const int C = dotCode ? m : CentreMean(r, c, m);
    const int R = static_cast<int>(lightLevels[1]) - static_cast<int>(darkLevels[2]);
    // Tests whether m lies within a tenth of the light to dark range of the neighbours' mean,
    // multiplied by N to avoid a division. With R = 150, N = 8 and S = 960, m = 110 differs by 80,
    // below the limit of 120; m = 100 differs by 160 and goes to the final comparison.
    if (std::abs(m * N - S) < (R * N) / 10) {
        if (F == kModuleLight) {
            if (m >= lo) {
                if (dotCode) {
                    state.first = kModuleLight;
                    return;
                }
            } else if (std::abs(m * ND - SD) >= (R * ND) / 10) {
                state.first = kModuleDark;
                return;
            } else if (std::abs(C - m) < m / 5) {
                state.first = kModuleLight;
                return;
            }
        } else if (F == kModuleDark) {
            if (m <= hi) {
                if (dotCode) {
                    state.first = kModuleDark;
                    return;
                }
            } else if (std::abs(m * ND - SD) >= (R * ND) / 10) {
                state.first = kModuleLight;
                return;
            } else if (std::abs(C - m) < m / 5) {
                state.first = kModuleDark;
                return;
            }
        }
    }
    // Compares with the plain neighbour mean; a tie gives dark. The second value is set only here,
    // as the returns above leave it unchanged.
    state.first = m * N > S ? kModuleLight : kModuleDark;
    state.second = std::abs(S / N - m);
}

// Overwrites every second module in row-major order with light, keeping its mean as second value.
// An odd column count makes a checkerboard: with 5 columns and start 1, row 0 gets columns 1 and
// 3, row 1 gets 0, 2 and 4.
void ImageModuleInfo::MarkDotCodeGapModules(unsigned char start) {
    for (int i = start; i < rows * cols; i += 2)
        (*states)[static_cast<size_t>(i)] = ModuleState(kModuleLight, (*means)[static_cast<size_t>(i)]);
}

// True if the average module is over 5 pixels high or wide, measured across the whole grid. With
// several blocks the first and last cell supply the outer edges, and a missing one gives false.
bool ImageModuleInfo::HasLargeModules() const {
    if (rows < 1 || cols < 1) return false;
    int height = 0, width = 0;
    if (singleGrid && static_cast<int>(rowLines.size()) > rows && static_cast<int>(colLines.size()) > cols) {
        height = rowLines[rows] - rowLines[0];
        width = colLines[cols] - colLines[0];
    } else if (blockMap) {
        int32_t a[4], b[4];
        if (!blockMap->GetCellBounds(0, 0, a) || !blockMap->GetCellBounds(rows - 1, cols - 1, b)) return false;
        height = b[1] - a[0];
        width = b[3] - a[2];
    }
    return height > 5 * rows || width > 5 * cols;
}

// Also wipes marks and preset votes, so fixed modules must be marked again. Means and levels stay,
// and with votes at 0 ResolveUndecidedModules decides nothing until VoteByLevels has run.
void ImageModuleInfo::ClearDecisions() {
    for (int i = 0; i < rows * cols; ++i) {
        (*states)[static_cast<size_t>(i)] = ModuleState(kModuleUndecided, -1);
        (*votes)[static_cast<size_t>(i)] = 0;
    }
}

// The bit matrix is addressed as (x, y), hence column before row. Undecided modules remain unset,
// just like light ones.
VLRef<zxing::BitMatrix> ImageModuleInfo::DarkModuleMatrix() const {
    VLRef<zxing::BitMatrix> out(new zxing::BitMatrix(static_cast<size_t>(cols), static_cast<size_t>(rows)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (State(r, c).first == kModuleDark) out->Set(static_cast<size_t>(c), static_cast<size_t>(r));
    return out;
}

// Raises the contrast of each mean against its eight neighbours. The weights add up to 1, so flat
// areas stay as they are (900 - 800 = 100), while 110 among neighbours of 100 becomes 990 - 800 =
// 190.
void ImageModuleInfo::SharpenCellMeans() {
    const int n = rows * cols;
    // Neighbours must be read from the unsharpened values, or cells already rewritten in this pass
    // would feed into the next ones.
    std::vector<int> copy(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) copy[static_cast<size_t>(i)] = (*means)[static_cast<size_t>(i)];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int own = copy[static_cast<size_t>(Index(r, c))];
            int sum = 0;
            for (const Offset& o : kEightNeighbourOffsets) {
                const int rr = r + o.r, cc = c + o.c;
                // A neighbour outside the grid counts as the module's own mean, so borders get no
                // false contrast.
                sum += (rr < 0 || cc < 0 || rr >= rows || cc >= cols) ? own : copy[static_cast<size_t>(Index(rr, cc))];
            }
            (*means)[static_cast<size_t>(Index(r, c))] = static_cast<unsigned char>(std::min(255, std::max(0, 9 * own - sum)));
        }
    }
}

}  // namespace qtx
}  // namespace velorin
