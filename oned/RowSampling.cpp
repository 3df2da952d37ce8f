// Sampling of the planned rows across the code image, the per-row decode into
// row units and the cursor that feeds decoded rows to the assembly.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "oned/FragmentDecoder.h"
#include "oned/GreyEdgeReading.h"
#include "oned/LineReadMemo.h"
#include "oned/OnedGreySource.h"
#include "oned/OnedImageMemo.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

constexpr double kUnitsPerModule = 100.0;
// Rows sampled before the assembly starts: enough for the width statistics and the first rows.
constexpr int kFirstSampledRows = 5;

// std::lround for the small finite values of run scaling, without the library
// call that each run of each row would pay: the fraction is exact.
inline long RoundRunValue(double x) {
    const long r = static_cast<long>(x);
    const double fraction = x - static_cast<double>(r);
    // Without branches: the fraction is as likely above a half as below.
    return r + static_cast<long>(fraction >= 0.5) - static_cast<long>(fraction <= -0.5);
}

int RunCountLimit(int64_t format) {
    switch (format) {
        case kEan13:
        case kUpcA: return 70;
        case kEan8: return 60;
        case kUpcE: return 45;
        default: return 130;
    }
}

// Module width of a row in samples: the area's when known, else the mean of
// the bars no longer than 1.5 times the fifth-percentile bar.
double ModuleSamplesOfRow(const std::vector<ProbeLineRun>& runs, float areaModule) {
    if (areaModule > 0.5f) return areaModule;
    std::vector<int> bars;
    bars.reserve(runs.size() / 2 + 1);
    for (const ProbeLineRun& r : runs)
        if (r.colour == 0 && r.length > 0) bars.push_back(r.length);
    if (bars.empty()) return 1.0;
    const size_t k = bars.size() / 5;
    std::nth_element(bars.begin(), bars.begin() + k, bars.end());
    const double limit = 1.5 * bars[k];
    double sum = 0.0;
    int n = 0;
    for (int b : bars)
        if (b <= limit) sum += b, ++n;
    return n > 0 ? sum / n : 1.0;
}

}  // namespace

void MovingWindowSum(const int* source, int* destination, int count, int halfWidth) {
    const int n = std::min(halfWidth, (count - 1) / 2);
    if (count < 3 || n <= 0) {
        std::copy(source, source + std::max(count, 0), destination);
        return;
    }
    auto at = [&](int k) { return k < 0 ? source[-k] : k >= count ? source[2 * (count - 1) - k] : source[k]; };
    long sum = 0;
    for (int k = -n; k <= n; ++k) sum += at(k);
    for (int i = 0; i < count; ++i) {
        destination[i] = static_cast<int>(sum);
        sum += at(i + n + 1) - at(i - n);
    }
}

void QTXOnedDecoderBase::AppendSampledRow(size_t planIndex, bool reversed) {
    VLRef<QTXOnedRowDecoder> row = CreateRowAt(rowPlan[planIndex], reversed);
    row->sampledRunCount = row->RunCount();
    int bars = 0;
    for (const ProbeLineRun& r : row->runs)
        if (r.colour == 0) bars += r.length;
    row->barSampleSum = bars;
    rows.push_back(row);
    const auto at = std::upper_bound(rowsByPosition.begin(), rowsByPosition.end(), row,
                                     [](const VLRef<QTXOnedRowDecoder>& a, const VLRef<QTXOnedRowDecoder>& b) {
                                         return a->GetRowIndex() < b->GetRowIndex();
                                     });
    rowsByPosition.insert(at, row);
}

OnedImageWork& QTXOnedDecoderBase::BinaryImageWork() {
    if (!binaryImageWork || binaryImageWork->Image() != binaryImage.Get()) binaryImageWork.emplace(binaryImage);
    return *binaryImageWork;
}

