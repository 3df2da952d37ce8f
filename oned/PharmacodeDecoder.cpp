#include "oned/PharmacodeDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kMaxRows = 10;
constexpr int kVotesNeeded = 5;
// Rows that must read a longer code before a value they extend counts as cut.
constexpr int kCutEvidence = 2;

// One 32-bit word per bar holding its width.
VLRef<zxing::BitMatrix> BarWordRow(const std::vector<int>& bars) {
    if (bars.empty()) return VLRef<zxing::BitMatrix>();
    VLRef<zxing::BitMatrix> m(new zxing::BitMatrix(32 * bars.size(), 1));
    for (size_t i = 0; i < bars.size(); ++i)
        for (int b = 0; b < 32; ++b)
            if ((static_cast<unsigned>(bars[i]) >> b) & 1u) m->Set(32 * i + static_cast<size_t>(b), 0);
    return m;
}

// A bar counted in a row: its run and whether it was judged wide.
struct CountedBar {
    int run;
    bool wide;
};

// Whether the bars counted in a row (rightmost first) fit one whole code of narrow (1) and wide
// (3) bars between spaces of 2 modules; D is the row's mean code space. With no check digit, a
// bar lost, misjudged or cut off would read another value.
bool BarsFitOneCode(const std::vector<ProbeLineRun>& runs, int first, int last, float D,
                    const std::vector<CountedBar>& bars) {
    if (bars.empty()) return true;
    const int lo = bars.back().run, hi = bars.front().run;
    // A bar dropped for its length about one code space beyond the outermost read bar is most
    // likely the code's own end bar, faded or smeared.
    const float near = 1.5f * D;
    if ((lo - 2 > first && runs[lo - 1].length < near) || (hi + 2 < last && runs[hi + 1].length < near))
        return false;
    if (bars.size() < 2) return true;
    // A row that ends in a space shorter than the code's own ends inside the code. Spaces vary
    // with blur (narrower between wide bars): the lower quartile stands for them.
    std::vector<int> spaces;
    for (int i = lo + 1; i < hi; i += 2) spaces.push_back(runs[i].length);
    std::sort(spaces.begin(), spaces.end());
    const float tooShort = 0.8f * static_cast<float>(spaces[spaces.size() / 4]);
    const int end = static_cast<int>(runs.size()) - 1;
    if ((first == 0 && runs[0].length <= tooShort) || (last == end && runs[end].length <= tooShort)) return false;
    // A bar with half of each space beside it spans 3 modules when narrow and 5 when wide,
    // however far the binarisation grew or thinned the bars. A width judgement that the span
    // contradicts is a bar grown or thinned unevenly (a blurred narrow bar between narrow
    // ones, a slanted code), and the row is not trusted.
    std::vector<float> spans(bars.size());
    float total = 0.0f;
    int modules = 0;
    for (size_t j = 0; j < bars.size(); ++j) {
        const int i = bars[j].run;
        const bool inRight = j > 0, inLeft = j + 1 < bars.size();
        const float right = static_cast<float>(runs[i + 1].length), left = static_cast<float>(runs[i - 1].length);
        // An end bar counts its inner space twice: its outer one is a margin.
        const float share = inRight && inLeft ? 0.5f * (left + right) : (inRight ? right : left);
        spans[j] = static_cast<float>(runs[i].length) + share;
        total += spans[j];
        modules += bars[j].wide ? 5 : 3;
    }
    const float module = total / static_cast<float>(modules);
    for (size_t j = 0; j < bars.size(); ++j)
        if (bars[j].wide ? spans[j] <= 4.0f * module : spans[j] >= 4.0f * module) return false;
    // Bar centres lie 2 modules plus half of each bar apart, whatever the growth; a narrow bar
    // lost between two leaves 3 more. Lost bars lengthen spans: the module is taken from the
    // shorter ones.
    std::vector<float> each(bars.size());
    for (size_t j = 0; j < bars.size(); ++j) each[j] = spans[j] / (bars[j].wide ? 5.0f : 3.0f);
    std::sort(each.begin(), each.end());
    const float unit = each[each.size() / 4];
    for (size_t j = 0; j + 1 < bars.size(); ++j) {
        const int i = bars[j].run;
        const float apart =
            0.5f * static_cast<float>(runs[i].length + runs[bars[j + 1].run].length) + static_cast<float>(runs[i - 1].length);
        const float expected = 0.5f * ((bars[j].wide ? 3 : 1) + (bars[j + 1].wide ? 3 : 1)) + 2.0f;
        if (apart > (expected + 1.5f) * unit) return false;
    }
    return true;
}

