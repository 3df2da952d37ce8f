/*
 * Pools several decode attempts at one PDF417 symbol by voting, decodes the pooled codewords, and
 * supplies crop and one-dimensional profile helpers. VoteCandidateParameters turns a list of
 * attempts into members for rows, columns, level and width, which GetVotedParameters reports.
 * DecodeVotedGrid works from the separate m_candidates list: it pours the cell votes into one grid
 * and passes that to DecodeGrid for error correction. The vote maps are members, so votes add up
 * over calls. The profile helpers are stateless and report positions as indices into the array
 * they are given.
 */
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "pdf417/PDF417DecodeConfidence.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

// Returns the key with the most votes, or -1 for an empty map. The map runs in ascending key order
// and a later key must have strictly more votes, so a tie goes to the smallest key: {3: 2 votes,
// 5: 2 votes} gives 3. The first key is taken even with a count of zero, so a map whose votes are
// all zero still yields its smallest key.
int VoteWinner(const std::map<int, int>& votes) {
    int best = -1, count = 0;
    for (const auto& v : votes)
        if (best == -1 && count == 0 ? v.second >= count : v.second > count) {
            best = v.first;
            count = v.second;
        }
    return best;
}

// Counts the table cells that hold at least one value. A candidate without a table counts as 0.
int CandidateCodewordCount(const PDF417DeblurCandidate& candidate) {
    if (!candidate.candidateTable) return 0;
    int n = 0;
    const VLArray<zxing::PDF417CandidateCell>& table = *candidate.candidateTable;
    for (int32_t i = 0; i < table.Length(); ++i)
        if (!table[i].empty()) ++n;
    return n;
}

PDF417_Deblur::PDF417_Deblur(CImageParameters* settings, zxing::pdf417::PDF417CancelRecord* cancel,
                             VLContourImgBase* stop)
    : m_settings(settings), m_cancel(cancel), m_stop(stop) {}

PDF417_Deblur::~PDF417_Deblur() {}

// Row, column and level votes go into members and add to those of earlier calls, while width and
// flag votes start afresh each time. Values that are not positive, or a negative level, cast no
// vote.
void PDF417_Deblur::VoteCandidateParameters(const PDF417DeblurCandidateList* list, float* score) {
    std::map<float, int> widthVotes;
    float best = 0.0f;
    int total = 0;
    uint8_t sides = indicatorSides;
    std::map<int, int> flags;
    if (list) {
        for (const VLRef<VLObjectBase>& ref : *list) {
            const PDF417DeblurCandidate* c = static_cast<const PDF417DeblurCandidate*>(ref.Get());
            if (!c) continue;
            if (c->rowCount > 0) ++rowVotes[c->rowCount];
            if (c->columnCount > 0) ++columnVotes[c->columnCount];
            if (c->ecLevel >= 0) ++levelVotes[c->ecLevel];
            if (c->codewordWidth > 0.0f) ++widthVotes[c->codewordWidth];
            // The sides are bits that are ORed together: an attempt that saw side 1 and another
            // that saw side 2 give 3, meaning both. Nothing more can be added after that.
            if (sides < 3) sides |= c->rowIndicatorSides;
            best = std::max(best, c->detectionScore);
            total += std::max(CandidateCodewordCount(*c), 0);
            ++flags[c->upsideDown];
        }
    }
    codewordTotal = total > 0 ? total : -1;
    if (score) *score = best;
    rows = VoteWinner(rowVotes);
    ecLevel = VoteWinner(levelVotes);
    indicatorSides = sides;
    dataColumns = VoteWinner(columnVotes);
    // Each indicator side seen adds a column, with at least one assumed. Ten data columns give 12
    // when both sides were seen and 11 otherwise. Without column votes dataColumns is -1, and
    // columns becomes 1 or 0.
    columns = static_cast<int>(static_cast<float>(dataColumns) + (sides == 3 ? 2.0f : 1.0f));
    // Widths vote by exact float value, so 33.5 and 33.6 count apart. A tie goes to the smaller
    // width, and without votes codewordWidth keeps its former value.
    if (!widthVotes.empty()) {
        float w = widthVotes.begin()->first;
        int n = 0;
        for (const auto& v : widthVotes)
            if (v.second > n) {
                w = v.first;
                n = v.second;
            }
        codewordWidth = w;
    }
    // Repeating the counts per row would not change the winner.
    if (rows >= 1 && !flags.empty()) mirrorVote = static_cast<uint8_t>(VoteWinner(flags));
}