void QTXOnedDecoderBase::SampleLineRuns(const VLMatrix* image, int x1, int y1, int x2, int y2, int reserve,
                                        std::vector<ProbeLineRun>& runs) {
    if (image && image == binaryImage.Get())
        BinaryImageWork().SampleRuns(x1, y1, x2, y2, reserve, runs);
    else
        OnedImageWork::SampleLine(image, x1, y1, x2, y2, reserve, runs);
}

void QTXOnedDecoderBase::SampleRows(bool reversed, int maxRows) {
    rows.clear();
    rowsByPosition.clear();
    // Later rows of the plan join one at a time as the assembly asks for them.
    rows.reserve(rowPlan.size());
    rowsByPosition.reserve(rowPlan.size());
    workingRows.reserve(rowPlan.size());
    const size_t limit = maxRows <= 0 ? rowPlan.size() : std::min(rowPlan.size(), static_cast<size_t>(maxRows));
    for (size_t i = 0; i < limit; ++i) AppendSampledRow(i, reversed);
    sampleLimit = static_cast<int32_t>(limit);
    sampleReversed = reversed;
    prepareSampledRows = false;
}

void QTXOnedDecoderBase::ResampleAfterOpening(bool reversed, int maxRows) {
    if (!binaryImage || binaryImage->IsEmpty() || !codeArea || !(codeArea->moduleSize > 0.0f)) return;
    // Every opening reads the image as it is now; each replaces binaryImage.
    OnedImageWork openings = BinaryImageWork();
    const float m = codeArea->moduleSize;
    const int H = binaryImage->Rows();
    const int h = static_cast<int>(std::min(m * 0.125f * 9.0f, static_cast<float>(H)));
    if (h <= 0) return;
    const int top = (H - h) / 2;
    int c = std::max(3, std::min(6, static_cast<int>(m * 0.5f)));
    bool spread = true;
    for (int trial = 0; trial < 3 && spread; ++trial) {
        if (decodeContext && VLContourImgBase::IsNeedExiting(decodeContext)) break;
        if (trial > 0) c = static_cast<int>(c * 1.5);
        binaryImage = openings.Open(top, h, c);
        rows.clear();
        rowsByPosition.clear();
        for (int y = 0; y < h && (maxRows <= 0 || y < maxRows); ++y) {
            VLRef<QTXOnedRowDecoder> row = CreateRowAt(y, reversed);
            rows.push_back(row);
            rowsByPosition.push_back(row);
        }
        spread = IsRunCountSpread();
    }
    binaryImage = openings.Open(0, H, c);
    SampleRows(reversed, maxRows);
    widthFlags = spread ? (widthFlags | 0x100) : (widthFlags & ~0x100);
}

bool QTXOnedDecoderBase::IsRunCountSpread() {
    if (rows.empty()) return false;
    std::vector<int> counts;
    counts.reserve(rows.size());
    int longRows = 0, top = 0, low = INT32_MAX;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        const int n = std::max(0, row->lastRun - row->firstRun);
        counts.push_back(n + 1);
        if (n >= RunCountLimit(formatBits)) ++longRows;
        top = std::max(top, n + 1);
        low = std::min(low, n + 1);
    }
    std::vector<int> histogram(static_cast<size_t>(top) + 1, 0), smooth(histogram.size(), 0);
    for (int c : counts) ++histogram[static_cast<size_t>(c)];
    const int half = rows.size() < 6 ? static_cast<int>(std::lround((top - low) * 0.01))
                                     : std::max(2, static_cast<int>(std::lround(top * 0.01)));
    MovingWindowSum(histogram.data(), smooth.data(), static_cast<int>(histogram.size()), half);
    const int peak = *std::max_element(smooth.begin(), smooth.end());
    const double n = static_cast<double>(rows.size());
    if (longRows / n > 0.6 && peak / n < 0.7) {
        widthFlags |= 0x100;
        return true;
    }
    return false;
}

