// Where the three lines of a fast-scan candidate do not end together, the code's true ends are
// traced over further lines: the code grows by one bar and one space at a time while the next
// bar outwards shows up on enough other lines.
#pragma once

#include <utility>
#include <vector>

#include "scan/FastScanLocator.h"

namespace velorin {
namespace qtx {

// The run of target that best continues run index of reference along the slope; -1 when none.
int FindMatchingRun(const std::vector<ProbeLineRun>& target, const std::vector<ProbeLineRun>& reference, int index,
                    bool loose, float slope, float tolerance);
// 0..100: how alike the listed runs (key, run index) are, times the share of the group's lines listed.
float ScoreEndRuns(const FastScanLineGroup& group, const std::vector<std::pair<int, int>>& runs);

class FastScanEndTracer {
public:
    FastScanEndTracer(FastScanLocator& locator, FastScanCandidate& candidate, VLPoint_<int>* quad,
                      std::vector<float>& scores, float moduleSize, float slope, int lineStep, int halfWindow,
                      int topRow, int bottomRow);

    // startSide: the code's start (first runs); otherwise its end.
    void Trace(bool startSide, FastScanLineGroup& group);

    int SelectTraceLine(const FastScanLineGroup& group) const;
    bool AddTraceLines(FastScanLineGroup& group);

private:
    void Retire(FastScanLineGroup& group, int key);
    void Flush(FastScanLineGroup& group);
    bool Extend(FastScanLineGroup& group, int k);

    FastScanLocator& m_locator;
    FastScanCandidate& m_candidate;
    VLPoint_<int>* m_quad;
    std::vector<float>& m_scores;
    float m_module;
    float m_slope;
    int m_step;
    int m_halfWindow;
    int m_initialTop;
    int m_initialBottom;
    int m_top = 0;
    int m_bottom = 0;
    int m_nextKey = 3;
    bool m_start = true;
    bool m_directionUp = true;
};

}  // namespace qtx
}  // namespace velorin
