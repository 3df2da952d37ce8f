/*
 * Sets up, resets and releases the state of one code's decode and turns the requested formats into
 * working settings. Units sit in one list and are addressed by id, and the code under assembly is
 * a sequence of such ids. The constructors borrow list storage from a pool kept per thread, and
 * the destructor hands it back emptied. A fragment decoder has to be chosen before the symbology
 * descriptors can be fetched. Configuring a non-standard barcode replaces the format with the
 * imitated standard one and may shrink the runs of rows already loaded.
 */
#include "oned/OnedDecoderBase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "oned/FragmentDecoder.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Standard formats a non-standard barcode may imitate; position i selects bit 1 << i.
const char* const kStandardFormatNames[18] = {
    "BF_CODE_39", "BF_CODE_128", "BF_CODE_93", "BF_CODABAR", "BF_ITF", "BF_EAN_13",
    "BF_EAN_8", "BF_UPC_A", "BF_UPC_E", "BF_INDUSTRIAL_25", "BF_CODE_39_EXTENDED",
    "BF_GS1_DATABAR_OMNIDIRECTIONAL", "BF_GS1_DATABAR_TRUNCATED", "BF_GS1_DATABAR_STACKED",
    "BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL", "BF_GS1_DATABAR_EXPANDED", "BF_GS1_DATABAR_EXPANDED_STACKED",
    "BF_GS1_DATABAR_LIMITED",
};

// Index of the "BF2_NONSTANDARD_BARCODE" entry among the expanded format flags.
constexpr int kNonStandardFlag = 41;

// A head or tail ratio text longer than this cannot be matched (element buffers hold nine).
constexpr size_t kMaxRatioElements = 9;

// Each digit is the module count of one element, so "212" becomes {2, 1, 2} and counts above 9
// cannot be written. The caller's reference is replaced on success alone; a rejected text leaves
// it as it was.
bool ParseRatio(const std::string& text, VLRef<VLArray<int>>& out) {
    if (text.size() > kMaxRatioElements) return false;
    VLRef<VLArray<int>> array(new VLArray<int>(static_cast<int>(text.size())));
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        (*array)[k] = text[k] - '0';
    }
    out = array;
    return true;
}

// Working buffers are handed between the decoders of one thread: a decode
// builds a decoder per area and one per scan row or line, whose lists of large
// unit records would otherwise be allocated and grown anew every time. Several
// sets are kept because an area decoder and its row decoders live at once.
struct SpareBuffers {
    std::vector<OnedUnit> units;
    std::vector<int32_t> sequence;
    std::vector<std::pair<int, int>> linePairs;
    std::vector<int> lineUnits;
    std::vector<OnedPattern> patterns[4];
    std::vector<int> ints[4];
};

struct DecoderBufferPool {
    static constexpr size_t kKept = 4;
    static constexpr size_t kLargest = 4096;  // units; a larger list is freed
    std::vector<SpareBuffers> spare;
};

// One pool per thread needs no lock. A decoder destroyed on another thread than its creator's
// leaves its buffers in that other thread's pool.
thread_local DecoderBufferPool decoderBufferPool;

// Swaps every buffer of a decoder with a spare set.
void SwapBuffers(SpareBuffers& set, std::vector<OnedUnit>& units, std::vector<int32_t>& sequence,
                 std::vector<std::pair<int, int>>& linePairs, std::vector<int>& lineUnits,
                 std::vector<OnedPattern> (&patterns)[4], std::vector<int> (&ints)[4]) {
    // Swapping exchanges the storage without copying elements, so the same function serves to take
    // a set and to give one back.
    units.swap(set.units);
    sequence.swap(set.sequence);
    linePairs.swap(set.linePairs);
    lineUnits.swap(set.lineUnits);
    for (int i = 0; i < 4; ++i) {
        patterns[i].swap(set.patterns[i]);
        ints[i].swap(set.ints[i]);
    }
}

}  // namespace