void QTXOnedDecoderBase::SampleAndCombineRows(bool reversed, bool keepRowEnds) {
    const int maxRows = static_cast<int>(rowPlan.size() * rowFraction);
    const int limit = maxRows <= 0 ? static_cast<int>(rowPlan.size()) : std::min(maxRows, static_cast<int>(rowPlan.size()));
    // The first rows give the width statistics; later rows are sampled when the
    // assembly asks for them.
    SampleRows(reversed, std::min(limit, kFirstSampledRows));
    if (IsRunCountSpread()) ResampleAfterOpening(reversed, std::min(limit, kFirstSampledRows));
    sampleLimit = limit;
    int status = 0;
    if (!rows.empty()) EstimateModuleWidths(true, &status, false, nullptr, false);
    widthFlags |= status;
    if (rows.empty()) return;
    auto third = [](float m) { return static_cast<int>(std::lround(m / 3.0f + 0.425f)); };
    mergeMinimum[0] = third(MeanModuleWidth(0));
    mergeMinimum[1] = third(MeanModuleWidth(1));
    sampleKeepsRowEnds = keepRowEnds;
    prepareSampledRows = true;
    for (VLRef<QTXOnedRowDecoder>& row : rows) {
        if (imageParameters && IsStopRequested()) break;
        PrepareSampledRow(*row, reversed);
    }
}

void QTXOnedDecoderBase::GetDecodableRange(QTXOnedRowDecoder& row, bool reversed, int range[4]) {
    static const std::vector<SubpixelEdge> kNoEdges;
    // Of close end candidates, the one the characters continue from bounds the row:
    // the best-scoring alone may be a guard-like group inside the code.
    row.DecodeRow(true, true, nullptr, fragmentDecoder, -1, -1, true, true, kNoEdges, false, 10);
    int s[2] = {row.startPoint[0], row.startPoint[1]};
    int e[2] = {row.endPoint[0], row.endPoint[1]};
    const int n = row.RunCount();
    if (IsUnitId(row.startUnit) && Unit(row.startUnit).firstRun >= 0 && Unit(row.startUnit).firstRun < n) {
        const ProbeLineRun& r = row.runs[static_cast<size_t>(Unit(row.startUnit).firstRun)];
        s[0] = r.firstX;
        s[1] = r.firstY;
    }
    if (IsUnitId(row.stopUnit) && Unit(row.stopUnit).lastRun >= 0 && Unit(row.stopUnit).lastRun < n) {
        const ProbeLineRun& r = row.runs[static_cast<size_t>(Unit(row.stopUnit).lastRun)];
        e[0] = r.firstX + (reversed ? -(r.length - 1) : r.length - 1);
        e[1] = r.firstY;
    }
    const int* first = reversed ? e : s;
    const int* second = reversed ? s : e;
    range[0] = first[0];
    range[1] = first[1];
    range[2] = second[0];
    range[3] = second[1];
}

bool QTXOnedDecoderBase::CutRowToDecodableRange(QTXOnedRowDecoder& row, bool reversed) {
    if (row.runs.empty() || !fragmentDecoder) return false;
    const int mark = unitCount;
    int range[4];
    GetDecodableRange(row, reversed, range);
    // Only the two ends outlive the end search: the other candidates it made
    // are dropped, so the unit list does not grow by a row's worth of units.
    const bool hadStart = IsUnitId(row.startUnit), hadStop = IsUnitId(row.stopUnit);
    if (hadStart) scratchUnit = Unit(row.startUnit);
    if (hadStop) scratchPairUnit = Unit(row.stopUnit);
    const bool oneUnit = hadStart && hadStop && row.startUnit == row.stopUnit;
    if (unitCount > mark && mark >= 0) {
        units.resize(static_cast<size_t>(mark));
        unitCount = mark;
    }
    row.ResetUnits();
    if (hadStart) row.startUnit = AddOnedUnit(scratchUnit);
    if (hadStop) row.stopUnit = oneUnit ? row.startUnit : AddOnedUnit(scratchPairUnit);
    row.slotState[0] = row.startUnit;
    row.slotState[3] = row.stopUnit;
    if (range[0] < range[2]) {
        row.SetRowSpan(range, spanStart, spanEnd, reversed, true);
        // An end found here is the row's end from now on.
        if (hadStart) row.startSideFree = false;
        if (hadStop) row.stopSideFree = false;
    } else {
        if (hadStart) row.AttachEndUnit(this, row.startUnit);
        if (hadStop && !oneUnit) row.AttachEndUnit(this, row.stopUnit);
    }
    return hadStart || hadStop;
}

