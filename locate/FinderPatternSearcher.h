// Finds the finder patterns of a QR (three) or Micro QR (one) symbol in a
// binary image, starting from the corner evidence of a located area and
// falling back to a scan of four corner windows for the 1:1:3:1:1 sequence.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "contour/QuadWarp.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "locate/QRPatternRecords.h"

namespace velorin {
namespace qtx {

// What one probe line, or the accumulated probes of one direction, say
// about a finder pattern.
struct FinderLineEvidence {
    FinderLineEvidence();
    // Zeroes the values and appends one fresh ring-point record.
    void Reset();

    float score;
    float positions[3];  // outer edges, inner ring edges, centre run (-1 for a ring line)
    int32_t counts[3];   // accumulated: lines that gave a positive position i
    float moduleSize;
    uint8_t kind;  // 5 centre line (1:1:3:1:1), 3 ring line (1:5:1)
    std::vector<VLRef<zxing::FinderPatternRingPoints>> ringPoints;
};

struct FinderCandidate {
    FinderCandidate();

    FinderLineEvidence rowEvidence;
    FinderLineEvidence columnEvidence;
    float score;              // -1 until found
    float points[3][2];       // point i = (row position i, column position i)
    float moduleSize;         // -1 until found
    uint8_t state;            // 0 empty, 1 found by the search, 2 taken from corner evidence
};

class FinderPatternSearcher {
public:
    FinderPatternSearcher(const VLRef<VLMatrix>& image, bool singlePatternMode);

    // Null when no result. evidenceUsed, when given, is set once a corner's
    // evidence was taken over without a search.
    VLRef<zxing::qrcode::FinderPatternInfo> Find(const QTX_CodeArea& area, bool* evidenceUsed);

    bool SearchPatternAt(FinderCandidate& candidate, float x, float y, float c, float d);
    // A row probe (horizontal true) or column probe through `fixed`, from
    // `from` to `to` inclusive. edgeFlag 1: starts at the border, 2: ends at it.
    void MeasurePatternOnLine(bool horizontal, int fixed, int from, int to, float expectedWidth, int edgeFlag,
                              FinderLineEvidence& out);
    void SearchPatternInWindow(FinderCandidate& out, int r0, int r1, int c0, int c1, float expectedModuleSize);
    void CrossCheckPatternColumn(int row, int column, float width, int lo, int hi, FinderLineEvidence& out);
    void NarrowSearchBox(const FinderCandidate candidates[4], VLRect& box, float mx, float my) const;
    float EstimateModuleSizeFromRuns(const VLRect& box) const;

private:
    struct Run {
        int32_t first;
        int32_t last;
        bool dark;
    };
    struct LineResult {
        FinderLineEvidence evidence;
        bool centreLine;
    };

    bool Dark(int x, int y) const;
    // Runs along one row or column segment into m_runs.
    void ListRuns(bool horizontal, int fixed, int from, int to);
    bool AccumulateEvidence(std::vector<FinderLineEvidence>& lines, FinderLineEvidence& out) const;

    VLRef<VLMatrix> m_image;
    bool m_singlePatternMode;
    int m_width;
    int m_height;
    std::vector<Run> m_runs;     // scratch, reused by every probe
    std::vector<Run> m_rowRuns;  // scratch of the window row scan
};

}  // namespace qtx
}  // namespace velorin
