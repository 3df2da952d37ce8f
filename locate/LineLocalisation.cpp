/*
 * Turns the contour lines of a region into code areas. The line index is walked from its coarsest
 * level down to level 0, and seed lines still open are classified by their end neighbours and
 * passed to the Data Matrix, QR or bar path. One flag byte per line, shared with the locators
 * through the context, records what was tried or used. QR patterns collect in a common list and
 * are linked into triples as they turn up, with a last pass for leftovers. A line holder that a
 * callee turns negative means stop.
 */
#include "locate/LineLocalisation.h"

#include <algorithm>
#include <cmath>

#include "core/VLLogger.h"
#include "locate/BarLineGroups.h"
#include "locate/OneDLineLocator.h"
#include "postal/PostalCodeLineLocator.h"
#include "region/ConnBlocksDriver.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kLinesMode = 8;
// Cleared from the request for PDF input. It covers the bits of both kQRFormats and
// kDataMatrixFormat, so a PDF run never creates those two locators.
constexpr uint32_t kPdfExcludedFormats = 0x4E0BF800u;
constexpr uint32_t kNotLinearFormats = 0x7DC40000u;
constexpr uint32_t kQRFormats = 0x44000000u;
constexpr uint32_t kDataMatrixFormat = 0x8000000u;

// The binary image, when present, sets the coordinate range; the region's own size is the
// fallback.
int BinaryWidth(const VLContourImg* r) { return r->m_binaryImage ? r->m_binaryImage->Cols() : r->m_width; }
int BinaryHeight(const VLContourImg* r) { return r->m_binaryImage ? r->m_binaryImage->Rows() : r->m_height; }

// ORs the mark in, so kind bits set earlier survive. A partner with a negative line number is an
// empty slot and is skipped.
void MarkSeedAndPartners(std::vector<uint8_t>& flags, int seed, const LinePartnerPair& pair, uint8_t mark) {
    flags[static_cast<size_t>(seed)] |= mark;
    for (const EndNeighbourRecord& p : pair.partners)
        if (p.line >= 0) flags[static_cast<size_t>(p.line)] |= mark;
}

}  // namespace

void LocateCodeAreasByLines(QtxImgROI* region, std::vector<VLRef<QTX_CodeArea>>* out, int formats, bool fromPdf) {
    if (!region || !out) return;
    LineAssemblyContext context;
    context.region = region;
    IterateLinesToAssembleCode(context, *out, formats, fromPdf);
    // The locators were built on a raw pointer into context.lineFlags, so they are released while
    // that vector still exists.
    context.dmLocator.Reset();
    context.qrLocator.Reset();
}

// Tries the postal and then the 1D locator on the bars parallel to the seed. On return a negative
// *seedHolder tells the caller to end the run.
void HandleOneDLineSeed(LineAssemblyContext& context, std::vector<VLRef<QTX_CodeArea>>& out, int* seedHolder,
                        int level) {
    VLContourImg* region = context.region;
    std::vector<VL_ContourLine>& lines = RegionLines(region);
    // Kept apart from *seedHolder, which the callees may change, so that the flags below still go
    // to the original seed.
    const int s = *seedHolder;
    const float L = lines[static_cast<size_t>(s)].GetLength();
    if (L < 10.0f) return;
    uint8_t* flags = context.lineFlags.data();
    std::vector<BarLineRecord> group;
    VLPoint_<int> corners[4];
    const int median = CollectParallelBarLines(region, seedHolder, level, group, corners, context.fromPdf, flags);
    if (*seedHolder < 0) return;

    QTX1DLineLocator oned(region, flags, context.formatMask);
    QTXPostalCodeLineLocator postal(region, flags, context.formatMask);
    // Postal codes need a non-PDF region, a seed of at least 12 and a matching format bit; a seed
    // of length 11 goes straight to the 1D step.
    if (!context.fromPdf && L >= 12.0f && (region->m_formatIds2 & 0x1F00008) != 0) {
        MarkSeparatedLinePairs(region, group);
        int paired = 0;
        for (const BarLineRecord& r : group) paired += r.paired ? 1 : 0;
        // At least six paired bars are required before the costlier verification runs. A postal
        // hit does not return, so the 1D locator still sees the same group.
        if (paired > 5 && VerifyPostalBarLines(region, group)) {
            if (postal.LocatePostalCode(out, group, seedHolder, level, false)) {
                flags[s] |= kLineUsedOned;
            } else if (*seedHolder < 0) {
                return;
            } else {
                flags[s] |= kLineTried;
            }
        }
    }
    if (context.onedWanted &&
        oned.LocateOneDCodeFromLines(out, group, corners, seedHolder, context.fromPdf, median)) {
        flags[s] |= kLineUsedOned;
        return;
    }
    if (*seedHolder >= 0) flags[s] |= kLineTried;
}

