/*
 * Turns a located QR area into a ranked list of sampling candidates, then samples a candidate into
 * a matrix of modules. BuildCandidates takes three finder patterns from the searcher, estimates
 * the grid size for each usable set of centre estimates, fits a grid-to-pixel transform and, on
 * request, looks for the whole alignment grid. What it stores in a candidate decides how
 * SampleCandidate works later: one transform for the whole symbol, or SampleByAlignmentGrid with
 * one transform per block. Grid coordinates are in modules with centres at .5, and image points
 * are in pixels of the binarised image.
 */
#include "decode/QRModuleSampler.h"

#include <algorithm>
#include <cmath>

#include "decode/MultiFormatReader.h"
#include "geometry/LineSegment.h"
#include "locate/AlignmentPatternFinder.h"
#include "locate/FinderPatternSearcher.h"
#include "matrix/QRVersion.h"

namespace velorin {
namespace qtx {

using zxing::BitMatrix;
using zxing::ResultPoint;
using zxing::ResultPointList;
using zxing::qrcode::AlignmentPattern;
using zxing::qrcode::AlignmentPatternFinder;
using zxing::qrcode::FinderPattern;
using zxing::qrcode::FinderPatternInfo;
using zxing::qrcode::QRVersion;

namespace {

// Sizes run 21, 25, 29 and so on; the largest that passes is 177, because 181 exceeds the limit.
bool IsQRSize(int d) { return d % 4 == 1 && d >= 21 && d <= 180; }

// A negative x marks a centre estimate as absent.
bool Present(const ResultPoint& p) { return p.GetX() >= 0.0f; }

// Exact comparison without tolerance: only estimates that coincide completely count as duplicates.
bool SamePoint(const ResultPoint& a, const ResultPoint& b) { return a.GetX() == b.GetX() && a.GetY() == b.GetY(); }

// Returns a reference, so an unknown version needs the static empty list to refer to; callers test
// for empty rather than for failure.
const std::vector<int>& AlignmentCentres(int version) {
    static const std::vector<int> none;
    const QRVersion* v = QRVersion::GetVersionForNumber(version, false, false);
    return v ? v->GetAlignmentPatternCenters() : none;
}

}  // namespace

QTXQRModuleSampler::QTXQRModuleSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                       void* codeContext, bool model1)
    : QTXBarocdeModuleSampler(binImage, grayImage, codeContext), model1(model1) {}

QTXQRModuleSampler::~QTXQRModuleSampler() {}

VLRef<VLMatrix> QTXQRModuleSampler::BuildTransform(const ResultPoint* topLeft, const ResultPoint* topRight,
                                                   const ResultPoint* bottomLeft, const ResultPoint* alignment,
                                                   int columns, int rows) {
    if (!topLeft || !topRight || !bottomLeft) return VLRef<VLMatrix>();
    // A finder centre lies 3.5 modules in from the symbol's edges. For 25 columns and rows, d is
    // 21.5.
    const float d = static_cast<float>((columns + rows) >> 1) - 3.5f;
    VLPoint_<float> grid[4] = {{3.5f, 3.5f}, {d, 3.5f}, {d, d}, {3.5f, d}};
    // Without an alignment point the fourth corner completes the parallelogram as topRight -
    // topLeft + bottomLeft, so this fit cannot express perspective.
    VLPoint_<float> pixels[4] = {{topLeft->GetX(), topLeft->GetY()},
                                 {topRight->GetX(), topRight->GetY()},
                                 {topRight->GetX() - topLeft->GetX() + bottomLeft->GetX(),
                                  topRight->GetY() - topLeft->GetY() + bottomLeft->GetY()},
                                 {bottomLeft->GetX(), bottomLeft->GetY()}};
    // The alignment pattern sits three modules inward of that fourth corner on both axes: for size
    // 25 at 18.5, the centre of module 18. Grid point and pixel point have to be replaced
    // together, or the fit pairs different places.
    if (alignment) {
        grid[2] = VLPoint_<float>(d - 3.0f, d - 3.0f);
        pixels[2] = VLPoint_<float>(alignment->GetX(), alignment->GetY());
    }
    return QuadToQuadTransform(grid, pixels);
}

VLRef<VLMatrix> QTXQRModuleSampler::BuildCandidateTransform(const ResultPoint* topLeft, const ResultPoint* topRight,
                                                            const ResultPoint* bottomLeft,
                                                            const ResultPoint* alignment, int columns, int rows) {
    if (!alignment) return BuildTransform(topLeft, topRight, bottomLeft, nullptr, columns, rows);
    // A shifted copy is used, so the alignment centre shared by the other candidates stays as it
    // is.
    const ResultPoint centred(alignment->GetX() + 0.5f, alignment->GetY() + 0.5f, true);
    return BuildTransform(topLeft, topRight, bottomLeft, &centred, columns, rows);
}

// Both module sizes must be above zero; BuildCandidates rejects values below 1 beforehand. With
// distances 56 and 60 and modules of 4 pixels, a = 14 and b = 15, their halved sum is 14, and the
// result is 21.
int QTXQRModuleSampler::EstimateDimension(float distanceTop, float distanceLeft, float mx, float my) {
    const int a = static_cast<int>(distanceTop / mx + 0.5f);
    const int b = static_cast<int>(distanceLeft / my + 0.5f);
    // The finder centres are seven modules closer together than the symbol is wide, hence the 7.
    int dim = ((a + b) >> 1) + 7;
    // An estimate one off a valid size is moved to it: 22 becomes 21 and 24 becomes 25. 23 is
    // equally far from both and stays for DimensionChoices to split.
    if (dim % 4 == 2)
        dim -= 1;
    else if (dim % 4 == 0)
        dim += 1;
    return dim;
}

int QTXQRModuleSampler::DimensionChoices(int dim, int choices[2]) {
    // 23 gives 21 and 25. At the ends one of the two is no valid size, as with 19 giving 17 and
    // 21, and the caller's IsQRSize check drops it.
    if (dim % 4 == 3) {
        choices[0] = dim - 2;
        choices[1] = dim + 2;
        return 2;
    }
    if (dim >= 17 && dim <= 21) dim = 21;
    if (dim >= 177 && dim <= 181) dim = 177;
    choices[0] = dim;
    return 1;
}

// Reads both copies of the 18-bit version information, six by three modules each, stepping from
// the finder centres by each pattern's own module size. Both copies must decode to the same
// version, since the caller replaces its size estimate with the answer.
int QTXQRModuleSampler::ReadVersionBlocks(const FinderPattern& trPattern, const FinderPattern& blPattern,
                                          const ResultPoint& tr, const ResultPoint& bl) const {
    const VLMatrix& image = *binImage;
    const int W = image.Cols(), H = image.Rows();
    // One pixel decides a module. Coordinates are clamped into the image, so a pattern near the
    // border cannot cause a read outside it.
    auto dark = [&](float x, float y) {
        const int px = std::min(std::max(RoundHalfAway(x), 0), W - 1);
        const int py = std::min(std::max(RoundHalfAway(y), 0), H - 1);
        return image.Ptr<uint8_t>(py)[px] < 128;
    };
    // Near the top-right pattern: rows bottom to top, columns right to left, first bit highest.
    uint32_t top = 0, left = 0;
    {
        const float mx = trPattern.moduleSizeX, my = trPattern.moduleSizeY;
        // The finder centre is at module 3.5 from the right edge, so five modules further left is
        // the centre of the block's nearest column. The six rows go from two modules below the
        // finder centre to three above it.
        const float x0 = static_cast<float>(static_cast<int>(tr.GetX() - 5 * mx));
        const float y0 = tr.GetY() + 2 * my, y5 = tr.GetY() - 3 * my;
        for (int i = 0; i < 6; ++i) {
            const float y = y0 + (y5 - y0) * static_cast<float>(i) / 5.0f;
            for (int k = 0; k < 3; ++k) top = (top << 1) | (dark(x0 - static_cast<float>(k) * mx, y) ? 1u : 0u);
        }
    }
    {
        // The same block transposed: x and y swap roles, so the bits come out in the same order
        // and one decoder serves both.
        const float mx = blPattern.moduleSizeX, my = blPattern.moduleSizeY;
        const float y0 = static_cast<float>(static_cast<int>(bl.GetY() - 5 * my));
        const float x0 = bl.GetX() + 2 * mx, x5 = bl.GetX() - 3 * mx;
        for (int i = 0; i < 6; ++i) {
            const float x = x0 + (x5 - x0) * static_cast<float>(i) / 5.0f;
            for (int k = 0; k < 3; ++k) left = (left << 1) | (dark(x, y0 - static_cast<float>(k) * my) ? 1u : 0u);
        }
    }
    const QRVersion* a = QRVersion::DecodeVersionInformation(top);
    const QRVersion* b = QRVersion::DecodeVersionInformation(left);
    if (!a || !b || a->GetVersionNumber() != b->GetVersionNumber()) return 0;
    return a->GetVersionNumber();
}

// Searches a square reaching f modules to each side of the expected point, clipped to the image.
// At x = 100 with modules of 4 pixels and f = 4 it covers columns 84 to 115.
VLRef<AlignmentPattern> QTXQRModuleSampler::FindAlignment(float x, float y, float moduleSize, int f) const {
    const float half = static_cast<float>(f) * moduleSize;
    const int W = binImage->Cols(), H = binImage->Rows();
    const int left = std::max(0, static_cast<int>(x - half));
    const int right = std::min(W, static_cast<int>(x + half));
    const int top = std::max(0, static_cast<int>(y - half));
    const int bottom = std::min(H, static_cast<int>(y + half));
    // Also catches a point outside the image, where the clipped extent turns negative; the casts
    // to uint64_t below would make that a huge width or height.
    if (static_cast<float>(right - left) < 3 * moduleSize || static_cast<float>(bottom - top) < 3 * moduleSize)
        return VLRef<AlignmentPattern>();
    VLRef<AlignmentPatternFinder> finder(new AlignmentPatternFinder(
        binImage, static_cast<uint64_t>(left), static_cast<uint64_t>(top), static_cast<uint64_t>(right - left),
        static_cast<uint64_t>(bottom - top), moduleSize));
    return finder->Find();
}

SamplerResultList QTXQRModuleSampler::BuildCandidates(const QTX_CodeArea& area, bool keepDetails,
                                                      int partitionModes) {
    SamplerResultList list;
    // Pixels are read through Ptr<uint8_t> further on, so just a single-channel 8-bit image is
    // accepted.
    if (!binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1) return list;
    const ReaderFormatMasks* masks = static_cast<const ReaderFormatMasks*>(codeContext);
    bool outside = false;
    FinderPatternSearcher searcher(binImage, false);
    VLRef<FinderPatternInfo> info = searcher.Find(area, &outside);
    if (!info || !info->GetTopLeft() || !info->GetTopRight() || !info->GetBottomLeft()) return list;
    // Order matters: index 0 is top-left, 1 top-right and 2 bottom-left throughout this method.
    // The raw pointers rely on info staying alive.
    const FinderPattern* patterns[3] = {info->GetTopLeft().Get(), info->GetTopRight().Get(),
                                        info->GetBottomLeft().Get()};
    float mx = (patterns[0]->moduleSizeX + patterns[1]->moduleSizeX + patterns[2]->moduleSizeX) / 3.0f;
    float my = (patterns[0]->moduleSizeY + patterns[1]->moduleSizeY + patterns[2]->moduleSizeY) / 3.0f;
    // The negated comparison also catches NaN. An axis below one pixel borrows the other axis's
    // size, and when neither is usable there are no candidates.
    if (!(mx >= 1.0f)) mx = my;
    if (!(my >= 1.0f)) my = mx;
    if (!(mx >= 1.0f) || !(my >= 1.0f)) return list;
    const float moduleSize = (mx + my) / 2.0f;
    // How far a found alignment pattern may lie from its prediction on each axis: two modules of
    // the smaller pitch.
    const float matchRadius = 2.0f * std::min(mx, my);

    // The sort keys of a candidate: pass is the choice of alignment centre, variant the index of
    // the finder centre estimate.
    struct Entry {
        int pass;
        int variant;
        VLRef<QTXSamplerResult> result;
    };
    std::vector<Entry> entries;
    // Size class, fixed by the first raw estimate of 51 or more: 1 above 100, 2 from 81 to 100, 3
    // from 51 to 80; -1 until then. Larger symbols try fewer centre variants, and the second
    // alignment pass runs just while this is still -1.
    int s = -1;
    // Kept across sizes and centre variants: once a pattern is found, no later round searches for
    // it again.
    VLRef<AlignmentPattern> alignment;
    for (int i = 0; i < 3; ++i) {
        // A finished read elsewhere ends the work, and the candidates built so far are dropped
        // too.
        if (masks && masks->bDone) return SamplerResultList();
        bool skip = false;
        // A variant is usable only if all three patterns have it, since the centres are never
        // mixed between variants.
        for (const FinderPattern* p : patterns)
            if (!Present(p->centreEstimates[i])) skip = true;
        if (skip || (i == 1 && s == 1) || (i == 2 && (s == 1 || s == 2))) continue;
        auto sameOnAll = [&](int a, int b) {
            for (const FinderPattern* p : patterns)
                if (!SamePoint(p->centreEstimates[a], p->centreEstimates[b])) return false;
            return true;
        };
        // A variant equal to an earlier one on all three patterns would just repeat its
        // candidates.
        if (i > 0 && sameOnAll(i, 0)) continue;
        if (i == 2 && sameOnAll(2, 1)) continue;
        const ResultPoint& TL = patterns[0]->centreEstimates[i];
        const ResultPoint& TR = patterns[1]->centreEstimates[i];
        const ResultPoint& BL = patterns[2]->centreEstimates[i];
        const float dTop = ResultPoint::Distance(TL, TR), dLeft = ResultPoint::Distance(TL, BL);
        int dim = EstimateDimension(dTop, dLeft, mx, my);
        if (s == -1 && dim >= 51) s = dim > 100 ? 1 : dim >= 81 ? 2 : 3;
        // A small error in module size grows with the number of modules, so for large estimates
        // the version read from the symbol takes precedence. Version 10, for example, gives 57.
        // When the read fails, the estimate stands.
        if (dim >= 51) {
            const int version = ReadVersionBlocks(*patterns[1], *patterns[2], TR, BL);
            if (version > 0) dim = 4 * version + 17;
        }
        int choices[2];
        const int choiceCount = DimensionChoices(dim, choices);
        for (int k = 0; k < choiceCount; ++k) {
            const int D = choices[k];
            if (!IsQRSize(D)) continue;
            const int V = (D - 17) / 4;
            const std::vector<int>& centres = AlignmentCentres(V);
            // Model 1 symbols skip the search, as do versions without alignment centres; their
            // transform then rests on the finder patterns alone.
            if (!model1 && !alignment && !centres.empty()) {
                // The finder centres span D - 7 modules and the alignment centre lies three short
                // of that. For D = 25 the factor is 15/18, applied along the sum of the top and
                // left sides.
                const float factor = 1.0f - 3.0f / static_cast<float>(D - 7);
                const float px = static_cast<float>(static_cast<int>(TL.GetX() + factor * (TR.GetX() - TL.GetX() + BL.GetX() - TL.GetX())));
                const float py = static_cast<float>(static_cast<int>(TL.GetY() + factor * (TR.GetY() - TL.GetY() + BL.GetY() - TL.GetY())));
                // The window doubles until something is found: D = 25 has limit 6 and tries just
                // 4, D = 45 tries 4 and 8, and D = 69 tries 4, 8 and 16. Starting small favours
                // the pattern nearest the prediction.
                const int limit = D < 68 ? D / 4 : 16;
                for (int f = 4; f <= limit && !alignment; f *= 2) alignment = FindAlignment(px, py, moduleSize, f);
            }
            // Versions 2 to 6 have a single alignment pattern, already used for the transform, so
            // a grid search pays off from version 7.
            const bool gridWanted = (partitionModes & 2) != 0 && (V >= 7 || keepDetails);
            for (int p = 0; p < 2; ++p) {
                // The second pass swaps in the other alignment centre. If both centres coincide it
                // would repeat the first transform.
                if (p == 1 && !(s == -1 && alignment && !SamePoint(alignment->spanCentre, alignment->runCentre)))
                    break;
                const ResultPoint* fourth = nullptr;
                if (alignment) fourth = p == 0 ? &alignment->spanCentre : &alignment->runCentre;
                VLRef<VLMatrix> transform = BuildCandidateTransform(&TL, &TR, &BL, fourth, D, D);
                if (!transform || transform->IsEmpty()) continue;
                const int n = static_cast<int>(centres.size());
                std::vector<VLPoint_<float>> gridPoints;
                std::vector<VLRef<zxing::AlignPatternRingPoints>> rings;
                int row = -1;
                if (gridWanted && n > 0) {
                    VLRef<zxing::AlignPatternRingPoints> blank(new zxing::AlignPatternRingPoints());
                    gridPoints.reserve(static_cast<size_t>(n * n));
                    // Nodes are stored row by row, index a * n + b, as module centres;
                    // MapGridPoints then replaces them with predicted pixel positions.
                    for (int a = 0; a < n; ++a)
                        for (int b = 0; b < n; ++b)
                            gridPoints.emplace_back(static_cast<float>(centres[static_cast<size_t>(b)]) + 0.5f,
                                                    static_cast<float>(centres[static_cast<size_t>(a)]) + 0.5f);
                    MapGridPoints(*transform, gridPoints);
                    int found = 0;
                    for (int a = 0; a < n; ++a) {
                        for (int b = 0; b < n; ++b) {
                            VLPoint_<float>& g = gridPoints[static_cast<size_t>(a * n + b)];
                            // These three nodes fall on finder patterns, where no alignment
                            // pattern exists. They keep their prediction, and a blank entry keeps
                            // rings in step with gridPoints.
                            const bool finderCorner = (a == 0 && b == 0) || (a == 0 && b == n - 1) ||
                                                      (a == n - 1 && b == 0);
                            if (finderCorner) {
                                rings.push_back(blank);
                                continue;
                            }
                            VLRef<AlignmentPattern> hit;
                            // Converting a non-finite coordinate to int inside FindAlignment would
                            // be undefined.
                            if (std::isfinite(g.x) && std::isfinite(g.y)) hit = FindAlignment(g.x, g.y, moduleSize, 3);
                            // A hit further away is more likely a neighbouring structure than this
                            // node's pattern, so the prediction is preferred.
                            if (hit && std::fabs(hit->GetX() - g.x) <= matchRadius &&
                                std::fabs(hit->GetY() - g.y) <= matchRadius) {
                                g = VLPoint_<float>(hit->GetX(), hit->GetY());
                                rings.push_back(hit->ringPoints ? hit->ringPoints : blank);
                                ++found;
                            } else {
                                // The sign of x serves as the not-found flag: a prediction at 120
                                // is stored as -120, and users of the position take its absolute
                                // value.
                                g.x = -g.x;
                                rings.push_back(blank);
                            }
                        }
                    }
                    // At least half of the searched nodes must be found: with n = 3 there are six,
                    // so three are enough. The row is the version minus 2, and
                    // SampleByAlignmentGrid adds the 2 back.
                    if (D >= 25 && 2 * found >= n * n - 3) row = V - 2;
                }
                // The symbol's outer corners in module units, clockwise from the top left, so the
                // reported corners enclose the outermost modules.
                std::vector<VLPoint_<float>> cornerGrid = {{0.0f, 0.0f},
                                                           {static_cast<float>(D), 0.0f},
                                                           {static_cast<float>(D), static_cast<float>(D)},
                                                           {0.0f, static_cast<float>(D)}};
                MapGridPoints(*transform, cornerGrid);
                ResultPointList corners;
                for (const VLPoint_<float>& c : cornerGrid)
                    corners.emplace_back(new AlignmentPattern(c.x, c.y, moduleSize));
                // Scales the distance between finder centres up to the full symbol: 72 pixels over
                // 18 modules at D = 25 give a width of 100.
                const int width = static_cast<int>(dTop / static_cast<float>(D - 7) * static_cast<float>(D));
                const int height = static_cast<int>(dLeft / static_cast<float>(D - 7) * static_cast<float>(D));
                VLRef<QTXSamplerResult> r(new QTXSamplerResult(corners, transform, width, height, outside, moduleSize));
                r->SetModuleCounts(D, 0);
                // Variant in the upper bits, pass in the lowest: variant 2 in pass 1 has id 33.
                r->candidateId = (i << 4) | p;
                if (row >= 0) {
                    r->gridPoints = gridPoints;
                    r->alignmentPatterns = rings;
                    r->alignmentVersionRow = row;
                    if (keepDetails) {
                        for (int a = 0; a + 1 < n; ++a)
                            for (int b = 0; b + 1 < n; ++b) {
                                auto at = [&](int ra, int cb) {
                                    const VLPoint_<float>& g = gridPoints[static_cast<size_t>(ra * n + cb)];
                                    return VLPoint_<float>(std::fabs(g.x), g.y);
                                };
                                const VLPoint_<float> tl = at(a, b), tr = at(a, b + 1), bl = at(a + 1, b),
                                                      br = at(a + 1, b + 1);
                                const float dc = static_cast<float>(centres[static_cast<size_t>(b + 1)] -
                                                                    centres[static_cast<size_t>(b)]);
                                const float dr = static_cast<float>(centres[static_cast<size_t>(a + 1)] -
                                                                    centres[static_cast<size_t>(a)]);
                                // Mean of two opposite sides divided by the modules between the
                                // lines: sides of 66 and 62 pixels over 16 modules give a pitch of
                                // 4.
                                r->cellModulePitches.emplace_back(((tr.x - tl.x) + (br.x - bl.x)) / 2.0f / dc,
                                                                  ((bl.y - tl.y) + (br.y - tr.y)) / 2.0f / dr);
                            }
                    }
                }
                if (keepDetails) {
                    for (int k2 = 0; k2 < 3; ++k2) {
                        r->finderPatterns[k2] = VLRef<FinderPattern>(const_cast<FinderPattern*>(patterns[k2]));
                        r->finderRingPoints[2 * k2] = patterns[k2]->horizontalRingPoints;
                        r->finderRingPoints[2 * k2 + 1] = patterns[k2]->verticalRingPoints;
                    }
                }
                entries.push_back(Entry{p, i, r});
            }
        }
    }
    // Pass comes before variant, so each finder variant gets its first alignment centre tried
    // before any second one. Stability keeps two sizes of the same pass and variant in order, the
    // smaller first.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.pass != b.pass ? a.pass < b.pass : a.variant < b.variant;
    });
    for (Entry& e : entries) list.push_back(e.result);
    return list;
}