float EdgeLength(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

VLRef<zxing::Result> MakeResult(long value, const std::vector<int>& bars, const zxing::ResultPointList& points,
                                int moduleSize, int width, int height, int angle, int confidence) {
    const std::string text = std::to_string(value);
    VLRef<zxing::Result> r(new zxing::Result(zxing::Result::SecondGroup(), text,
                                             zxing::NewByteArrayOf(text.size(), text.data()),
                                             zxing::NewByteArrayOf(0), points, 4, moduleSize, width, height, angle));
    r->SetConfidence(confidence);
    r->elementWidths.assign(bars.begin(), bars.end());
    r->SetSamplingMatrix(BarWordRow(bars));
    return r;
}

}  // namespace

std::vector<int> EncodePharmacodeBars(int value) {
    std::vector<int> bars;
    while (value > 0) {
        if (value % 2 == 1) {
            bars.push_back(1);
            value -= 1;
        } else {
            bars.push_back(3);
            value -= 2;
        }
        value /= 2;
    }
    return bars;
}

bool IsCutPharmacode(int shorter, int longer) {
    if (shorter <= 0 || longer <= 0) return false;
    const std::vector<int> part = EncodePharmacodeBars(shorter), whole = EncodePharmacodeBars(longer);
    if (part.size() >= whole.size()) return false;
    // Bars lost on the left drop the heaviest bars; bars lost on the right drop the lightest
    // and every bar left moves down in weight.
    return std::equal(part.begin(), part.end(), whole.begin()) ||
           std::equal(part.begin(), part.end(), whole.end() - static_cast<long>(part.size()));
}

int PharmacodeWidthSimilarity(int w, int r) {
    if (r == 0) return 0;  // no reference to compare with
    const float x = static_cast<float>(r - std::abs(w - r)) / static_cast<float>(r);
    return static_cast<int>(100.0f * x * x);
}

int CombineRowScores(const std::vector<int>& scores) {
    if (scores.empty()) return 0;
    long sum = 0;
    int minimum = scores[0];
    for (int s : scores) {
        sum += s;
        minimum = std::min(minimum, s);
    }
    const int mean = static_cast<int>(sum / static_cast<long>(scores.size()));
    return static_cast<int>(mean * 0.3 + minimum * 0.7);
}

QTXPharmaCodeDecoder::QTXPharmaCodeDecoder(VLContourImgBase* context, CImageParameters* parameters)
    : QTXOnedDecoderBase(context, parameters, nullptr) {}

QTXPharmaCodeDecoder::QTXPharmaCodeDecoder(VLContourImgBase* context, QTX_CodeArea* area, CImageParameters* parameters)
    : QTXOnedDecoderBase(context, area, parameters, nullptr) {}