// Looks along one side's probe for further patterns, locating new ones from untouched lines on the
// way, and returns the link score of this side. The result is -1 when no pattern lies in the cells
// or a callee signalled stop.
int ExploreQRPatternSide(LineAssemblyContext& context, std::vector<VLRef<QTX_CodeArea>>& out,
                         std::vector<QRPatternRecord>& patterns, std::deque<int>& queue, int pattern, int side) {
    VLContourImg* region = context.region;
    QTXQRLineLocator& qr = *context.qrLocator;
    std::vector<VLPoint_<int>> cells;
    // Copied by value: LocateQRPatternFromLine can append to patterns, and a reference into the
    // vector would then dangle.
    const VL_LineSegmentEnhanced probe = patterns[static_cast<size_t>(pattern)].probes[side];
    qr.GetSectorCells(probe, cells, std::max(BinaryWidth(region), BinaryHeight(region)) - 1);
    std::vector<uint8_t>& flags = context.lineFlags;
    VLSpatialIndexOfLines* index = context.lineIndex;
    std::vector<int> seeds;
    for (const VLPoint_<int>& cell : cells) {
        if (!index->IsInside(0, cell.y, cell.x)) continue;
        seeds.clear();
        for (const LineCellEntry& e : index->Cell(0, cell.y, cell.x).entries) seeds.push_back(e.lineNumber);
        for (int line : seeds) {
            // Stricter than the main loop: any bit at all, even a bare kind, rules the line out.
            // This also stops a line listed in several cells from being worked on twice.
            if (flags[static_cast<size_t>(line)] != 0) continue;
            LinePartnerPair pair;
            int holder = line;
            // The PDF argument can be false here, because a QR locator exists only when the input
            // is not PDF.
            const int kind = ClassifyLineByEndNeighbours(region, &holder, pair, false);
            flags[static_cast<size_t>(line)] |= static_cast<uint8_t>(kind);
            if (holder < 0) return -1;
            if (kind == kKindDMSide && (context.formatMask & kDataMatrixFormat) && context.dmLocator) {
                if (context.dmLocator->LocateDMCodeFromLine(out, pair, &holder))
                    MarkSeedAndPartners(flags, line, pair, kLineUsedDM);
                else
                    flags[static_cast<size_t>(line)] |= kLineTried;
            } else if (kind == kKindQRSide) {
                if (qr.LocateQRPatternFromLine(pair, patterns, &holder)) {
                    // The new pattern sits at the back of the list; queueing its index lets the
                    // search spread outwards from it.
                    queue.push_back(static_cast<int>(patterns.size()) - 1);
                    MarkSeedAndPartners(flags, line, pair, kLineUsedQR);
                } else {
                    flags[static_cast<size_t>(line)] |= kLineTried;
                }
            }
            if (holder < 0) return -1;
        }
    }
    std::vector<int> found;
    qr.GetPatternsInCells(cells, found, pattern);
    if (found.empty()) return -1;
    return qr.LinkPatterns(found, patterns, pattern, side, true);
}