void QTXOnedDecoderBase::PrepareSampledRow(QTXOnedRowDecoder& row, bool reversed) {
    row.MergeShortRunsOfRow(mergeMinimum[0], mergeMinimum[1]);
    if (!sampleKeepsRowEnds) CutRowToDecodableRange(row, reversed);
}

namespace {

// A Code 128 line read from its start to its stop whose text failed keeps its characters aside.
void KeepFailedLineValues(QTXOnedRowDecoder& row, QTXOnedDecoderBase& reader, int64_t format) {
    const std::vector<int32_t>& sequence = reader.unitSequence;
    if (format != kCode128 || sequence.size() < 3 || !(reader.Unit(sequence.front()).kind & kUnitStart) ||
        !(reader.Unit(sequence.back()).kind & kUnitStop))
        return;
    for (size_t k = 1; k + 1 < sequence.size(); ++k) {
        const OnedUnit& u = reader.Unit(sequence[k]);
        if (u.kind != kUnitCharacter || u.candidates[0].score <= 0) {
            row.failedLineValues.clear();
            return;
        }
        row.failedLineValues.push_back(u.candidates[0].value);
    }
}

}  // namespace

// A line whose characters failed keeps the ends it found: its start and stop with the
// undecoded stretch between them as a gap, which the chaining across rows fills and the vote
// over rows decides. Thresholded noise breaks a narrow element somewhere in every row, so no
// row reads whole while each character reads in most rows. Only Codabar, whose characters
// check themselves (two or three wide elements of seven), and Code 93, which carries two
// check characters: on identical blurred rows a chained Code 128 or Code 11 passes its one
// check, or none, with a misread character.
void QTXOnedDecoderBase::KeepFailedLineEnds(QTXOnedRowDecoder& row, const QTXOnedDecoderBase& reader, int from,
                                            int runCount) {
    if ((formatBits != kCodabar && formatBits != kCode93) || reader.rows.empty()) return;
    const QTXOnedRowDecoder& line = *reader.rows.back();
    if (static_cast<int>(line.runs.size()) != runCount) return;
    if (!reader.IsUnitId(line.startUnit) || !reader.IsUnitId(line.stopUnit) || line.startUnit == line.stopUnit)
        return;
    const OnedUnit& s = reader.Unit(line.startUnit);
    const OnedUnit& t = reader.Unit(line.stopUnit);
    if (s.firstRun < 0 || t.lastRun >= runCount || s.lastRun + 1 > t.firstRun - 1) return;
    auto own = [&](const OnedUnit& u) {
        const int id = AddOnedUnit(u);
        Unit(id).rowIndex = row.GetRowIndex();
        Unit(id).firstRun += from;
        Unit(id).lastRun += from;
        return id;
    };
    const int start = own(s), stop = own(t);
    if ((formatBits & kClassicMask) && (row.LacksQuietZone(Unit(start), true) || row.LacksQuietZone(Unit(stop), false)))
        return;
    row.startUnit = start;
    row.stopUnit = stop;
    const int gap = AddOnedUnit();
    Unit(gap).kind = kUnitGap;
    Unit(gap).rowIndex = row.GetRowIndex();
    Unit(gap).firstRun = Unit(row.startUnit).lastRun + 1;
    Unit(gap).lastRun = Unit(row.stopUnit).firstRun - 1;
    row.units = {row.startUnit, gap, row.stopUnit};
    row.firstRun = Unit(row.startUnit).firstRun;
    row.lastRun = Unit(row.stopUnit).lastRun;
    MapRowToCodeScale(row);
}