int QTXPharmaCodeDecoder::ReadRowValue(const std::vector<ProbeLineRun>& runs, float F, float G,
                                       std::vector<int>& scores) {
    scores.clear();
    // The margins are the outermost spaces: a bar cut at the row's end lies outside the code,
    // and counting the margins as code spaces would misjudge every bar's width.
    int first = 0, last = static_cast<int>(runs.size()) - 1;
    while (first <= last && runs[static_cast<size_t>(first)].colour == 0) ++first;
    while (last >= first && runs[static_cast<size_t>(last)].colour == 0) --last;
    if (last - first < 2) return 0;
    double spaceSum = 0.0;
    int spaces = 0;
    for (int i = first + 1; i < last; ++i)
        if (runs[i].colour != 0) spaceSum += runs[i].length, ++spaces;
    const float D = spaces > 0 ? static_cast<float>(spaceSum / spaces) : 0.0f;
    // A bar dropped at a row end must lie beyond a margin. Behind a space no wider than the
    // code's own it may be the code's first bar, cut by the row's end (a symbol that fills its
    // image), and with no check digit dropping it would read another value.
    const auto cutInside = [&](int margin) { return runs[static_cast<size_t>(margin)].length < 3.0f * D; };
    if ((first > 0 && cutInside(first)) || (last < static_cast<int>(runs.size()) - 1 && cutInside(last)))
        return kNoRowValue;
    // The row's width estimates count only where they fit the spaces: a narrow bar is no wider
    // than a space, and a wide one is no bar at all from three spaces on. An estimate taken from
    // a stray run beside the code would otherwise move the split past every bar.
    const bool narrowFits = F > 0 && F <= D;
    const bool wideFits = G > 0 && G >= D && G < 3.0f * D;
    const float l = (narrowFits && wideFits) ? 0.45f * (F + G) : -1.0f;
    const float narrow = narrowFits ? F : 0.5f * D;
    const float wide = wideFits ? G : 1.1f * D;
    const float T = l >= 0 ? l : 0.45f * (narrow + wide);
    // Rounded to whole pixels: truncating a narrow reference of 1.5 px to 1 scores every 2 px
    // narrow bar as wide.
    const int n0 = static_cast<int>(std::lround(narrow)), g0 = static_cast<int>(std::lround(wide)),
              d0 = static_cast<int>(std::lround(D));
    long value = 0;
    int k = 0;
    bool droppedInside = false;
    std::vector<CountedBar> bars;
    for (int i = last - 1; i > first; --i) {
        const int L = runs[i].length;
        if (runs[i].colour != 0) {
            scores.push_back(PharmacodeWidthSimilarity(L, d0));
            continue;
        }
        if (!(L > 0.25f * D && L < 3.0f * D)) {
            // Outside the code's bars a stray run changes nothing; between them it hides a bar
            // whose weight is lost, and with no check digit the row would read another value.
            if (k > 0) droppedInside = true;
            continue;
        }
        if (droppedInside) {
            scores.clear();
            return kNoRowValue;
        }
        if (k >= 30) break;  // beyond any Pharmacode value
        bool wide = L > T;
        if (wide) {
            scores.push_back(PharmacodeWidthSimilarity(L, g0));
        } else {
            const int sn = PharmacodeWidthSimilarity(L, n0), sw = PharmacodeWidthSimilarity(L, g0);
            wide = !(sn > 10 || sn >= sw);
            scores.push_back(wide ? sw : sn);
        }
        value += (wide ? 2L : 1L) << k;
        bars.push_back({i, wide});
        ++k;
    }
    if (!BarsFitOneCode(runs, first, last, D, bars)) {
        scores.clear();
        return kNoRowValue;
    }
    return static_cast<int>(std::min<long>(value, INT32_MAX));
}