// Works through a queue that starts with the newest pattern and grows as sides are explored.
// Returns false only when marking the lines of a found area fails, which ends the caller's run.
bool AssembleQRFromNewPatterns(LineAssemblyContext& context, std::vector<VLRef<QTX_CodeArea>>& out,
                               std::vector<QRPatternRecord>& patterns, int& assembled) {
    if (patterns.empty() || patterns.back().used) return true;
    QTXQRLineLocator& qr = *context.qrLocator;
    std::deque<int> queue(1, static_cast<int>(patterns.size()) - 1);
    while (!queue.empty()) {
        const int c = queue.front();
        queue.pop_front();
        // Patterns are addressed by index throughout, since exploring a side may reallocate the
        // vector.
        if (patterns[static_cast<size_t>(c)].used || patterns[static_cast<size_t>(c)].type == 2) continue;
        int best = 0, good = 0;
        bool formed = false;
        QRPatternTriple triple{-1, -1, -1, 0};
        for (int k = 0; k < 4 && !formed; ++k) {
            const int side = patterns[static_cast<size_t>(c)].sideOrder[k];
            if (patterns[static_cast<size_t>(c)].sideScores[side] <= 0) continue;
            const int score = ExploreQRPatternSide(context, out, patterns, queue, c, side);
            // A triple needs two linked sides, so forming one is tried from the second good score
            // on. Scores 80, 60 and 90 give good = 2 and best = 90 at the third side; the 60
            // counts for neither.
            if (score > 74) {
                ++good;
                best = std::max(best, score);
                if (good >= 2 && qr.FormTriple(patterns, triple, c)) formed = true;
            }
        }
        // Clamped before narrowing to a byte: 300 is stored as 255, and 0 means no side passed the
        // threshold.
        patterns[static_cast<size_t>(c)].linkScore = static_cast<uint8_t>(std::max(0, std::min(best, 255)));
        if (!formed) continue;
        VLRef<QTX_CodeArea> area(new QTX_CodeArea(BinaryWidth(context.region), BinaryHeight(context.region)));
        const bool built = qr.BuildCodeAreaFromTriple(*area, triple, patterns);
        // A triple of kind 0 is accepted as built; other kinds must also pass the area check.
        if (built && (triple.kind == 0 || qr.CheckTripleArea(patterns, triple))) {
            area->localisationMode = kLinesMode;
            if (!qr.MarkLinesInArea(area->corners, kLineUsedQR, false)) return false;
            // Patterns centred inside the new area are retired, including ones outside the triple,
            // so they cannot seed a second area over the same symbol.
            for (QRPatternRecord& p : patterns)
                if (!p.used && IsInsideLineQuad(area->corners, p.centre)) p.used = true;
            out.push_back(area);
            ++assembled;
        } else {
            // A rejected triple gives its members back with all links cleared, so they can be
            // linked differently later. Negative entries are slots that were never filled.
            for (int t : {triple.firstPartner, triple.topLeft, triple.secondPartner}) {
                if (t < 0 || static_cast<size_t>(t) >= patterns.size()) continue;
                QRPatternRecord& p = patterns[static_cast<size_t>(t)];
                p.used = false;
                for (int32_t& l : p.links) l = -1;
                p.linkedSide = -1;
                p.secondLinkedSide = -1;
            }
        }
    }
    return true;
}