// The settings a row's single-line read takes from this decoder, beside its runs.
void QTXOnedDecoderBase::FillLineReadSettings(LineReadSettings& settings, double unitsPerSample, int length) const {
    int32_t* w = settings.words;
    auto put = [&w](const void* p, size_t bytes) {
        std::memcpy(w, p, bytes);
        w += bytes / sizeof(int32_t);
    };
    static_assert(sizeof(widthStats) % sizeof(int32_t) == 0, "width statistics in whole words");
    static_assert(3 + 2 + 2 + sizeof(widthStats) / 4 + 3 * sizeof(void*) / 4 <= LineReadSettings::kWords,
                  "the settings fit their record");
    *w++ = length;
    *w++ = formatBits2;
    *w++ = code128StartSubset;
    put(&unitsPerSample, sizeof unitsPerSample);
    put(&formatBits, sizeof formatBits);
    put(widthStats, sizeof widthStats);
    const void* context[3] = {decodeContext, imageParameters, decodeControl};
    put(context, sizeof context);
}

bool QTXOnedDecoderBase::DecodeRowUnits(QTXOnedRowDecoder& row) {
    row.unitsDecoded = true;
    row.secondTextByEdges = false;
    row.startUnit = row.stopUnit = -1;
    row.middleGuardUnit = -1;
    row.units.clear();
    row.failedLineValues.clear();
    // Only the row's code runs are read: its decodable stretch once it was cut,
    // with the spaces that border it, which the end search judges as quiet zones.
    int from = std::max(0, row.firstRun);
    int to = std::min(row.lastRun, row.RunCount() - 1);
    if (from > 0 && from <= to && row.runs[static_cast<size_t>(from - 1)].colour != 0) --from;
    if (to >= from && to + 1 < row.RunCount() && row.runs[static_cast<size_t>(to + 1)].colour != 0) ++to;
    if (to - from + 1 < 3 || !fragmentDecoder) return false;
    try {
        std::vector<ProbeLineRun>& scaled = scratchRuns;
        scaled.assign(row.runs.begin() + from, row.runs.begin() + to + 1);
        const double f = kUnitsPerModule / ModuleSamplesOfRow(scaled, codeArea ? codeArea->moduleSize : 0.0f);
        int position = 0;
        for (ProbeLineRun& r : scaled) {
            r.width = std::max(1, static_cast<int>(RoundRunValue(r.length * f)));
            r.start = position;
            position += r.width;
        }
        const int length = std::abs(row.endPoint[0] - row.startPoint[0]) + 1;
        // A row whose runs equal a row read before reads as that one did (the failed-line
        // keepers of Code 128, Codabar and Code 93 look into the reader and are left out).
        const bool memoable = (formatBits & kClassicMask) == formatBits && formatBits != kCode128 &&
                              formatBits != kCodabar && formatBits != kCode93 && !nonStandardConfigured &&
                              !headModuleRatio && !tailModuleRatio;
        const LineRead* read = nullptr;
        bool runCountKept = false, secondText = false;
        lineUnitView.clear();
        if (memoable) {
            FillLineReadSettings(lineReadKey, f, length);
            read = lineReads.Find(scaled, lineReadKey);
        }
        // Outlives the loop below, which reads its units.
        std::optional<QTXOnedDecoderBase> line;
        if (!read) {
            line.emplace(decodeContext, imageParameters, decodeControl);
            QTXOnedDecoderBase& reader = *line;
            reader.nonStandardConfigured = nonStandardConfigured;
            reader.headModuleRatio = headModuleRatio;
            reader.tailModuleRatio = tailModuleRatio;
            reader.code128StartSubset = code128StartSubset;
            // The single-line reader takes widths in units per module and corrects bar growth.
            reader.useAlternativeImage = true;
            // The reader is dropped when its line fails, so a stop found after a failing start is of
            // no use; Codabar and Code 93 keep a failed line's ends wherever its start lies.
            reader.lineNeedsEarlyStart = formatBits != kCodabar && formatBits != kCode93;
            // The narrow and wide widths measured over the rows (pixels), read on the line's scale.
            reader.runUnitsPerPixel = static_cast<float>(f);
            for (int q = 0; q < 4; ++q)
                for (int k : {kSpaceWide, kBarWide, kSpaceNarrow, kBarNarrow})
                    reader.widthStats[q].values[k] = widthStats[q].values[k];
            const bool decodedNow = reader.DecodeRegion(scratchLine, scaled, {}, false, length, formatBits, formatBits2,
                                                        nullptr, false, static_cast<int>(kUnitsPerModule));
            if (!decodedNow) {
                KeepFailedLineValues(row, reader, formatBits);
                KeepFailedLineEnds(row, reader, from, static_cast<int>(scaled.size()));
            }
            const bool stopped = IsStopRequested() || (decodeContext && VLContourImgBase::IsNeedExiting(decodeContext));
            LineRead* kept = memoable && !stopped ? lineReads.Add(scaled, lineReadKey) : nullptr;
            if (kept) {
                kept->decoded = decodedNow;
                if (decodedNow) {
                    kept->runCountKept = reader.rows.back()->runs.size() == scaled.size();
                    kept->secondTextByEdges = scratchLine.secondTextByEdges;
                    kept->units.reserve(reader.unitSequence.size());
                    for (int id : reader.unitSequence) kept->units.push_back(reader.Unit(id));
                }
                read = kept;
            } else {
                if (!decodedNow) return false;
                runCountKept = reader.rows.back()->runs.size() == scaled.size();
                secondText = scratchLine.secondTextByEdges;
                for (int id : reader.unitSequence) lineUnitView.push_back(&reader.Unit(id));
            }
        }
        if (read) {
            if (!read->decoded) return false;
            runCountKept = read->runCountKept;
            secondText = read->secondTextByEdges;
            for (const OnedUnit& u : read->units) lineUnitView.push_back(&u);
        }
        row.units.reserve(lineUnitView.size());
        for (const OnedUnit* unit : lineUnitView) {
            const OnedUnit& u = *unit;
            if (u.lastRun >= static_cast<int>(scaled.size()) || u.firstRun < 0)
                throw std::out_of_range("row unit outside the runs");
            const int own = AddOnedUnit(u);
            Unit(own).rowIndex = row.GetRowIndex();
            Unit(own).firstRun += from;
            Unit(own).lastRun += from;
            row.units.push_back(own);
            if (u.kind == kUnitMiddleGuard) row.middleGuardUnit = own;
            // Right-half EAN/UPC characters begin with a bar.
            else if (row.middleGuardUnit >= 0 && Unit(own).kind == kUnitLeftHalf) Unit(own).kind = kUnitCharacter;
        }
        if (row.units.size() < 3 || !runCountKept) {
            row.units.clear();
            return false;
        }
        row.startUnit = row.units.front();
        row.stopUnit = row.units.back();
        // Ends read inside a longer code (a UPC-E within an MSI symbol) have no quiet zone.
        if ((formatBits & kClassicMask) &&
            (row.LacksQuietZone(Unit(row.startUnit), true) || row.LacksQuietZone(Unit(row.stopUnit), false))) {
            row.units.clear();
            row.startUnit = row.stopUnit = -1;
            return false;
        }
        row.firstRun = Unit(row.startUnit).firstRun;
        row.lastRun = Unit(row.stopUnit).lastRun;
        row.secondTextByEdges = secondText;
        std::string refuted;
        if ((formatBits & kGreyEdgeCheckedMask) && GreyEdgesContradictRow(row, refuted)) {
            if (std::find(greyRefutedTexts.begin(), greyRefutedTexts.end(), refuted) == greyRefutedTexts.end())
                greyRefutedTexts.push_back(refuted);
            row.units.clear();
            row.startUnit = row.stopUnit = row.middleGuardUnit = -1;
            return false;
        }
    } catch (const std::out_of_range&) {
        row.units.clear();
        row.startUnit = row.stopUnit = row.middleGuardUnit = -1;
        return false;
    }
    return MapRowToCodeScale(row);
}