VLRef<zxing::Result> QTXPharmaCodeDecoder::FinishCode(bool reversed, bool) {
    VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty() || !codeArea || !imageParameters) return VLRef<zxing::Result>();
    if (!(imageParameters->GetBarcodeFormatIds_2() & 4)) return VLRef<zxing::Result>();
    // A module size of 0 is unknown: no limit applies.
    if (codeArea->moduleSize > 0 && image->Rows() / codeArea->moduleSize > 80) return VLRef<zxing::Result>();
    formatBits2 = 4;
    formatBits = 0;
    rowPlan.clear();
    rowPlanSorted.clear();
    PlanScanRowOrder();
    rows.clear();
    workingRows.clear();
    std::vector<int32_t> positions = rowPlan;
    std::sort(positions.begin(), positions.end());
    if (positions.size() > static_cast<size_t>(kMaxRows)) {
        const size_t from = positions.size() / 2 - 5;
        positions = std::vector<int32_t>(positions.begin() + static_cast<long>(from),
                                         positions.begin() + static_cast<long>(from) + kMaxRows);
    }
    for (int32_t p : positions) {
        if (static_cast<int>(rows.size()) >= kMaxRows) break;
        VLRef<QTXOnedRowDecoder> row = CreateRowAt(p, reversed);
        if (!row) continue;
        rows.push_back(row);
        workingRows.push_back(row);
    }
    EstimateModuleWidths(false, nullptr, false, nullptr, false);

    std::map<int, std::pair<int, long>> votes;  // value -> (votes, score sum)
    std::vector<int> scores;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        if (row->RunCount() > 40) continue;
        const int value = ReadRowValue(row->runs, row->GetNarrowWidth(0, -1, false), row->GetWideWidth(0, -1, false),
                                       scores);
        if (value == kNoRowValue) continue;
        std::pair<int, long>& v = votes[value];
        ++v.first;
        v.second += CombineRowScores(scores);
    }
    // The value with the most votes from five on; two values tied there leave the code
    // undecided, as nothing tells which one is right. A value whose bars are those of another
    // value read by some rows, less bars at one end, is the code cut by the area's end (rows of
    // a neighbouring, shifted code) and is never the answer.
    int value = -1, best = 0;
    bool tied = false;
    float s = 0.0f;
    for (const auto& v : votes) {
        if (v.second.first < kVotesNeeded || v.second.first < best) continue;
        const bool cut = std::any_of(votes.begin(), votes.end(), [&](const std::pair<const int, std::pair<int, long>>& o) {
            return o.second.first >= kCutEvidence && IsCutPharmacode(v.first, o.first);
        });
        if (cut) continue;
        tied = v.second.first == best;
        if (tied) continue;
        best = v.second.first;
        value = v.first;
        s = static_cast<float>(v.second.second) / static_cast<float>(v.second.first);
    }
    if (tied || value <= 0) return VLRef<zxing::Result>();

    const VLPoint_<int>* c = codeArea->corners;
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(c[i].x, c[i].y)));
    const int width = static_cast<int>(std::lround(EdgeLength(c[0], c[1]) + EdgeLength(c[2], c[3]))) / 2;
    const int height = static_cast<int>(std::lround(EdgeLength(c[1], c[2]) + EdgeLength(c[3], c[0]))) / 2;
    const int confidence = static_cast<int>(s - 2.0f * static_cast<float>(votes.size()));
    VLRef<zxing::Result> result =
        MakeResult(value, EncodePharmacodeBars(value), points, static_cast<int>(std::lround(codeArea->moduleSize)),
                   width, height, GetResultAngle(reversed), confidence);
    result->SetPartialResults({BuildReversePharmacodeResult(*result)});
    return result;
}

VLRef<zxing::Result> BuildReversePharmacodeResult(const zxing::Result& first) {
    const std::vector<int> forward(first.elementWidths.begin(), first.elementWidths.end());
    std::vector<int> bars(forward.rbegin(), forward.rend());
    long value = 0;
    for (size_t k = 0; k < bars.size() && k < 30; ++k) value += (bars[k] == 3 ? 2L : 1L) << k;
    VLRef<zxing::Result> r = MakeResult(value, bars, first.GetResultPoints(), first.GetModuleSize(), first.GetBarcodeWidth(),
                                        first.GetBarcodeHeight(), first.GetAngle(), first.GetConfidence());
    return r;
}

}  // namespace qtx
}  // namespace velorin