void PDF417_Deblur::GetVotedParameters(int* outRows, int* outColumns, int* level, int* total) const {
    if (outRows) *outRows = rows;
    // With one side seen the vote stored data columns plus one, so one more is added here to
    // report both indicators. Ten data columns are reported as 12 in either case.
    if (outColumns) *outColumns = indicatorSides != 3 ? columns + 1 : columns;
    if (level) *level = ecLevel;
    if (total) *total = codewordTotal;
}

// Adds the cell votes of the matching m_candidates into an R by C grid. False means only that the
// work was stopped; a missing list, or one with no match, returns true with an empty grid.
bool PDF417_Deblur::BuildBarcodeValueGrid(PDF417ValueGrid& grid, int R, int C, int tableWidth) {
    grid.Reset(R, C);
    if (!m_candidates) return true;
    for (const VLRef<VLObjectBase>& ref : *m_candidates) {
        if (CheapStop()) return false;
        const PDF417DeblurCandidate* c = static_cast<const PDF417DeblurCandidate*>(ref.Get());
        if (!c || c->rowCount != R) continue;
        // C counts both indicators, so a record fits if its own count is C - 2, or C - 1 with one
        // indicator included. For C = 12 that admits 10 and 11. A tableWidth of zero or more
        // replaces this test with an exact match on the width of the record's rows.
        if (tableWidth < 0 && c->columnCount != C - 1 && c->columnCount != C - 2) continue;
        if (!c->candidateRows || !c->candidateTable || c->candidateRows->Length() < R) continue;
        // A record's rows hold its own column count plus the two indicators.
        const int32_t width = R > 0 ? c->candidateTable->Length() / std::max(1, c->candidateRows->Length()) : 0;
        if (tableWidth >= 0 && width != tableWidth) continue;
        for (int r = 0; r < R; ++r) {
            const zxing::PDF417CandidateCell* row = (*c->candidateRows)[r];
            if (!row) continue;
            // Bounded by both widths: the record's row may be narrower than the grid, and reading
            // on would run into its next row.
            for (int k = 0; k < C && k < width; ++k)
                for (const zxing::PDF417CandidateRecord& vote : row[k]) {
                    // The tally goes to the cell only: the record keeps its own counts, so a
                    // second pour counts the same votes again, not the running totals.
                    zxing::pdf417::BarcodeVote v;
                    v.count = vote.voteCount;
                    v.symbol = vote.symbol;
                    (*grid.rows)[r][k].AddValueWithCount(vote.value, v);
                }
        }
    }
    return true;
}

// Runs the scanning decoder on a ready grid with no image. The smallest grid accepted has one row
// and three columns, which is two indicators and one data column. An empty result means either a
// failed decode or one rejected for using too much correction.
VLRef<zxing::DecoderResult> PDF417_Deblur::DecodeGrid(PDF417DecodeSlots& slots, const PDF417ValueGrid& grid, int R,
                                                      int C, int level,
                                                      const zxing::pdf417::ElementWidthLists* widths) {
    if (!grid.rows || R < 1 || C < 3) return VLRef<zxing::DecoderResult>();
    // The decoder takes the info by reference, so one must exist before the call. The caller finds
    // it in its slots afterwards, also when decoding fails.
    if (!slots.info) slots.info = new zxing::PDF417DecodeInfo();
    VLRef<zxing::DecoderResult> result = zxing::pdf417::PDF417ScanningDecoder::Decode(
        VLRef<VLMatrix>(), *slots.info, slots.codewords, R, C, level, m_cancel, -1, nullptr, grid.rows->Data(),
        m_settings, m_stop, false, widths);
    // A re-measured grid is tried with many candidate values per cell: a correction that spent
    // the check codewords is more likely a wrong symbol than this one.
    if (result && zxing::pdf417::SpentCorrectionBudget(level, result->GetErasures(), result->GetErrorsCorrected()))
        return VLRef<zxing::DecoderResult>();
    return result;
}

VLRef<zxing::DecoderResult> PDF417_Deblur::DecodeVotedGrid(PDF417DecodeSlots& slots, int R, int C, int level) {
    PDF417ValueGrid grid;
    if (!BuildBarcodeValueGrid(grid, R, C)) return VLRef<zxing::DecoderResult>();
    VLRef<zxing::DecoderResult> result = DecodeGrid(slots, grid, R, C, level, nullptr);
    // A failed attempt that still produced candidate rows is kept as m_reference.
    if (!result && slots.info && slots.info->candidateRows) m_reference = slots.info;
    return result;
}