// Without a code area no gap unit is seeded: the unit sequence starts empty.
QTXOnedDecoderBase::QTXOnedDecoderBase(VLContourImgBase* context, CImageParameters* parameters,
                                       const OnedDecodeControl* control) {
    InitCommon(context, parameters, control);
}

// The sequence starts as one gap from 0 to 10000, the whole code scale, so the code counts as
// entirely open until units are confirmed into it.
QTXOnedDecoderBase::QTXOnedDecoderBase(VLContourImgBase* context, QTX_CodeArea* area, CImageParameters* parameters,
                                       const OnedDecodeControl* control) {
    InitCommon(context, parameters, control);
    codeArea = area;
    const int seed = AddOnedUnit();
    Unit(seed).firstRun = 0;
    Unit(seed).lastRun = 10000;
    Unit(seed).kind = kUnitGap;
    unitSequence.push_back(seed);
}

void QTXOnedDecoderBase::InitCommon(VLContourImgBase* context, CImageParameters* parameters,
                                    const OnedDecodeControl* control) {
    decodeContext = context;
    imageParameters = parameters;
    decodeControl = control;
    std::vector<SpareBuffers>& spare = decoderBufferPool.spare;
    if (!spare.empty()) {
        // The spare set receives this decoder's still empty lists in exchange, so dropping it
        // right after loses nothing.
        SwapBuffers(spare.back(), units, unitSequence, linePairs, lineUnits, scratchPatterns, scratchInts);
        spare.pop_back();
    }
    if (units.capacity() < 80) units.reserve(80);
    if (unitSequence.capacity() < 32) unitSequence.reserve(32);
    ResetOnedInfoRecord(info);
    // A control record takes precedence over the template's formats. Without parameters neither is
    // read and both format masks stay 0.
    if (parameters) {
        if (control) {
            formatBits = control->formatBits;
            formatBits2 = control->formatBits2;
        } else {
            formatBits = parameters->GetBarcodeFormatIds();
            formatBits2 = static_cast<int32_t>(parameters->GetBarcodeFormatIds_2());
        }
    }
}

QTXOnedDecoderBase::~QTXOnedDecoderBase() {
    tailModuleRatio.Reset();
    headModuleRatio.Reset();
    rangeHint.Reset();
    rowsByPosition.clear();
    rowPlanSorted.clear();
    rowPlan.clear();
    for (auto& carriers : slotCarriers) carriers.clear();
    workingRows.clear();
    secondImage.Reset();
    binaryImage.Reset();
    rows.clear();
    // The buffers go back, emptied, for the thread's next decoder; a unit list
    // grown far beyond the usual size is freed rather than kept.
    units.clear();
    // Clearing a vector keeps its capacity, which is what makes the returned buffers worth
    // reusing.
    unitSequence.clear();
    linePairs.clear();
    lineUnits.clear();
    for (int i = 0; i < 4; ++i) {
        scratchPatterns[i].clear();
        scratchInts[i].clear();
    }
    std::vector<SpareBuffers>& spare = decoderBufferPool.spare;
    // Capacity is tested rather than size, because the list has just been emptied. A set that is
    // not kept is freed with the members.
    if (spare.size() < DecoderBufferPool::kKept && units.capacity() <= DecoderBufferPool::kLargest) {
        spare.emplace_back();
        SwapBuffers(spare.back(), units, unitSequence, linePairs, lineUnits, scratchPatterns, scratchInts);
    }
}

// The id equals the position in the list only while the unit count and the list grow together;
// code that clears one must reset the other, as ResetCodeState does.
int QTXOnedDecoderBase::AddOnedUnit() {
    units.emplace_back();
    const int id = unitCount++;
    units.back().id = id;
    return id;
}

