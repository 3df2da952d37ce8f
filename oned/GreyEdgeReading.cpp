// EAN/UPC characters read again from the grey level at the row's edges.
#include "oned/GreyEdgeReading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "oned/FragmentDecoder.h"

namespace velorin {
namespace qtx {

namespace {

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
    for (int j = 0; j < std::max(1, r.length); ++j) {
        const int g = RunPixel(grey, r, j);
        if (g < 0) return -1;
        level = bar ? std::min(level, g) : std::max(level, g);
    }
    return level;
}

}  // namespace

double GreyEdgeBetweenRuns(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs, int k) {
    const ProbeLineRun& a = runs[static_cast<size_t>(k - 1)];
    const ProbeLineRun& b = runs[static_cast<size_t>(k)];
    const double binaryEdge = b.startSample - 0.5;
    const int la = RunLevel(grey, a), lb = RunLevel(grey, b);
    const int ga = GreyAt(grey, a.lastX, a.lastY), gb = GreyAt(grey, b.firstX, b.firstY);
    if (la < 0 || lb < 0 || ga < 0 || gb < 0 || la == lb || ga == gb) return binaryEdge;
    const double half = 0.5 * (la + lb);
    // From the centre of a's last pixel to that of b's first, linearly between their levels.
    const double f = std::clamp((ga - half) / static_cast<double>(ga - gb), 0.0, 1.0);
    return b.startSample - 1 + f;
}

bool GreyEdgesReadAnotherText(const VLMatrix& grey, const std::vector<ProbeLineRun>& runs,
                              const std::vector<const OnedUnit*>& units, bool forward, std::string& runsText) {
    const int n = static_cast<int>(runs.size());
    constexpr int kMostCharacters = 12;
    int read[kMostCharacters], given[kMostCharacters];
    int k = 0;
    for (const OnedUnit* unit : units) {
        const OnedUnit& u = *unit;
        if (!(u.kind & 1) || u.lastRun - u.firstRun != 3) continue;
        if (u.firstRun < 1 || u.lastRun + 1 >= n || k == kMostCharacters) return false;
        given[k] = u.candidates[0].value;
        if (given[k] < 0) return false;
        double edge[5];
        for (int i = 0; i < 5; ++i) {
            const int r = u.firstRun + i;
            // Runs taken apart or joined since sampling leave no pixel edge to refine.
            if (runs[static_cast<size_t>(r)].startSample !=
                runs[static_cast<size_t>(r - 1)].startSample + runs[static_cast<size_t>(r - 1)].length)
                return false;
            edge[i] = GreyEdgeBetweenRuns(grey, runs, r);
        }
        // Widths in code order, in thousandths of a sample.
        int w[4];
        for (int i = 0; i < 4; ++i) {
            const double width = forward ? edge[i + 1] - edge[i] : edge[4 - i] - edge[3 - i];
            w[i] = static_cast<int>(std::lround(1000.0 * width));
        }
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

}  // namespace qtx
}  // namespace velorin