// Cuts the area out of the image with a margin and turns it by area.angle. The corners are
// returned in the frame of the new image. The area is given in units that are multiplied by scale
// to get image pixels. On false, out and corners are left untouched.
bool PDF417_Deblur::CropRotateCodeArea(const VLMatrix& image, const QTX_CodeArea& area, int scale, VLMatrix& out,
                                       VLPoint_<float> corners[4]) const {
    if (image.IsEmpty() || scale < 1) return false;
    int x0 = area.corners[0].x, x1 = x0, y0 = area.corners[0].y, y1 = y0;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, area.corners[i].x);
        x1 = std::max(x1, area.corners[i].x);
        y0 = std::min(y0, area.corners[i].y);
        y1 = std::max(y1, area.corners[i].y);
    }
    // The margin of 16 is applied before scaling, so it is 32 pixels at scale 2. Clipping to the
    // image may shorten it: x0 = 10 at scale 2 gives -12, which becomes 0.
    const int left = std::max(0, (x0 - 16) * scale), top = std::max(0, (y0 - 16) * scale);
    const int right = std::min(image.Cols(), (x1 + 16) * scale), bottom = std::min(image.Rows(), (y1 + 16) * scale);
    if (right <= left || bottom <= top) return false;
    // The clone gives the crop its own pixels, so later writes to it do not reach the source
    // image.
    cv::Mat crop = image.Mat()(cv::Rect(left, top, right - left, bottom - top)).clone();
    VLPoint_<float> scaled[4];
    for (int i = 0; i < 4; ++i)
        scaled[i] = VLPoint_<float>(static_cast<float>(area.corners[i].x * scale - left),
                                    static_cast<float>(area.corners[i].y * scale - top));
    const int angle = area.angle;
    // Angles 0 and 359, and those outside the range, leave the crop unturned.
    if (angle >= 1 && angle <= 358) {
        const cv::Point2f centre(crop.cols * 0.5f, crop.rows * 0.5f);
        cv::Mat M = cv::getRotationMatrix2D(centre, angle, 1.0);
        const cv::Rect2f box = cv::RotatedRect(centre, crop.size(), static_cast<float>(angle)).boundingRect2f();
        // Moves the centre of the crop to the centre of the larger box, so that no corner is cut
        // off. A 100 by 40 crop turned by 90 degrees fills 40 by 100, so x shifts by 20 - 50 = -30
        // and y by 50 - 20 = 30.
        M.at<double>(0, 2) += box.width * 0.5 - centre.x;
        M.at<double>(1, 2) += box.height * 0.5 - centre.y;
        cv::Mat turned;
        // Nearest neighbour keeps a binary image two-valued, where linear interpolation would mix
        // in greys.
        cv::warpAffine(crop, turned, M, cv::Size(static_cast<int>(box.width + 0.5f), static_cast<int>(box.height + 0.5f)),
                       image.IsBinary() ? cv::INTER_NEAREST : cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        for (int i = 0; i < 4; ++i) {
            const double x = scaled[i].x, y = scaled[i].y;
            scaled[i] = VLPoint_<float>(static_cast<float>(M.at<double>(0, 0) * x + M.at<double>(0, 1) * y + M.at<double>(0, 2)),
                                        static_cast<float>(M.at<double>(1, 0) * x + M.at<double>(1, 1) * y + M.at<double>(1, 2)));
        }
        crop = turned;
    }
    out.Mat() = crop;
    for (int i = 0; i < 4; ++i) corners[i] = scaled[i];
    return true;
}

// Profile tests and orderings.

bool CompareFourthFloatDesc(const PeakRecord& a, const PeakRecord& b) { return a.strength > b.strength; }
bool CompareSecondFloatDesc(const std::pair<int, float>& a, const std::pair<int, float>& b) { return a.second > b.second; }
bool CompareSecondFloatAsc(const std::pair<int, float>& a, const std::pair<int, float>& b) { return a.second < b.second; }
bool CompareSecondIntAsc(const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.second < b.second; }
bool CompareFirstIntDesc(const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first > b.first; }

// Returns the index at the upper end of the largest rise between neighbours, with last included,
// or -1 if nothing rises. The profile 0, 5, 5, 20 gives 3. The first of equal rises wins.
int PDF417_Deblur::FindSteepestRise(const float* profile, int first, int last) {
    if (!profile || first >= last) return -1;
    int best = -1;
    float step = 0.0f;
    for (int k = first + 1; k <= last; ++k) {
        const float d = profile[k] - profile[k - 1];
        if (d > step) {
            step = d;
            best = k;
        }
    }
    return best;
}