// A row of the binary image read whole as an EAN/UPC or Code 128 code whose grey edges read
// another text passing the checks: at about two pixels a module a character's whole-pixel widths
// can sit halfway between two values, or blur move a narrow element's edges by a pixel, and every
// row read it alike, so the row reads nothing, and its runs' text (refuted) is not the code's:
// rows whose grey edges tell nothing read it alike.
bool QTXOnedDecoderBase::GreyEdgesContradictRow(const QTXOnedRowDecoder& row, std::string& refuted) {
    const VLMatrix* image = binaryImage.Get();
    const VLMatrix* grey = OnedGreySource::Of(image);
    if (!grey || row.sampledImage != image || !IsUnitId(row.startUnit) || !IsUnitId(row.stopUnit))
        return false;
    std::vector<const OnedUnit*>& units = greyEdgeUnits;
    units.clear();
    for (int id : row.units) units.push_back(&Unit(id));
    const bool forward = Unit(row.startUnit).firstRun < Unit(row.stopUnit).firstRun;
    if (formatBits & kEanUpcMask) return GreyEdgesReadAnotherText(*grey, row.runs, units, forward, refuted);
    if (!fragmentDecoder || !GreyEdgesReadAnotherCode128(*grey, row.runs, units, forward)) return false;
    // The runs' text as a result of the row's characters would give it.
    std::vector<int32_t> sequence(row.units.begin(), row.units.end());
    std::swap(sequence, unitSequence);
    const float factor = confidenceFactor;
    std::string raw;
    std::vector<int> moduleCounts;
    const bool built = fragmentDecoder->BuildText(*this, refuted, raw, nullptr, moduleCounts, nullptr, nullptr, nullptr);
    confidenceFactor = factor;
    std::swap(sequence, unitSequence);
    return built;
}