// The source may be a unit of this same list, since push_back copes with a reference into its own
// vector. The copied id is overwritten, as it would still name the source.
int QTXOnedDecoderBase::AddOnedUnit(const OnedUnit& from) {
    units.push_back(from);
    const int id = unitCount++;
    units.back().id = id;
    return id;
}

bool QTXOnedDecoderBase::IsValidFinderSequence(int, int) const { return false; }

bool QTXOnedDecoderBase::DecodeCandidatePair(int, int, int, int*) { return false; }

int QTXOnedDecoderBase::SelectBestCandidatesAcrossRows() { return 0; }

// Three entries are the least a code can have: start, one character and stop. A single remaining
// gap or invalid id makes the sequence incomplete.
bool QTXOnedDecoderBase::IsSequenceComplete() const {
    if (unitSequence.size() < 3) return false;
    for (int id : unitSequence)
        if (!IsUnitId(id) || Unit(id).kind == kUnitGap) return false;
    return true;
}

// Numbering restarts at 0, so unit ids obtained before the call must not be used afterwards. The
// sampled rows and width statistics stay whatever the argument says.
void QTXOnedDecoderBase::ResetCodeState(bool /*keepModuleEstimates*/) {
    workingRows.clear();
    unitSequence.clear();
    units.clear();
    unitCount = 0;
    widthsUniform = false;
    const int seed = AddOnedUnit();
    Unit(seed).firstRun = 0;
    Unit(seed).lastRun = 10000;
    unitSequence.push_back(seed);
}

// ---- format and symbology settings ----

void QTXOnedDecoderBase::SelectFragmentDecoder(int64_t force, int64_t override) {
    // With both arguments 0 an earlier choice is kept. A nonzero override merely makes the choice
    // run again from the current format; its own value is not looked up, unlike that of force.
    if (force == 0 && override == 0 && fragmentDecoder) return;
    if (force == 0 && formatBits == 0) return;
    const QTXIFragmentDecoder* chosen = FragmentDecoderForFormat(force != 0 ? force : formatBits);
    // A format without a fragment decoder leaves the previous choice in place.
    if (chosen) fragmentDecoder = chosen;
}

void QTXOnedDecoderBase::FetchDescriptors() {
    if (!fragmentDecoder) return;
    fragmentDecoder->GetSymbologyDescriptor(descriptors[0], false);
    // The mask 0xE0 covers bits 5 to 7, which are EAN-13, EAN-8 and UPC-A; for other formats the
    // second descriptor is left untouched.
    if (formatBits & 0xE0) fragmentDecoder->GetSymbologyDescriptor(descriptors[1], true);
}

// The result refers to a stored descriptor that is edited in place, so a later call can change
// what an earlier caller still holds. The switch compares the whole mask, so a combination of
// formats matches only if it is listed itself.
const OnedSymbologyDescriptor& QTXOnedDecoderBase::GetGuardPatternSpec(bool alternative, int hint, int direction) {
    if (alternative) return descriptors[1];
    OnedSymbologyDescriptor& d = descriptors[0];
    switch (formatBits) {
        case 0x800:
        case 0x1800:
        case 0x4000:
        case 0x100000: d.elementsPerCharacter = 8; break;
        case 0x20000: d.elementsPerCharacter = 14; break;
        case 0x8000:
        case 0x10000:
            // Example: hint 1 gives 5 elements for direction 0 and 8 for direction 1, while hint 2
            // gives 5 for direction 1. With a hint outside 0 to 2 the count set before remains.
            if (hint >= 0 && hint <= 2) d.elementsPerCharacter = direction == hint - 1 ? 5 : 8;
            break;
        default: break;
    }
    return d;
}