// Like FindSteepestRise, but for either direction, bounded by count, and reporting start when no
// step is found. For a fall, 90, 80, 20, 10 from index 0 gives 2.
void PDF417_Deblur::FindSteepestStep(const float* v, int count, int start, int end, int* result, bool rising) {
    *result = start;
    if (!v || start >= end) return;
    float d = 0.0f;
    for (int k = start + 1; k <= end && k < count; ++k) {
        const float step = rising ? v[k] - v[k - 1] : v[k - 1] - v[k];
        if (step > d) {
            d = step;
            *result = k;
        }
    }
}

// Compares magnitudes, so a strong fall beats a weaker rise. Returns -1 for a null array or one
// that is zero throughout the range.
int PDF417_Deblur::FindStrongestGradient(int start, int count, const float* gradient) {
    int best = -1;
    float strongest = 0.0f;
    for (int k = std::max(start, 0); gradient && k < count; ++k)
        if (std::fabs(gradient[k]) > strongest) {
            strongest = std::fabs(gradient[k]);
            best = k;
        }
    return best;
}

// Follows a blurred edge on from its steepest step while the neighbouring steps stay nearly as
// steep: towards lower indices for a rise, towards higher ones for a fall. The threshold is a
// share of the step d: 30 gives 30 * 0.7 = 21, and above 40 it is 0.6 * d. Steps under 20 stay
// where they are. For the rise 0, 25, 55 the result moves from 2 to 1, because 25 exceeds 21.
void PDF417_Deblur::FindSteepestEdgeRamp(const float* v, int count, int start, int end, int* result, bool rising) {
    FindSteepestStep(v, count, start, end, result, rising);
    const int p = *result;
    if (!v || p == start) return;
    const float d = rising ? v[p] - v[p - 1] : v[p - 1] - v[p];
    float e;
    if (d >= 20.0f && d <= 40.0f)
        e = static_cast<float>(d * (1.0 - static_cast<double>(d / 100.0f)));
    else if (d > 40.0f)
        e = 0.6f * d;
    else
        return;
    if (rising) {
        if (p < 2) return;
        for (int k = p - 1; k >= 1 && k < count; --k) {
            if (v[k] - v[k - 1] > e)
                *result = k;
            else
                break;
        }
    } else {
        for (int k = p; k < end && k + 1 < count; ++k) {
            if (v[k] - v[k + 1] > e)
                *result = k + 1;
            else
                break;
        }
    }
}

// Compares the values 20 and 80 percent of the way through the sorted pixels, so a few stray dark
// or bright ones cannot pass for contrast. With ten pixels these are the sorted entries 2 and 8.
// The end of the range is exclusive.
bool PDF417_Deblur::HasRowContrast(const VLMatrix& image, int row, std::pair<int, int> range) {
    const int c0 = std::max(0, range.first), c1 = std::min(image.Cols(), range.second);
    // An empty range shows no contrast.
    if (row < 0 || row >= image.Rows() || c0 >= c1) return false;
    std::vector<int> values;
    const uint8_t* p = image.Mat().ptr<uint8_t>(row);
    for (int x = c0; x < c1; ++x) values.push_back(p[x]);
    std::sort(values.begin(), values.end());
    const double m = static_cast<double>(values.size());
    return values[static_cast<size_t>(0.8 * m)] - values[static_cast<size_t>(0.2 * m)] > 50;
}

// Writes the plain sum over each window, not its mean, with the ends mirrored about the first and
// last sample. For 1, 2, 3 and radius 1 the result is 5, 6, 7. Capping the radius at (n - 1) / 2
// keeps a mirrored index inside the array. The arrays must not overlap, since later sums still
// read earlier samples.
void BoxSum1D(const float* src, float* dst, int n, int radius) {
    if (n <= 0) return;
    if (n < 3 || radius < 1) {
        std::copy(src, src + n, dst);
        return;
    }
    const int k = std::min(radius, (n - 1) / 2);
    for (int i = 0; i < n; ++i) {
        float s = 0.0f;
        for (int j = i - k; j <= i + k; ++j) {
            int q = j;
            if (q < 0) q = -q;
            if (q > n - 1) q = 2 * (n - 1) - q;
            s += src[q];
        }
        dst[i] = s;
    }
}

}  // namespace qtx
}  // namespace velorin
