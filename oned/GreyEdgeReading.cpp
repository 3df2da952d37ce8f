// EAN/UPC and Code 128 characters read again from the grey level at the row's edges.
#include "oned/GreyEdgeReading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "oned/FragmentDecoder.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kMostGreyElements = 8;

int GreyAt(const VLMatrix& grey, int x, int y) {
    if (x < 0 || y < 0 || x >= grey.Cols() || y >= grey.Rows()) return -1;
    return grey.Ptr<uint8_t>(y)[x];
}

// Pixel j of run r, on the line from its first to its last pixel.
int RunPixel(const VLMatrix& grey, const ProbeLineRun& r, int j) {
    if (r.length <= 1) return GreyAt(grey, r.firstX, r.firstY);
    const double f = static_cast<double>(j) / (r.length - 1);
    return GreyAt(grey, static_cast<int>(std::lround(r.firstX + f * (r.lastX - r.firstX))),
                  static_cast<int>(std::lround(r.firstY + f * (r.lastY - r.firstY))));
}

// The darkest pixel of a bar run, the lightest of a space run; -1 outside the image.
int RunLevel(const VLMatrix& grey, const ProbeLineRun& r) {
    const bool bar = r.colour != 255;
    int level = bar ? 256 : -1;
    // A run along a row, a column or a diagonal steps whole pixels: nothing to round.
    const int steps = r.length - 1, dx = r.lastX - r.firstX, dy = r.lastY - r.firstY;
    const bool whole = steps > 0 && (dx == 0 || std::abs(dx) == steps) && (dy == 0 || std::abs(dy) == steps);
    for (int j = 0; j < std::max(1, r.length); ++j) {
        const int g = whole ? GreyAt(grey, r.firstX + j * dx / steps, r.firstY + j * dy / steps) : RunPixel(grey, r, j);
        if (g < 0) return -1;
        level = bar ? std::min(level, g) : std::max(level, g);
    }
    return level;
}

// The edge between runs a and b of levels la and lb.
double EdgeBetween(const VLMatrix& grey, const ProbeLineRun& a, const ProbeLineRun& b, int la, int lb) {
    const double binaryEdge = b.startSample - 0.5;
    const int ga = GreyAt(grey, a.lastX, a.lastY), gb = GreyAt(grey, b.firstX, b.firstY);
    if (la < 0 || lb < 0 || ga < 0 || gb < 0 || la == lb || ga == gb) return binaryEdge;
    const double half = 0.5 * (la + lb);
    // From the centre of a's last pixel to that of b's first, linearly between their levels.
    const double f = std::clamp((ga - half) / static_cast<double>(ga - gb), 0.0, 1.0);
    return b.startSample - 1 + f;
}

}  // namespace

double GreyEdgeBetweenRuns(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs, int k) {
    const ProbeLineRun& a = runs[static_cast<size_t>(k - 1)];
    const ProbeLineRun& b = runs[static_cast<size_t>(k)];
    return EdgeBetween(grey, a, b, RunLevel(grey, a), RunLevel(grey, b));
}

bool GreyElementWidths(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs, int first, int count,
                       bool forward, int* widths) {
    const int n = static_cast<int>(runs.size());
    if (count < 1 || count > kMostGreyElements || first < 1 || first + count >= n) return false;
    double edge[kMostGreyElements + 1];
    // Each run's level once: it serves the edges on both of its sides.
    int level = RunLevel(grey, runs[static_cast<size_t>(first - 1)]);
    for (int i = 0; i <= count; ++i) {
        const ProbeLineRun& r = runs[static_cast<size_t>(first + i)];
        const ProbeLineRun& before = runs[static_cast<size_t>(first + i - 1)];
        // Runs taken apart or joined since sampling leave no pixel edge to refine.
        if (r.startSample != before.startSample + before.length) return false;
        const int next = RunLevel(grey, r);
        edge[i] = EdgeBetween(grey, before, r, level, next);
        level = next;
    }
    for (int i = 0; i < count; ++i) {
        const double width = forward ? edge[i + 1] - edge[i] : edge[count - i] - edge[count - 1 - i];
        widths[i] = static_cast<int>(std::lround(1000.0 * width));
    }
    return true;
}

bool GreyEdgesReadAnotherText(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs,
                              const std::vector<const OnedUnit*>& units, bool forward, std::string& runsText) {
    constexpr int kMostCharacters = 12;
    int read[kMostCharacters], given[kMostCharacters];
    int k = 0;
    for (const OnedUnit* unit : units) {
        const OnedUnit& u = *unit;
        if (!(u.kind & 1) || u.lastRun - u.firstRun != 3) continue;
        if (k == kMostCharacters) return false;
        given[k] = u.candidates[0].value;
        int w[4];
        if (given[k] < 0 || !GreyElementWidths(grey, runs, u.firstRun, 4, forward, w)) return false;
        const bool firstIsBar = runs[static_cast<size_t>(forward ? u.firstRun : u.lastRun)].colour != 255;
        read[k] = SimilarEdgeEanCharacter(w, firstIsBar);
        if (read[k] < 0) return false;
        ++k;
    }
    if (k == 0 || !EanUpcValuesPassChecks(read, k)) return false;
    std::string greyText;
    EanUpcValuesPassChecks(read, k, &greyText);
    return EanUpcValuesPassChecks(given, k, &runsText) && runsText != greyText;
}

bool GreyEdgesReadAnotherCode128(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs,
                                 const std::vector<const OnedUnit*>& units, bool forward) {
    int start = -1, count = 0, sum = 0, last = -1;
    bool differs = false;
    for (const OnedUnit* unit : units) {
        const OnedUnit& u = *unit;
        if (u.kind == kUnitStart) {
            start = u.candidates[0].value;
            continue;
        }
        if (u.kind != kUnitCharacter) continue;
        int w[6];
        if (u.lastRun - u.firstRun != 5 || !GreyElementWidths(grey, runs, u.firstRun, 6, forward, w)) return false;
        const int v = SimilarEdgeCode128Character(w);
        if (v < 0) return false;
        differs = differs || v != u.candidates[0].value;
        // Each character but the last (the check character) weighs by its place.
        if (last >= 0) sum += last * count;
        last = v;
        ++count;
    }
    // Start A, B, C are the table's rows 103..105, held as 3..5.
    if (start < 3 || start > 5 || count < 2) return false;
    return differs && (start + 100 + sum) % 103 == last;
}
}  // namespace qtx
}  // namespace velorin