void QTXOnedDecoderBase::LoadMinQuietZoneWidth(int64_t format) {
    if (!imageParameters) {
        minQuietZoneWidth = 0;
        return;
    }
    if (format == -1) format = formatBits;
    // The group takes the smallest of its three settings, so that none of its formats is held to a
    // wider quiet zone than its own. With 10 for EAN-13, 7 for EAN-8 and no entry for UPC-A, the
    // default of 4 wins.
    if (format == kEanGroup) {
        int smallest = INT32_MAX;
        for (int64_t f : {kEan13, kEan8, kUpcA}) {
            const CFormatParameters* p = imageParameters->FindFormatParameters(static_cast<int32_t>(f));
            smallest = std::min(smallest, p ? p->GetMinQuietZoneWidth() : 4);
        }
        minQuietZoneWidth = smallest;
        return;
    }
    const CFormatParameters* p = imageParameters->FindFormatParameters(static_cast<int32_t>(format));
    minQuietZoneWidth = p ? p->GetMinQuietZoneWidth() : 4;
}

bool QTXOnedDecoderBase::ConfigureNonStandardFormat() {
    if (!imageParameters) return false;
    const bool* flags = imageParameters->ExpandBarcodeFormatFlags();
    if (!flags || !flags[kNonStandardFlag]) return false;
    const CFormatParameters* spec = imageParameters->FindFormatParameters_2(1);
    if (!spec) return false;
    std::string name = spec->GetStandardFormat();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The table is shared by all threads, so call_once makes sure it is filled once and complete
    // before anyone searches it.
    static std::once_flag once;
    static std::vector<std::string> table;
    std::call_once(once, [] { table.assign(kStandardFormatNames, kStandardFormatNames + 18); });
    int position = -1;
    for (int i = 0; i < static_cast<int>(table.size()); ++i)
        if (table[i] == name) {
            position = i;
            break;
        }
    if (position < 0) return false;
    // Position 4, BF_ITF, gives 16. The format masks are already replaced when one of the later
    // checks returns false.
    formatBits = int64_t{1} << position;
    formatBits2 = 1;
    allModuleDeviation = spec->GetAllModuleDeviation();
    if (allModuleDeviation != 0) {
        if (!ApplyModuleDeviation()) return false;
        int flagsOut = 0;
        // The runs have just changed length, so module widths measured earlier no longer fit them.
        EstimateModuleWidths(true, &flagsOut, false, nullptr, false);
        widthFlags = flagsOut;
    }
    const std::string& subset = spec->GetCode128Subset();
    if (!subset.empty()) {
        if (subset[0] == 'A') code128StartSubset = 3;
        else if (subset[0] == 'B') code128StartSubset = 4;
        else if (subset[0] == 'C') code128StartSubset = 5;
    }
    const std::string& head = spec->GetHeadModuleRatio();
    const std::string& tail = spec->GetTailModuleRatio();
    // Without a deviation the end patterns are what sets the code apart, so both are required.
    // Position 1 is Code 128, whose start character normally tells the code set; with a configured
    // start pattern the subset has to supply it.
    if (allModuleDeviation == 0) {
        if (head.empty() || tail.empty()) return false;
        if (position == 1 && subset.empty()) return false;
    }
    VLRef<VLArray<int>> headArray, tailArray;
    // Both texts are parsed before either is stored, so a bad tail cannot leave a new head behind.
    if (!ParseRatio(head, headArray) || !ParseRatio(tail, tailArray)) return false;
    headModuleRatio = headArray;
    tailModuleRatio = tailArray;
    nonStandardConfigured = true;
    return true;
}