void IterateLinesToAssembleCode(LineAssemblyContext& context, std::vector<VLRef<QTX_CodeArea>>& out, int32_t formats,
                                bool fromPdf) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "IterateLinesToAssembleCode");
    const int32_t started = GetProcessCpuTimeMs();
    VLContourImg* region = context.region;
    context.fromPdf = fromPdf;
    std::vector<VL_ContourLine>& lines = RegionLines(region);
    if (lines.empty()) return;

    VLSpatialIndexOfLines* index = EnsureLineIndex(region, fromPdf ? kPdfLineIndexLog2 : kLineIndexLog2);
    if (fromPdf) {
        if (!index->IsInserted()) index->InsertLines(lines, true);
    } else {
        // Created once per region and emptied on every non-PDF run, so patterns of an earlier run
        // are not found again.
        if (!region->m_qrPatternIndex)
            region->m_qrPatternIndex = new VLSpatialIndexOfPolygons(region->m_height, region->m_width, 4);
        region->m_qrPatternIndex->Clear();
    }
    context.lineIndex = index;

    uint32_t mask = static_cast<uint32_t>(formats);
    if (fromPdf) mask &= ~kPdfExcludedFormats;
    context.formatMask = static_cast<int32_t>(mask);
    // A request with only QR and Data Matrix bits, 0x4C000000, leaves nothing outside
    // kNotLinearFormats, so bars are then tried only if the region's own format bit asks for it.
    context.onedWanted = (mask & ~kNotLinearFormats) != 0 || (region->m_formatIds2 & 0x4) != 0;
    context.qrWanted = (mask & kQRFormats) != 0;
    context.dataMatrixWanted = (mask & kDataMatrixFormat) != 0;

    // Must come before the locators are built, as they keep working on flags.data(); resizing the
    // vector afterwards would invalidate their pointer.
    context.lineFlags.assign(lines.size(), 0);
    std::vector<uint8_t>& flags = context.lineFlags;
    if (context.dataMatrixWanted)
        context.dmLocator = VLRef<QTXDMLineLocator>(new QTXDMLineLocator(region, flags.data(), context.formatMask));
    if (context.qrWanted)
        context.qrLocator = VLRef<QTXQRLineLocator>(new QTXQRLineLocator(region, flags.data(), context.formatMask));

    std::vector<QRPatternRecord> patterns;
    int assembled = 0;
    std::vector<LineCellEntry> entries;
    for (int level = index->GetCoarsestLevel(); level >= 0; --level) {
        for (int row = 0; row < index->GetLevelRows(level); ++row) {
            for (int col = 0; col < index->GetLevelCols(level); ++col) {
                // A copy: the locators read the index while the seeds of this cell are tried.
                entries = index->Cell(level, row, col).entries;
                for (const LineCellEntry& e : entries) {
                    if (e.edgeCodes == 0) continue;
                    const int line = e.lineNumber;
                    uint8_t& f = flags[static_cast<size_t>(line)];
                    if (f >= kLineSpent && !(f & kLineInFoundArea)) continue;
                    LinePartnerPair pair;
                    int holder = line;
                    int kind;
                    // A fresh line, or one inside a found area, is classified now. Otherwise the
                    // flag byte still holds the kind from an earlier visit, as with a bar seed
                    // shorter than 10, and is reused.
                    if (f == 0 || (f & kLineInFoundArea)) {
                        kind = ClassifyLineByEndNeighbours(region, &holder, pair, fromPdf);
                        f |= static_cast<uint8_t>(kind);
                        // Leaving here skips the leftover pass and the sort; areas found so far
                        // stay in out in the order they were added.
                        if (holder < 0) return;
                    } else {
                        kind = f;
                    }
                    // Within an area already found, only a Data Matrix side may still act as a
                    // seed.
                    if (kind != kKindDMSide && (f & kLineInFoundArea)) continue;
                    if (kind == kKindDMSide) {
                        if (context.dataMatrixWanted && context.dmLocator->LocateDMCodeFromLine(out, pair, &holder)) {
                            MarkSeedAndPartners(flags, line, pair, kLineUsedDM);
                        } else {
                            if (holder < 0) return;
                            f |= kLineTried;
                        }
                    } else if (kind == kKindQRSide) {
                        if (context.qrWanted && context.qrLocator->LocateQRPatternFromLine(pair, patterns, &holder)) {
                            MarkSeedAndPartners(flags, line, pair, kLineUsedQR);
                            if (!AssembleQRFromNewPatterns(context, out, patterns, assembled)) return;
                        } else {
                            if (holder < 0) return;
                            f |= kLineTried;
                        }
                    } else if (kind == kKindBar) {
                        HandleOneDLineSeed(context, out, &holder, level);
                        if (holder < 0) return;
                    }
                }
            }
            if (VLContourImgBase::IsNeedExiting(region)) return;
        }
    }
    // Each assembled area accounts for three patterns. With two areas, a seventh pattern triggers
    // the extra pass, while six do not.
    if (context.qrLocator && patterns.size() > static_cast<size_t>(3 * assembled)) {
        std::vector<VLRef<QTX_CodeArea>> areas;
        context.qrLocator->AssembleQRPatterns(patterns, areas, false);
        for (VLRef<QTX_CodeArea>& a : areas) {
            if (!a) continue;
            a->localisationMode = kLinesMode;
            out.push_back(a);
        }
    }
    SortQuadsByArea(out);
    logger.LogFuncEnd(1, "IterateLinesToAssembleCode", GetProcessCpuTimeMs() - started);
}

}  // namespace qtx
}  // namespace velorin