bool QTXQRModuleSampler::SampleCandidate(VLRef<QTXSamplerResult>& candidate, VLRef<VLMatrix>& moduleGrayMatrix,
                                         bool keepFailed) {
    if (!candidate) return false;
    bool ok;
    // -1 means that too little of the alignment grid was found, or that it was not searched, so
    // one transform serves the whole symbol.
    if (candidate->alignmentVersionRow == -1) {
        int confidence = 100;
        VLRef<BitMatrix> none;
        // The column count is passed for the rows as well: the symbol is square, and
        // BuildCandidates sets the second count to 0.
        VLRef<BitMatrix> bits = SampleModuleGrid(
            this, binImage, moduleGrayMatrix, candidate->moduleCountX, candidate->moduleCountX,
            candidate->transform.Get(), confidence, candidate->moduleSize >= 5.0f, true,
            candidate->allowOutsideModules, 0, 0, none, false);
        ok = static_cast<bool>(bits);
        if (ok) {
            candidate->bits = bits;
            candidate->confidence = confidence;
        }
    } else {
        ok = SampleByAlignmentGrid(*candidate, moduleGrayMatrix);
    }
    if (!ok && !keepFailed) candidate.Reset();
    return ok;
}

// Covers the symbol with rectangles whose corners are found alignment patterns and fits a
// transform to each, so local bending distorts just the block it lies in. Bits and confidence are
// stored at the very end, so a failure leaves the candidate's earlier values in place.
bool QTXQRModuleSampler::SampleByAlignmentGrid(QTXSamplerResult& candidate, VLRef<VLMatrix>& moduleGrayMatrix) {
    const int D = candidate.moduleCountX;
    const std::vector<int>& p = AlignmentCentres(candidate.alignmentVersionRow + 2);
    const int n = static_cast<int>(p.size());
    if (D <= 0 || n < 2 || candidate.gridPoints.size() != static_cast<size_t>(n * n) || !binImage ||
        binImage->IsEmpty())
        return false;
    // Finder corners count as found: they were never searched, and their predictions derive from
    // the finder centres.
    auto found = [&](int a, int b) {
        if ((a == 0 && b == 0) || (a == 0 && b == n - 1) || (a == n - 1 && b == 0)) return true;
        return candidate.gridPoints[static_cast<size_t>(a * n + b)].x >= 0.0f;
    };
    // Line indices -1 and n stand for the symbol's borders, beyond the first and last alignment
    // lines.
    auto onBorder = [n](int line) { return line < 0 || line >= n; };
    const int cells = n - 1;
    std::vector<char> covered(static_cast<size_t>(cells * cells), 0);
    struct Block {
        int T, B, L, R;
    };
    std::vector<Block> blocks;
    for (int r = 0; r < cells; ++r) {
        for (int c = 0; c < cells; ++c) {
            if (covered[static_cast<size_t>(r * cells + c)]) continue;
            // Some rectangle always qualifies: T = 0, B = n, L = -1, R = n - 1 needs nothing but
            // the top-right finder corner. No cell is therefore left without a block.
            bool have = false, bestInner = false;
            int bestArea = 0;
            Block best{0, 0, 0, 0};
            // Tries each rectangle of lines that contains cell (r, c). The cost stays small
            // because n is the number of alignment lines, not of modules.
            for (int T = r; T >= -1; --T)
                for (int L = c; L >= -1; --L)
                    for (int R = c + 1; R <= n; ++R)
                        for (int B = r + 1; B <= n; ++B) {
                            // A block from border to border would have no found pattern to hold it
                            // on that axis.
                            if ((L == -1 && R == n) || (T == -1 && B == n)) continue;
                            const int ys[2] = {T, B}, xs[2] = {L, R};
                            bool ok = true;
                            for (int a : ys)
                                for (int b : xs)
                                    if (!onBorder(a) && !onBorder(b) && !found(a, b)) ok = false;
                            if (!ok) continue;
                            const bool inner = !onBorder(T) && !onBorder(B) && !onBorder(L) && !onBorder(R);
                            const int area = (B - T) * (R - L);
                            // A block with four real corners beats one touching a border; among
                            // equals the smaller wins, as it follows the distortion more closely.
                            if (!have || (inner && !bestInner) || (inner == bestInner && area < bestArea)) {
                                have = true;
                                bestInner = inner;
                                bestArea = area;
                                best = Block{T, B, L, R};
                            }
                        }
            if (!have) continue;
            blocks.push_back(best);
            for (int rr = std::max(0, best.T); rr < std::min(n - 1, best.B); ++rr)
                for (int cc = std::max(0, best.L); cc < std::min(n - 1, best.R); ++cc)
                    covered[static_cast<size_t>(rr * cells + cc)] = 1;
        }
    }
    const VLMatrix* grey = grayImage && !grayImage->IsEmpty() && grayImage->Type() == CV_8UC1 ? grayImage.Get()
                                                                                               : nullptr;
    // The caller's matrix is reused if it is large enough, otherwise replaced by a zeroed D by D
    // one.
    if (grey && (!moduleGrayMatrix || moduleGrayMatrix->Type() != CV_8UC1 || moduleGrayMatrix->Rows() < D ||
                 moduleGrayMatrix->Cols() < D)) {
        const double zero = 0.0;
        moduleGrayMatrix = VLRef<VLMatrix>(new VLMatrix(D, D, CV_8UC1, &zero, true));
    }
    VLRef<BitMatrix> bits(new BitMatrix(D, D));
    const int W = binImage->Cols(), H = binImage->Rows();
    std::vector<VLPoint_<float>> points;
    auto clampLine = [n](int line) { return std::min(std::max(line, 0), n - 1); };
    for (const Block& b : blocks) {
        // Border blocks are fitted on the outermost alignment lines and extrapolated from there.
        // Since T is at most n - 2 and B at least 1, and likewise for L and R, clamping never
        // makes two corners coincide.
        const int T = clampLine(b.T), B = clampLine(b.B), L = clampLine(b.L), R = clampLine(b.R);
        const int lines[4][2] = {{T, L}, {T, R}, {B, R}, {B, L}};
        VLPoint_<float> grid[4], pixels[4];
        for (int k = 0; k < 4; ++k) {
            const int a = lines[k][0], c = lines[k][1];
            grid[k] = VLPoint_<float>(static_cast<float>(p[static_cast<size_t>(c)]) + 0.5f,
                                      static_cast<float>(p[static_cast<size_t>(a)]) + 0.5f);
            const VLPoint_<float>& g = candidate.gridPoints[static_cast<size_t>(a * n + c)];
            pixels[k] = VLPoint_<float>(std::fabs(g.x), g.y);  // a border corner keeps its prediction
        }
        VLRef<VLMatrix> t = QuadToQuadTransform(grid, pixels);
        if (!t || t->IsEmpty()) return false;
        const int r0 = b.T <= 0 ? 0 : p[static_cast<size_t>(b.T)];
        const int r1 = b.B >= n - 1 ? D : p[static_cast<size_t>(b.B)];
        const int c0 = b.L <= 0 ? 0 : p[static_cast<size_t>(b.L)];
        const int c1 = b.R >= n - 1 ? D : p[static_cast<size_t>(b.R)];
        if (c1 <= c0) continue;
        for (int row = r0; row < r1; ++row) {
            points.clear();
            for (int col = c0; col < c1; ++col)
                points.emplace_back(static_cast<float>(col) + 0.5f, static_cast<float>(row) + 0.5f);
            MapGridPoints(*t, points);
            // One row that fails the check gives up the whole candidate, though grey values of
            // earlier rows are already written.
            if (!CheckSamplePoints(*binImage, points, false, false)) return false;
            for (int col = c0; col < c1; ++col) {
                const VLPoint_<float>& q = points[static_cast<size_t>(col - c0)];
                const int px = std::min(std::max(static_cast<int>(q.x + 0.5), 0), W - 1);
                const int py = std::min(std::max(static_cast<int>(q.y + 0.5), 0), H - 1);
                if (grey) moduleGrayMatrix->Ptr<uint8_t>(row)[col] = grey->Ptr<uint8_t>(py)[px];
                // Dark modules are the only ones written; the matrix takes the column first, then
                // the row.
                if (binImage->Ptr<uint8_t>(py)[px] == 0) bits->Set(static_cast<size_t>(col), static_cast<size_t>(row));
            }
        }
    }
    candidate.bits = bits;
    // A reused matrix larger than D by D is not scored, and the confidence is then 0.
    candidate.confidence = grey && moduleGrayMatrix->Rows() == D && moduleGrayMatrix->Cols() == D
                               ? ScoreSampledGrid(moduleGrayMatrix.Get(), *bits)
                               : 0;
    return true;
}

}  // namespace qtx
}  // namespace velorin