// Takes the same amount g off every run longer than g, closes up the runs and rescales them to
// 10000. With D 1 and a mean module of 4, g is 2: lengths 6, 4, 8 become 4, 2, 6, starts 0, 6, 10
// become 0, 4, 6, and the widths come out as 3333, 1667 and 5000. Rows are edited in place, so
// those handled before a failure stay changed.
bool QTXOnedDecoderBase::ApplyModuleDeviation() {
    const float m = MeanModuleWidth(-1);
    const float D = static_cast<float>(allModuleDeviation);
    // A deviation of -1 would divide by zero in the next step.
    if (D + 1.0f == 0.0f) return false;
    const float g = D * m / (D + 1.0f);
    for (VLRef<QTXOnedRowDecoder>& rowRef : rows) {
        QTXOnedRowDecoder& row = *rowRef;
        if (row.firstRun > row.lastRun) continue;
        int k = 1;
        long s = 0;
        for (int j = row.firstRun; j <= row.lastRun; ++j) {
            ProbeLineRun& r = row.runs[j];
            if (r.length > g) r.length = static_cast<int>(r.length - g);
            if (j != row.lastRun) {
                ProbeLineRun& nx = row.runs[j + 1];
                // The next run moves left by g for each run before it, which is what k counts; the
                // first run keeps its place.
                nx.startSample = static_cast<int>(nx.startSample - k * g);
                nx.firstX = static_cast<int>(nx.firstX - k * g);
                nx.lastX = static_cast<int>(nx.lastX - k * g);
                ++k;
                if (nx.startSample < 0 || nx.firstX < 0 || nx.lastX < 0) return false;
            }
            s += r.length;
        }
        if (s <= 0) continue;  // nothing left to share out
        for (int j = row.firstRun; j <= row.lastRun; ++j) {
            ProbeLineRun& r = row.runs[j];
            // Each width is rounded by itself, so the sum can miss 10000 slightly: three equal
            // runs give 9999. Starts are added up from the rounded widths, so that neighbouring
            // runs still meet exactly.
            const double w = static_cast<double>(r.length) * 10000.0 / static_cast<double>(s);
            r.width = static_cast<int>(w + 0.5);
            r.start = j == row.firstRun ? 0 : row.runs[j - 1].start + row.runs[j - 1].width;
        }
    }
    return true;
}

void QTXOnedDecoderBase::FillKnownEndPatterns(FragmentDecodeContext& context) const {
    context.headPattern = headModuleRatio.Get();
    context.tailPattern = tailModuleRatio.Get();
    context.useConfiguredEndPatterns = nonStandardConfigured;
    context.code128StartRow = code128StartSubset;
}

void QTXOnedDecoderBase::SetFormatOnRows(int64_t format) {
    formatBits = format;
    for (VLRef<QTXOnedRowDecoder>& row : rows)
        if (row) row->format = format;
}

// Without a control record a decode cannot be stopped. The flag is read afresh at each call, so
// the caller may set it while decoding.
bool QTXOnedDecoderBase::IsStopRequested() const { return imageParameters && decodeControl && decodeControl->stop; }

VLMatrix* QTXOnedDecoderBase::GetBinaryImage() const {
    if (useAlternativeImage && alternativeImage) return alternativeImage;
    return binaryImage.Get();
}

// The request is read from its source, because formatBits may since have been narrowed to the
// format being tried.
int64_t QTXOnedDecoderBase::RequestedFormatMask() const {
    if (decodeControl) return decodeControl->formatBits;
    return imageParameters ? static_cast<int64_t>(imageParameters->GetBarcodeFormatIds()) : 0;
}

int64_t QTXOnedDecoderBase::ReportedCode39Format() const {
    // The mask is compared as a whole: plain Code 39 is reported for a group read only if nothing
    // else was requested.
    if (formatBits == kCode39Group) return RequestedFormatMask() == kCode39 ? kCode39 : kCode39Extended;
    if (formatBits == kCode39 && code39Extended) return kCode39Extended;
    return formatBits;
}

VLRef<QTXOnedRowDecoder> QTXOnedDecoderBase::CreateRow(int lastX, const std::vector<ProbeLineRun>& runs) {
    // The row's segment is laid along y 0 from x 0 to lastX, so its end points are line positions
    // rather than places in the image.
    const int points[4] = {0, 0, lastX, 0};
    return VLRef<QTXOnedRowDecoder>(new QTXOnedRowDecoder(this, points, runs));
}

}  // namespace qtx
}  // namespace velorin