bool QTXOnedDecoderBase::MapRowToCodeScale(QTXOnedRowDecoder& row) {
    if (!IsUnitId(row.startUnit) || !IsUnitId(row.stopUnit)) return false;
    const int first = Unit(row.startUnit).firstRun, last = Unit(row.stopUnit).lastRun;
    if (first < 0 || last >= static_cast<int>(row.runs.size()) || first > last) return false;
    const double s0 = row.runs[static_cast<size_t>(first)].startSample;
    const double span = row.runs[static_cast<size_t>(last)].startSample + row.runs[static_cast<size_t>(last)].length - s0;
    if (!(span > 0.0)) return false;
    const double f = 10000.0 / span;
    for (ProbeLineRun& r : row.runs) {
        r.start = static_cast<int>(RoundRunValue((r.startSample - s0) * f));
        r.width = static_cast<int>(RoundRunValue(r.length * f));
    }
    return true;
}

bool QTXOnedDecoderBase::NextNonEmptyRow() {
    while (true) {
        ++rowCursor;
        if (rowCursor == static_cast<int>(rows.size()) && rowCursor < sampleLimit &&
            static_cast<size_t>(rowCursor) < rowPlan.size()) {
            AppendSampledRow(static_cast<size_t>(rowCursor), sampleReversed);
            if (prepareSampledRows) PrepareSampledRow(*rows.back(), sampleReversed);
        }
        if (rowCursor < 0 || rowCursor >= static_cast<int>(rows.size())) return false;
        QTXOnedRowDecoder& row = *rows[static_cast<size_t>(rowCursor)];
        if (!row.unitsDecoded) {
            if (IsStopRequested()) return false;
            DecodeRowUnits(row);
        }
        if (!row.units.empty()) break;
    }
    workingRows.push_back(rows[static_cast<size_t>(rowCursor)]);
    MeasureCodeSpan();  // the code's span over the rows decoded so far
    return true;
}

void QTXOnedDecoderBase::MoveIncompleteRowsToEnd() {
    std::stable_partition(rows.begin(), rows.end(),
                          [](const VLRef<QTXOnedRowDecoder>& r) { return r->startKnown && r->stopKnown; });
}

}  // namespace qtx
}  // namespace velorin
