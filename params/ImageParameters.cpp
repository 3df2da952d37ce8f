/*
 * Checks template settings for reading barcodes from an image, stores them in typed records and
 * turns them back into the parsed form for writing. Setters receive parsed entries whose arguments
 * sit in numbered slots; BuildModes and ArgReader check them and fill typed entries, and the key
 * getters reverse this through ToParsed. KeyTable ties each key to its setter and getter. Mode
 * settings live in one shared block that starts as the common defaults, so they are read through
 * Modes() and written through MutableModes(), which copies the block while it is shared. The rest
 * derives format flags, clones the record for a region and looks up format parameters.
 */
#include "params/ImageParameters.h"

#include <atomic>
#include <climits>

#include "params/Enumerations.h"
#include "params/ErrorCodes.h"
#include "params/ModeArgumentFields.h"
#include "params/ParameterNames.h"

using namespace velorin::qtx;

namespace {

constexpr int32_t kInvalid = KV_ERR_JSON_VALUE_INVALID;
// Only the top bit is set, which makes this the lowest int32_t value. It is compared with Mode as
// a whole value, not tested as a bit.
constexpr int32_t kRev = static_cast<int32_t>(0x80000000u);
// Upper limit for KeyTable rows whose value is bounded from below only, such as Timeout.
constexpr int32_t kNoMax = INT32_MAX;
const char kDuplicateText[] = "There are duplicate elements in this array.";
// GetDefaultFormatParameters compares whole names with this text, so a change of spelling here
// makes the lookup return null for existing lists.
const char kDefaultFormatParametersName[] = "defaultFormatParameterForAllBarcodeFormat";

// Reads the integer arguments of one element under one modes key: the slot's value, or the
// argument's default when not given; checks the argument's range and names it in the detail
// on failure.
class ArgReader {
public:
    // The entry and the detail text are held by reference, so a reader must not outlive the
    // element it reads. BuildModes makes a new one for each element.
    ArgReader(const ParsedModeEntry& e, int key, const std::string& prefix, std::string& detail)
        : m_e(e), m_key(key), m_prefix(prefix), m_detail(detail) {}

    // On failure out keeps its old value and the detail reads like "[2]->" followed by the
    // argument's name. The default goes through the same range check as a given value.
    bool Int(int slot, int argument, int32_t& out) const {
        // The result is dereferenced unchecked: every key and argument pair passed in must have a
        // range registered. For a nested child the key is the child's NestedKey, not the key of
        // the outer array.
        const ModeArgumentRange& range = *FindModeArgumentRange(m_key, argument);
        const int32_t v = m_e.IntArgs[slot] == kArgNotGiven ? range.Default : m_e.IntArgs[slot];
        if (!range.Holds(v)) return Fail(ParameterNameTable.ModeArgumentNames[argument]);
        out = v;
        return true;
    }

    // A morphology name in a text slot; empty takes the default.
    bool Morph(int slot, bool shape, const char* name, int32_t& out) const {
        // The flag shape selects both the parser and the default. An empty slot gives 1 for a
        // shape and 8 for an operation, without going through the parser.
        const std::string& t = m_e.TextArgs[slot];
        if (t.empty()) {
            out = shape ? 1 : 8;
            return true;
        }
        const int32_t v = shape ? ParseMorphShapeName(t) : ParseMorphOperationName(t);
        // The parsers answer -1 for an unknown name, so -1 can't be used as the value of a shape
        // or operation.
        if (v == -1) return Fail(name);
        out = v;
        return true;
    }

    // ThresholdCompensation with its former name ThreshValueCoefficient in another slot.
    bool Compensation(int slot, int formerSlot, int32_t& out) const {
        // The range and default are those of the current name, whichever slot the value comes
        // from.
        const ModeArgumentRange& range = *FindModeArgumentRange(m_key, MA_ThresholdCompensation);
        const int32_t cur = m_e.IntArgs[slot], former = m_e.IntArgs[formerSlot];
        // Only when both slots are empty does the default apply. If both are given the current
        // name wins and the former one is not even range-checked.
        if (cur == kArgNotGiven && former == kArgNotGiven) {
            out = range.Default;
            return true;
        }
        // A value under the former name alone is accepted like the current one, but a refusal
        // names the renaming, so that the user can find the argument in the template.
        if (cur == kArgNotGiven) {
            if (!range.Holds(former))
                return Fail("ThresholdCompensation(Argument ThreshValueCoefficient has been renamed to ThresholdCompensation)");
            out = former;
            return true;
        }
        if (!range.Holds(cur)) return Fail("ThresholdCompensation");
        out = cur;
        return true;
    }

    // Returns false so that a reading method can end with "return Fail(...)". With prefix "[0]"
    // and name "MorphShape" the detail becomes "[0]->MorphShape"; with an empty prefix it begins
    // with the arrow.
    bool Fail(const std::string& name) const {
        m_detail = m_prefix + "->" + name;
        return false;
    }

    const std::string& Text(int slot) const { return m_e.TextArgs[slot]; }
    // Lets the reader of a nested child reuse the outer element's prefix, so the detail points at
    // the outer array's index.
    const std::string& Prefix() const { return m_prefix; }

private:
    const ParsedModeEntry& m_e;
    int m_key;
    // Held by value because callers pass the temporary string that IndexPrefix returns.
    std::string m_prefix;
    // The caller's text. Fail is the one method here that writes it, so it stays untouched while
    // the arguments pass.
    std::string& m_detail;
};

// The index counts from zero: the first element of an array is reported as "[0]".
std::string IndexPrefix(size_t i) { return "[" + std::to_string(i) + "]"; }

// Linear search by mode alone; arguments are not compared. It serves the duplicate check on a list
// being built and the result codes worked out from a stored list.
template <typename Entry>
bool HasMode(const std::vector<Entry>& list, int32_t mode) {
    for (const Entry& e : list)
        if (e.Mode == mode) return true;
    return false;
}

// Copies both texts without a check. The slots are passed in because a mode's library texts follow
// its other arguments: they sit at 0 and 1 for a mode without any, but at 5 and 6 for
// BM_LOCAL_BLOCK.
template <typename Entry>
void TakeLibrary(Entry& entry, const ParsedModeEntry& e, int fileSlot, int paramSlot) {
    entry.LibraryFileName = e.TextArgs[fileSlot];
    entry.LibraryParameters = e.TextArgs[paramSlot];
}

// What one element of a modes array came to: read with its arguments, a mode read without
// arguments (which may stand only once in the array), or refused with the detail set.
enum class Element { Read, NoArguments, Refused };

// Reports Read even when both texts are empty, which exempts the element from the duplicate check
// in BuildModes.
template <typename Entry>
Element Library(Entry& entry, const ParsedModeEntry& e, int fileSlot, int paramSlot) {
    TakeLibrary(entry, e, fileSlot, paramSlot);
    return Element::Read;
}

// The reversed mode takes its library texts from the first slots; any other mode has none.
template <typename Entry>
Element RevOrPlain(Entry& entry, const ParsedModeEntry& e) {
    // The result decides on repeats too: the reversed mode may stand several times in an array,
    // while another mode that comes through here may stand once.
    return e.Mode == kRev ? Library(entry, e, 0, 1) : Element::NoArguments;
}

// Arguments that the mode does not read keep the values of the entry's default constructor.
template <typename Entry>
Entry NewEntry(int32_t mode) {
    Entry entry;
    entry.Mode = mode;
    return entry;
}
// This entry type is built through its two-argument constructor, so it starts with level 5. For
// modes that read MA_Level the setter replaces that value.
template <>
DeformationResistingModeEntry NewEntry<DeformationResistingModeEntry>(int32_t mode) {
    return DeformationResistingModeEntry(mode, 5);
}

// Builds a modes list apart and stores it only when every element passed: `read` fills one
// typed entry from its parsed element. 0, or -10033 with the list unchanged.
template <typename Entry, typename Read>
int32_t BuildModes(int key, const std::vector<ParsedModeEntry>& entries, std::string& detail,
                   std::vector<Entry>& target, Read read) {
    // The setters pass a reference into MutableModes(), so a shared settings block is copied
    // before the first element is checked, even if the array is then refused. The target list
    // itself changes only at the swap. An empty array passes and leaves an empty list; the
    // defaults are not put back.
    std::vector<Entry> list;
    list.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ParsedModeEntry& e = entries[i];
        Entry entry = NewEntry<Entry>(e.Mode);
        // The prefix carries this element's index, which is how a refusal deep in a lambda still
        // names the right element.
        const ArgReader r(e, key, IndexPrefix(i), detail);
        const Element element = read(e, r, entry);
        // The detail has already been written by the reader that refused, so it is passed on as it
        // stands.
        if (element == Element::Refused) return kInvalid;
        // The search runs before the element is appended, otherwise it would find itself. For
        // example, a second BICM_SKIP in the colour modes is refused, while a second
        // BICM_DARK_ON_LIGHT is kept, since that mode reads arguments.
        if (element == Element::NoArguments && HasMode(list, e.Mode)) {
            detail = kDuplicateText;
            return kInvalid;
        }
        list.push_back(std::move(entry));
    }
    // The old list leaves with the local variable. Nothing after this point can fail.
    target.swap(list);
    return 0;
}

// Reads "[a,b,..];[..]" into groups of groupSize integers; false on a format error.
bool ParseGroupText(const std::string& text, size_t groupSize, std::vector<std::vector<int32_t>>& groups) {
    // Clearing first lets a caller use one vector for several arguments in turn. Empty text counts
    // as success with no groups. After a false result the vector may hold the groups read so far,
    // so it must not be used.
    groups.clear();
    if (text.empty()) return true;
    for (const std::string& piece : SplitText(text, ';')) {
        const size_t open = piece.find('[');
        if (open == std::string::npos || piece.find(']', open) == std::string::npos) return false;
        // Drops the first and last character, so "[8,30]" leaves "8,30" for the split by commas.
        const std::string inner = piece.substr(1, piece.size() - 2);
        std::vector<int32_t> values;
        for (const std::string& part : SplitText(inner, ',')) {
            const int32_t v = ParseIntArgumentText(part, 0);
            // kArgNotGiven is taken as the sign of an unreadable number, so one bad part refuses
            // the whole text.
            if (v == kArgNotGiven) return false;
            values.push_back(v);
            // Stops as soon as a group grows too long instead of reading the rest of it. The check
            // after the loop catches groups that are too short.
            if (values.size() > groupSize) return false;
        }
        if (values.size() != groupSize) return false;
        groups.push_back(values);
    }
    return true;
}

// Limits go by position: number k of each group is held against Lo[k] and Hi[k], both inclusive.
// The limit arrays must therefore cover the group size that ParseGroupText enforced. No groups
// means nothing to refuse.
bool GroupsInRange(const std::vector<std::vector<int32_t>>& groups, const ModeArgumentGroupLimits& rule) {
    for (const std::vector<int32_t>& g : groups)
        for (size_t k = 0; k < g.size(); ++k)
            if (g[k] < rule.Lo[k] || g[k] > rule.Hi[k]) return false;
    return true;
}

// Reads one list-valued region-predetection argument; false with the detail set on failure.
bool ReadGroupArgument(const std::string& text, size_t groupSize, const ModeArgumentGroupLimits& rule,
                       const std::string& prefix, const char* name, std::string& detail,
                       std::vector<std::vector<int32_t>>& groups) {
    // The format is checked before the range, since the range check relies on groups of the right
    // size. A failed range gives a detail such as "[1]->ForeAndBackgroundColours : Value out of
    // range;".
    if (!ParseGroupText(text, groupSize, groups)) {
        detail = prefix + "->" + name + " : Format Error;";
        return false;
    }
    if (!GroupsInRange(groups, rule)) {
        detail = prefix + "->" + name + " : Value out of range;";
        return false;
    }
    return true;
}

// Needs two numbers in every group, which the caller ensures by reading with a group size of 2.
// The first becomes the minimum and the second the maximum.
std::vector<ValueRange> ToRanges(const std::vector<std::vector<int32_t>>& groups) {
    std::vector<ValueRange> out;
    for (const std::vector<int32_t>& g : groups) out.emplace_back(g[0], g[1]);
    return out;
}

// ---- writing typed entries back into parsed entries, slot by registry position ----

void PutText(ParsedModeEntry& p, int slot, const std::string& t) { p.TextArgs[slot] = t; }
// Integers and texts have separate arrays under one slot numbering. An argument's type picks the
// array and its registry position picks the index.
void PutInt(ParsedModeEntry& p, int slot, int32_t v) { p.IntArgs[slot] = v; }

// Produces the form that ParseGroupText splits: groups in square brackets with ";" between them
// and none after the last. An empty list gives empty text, which reads back as no groups.
std::string GroupsText(const std::vector<std::vector<int32_t>>& groups) {
    std::string s;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i) s += ";";
        std::vector<int32_t> g = groups[i];
        s += "[" + IntListToText(g) + "]";
    }
    return s;
}

// Writes the first range only. A list starting with 8 and 30 gives "[8,30]"; an empty list gives
// empty text.
std::string FirstRangeText(const std::vector<ValueRange>& ranges) {
    if (ranges.empty()) return std::string();
    return "[" + IntToText(ranges[0].MinValue) + "," + IntToText(ranges[0].MaxValue) + "]";
}

// Writes one argument of a typed entry into its slot; morphology values are written by name, and
// the former name of the binarization threshold compensation is never written.
template <typename Entry>
void PutArg(const Entry& e, int id, ParsedModeEntry& p, int j) {
    if (id == MA_ThreshValueCoefficient) return;
    // The cast is needed because BindModeArgument takes a modifiable entry. The pointers it
    // returns are only read here, so the const entry stays unchanged.
    const ModeArgumentField f = BindModeArgument(const_cast<Entry&>(e), id);
    if (f.Int) {
        if (id == MA_MorphOperation)
            PutText(p, j, MorphOperationName(*f.Int));
        else if (id == MA_MorphShape)
            PutText(p, j, MorphShapeName(*f.Int));
        else
            PutInt(p, j, *f.Int);
    } else if (f.Text) {
        // The bound pointer that is set tells the argument's type. If none is set, no branch runs
        // and the slot keeps its initial content.
        PutText(p, j, *f.Text);
    } else if (f.Regions) {
        // The order left, top, right, bottom, colour index must match the order in which
        // ApplyRegionPredetectionModes takes v[0] to v[4].
        std::vector<std::vector<int32_t>> g;
        for (const RelativeBarcodeRegion& r : *f.Regions) g.push_back({r.Left, r.Top, r.Right, r.Bottom, r.ColourIndex});
        PutText(p, j, GroupsText(g));
    } else if (f.Colours) {
        std::vector<std::vector<int32_t>> g;
        for (const ColourTriple& c : *f.Colours) g.push_back({c.Values[0], c.Values[1], c.Values[2]});
        PutText(p, j, GroupsText(g));
    } else if (f.Range) {
        PutText(p, j, FirstRangeText(*f.Range));
    }
}

// The registry lists argument ids per array key and mode, and an id's place in that list is its
// slot. The mode matters: MA_ImagePreprocessingModesIndex is read from slot 3 for BM_LOCAL_BLOCK
// but from slot 0 for BM_THRESHOLD.
template <typename Entry>
ParsedModeEntry ToParsed(int arrayKey, const Entry& e) {
    ParsedModeEntry p(e.Mode);
    const std::vector<int>* ids = ModeArgumentRegistry::Instance().ArgumentIds(MakeModeKey(arrayKey, e.Mode));
    // A mode without registered arguments is written as the bare mode.
    if (ids == nullptr) return p;
    // The second bound keeps j inside the entry's slot arrays should the registry list more
    // arguments than there are slots.
    for (size_t j = 0; j < ids->size() && j < static_cast<size_t>(kModeArgumentSlots); ++j)
        PutArg(e, (*ids)[j], p, static_cast<int>(j));
    return p;
}

// Yields one parsed entry per typed entry in the same order. GetKeyDeformationResistingModes
// relies on that when it adds children by index.
template <typename Entry>
std::vector<ParsedModeEntry> ToParsedList(int arrayKey, const std::vector<Entry>& list) {
    std::vector<ParsedModeEntry> out;
    out.reserve(list.size());
    for (const Entry& e : list) out.push_back(ToParsed(arrayKey, e));
    return out;
}

// Mask value of each format flag index.
struct FlagMaskTable {
    // Indices 36 to 40 are not set by the constructor and stay 0.
    uint32_t Masks[CImageParameters::kFormatFlagCount] = {};
    FlagMaskTable() {
        // The first four entries cover several bits each. This one has every bit except 22, 23 and
        // 24.
        Masks[0] = 0xFE3FFFFFu;
        Masks[1] = 0x3007FFu;
        Masks[2] = 0x3F800u;
        Masks[3] = 0x1F00000u;
        // One bit per index, offset by 4: index 4 gives bit 0, index 24 gives 1 << 20 = 0x100000,
        // and index 35 gives bit 31.
        for (int i = 4; i <= 35; ++i) Masks[i] = 1u << (i - 4);
        // Fills indices 41 to 48. A mask does not tell which format word it belongs to: 0x100000
        // stands at index 24 and again at index 43, and ExpandBarcodeFormatFlags tests the first
        // in BarcodeFormatIds_2 and the second in BarcodeFormatIds.
        const uint32_t tail[] = {0x1u, 0x2u, 0x100000u, 0x200000u, 0x4u, 0x8u, 0xCu, 0xFFFFFFFFu};
        for (int i = 0; i < 8; ++i) Masks[41 + i] = tail[i];
    }
};

const FlagMaskTable kFlagMasks;

}  // namespace

// Definition of the static member declared in the class; before C++17 the language requires one
// wherever the constant is used as an object, for instance bound to a reference.
constexpr int CImageParameters::kFormatFlagCount;
using C = CImageParameters;

// A new record takes the shared default modes instead of building its own. The first call of
// MutableModes gives it a private copy.
CImageParameters::CImageParameters()
    : BarcodeFormatIds(BF_ALL),
      BarcodeFormatIds_2(0),
      TerminatePhase(TP_BARCODE_RECOGNIZED),
      m_modes(DefaultModes()),
      IntermediateResultTypes(IRT_NO_RESULT),
      ResultCoordinateType(RCT_PIXEL),
      Version("3.0"),
      ScaleDivisorX(1),
      ScaleDivisorY(1),
      UseLineAngles(false),
      HasMergedTemplate(false),
      FrameDecodingValue(0) {
    Keys::InitFields(*this);
    // The flags stay false until ExpandBarcodeFormatFlags is called, even though BarcodeFormatIds
    // already starts as BF_ALL.
    for (bool& f : FormatFlags) f = false;
}

// Built once, on first use. The static pointer remains an owner for good, so a record that holds
// the defaults sees a use count of at least 2, and MutableModes copies them instead of writing
// into them.
const std::shared_ptr<CImageParameters::ModeSettings>& CImageParameters::DefaultModes() {
    static const std::shared_ptr<ModeSettings> defaults = [] {
        auto m = std::make_shared<ModeSettings>();
        m->BarcodeComplementModes.emplace_back(BCM_SKIP);
        m->BarcodeColourModes.emplace_back(BICM_DARK_ON_LIGHT, 1);
        m->ColourConversionModes.emplace_back(CICM_GENERAL, -1, -1, -1);
        // The loop order is the order of the stored list, starting with LM_CONNECTED_BLOCKS and
        // ending with LM_LINES.
        for (int32_t mode : {LM_CONNECTED_BLOCKS, LM_SCAN_DIRECTLY, LM_STATISTICS, LM_LINES})
            m->LocalizationModes.emplace_back(mode, 0, 0, 0);
        m->DeformationResistingModes.emplace_back(DRM_SKIP, 5);
        m->TextAssistedCorrectionMode = TextAssistedCorrectionModeEntry(TACM_VERIFYING, 0, 0, 0, 0);
        m->IntermediateResultSavingMode = IntermediateResultSavingModeEntry();
        m->TextResultOrderModes = {TROM_CONFIDENCE, TROM_POSITION, TROM_FORMAT};
        m->TextureDetectionModes.emplace_back(TDM_GENERAL_WIDTH_CONCENTRATION, 5);
        m->ColourClusteringModes.emplace_back(CCM_SKIP, 5);
        m->BinarizationModes.emplace_back();
        m->ImagePreprocessingModes.emplace_back(IPM_GENERAL, 5, 3, 3, 3, 3);
        m->DPMCodeReadingModes.emplace_back(DPMCRM_SKIP);
        m->TextFilterModes.emplace_back(TFM_GENERAL_CONTOUR, 65536, 0);
        m->RegionPredetectionModes.emplace_back(RPM_GENERAL, 1, 262144, 5, 0);
        m->GrayscaleTransformationModes.emplace_back(GTM_ORIGINAL);
        m->AccompanyingTextRecognitionModes.emplace_back();
        m->ScaleUpModes.emplace_back(SUM_AUTO, -1, 0, 0);
        m->PDFReadingMode = PDFReadingModeEntry(PDFRM_AUTO);
        // DeblurModes gets no entry here, so that list keeps whatever ModeSettings starts it with.
        return m;
    }();
    return defaults;
}

// Copy on write. With another owner, or with no block at all, the current settings are copied into
// a new block that this record alone holds; a sole owner writes in place. Take the reference,
// write and let it go: if the block becomes shared while the reference is kept, a later write
// through it shows up in the other owners too.
CImageParameters::ModeSettings& CImageParameters::MutableModes() {
    if (!m_modes || m_modes.use_count() != 1)
        m_modes = std::make_shared<ModeSettings>(Modes());
    else
        // The last other owner may have let go on another thread: see its last reads first.
        std::atomic_thread_fence(std::memory_order_acquire);
    return *m_modes;
}

// One row per key; keys absent here take no value (deprecated or unknown keys).
const CImageParameters::KeyRow CImageParameters::KeyTable[] = {
    KeyRow::Field(IPK_ExpectedBarcodesCount, &C::ExpectedBarcodesCount, 0, kNoMax, 0),
    KeyRow::Field(IPK_MaxAlgorithmThreadCount, &C::MaxAlgorithmThreadCount, 1, kNoMax, 4),
    KeyRow::Field(IPK_ScaleDownThreshold, &C::ScaleDownThreshold, 8, kNoMax, 2300),
    KeyRow::Field(IPK_Timeout, &C::Timeout, 0, kNoMax, 10000),
    KeyRow::Field(IPK_PDFRasterDPI, &C::PDFRasterDPI, 100, 3000, 300),
    KeyRow::Field(IPK_DeblurLevel, &C::DeblurLevel, 0, 9, 9),
    KeyRow::Field(IPK_ReturnBarcodeZoneClarity, &C::ReturnBarcodeZoneClarity, 0, 1, 0),
    KeyRow::Of(IPK_Name, &C::ApplyName, &C::GetKeyName),
    KeyRow::Of(IPK_Pages, &C::ApplyPages, &C::GetKeyPages),
    KeyRow::Of(IPK_Description, &C::ApplyDescription, &C::GetKeyDescription),
    KeyRow::Of(IPK_TerminatePhase, &C::ApplyTerminatePhase, &C::GetKeyTerminatePhase),
    KeyRow::Of(IPK_ResultCoordinateType, &C::ApplyResultCoordinateType, &C::GetKeyResultCoordinateType),
    KeyRow::Of(IPK_BarcodeFormatIds, &C::ApplyBarcodeFormatIds, &C::GetKeyBarcodeFormatIds),
    // The older name is read, never written.
    KeyRow::Of(IPK_ExtendedBarcodeFormatIds, &C::ApplyBarcodeFormatIds_2, nullptr),
    KeyRow::Of(IPK_BarcodeFormatIds_2, &C::ApplyBarcodeFormatIds_2, &C::GetKeyBarcodeFormatIds_2),
    KeyRow::Of(IPK_IntermediateResultTypes, &C::ApplyIntermediateResultTypes, &C::GetKeyIntermediateResultTypes),
    KeyRow::Of(IPK_FormatSpecificationNameArray, &C::ApplyFormatSpecificationNameArray,
               &C::GetKeyFormatSpecificationNameArray),
    KeyRow::Of(IPK_RegionDefinitionNameArray, &C::ApplyRegionDefinitionNameArray, &C::GetKeyRegionDefinitionNameArray),
    KeyRow::Of(IPK_BarcodeComplementModes, &C::ApplyBarcodeComplementModes, &C::GetKeyBarcodeComplementModes),
    KeyRow::Of(IPK_BarcodeColourModes, &C::ApplyBarcodeColourModes, &C::GetKeyBarcodeColourModes),
    KeyRow::Of(IPK_BinarizationModes, &C::ApplyBinarizationModes, &C::GetKeyBinarizationModes),
    KeyRow::Of(IPK_ColourClusteringModes, &C::ApplyColourClusteringModes, &C::GetKeyColourClusteringModes),
    KeyRow::Of(IPK_ColourConversionModes, &C::ApplyColourConversionModes, &C::GetKeyColourConversionModes),
    KeyRow::Of(IPK_DeformationResistingModes, &C::ApplyDeformationResistingModes,
               &C::GetKeyDeformationResistingModes),
    KeyRow::Of(IPK_DPMCodeReadingModes, &C::ApplyDPMCodeReadingModes, &C::GetKeyDPMCodeReadingModes),
    KeyRow::Of(IPK_GrayscaleTransformationModes, &C::ApplyGrayscaleTransformationModes,
               &C::GetKeyGrayscaleTransformationModes),
    KeyRow::Of(IPK_ImagePreprocessingModes, &C::ApplyImagePreprocessingModes, &C::GetKeyImagePreprocessingModes),
    KeyRow::Of(IPK_LocalizationModes, &C::ApplyLocalizationModes, &C::GetKeyLocalizationModes),
    KeyRow::Of(IPK_RegionPredetectionModes, &C::ApplyRegionPredetectionModes, &C::GetKeyRegionPredetectionModes),
    KeyRow::Of(IPK_TextFilterModes, &C::ApplyTextFilterModes, &C::GetKeyTextFilterModes),
    KeyRow::Of(IPK_TextResultOrderModes, &C::ApplyTextResultOrderModes, &C::GetKeyTextResultOrderModes),
    KeyRow::Of(IPK_TextureDetectionModes, &C::ApplyTextureDetectionModes, &C::GetKeyTextureDetectionModes),
    KeyRow::Of(IPK_ScaleUpModes, &C::ApplyScaleUpModes, &C::GetKeyScaleUpModes),
    KeyRow::Of(IPK_DeblurModes, &C::ApplyDeblurModes, &C::GetKeyDeblurModes),
    KeyRow::Of(IPK_TextAssistedCorrectionMode, &C::ApplyTextAssistedCorrectionMode,
               &C::GetKeyTextAssistedCorrectionMode),
    KeyRow::Of(IPK_IntermediateResultSavingMode, &C::ApplyIntermediateResultSavingMode,
               &C::GetKeyIntermediateResultSavingMode),
    KeyRow::Of(IPK_PDFReadingMode, &C::ApplyPDFReadingMode, &C::GetKeyPDFReadingMode),
};
// Taken from the array itself, so a new row needs no second edit. It has to stay below the table,
// where the array's length is known.
const size_t CImageParameters::KeyTableSize = sizeof(KeyTable) / sizeof(KeyTable[0]);

// ======================= integer and text setters =======================

int32_t CImageParameters::ApplyExpectedBarcodesCount(int32_t v) { return SetIntKey(IPK_ExpectedBarcodesCount, v); }
// The limits for these integer keys stand in their KeyTable rows as minimum, maximum and default.
// For this key they are 1, INT32_MAX and 4, so a change of range belongs in the table and not
// here.
int32_t CImageParameters::ApplyMaxAlgorithmThreadCount(int32_t v) { return SetIntKey(IPK_MaxAlgorithmThreadCount, v); }
int32_t CImageParameters::ApplyScaleDownThreshold(int32_t v) { return SetIntKey(IPK_ScaleDownThreshold, v); }
int32_t CImageParameters::ApplyTimeout(int32_t v) { return SetIntKey(IPK_Timeout, v); }
int32_t CImageParameters::ApplyPDFRasterDPI(int32_t v) { return SetIntKey(IPK_PDFRasterDPI, v); }
int32_t CImageParameters::ApplyDeblurLevel(int32_t v) { return SetIntKey(IPK_DeblurLevel, v); }
int32_t CImageParameters::ApplyReturnBarcodeZoneClarity(int32_t v) { return SetIntKey(IPK_ReturnBarcodeZoneClarity, v); }

// An empty name is refused and the previous one kept.
int32_t CImageParameters::ApplyName(const std::string& v) {
    if (v.empty()) return kInvalid;
    Name = v;
    return 0;
}

// Pages are parsed into a local list first. One negative number refuses the whole text and leaves
// Pages as it was.
int32_t CImageParameters::ApplyPages(const std::string& v) {
    std::vector<int32_t> pages = ParsePageList(v);
    for (int32_t p : pages)
        if (p < 0) return kInvalid;
    Pages.swap(pages);
    return 0;
}

// Any text is accepted, including an empty one, which clears the description.
int32_t CImageParameters::ApplyDescription(const std::string& v) {
    Description = v;
    return 0;
}

// The parser answers -1 for an unknown name. Testing before the assignment keeps the old phase
// after a refusal.
int32_t CImageParameters::ApplyTerminatePhase(const std::string& v) {
    const int32_t value = ParseTerminatePhaseName(v);
    if (value == -1) return kInvalid;
    TerminatePhase = value;
    return 0;
}

int32_t CImageParameters::ApplyResultCoordinateType(const std::string& v) {
    const int32_t value = ParseResultCoordinateTypeName(v);
    // As with the terminate phase, an unknown name leaves the stored type alone.
    if (value == -1) return kInvalid;
    ResultCoordinateType = value;
    return 0;
}

// ======================= text-list setters =======================

int32_t CImageParameters::ApplyBarcodeFormatIds(const TextList& names) {
    // Collected in a local mask, because a bad name may turn up after good ones have been added.
    uint32_t mask = 0;
    if (!BarcodeFormatNamesToMask(names, mask)) return kInvalid;
    BarcodeFormatIds = mask;
    return 0;
}

int32_t CImageParameters::ApplyBarcodeFormatIds_2(const TextList& names) {
    uint32_t mask = 0;
    if (!BarcodeFormat2NamesToMask(names, mask)) return kInvalid;
    // The mask is stored before the result code is chosen, so the positive results below are
    // successes with a note: 1 for BF2_DOTCODE, 2 for BF2_POSTALCODE, 3 for both. A caller that
    // treats every nonzero result as failure would misread them.
    BarcodeFormatIds_2 = mask;
    const bool dot = (mask & BF2_DOTCODE) != 0;
    // One common bit is enough, so naming part of a group that covers several bits counts as well.
    const bool postal = (mask & BF2_POSTALCODE) != 0;
    if (dot && postal) return 3;
    if (dot) return 1;
    if (postal) return 2;
    return 0;
}

int32_t CImageParameters::ApplyIntermediateResultTypes(const TextList& names) {
    // Stays 0 for an empty list, which then clears the stored types.
    uint32_t mask = 0;
    for (const std::string& n : names) {
        const int32_t v = ParseIntermediateResultTypeName(n);
        // Must come before the OR: -1 cast to unsigned has all bits set and would switch on every
        // type.
        if (v == -1) return kInvalid;
        mask |= static_cast<uint32_t>(v);
    }
    IntermediateResultTypes = mask;
    return 0;
}

// The names go to the resolved list as well as to the list as given, so a new assignment also
// replaces names resolved earlier.
int32_t CImageParameters::ApplyFormatSpecificationNameArray(const TextList& names) {
    SetResolvedFormatSpecificationNames(names);
    FormatSpecificationNameArray = names;
    return 0;
}

// Names are stored without looking for the regions they refer to.
int32_t CImageParameters::ApplyRegionDefinitionNameArray(const TextList& names) {
    RegionDefinitionNameArray = names;
    return 0;
}

// ======================= modes-array setters =======================
// Each builds its new list apart and stores it only when every element passed.

int32_t CImageParameters::ApplyBarcodeComplementModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_BarcodeComplementModes, entries, detail, MutableModes().BarcodeComplementModes, [](const ParsedModeEntry& e, const ArgReader&,
                                                                  BarcodeComplementModeEntry& entry) {
        // BCM_GENERAL and the reversed mode both have library texts at slots 0 and 1. Going
        // through Library lets either of them repeat; other modes may stand once.
        if (e.Mode == BCM_GENERAL) return Library(entry, e, 0, 1);
        return RevOrPlain(entry, e);
    });
}

int32_t CImageParameters::ApplyBarcodeColourModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_BarcodeColourModes, entries, detail, MutableModes().BarcodeColourModes, [](const ParsedModeEntry& e, const ArgReader& r,
                                                              BarcodeColourModeEntry& entry) {
        // These two are sorted out first because every other colour mode has LightReflection in
        // slot 0, which moves its library texts to 1 and 2.
        if (e.Mode == BICM_SKIP || e.Mode == kRev) return RevOrPlain(entry, e);
        if (!r.Int(0, MA_LightReflection, entry.LightReflection)) return Element::Refused;
        return Library(entry, e, 1, 2);
    });
}

int32_t CImageParameters::ApplyBinarizationModes(const ModeList& entries, std::string& detail) {
    // Set by the lambda when it meets the appended DPM entry. The test looks at the raw slots 2
    // and 4, so vacancy filling must have been given as 0 and the former threshold name as 15;
    // defaults that work out to the same values do not count there.
    bool dpmEntry = false;
    const int32_t r = BuildModes(IPK_BinarizationModes, entries, detail, MutableModes().BinarizationModes, [&dpmEntry](const ParsedModeEntry& e,
                                                                                  const ArgReader& r,
                                                                                  BinarizationModeEntry& entry) {
        if (e.Mode == BM_LOCAL_BLOCK) {
            // The compensation is read from slot 7, or from slot 4 under its former name. That is
            // why the library texts of this mode start at 5 and the compensation follows them.
            if (!r.Int(0, MA_BlockSizeX, entry.BlockSizeX) ||
                !r.Int(1, MA_BlockSizeY, entry.BlockSizeY) ||
                !r.Int(2, MA_EnableFillBinaryVacancy, entry.EnableFillBinaryVacancy) ||
                !r.Int(3, MA_ImagePreprocessingModesIndex, entry.ImagePreprocessingModesIndex) ||
                !r.Compensation(7, 4, entry.ThresholdCompensation))
                return Element::Refused;
            // The entry the section reader appends for DPM reading.
            if (entry.BlockSizeX == 0 && entry.BlockSizeY == 0 && e.IntArgs[2] == 0 &&
                entry.ImagePreprocessingModesIndex == -1 && e.IntArgs[4] == 15)
                dpmEntry = true;
            return Library(entry, e, 5, 6);
        }
        // This mode puts the preprocessing index in slot 0, where BM_LOCAL_BLOCK has BlockSizeX.
        // Slot numbers are meaningful only together with the mode.
        if (e.Mode == BM_THRESHOLD) {
            if (!r.Int(0, MA_ImagePreprocessingModesIndex, entry.ImagePreprocessingModesIndex) ||
                !r.Int(1, MA_BinarizationThreshold, entry.BinarizationThreshold))
                return Element::Refused;
            return Library(entry, e, 2, 3);
        }
        return RevOrPlain(entry, e);
    });
    // 8 means stored, with the DPM entry among the elements. A refusal keeps its own code even if
    // the entry was seen before the bad element.
    return r == 0 && dpmEntry ? 8 : r;
}

int32_t CImageParameters::ApplyColourClusteringModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_ColourClusteringModes, entries, detail, MutableModes().ColourClusteringModes, [](const ParsedModeEntry& e, const ArgReader& r,
                                                                 ColourClusteringModeEntry& entry) {
        // Only this mode has a sensitivity; the rest are either the reversed mode or stand without
        // arguments.
        if (e.Mode != CCM_GENERAL_HSV) return RevOrPlain(entry, e);
        if (!r.Int(0, MA_Sensitivity, entry.Sensitivity)) return Element::Refused;
        return Library(entry, e, 1, 2);
    });
}

int32_t CImageParameters::ApplyColourConversionModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_ColourConversionModes, entries, detail, MutableModes().ColourConversionModes, [](const ParsedModeEntry& e, const ArgReader& r,
                                                                 ColourConversionModeEntry& entry) {
        if (e.Mode != CICM_GENERAL) return RevOrPlain(entry, e);
        // The slots go blue, green, red. The || chain stops at the first weight out of range, so
        // the detail names that one.
        if (!r.Int(0, MA_BlueChannelWeight, entry.BlueChannelWeight) ||
            !r.Int(1, MA_GreenChannelWeight, entry.GreenChannelWeight) ||
            !r.Int(2, MA_RedChannelWeight, entry.RedChannelWeight))
            return Element::Refused;
        return Library(entry, e, 3, 4);
    });
}

namespace {

// Applies one nested child of a deformation-resisting element to its embedded parts.
bool ApplyNestedChild(const ParsedModeEntry& child, const ArgReader& r, DeformationResistingModeEntry& entry) {
    // Both references point into the entry being built, so a refused child may leave it half
    // filled. That does no harm to the stored settings, because BuildModes then drops the whole
    // list.
    GrayscaleEnhancementModeEntry& g = entry.GrayscaleEnhancementMode;
    BinarizationModeEntry& b = entry.BinarizationMode;
    // The nested key tells which embedded part the child belongs to. With two children of the same
    // kind, the later one overwrites the mode and the arguments it reads.
    if (child.NestedKey == kNestedGrayscaleEnhancementModeArrayKey) {
        if (child.Mode == GEM_SHARPEN_SMOOTH) {
            g.Mode = child.Mode;
            return r.Int(0, MA_SharpenBlockSizeX, g.SharpenBlockSizeX) &&
                   r.Int(1, MA_SharpenBlockSizeY, g.SharpenBlockSizeY) &&
                   r.Int(2, MA_SmoothBlockSizeX, g.SmoothBlockSizeX) &&
                   r.Int(3, MA_SmoothBlockSizeY, g.SmoothBlockSizeY);
        }
        if (child.Mode == GEM_GRAY_SMOOTH) {
            g.Mode = child.Mode;
            return r.Int(0, MA_SmoothBlockSizeX, g.SmoothBlockSizeX) &&
                   r.Int(1, MA_SmoothBlockSizeY, g.SmoothBlockSizeY);
        }
        if (child.Mode == GEM_GRAY_EQUALIZE) {
            g.Mode = child.Mode;
            return r.Int(0, MA_Sensitivity, g.Sensitivity);
        }
        // Other enhancement modes are accepted but not taken over: the embedded part keeps the
        // mode it had.
        return true;
    }
    if (child.NestedKey == kNestedBinarizationModeArrayKey) {
        // Nested slots differ from those of the top-level array. Here slot 0 is the threshold
        // itself, followed by the morphology arguments, and no library texts are read.
        if (child.Mode == BM_THRESHOLD) {
            b.Mode = child.Mode;
            return r.Int(0, MA_BinarizationThreshold, b.BinarizationThreshold) &&
                   r.Morph(1, false, "MorphOperation", b.MorphOperation) &&
                   r.Morph(2, true, "MorphShape", b.MorphShape) &&
                   r.Int(3, MA_MorphOperationKernelSizeX, b.MorphOperationKernelSizeX) &&
                   r.Int(4, MA_MorphOperationKernelSizeY, b.MorphOperationKernelSizeY);
        }
        // Slot 8 holds the compensation and slot 3 its former name; the morphology arguments lie
        // between them at 4 to 7.
        if (child.Mode == BM_LOCAL_BLOCK) {
            b.Mode = child.Mode;
            return r.Int(0, MA_BlockSizeX, b.BlockSizeX) &&
                   r.Int(1, MA_BlockSizeY, b.BlockSizeY) &&
                   r.Int(2, MA_EnableFillBinaryVacancy, b.EnableFillBinaryVacancy) &&
                   r.Compensation(8, 3, b.ThresholdCompensation) &&
                   r.Morph(4, false, "MorphOperation", b.MorphOperation) &&
                   r.Morph(5, true, "MorphShape", b.MorphShape) &&
                   r.Int(6, MA_MorphOperationKernelSizeX, b.MorphOperationKernelSizeX) &&
                   r.Int(7, MA_MorphOperationKernelSizeY, b.MorphOperationKernelSizeY);
        }
    }
    // A child with a different nested key, or with a binarization mode not handled above, passes
    // without effect.
    return true;
}

}  // namespace

int32_t CImageParameters::ApplyDeformationResistingModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_DeformationResistingModes, entries, detail, MutableModes().DeformationResistingModes, [&detail](const ParsedModeEntry& e,
                                                                            const ArgReader& r,
                                                                            DeformationResistingModeEntry& entry) {
        if (e.Mode != DRM_GENERAL && e.Mode != DRM_BROAD_WARP && e.Mode != DRM_LOCAL_REFERENCE &&
            e.Mode != DRM_DEWRINKLE)
            return RevOrPlain(entry, e);
        // Level is the one integer that all four of these modes share. It must pass before any
        // child is looked at.
        if (!r.Int(0, MA_Level, entry.Level)) return Element::Refused;
        // DRM_GENERAL has a level and library texts but no embedded parts, so children given with
        // it are not read.
        if (e.Mode != DRM_GENERAL) {
            // Both embedded parts start from defaults, so an element without children still gets
            // complete values.
            entry.GrayscaleEnhancementMode = GrayscaleEnhancementModeEntry();
            InitModeEntryDefaults(entry.BinarizationMode);
            // Has to follow InitModeEntryDefaults, which would otherwise decide this value. A
            // BM_LOCAL_BLOCK child replaces it with its own argument; without such a child it
            // stays 0.
            entry.BinarizationMode.EnableFillBinaryVacancy = 0;
            for (const ParsedModeEntry& child : e.Children) {
                // Ranges are looked up under the child's key while the prefix stays that of the
                // outer element. A bad child in the second element is therefore reported under
                // "[1]".
                const ArgReader cr(child, child.NestedKey, r.Prefix(), detail);
                if (!ApplyNestedChild(child, cr, entry)) return Element::Refused;
            }
        }
        return Library(entry, e, 3, 4);
    });
}

int32_t CImageParameters::ApplyDPMCodeReadingModes(const ModeList& entries, std::string& detail) {
    const int32_t r = BuildModes(IPK_DPMCodeReadingModes, entries, detail, MutableModes().DPMCodeReadingModes, [](const ParsedModeEntry& e, const ArgReader&,
                                                                          DPMCodeReadingModeEntry& entry) {
        if (e.Mode == DPMCRM_GENERAL) return Library(entry, e, 0, 1);
        return RevOrPlain(entry, e);
    });
    // 7 means stored, with DPMCRM_GENERAL in the list. The search reads the settings after
    // BuildModes has replaced them, and is skipped when r reports a refusal.
    return r == 0 && HasMode(Modes().DPMCodeReadingModes, DPMCRM_GENERAL) ? 7 : r;
}

int32_t CImageParameters::ApplyGrayscaleTransformationModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_GrayscaleTransformationModes, entries, detail, MutableModes().GrayscaleTransformationModes, [](const ParsedModeEntry& e, const ArgReader&,
                                                                        GrayscaleTransformationModeEntry& entry) {
        // Both modes read library texts and may therefore repeat, unlike the remaining plain
        // modes.
        if (e.Mode == GTM_INVERTED || e.Mode == GTM_ORIGINAL) return Library(entry, e, 0, 1);
        return RevOrPlain(entry, e);
    });
}

int32_t CImageParameters::ApplyImagePreprocessingModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_ImagePreprocessingModes, entries, detail, MutableModes().ImagePreprocessingModes, [](const ParsedModeEntry& e, const ArgReader& r,
                                                                   ImagePreprocessingModeEntry& entry) {
        // Each case reads its arguments from slot 0 upwards and its library texts from the two
        // slots after them. When an argument is added to a mode, the library slots in that case
        // must move too.
        switch (e.Mode) {
            case IPM_GRAY_EQUALIZE:
                if (!r.Int(0, MA_Sensitivity, entry.Sensitivity)) return Element::Refused;
                return Library(entry, e, 1, 2);
            case IPM_GRAY_SMOOTH:
                if (!r.Int(0, MA_SmoothBlockSizeX, entry.SmoothBlockSizeX) ||
                    !r.Int(1, MA_SmoothBlockSizeY, entry.SmoothBlockSizeY))
                    return Element::Refused;
                return Library(entry, e, 2, 3);
            case IPM_SHARPEN_SMOOTH:
                if (!r.Int(0, MA_SharpenBlockSizeX, entry.SharpenBlockSizeX) ||
                    !r.Int(1, MA_SharpenBlockSizeY, entry.SharpenBlockSizeY) ||
                    !r.Int(2, MA_SmoothBlockSizeX, entry.SmoothBlockSizeX) ||
                    !r.Int(3, MA_SmoothBlockSizeY, entry.SmoothBlockSizeY))
                    return Element::Refused;
                return Library(entry, e, 4, 5);
            // The operation and shape are names in text slots 0 and 1, while the kernel sizes are
            // integers in slots 2 and 3. The numbering runs on across both arrays.
            case IPM_MORPHOLOGY:
                if (!r.Morph(0, false, "MorphOperation", entry.MorphOperation) ||
                    !r.Morph(1, true, "MorphShape", entry.MorphShape) ||
                    !r.Int(2, MA_MorphOperationKernelSizeX, entry.MorphOperationKernelSizeX) ||
                    !r.Int(3, MA_MorphOperationKernelSizeY, entry.MorphOperationKernelSizeY))
                    return Element::Refused;
                return Library(entry, e, 4, 5);
            // There is nothing to check for this mode, but it goes through Library and so may
            // appear more than once.
            case IPM_GENERAL:
                return Library(entry, e, 0, 1);
            default:
                return RevOrPlain(entry, e);
        }
    });
}

int32_t CImageParameters::ApplyLocalizationModes(const ModeList& entries, std::string& detail) {
    const int32_t r = BuildModes(IPK_LocalizationModes, entries, detail, MutableModes().LocalizationModes, [](const ParsedModeEntry& e, const ArgReader& r,
                                                                        LocalizationModeEntry& entry) {
        if (e.Mode == LM_SCAN_DIRECTLY) {
            if (!r.Int(0, MA_ScanStride, entry.ScanStride) ||
                !r.Int(1, MA_ScanDirection, entry.ScanDirection) ||
                !r.Int(2, MA_IsOneDStacked, entry.IsOneDStacked))
                return Element::Refused;
            return Library(entry, e, 3, 4);
        }
        if (e.Mode == LM_CENTRE) {
            if (!r.Int(0, MA_ModuleSize, entry.ModuleSize)) return Element::Refused;
            return Library(entry, e, 1, 2);
        }
        // ConfidenceThreshold takes slot 2 here, which pushes IsOneDStacked to slot 3, one further
        // than for LM_SCAN_DIRECTLY.
        if (e.Mode == LM_ONED_FAST_SCAN) {
            if (!r.Int(0, MA_ScanStride, entry.ScanStride) ||
                !r.Int(1, MA_ScanDirection, entry.ScanDirection) ||
                !r.Int(2, MA_ConfidenceThreshold, entry.ConfidenceThreshold) ||
                !r.Int(3, MA_IsOneDStacked, entry.IsOneDStacked))
                return Element::Refused;
            return Library(entry, e, 4, 5);
        }
        // Only these two are limited to one appearance.
        if (e.Mode == LM_AUTO || e.Mode == LM_SKIP) return Element::NoArguments;
        // All the other modes, the reversed one included, have their library texts in front.
        // LM_LINES given twice therefore passes, where RevOrPlain would have had it refused.
        return Library(entry, e, 0, 1);
    });
    // The codes below describe the newly stored list, so a refusal has to leave first. Otherwise
    // the search would report on the old list.
    if (r != 0) return r;
    const bool marks = HasMode(Modes().LocalizationModes, LM_STATISTICS_MARKS);
    const bool postal = HasMode(Modes().LocalizationModes, LM_STATISTICS_POSTAL_CODE);
    // Tested before the single cases, which would hide it. 4 stands for LM_STATISTICS_MARKS, 5 for
    // LM_STATISTICS_POSTAL_CODE and 6 for both; all three mean the list was stored.
    if (marks && postal) return 6;
    if (marks) return 4;
    if (postal) return 5;
    return 0;
}

int32_t CImageParameters::ApplyRegionPredetectionModes(const ModeList& entries, std::string& detail) {
    // Has its own loop in place of BuildModes and does no duplicate check, so any mode may repeat.
    // MutableModes is called only after the last element has passed, so a refused array does not
    // even cause a copy of shared settings.
    std::vector<RegionPredetectionModeEntry> list;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ParsedModeEntry& e = entries[i];
        RegionPredetectionModeEntry entry;
        entry.Mode = e.Mode;
        if (e.Mode == RPM_GENERAL_RGB_CONTRAST || e.Mode == RPM_GENERAL_GRAY_CONTRAST ||
            e.Mode == RPM_GENERAL_HSV_CONTRAST) {
            // The HSV variant differs in two points: the limits for its colour numbers and the
            // extra argument in slot 10.
            const bool hsv = e.Mode == RPM_GENERAL_HSV_CONTRAST;
            const std::string prefix = IndexPrefix(i);
            ArgReader r(e, IPK_RegionPredetectionModes, prefix, detail);
            if (!r.Int(0, MA_MinImageDimension, entry.MinImageDimension) ||
                !r.Int(1, MA_Sensitivity, entry.Sensitivity))
                return kInvalid;
            // One vector serves all the list arguments of the element. ParseGroupText empties it
            // each time, so its content must be moved into the entry before the next read.
            std::vector<std::vector<int32_t>> g;
            // Five numbers per region; empty text passes and leaves the entry without regions.
            if (!ReadGroupArgument(e.TextArgs[2], 5, kRelativeRegionLimits, prefix, "RelativeBarcodeRegions", detail, g))
                return kInvalid;
            for (const std::vector<int32_t>& v : g) {
                RelativeBarcodeRegion region;
                region.Left = v[0];
                region.Top = v[1];
                region.Right = v[2];
                region.Bottom = v[3];
                region.ColourIndex = v[4];
                entry.RelativeBarcodeRegions.push_back(region);
            }
            const ModeArgumentGroupLimits& colourRule = hsv ? kHsvColourLimits : kRgbColourLimits;
            if (!ReadGroupArgument(e.TextArgs[3], 3, colourRule, prefix, "ForeAndBackgroundColours", detail, g))
                return kInvalid;
            for (const std::vector<int32_t>& v : g) {
                ColourTriple c;
                c.Values[0] = v[0];
                c.Values[1] = v[1];
                c.Values[2] = v[2];
                entry.ForeAndBackgroundColours.push_back(c);
            }
            // The three range arguments differ only in slot, argument id and destination. Target
            // refers into the entry of this pass of the loop, so the table must be rebuilt for
            // every element.
            const struct {
                int Slot;
                int Argument;
                std::vector<ValueRange>& Target;
            } ranges[] = {{4, MA_AspectRatioRange, entry.AspectRatioRange},
                          {5, MA_HeightRange, entry.HeightRange},
                          {6, MA_WidthRange, entry.WidthRange}};
            for (const auto& range : ranges) {
                const ModeArgumentRange& limits = *FindModeArgumentRange(IPK_RegionPredetectionModes, range.Argument);
                // The same limits apply to both numbers of a pair. Limits of 1 to 100, for
                // instance, become Lo {1,1} and Hi {100,100}.
                const ModeArgumentGroupLimits pair = {{limits.Min, limits.Min}, {limits.Max, limits.Max}};
                if (!ReadGroupArgument(e.TextArgs[range.Slot], 2, pair, prefix,
                                       ParameterNameTable.ModeArgumentNames[range.Argument], detail, g))
                    return kInvalid;
                range.Target = ToRanges(g);
            }
            // The library texts lie in the middle of this mode's slots, before the block size in
            // slot 9.
            TakeLibrary(entry, e, 7, 8);
            if (!r.Int(9, MA_SpatialIndexBlockSize, entry.SpatialIndexBlockSize)) return kInvalid;
            // For the RGB and gray variants slot 10 is not read and the entry keeps its
            // constructor's value.
            if (hsv && !r.Int(10, MA_FindAccurateBoundary, entry.FindAccurateBoundary)) return kInvalid;
        } else {
            // Every other mode has library texts only; integers given with it are not read.
            TakeLibrary(entry, e, 0, 1);
        }
        list.push_back(entry);
    }
    // The first write to the record. Each refusal above returns before it, leaving the former list
    // in force.
    Assign(MutableModes().RegionPredetectionModes, list);
    return 0;
}

int32_t CImageParameters::ApplyTextFilterModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_TextFilterModes, entries, detail, MutableModes().TextFilterModes, [](const ParsedModeEntry& e, const ArgReader& r,
                                                           TextFilterModeEntry& entry) {
        // The contour mode alone reads a dimension and a sensitivity, which puts its library texts
        // at 2 and 3.
        if (e.Mode != TFM_GENERAL_CONTOUR) return RevOrPlain(entry, e);
        if (!r.Int(0, MA_MinImageDimension, entry.MinImageDimension) ||
            !r.Int(1, MA_Sensitivity, entry.Sensitivity))
            return Element::Refused;
        return Library(entry, e, 2, 3);
    });
}

int32_t CImageParameters::ApplyTextResultOrderModes(const ModeList& entries, std::string& detail) {
    std::vector<int32_t> list;
    for (const ParsedModeEntry& e : entries) {
        // The list holds bare modes in order of preference as given, so a repeated mode is refused
        // whichever it is. Arguments of the entries are not read.
        for (int32_t m : list) {
            if (m == e.Mode) {
                detail = kDuplicateText;
                return kInvalid;
            }
        }
        list.push_back(e.Mode);
    }
    // Reached only when all modes differ, so the old order survives a refusal.
    Assign(MutableModes().TextResultOrderModes, list);
    return 0;
}

int32_t CImageParameters::ApplyTextureDetectionModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_TextureDetectionModes, entries, detail, MutableModes().TextureDetectionModes, [](const ParsedModeEntry& e, const ArgReader& r,
                                                                 TextureDetectionModeEntry& entry) {
        // The one texture mode with an argument; the others are the reversed mode or stand alone.
        if (e.Mode != TDM_GENERAL_WIDTH_CONCENTRATION) return RevOrPlain(entry, e);
        if (!r.Int(0, MA_Sensitivity, entry.Sensitivity)) return Element::Refused;
        return Library(entry, e, 1, 2);
    });
}

int32_t CImageParameters::ApplyScaleUpModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_ScaleUpModes, entries, detail, MutableModes().ScaleUpModes, [](const ParsedModeEntry& e, const ArgReader& r,
                                                        ScaleUpModeEntry& entry) {
        // All modes read these three integers, the reversed one included, so a value out of range
        // refuses the element whatever its mode.
        if (!r.Int(0, MA_AcuteAngleWithXThreshold, entry.AcuteAngleWithXThreshold) ||
            !r.Int(1, MA_ModuleSizeThreshold, entry.ModuleSizeThreshold) ||
            !r.Int(2, MA_TargetModuleSize, entry.TargetModuleSize))
            return Element::Refused;
        // The reversed mode takes text slots 0 and 1 although integers were read from slots 0 to
        // 2; the two kinds are held in separate arrays. Both branches report Read, so scale-up
        // modes may repeat.
        return e.Mode == kRev ? Library(entry, e, 0, 1) : Library(entry, e, 3, 4);
    });
}

int32_t CImageParameters::ApplyDeblurModes(const ModeList& entries, std::string& detail) {
    return BuildModes(IPK_DeblurModes, entries, detail, MutableModes().DeblurModes, [](const ParsedModeEntry& e, const ArgReader&,
                                                       DeblurModeEntry& entry) {
        // DM_SKIP may stand once. The other modes may repeat, since their library texts can
        // differ.
        if (e.Mode != DM_SKIP) return Library(entry, e, 0, 1);
        return Element::NoArguments;
    });
}

// ======================= single-mode setters =======================

int32_t CImageParameters::ApplyTextAssistedCorrectionMode(const ParsedModeEntry& e, std::string& detail) {
    // Starts from a fresh entry, so percentages of an earlier setting do not survive a change to a
    // mode that reads none.
    TextAssistedCorrectionModeEntry entry;
    entry.Mode = e.Mode;
    if (e.Mode == TACM_VERIFYING || e.Mode == TACM_VERIFYING_PATCHING) {
        // There is no array index for a single mode, so the prefix is empty and the detail begins
        // with "->".
        ArgReader r(e, IPK_TextAssistedCorrectionMode, std::string(), detail);
        if (!r.Int(0, MA_BottomTextPercentageSize, entry.BottomTextPercentageSize) ||
            !r.Int(1, MA_LeftTextPercentageSize, entry.LeftTextPercentageSize) ||
            !r.Int(2, MA_RightTextPercentageSize, entry.RightTextPercentageSize) ||
            !r.Int(3, MA_TopTextPercentageSize, entry.TopTextPercentageSize))
            return kInvalid;
        TakeLibrary(entry, e, 4, 5);
    } else if (e.Mode == kRev) {
        TakeLibrary(entry, e, 0, 1);
    }
    MutableModes().TextAssistedCorrectionMode = entry;
    return 0;
}

int32_t CImageParameters::ApplyIntermediateResultSavingMode(const ParsedModeEntry& e, std::string& detail) {
    // Built apart so that a refused folder or count leaves the whole record as it was.
    IntermediateResultSavingModeEntry entry = Modes().IntermediateResultSavingMode;
    // Starting from the stored record means that a mode without a folder leaves the earlier
    // FolderPath and count in place for a later change back.
    entry.Mode = e.Mode;
    if (e.Mode == IRSM_FILESYSTEM || e.Mode == IRSM_BOTH) {
        // The length is counted in bytes, and a path of exactly kMaxModeFolderPathLength bytes is
        // still accepted.
        if (e.TextArgs[0].size() > kMaxModeFolderPathLength) {
            detail = "->FolderPath";
            return kInvalid;
        }
        entry.FolderPath = e.TextArgs[0];
        const ModeArgumentRange& size =
            *FindModeArgumentRange(IPK_IntermediateResultSavingMode, MA_RecordsetSizeOfLatestImages);
        // Written out by hand because this argument's default and range are needed without an
        // element index; the default passes the same check as a given count.
        const int32_t count = e.IntArgs[1] == kArgNotGiven ? size.Default : e.IntArgs[1];
        if (!size.Holds(count)) {
            detail = "->RecordsetSizeOfLatestImages";
            return kInvalid;
        }
        entry.RecordsetSizeOfLatestImages = count;
    }
    MutableModes().IntermediateResultSavingMode = entry;
    return 0;
}

int32_t CImageParameters::ApplyPDFReadingMode(const ParsedModeEntry& e, std::string& /*detail*/) {
    // Written in place, since nothing in this setter can be refused.
    PDFReadingModeEntry& mode = MutableModes().PDFReadingMode;
    mode.Mode = e.Mode;
    // With any other mode, such as PDFRM_AUTO, the library texts of the previous setting stay as
    // they are.
    if (e.Mode == PDFRM_VECTOR || e.Mode == PDFRM_RASTER || e.Mode == kRev) {
        mode.LibraryFileName = e.TextArgs[0];
        mode.LibraryParameters = e.TextArgs[1];
    }
    return 0;
}

// ======================= key getters =======================

std::string CImageParameters::GetKeyPages() const { return IntListToText(Pages); }
// The enumeration getters turn the stored value back into its name, the reverse of the parser in
// the matching setter.
std::string CImageParameters::GetKeyTerminatePhase() const { return TerminatePhaseName(TerminatePhase); }
std::string CImageParameters::GetKeyResultCoordinateType() const {
    return ResultCoordinateTypeName(ResultCoordinateType);
}
// Gives the names for the stored mask, which need not be the list that was set: order and repeats
// are lost once the names are merged into bits.
CImageParameters::TextList CImageParameters::GetKeyBarcodeFormatIds() const {
    return BarcodeFormatMaskToNames(BarcodeFormatIds);
}
CImageParameters::TextList CImageParameters::GetKeyBarcodeFormatIds_2() const {
    return BarcodeFormat2MaskToNames(BarcodeFormatIds_2);
}
CImageParameters::TextList CImageParameters::GetKeyIntermediateResultTypes() const {
    return IntermediateResultTypeMaskToNames(IntermediateResultTypes);
}

// In these one-line getters ToParsedList places arguments by registry position, while the setters
// read fixed slot numbers. The two must agree: if a setter's slots change, the registry order has
// to change with them.
CImageParameters::ModeList CImageParameters::GetKeyBarcodeComplementModes() const { return ToParsedList(IPK_BarcodeComplementModes, Modes().BarcodeComplementModes); }
CImageParameters::ModeList CImageParameters::GetKeyBarcodeColourModes() const { return ToParsedList(IPK_BarcodeColourModes, Modes().BarcodeColourModes); }
CImageParameters::ModeList CImageParameters::GetKeyBinarizationModes() const { return ToParsedList(IPK_BinarizationModes, Modes().BinarizationModes); }
CImageParameters::ModeList CImageParameters::GetKeyColourClusteringModes() const { return ToParsedList(IPK_ColourClusteringModes, Modes().ColourClusteringModes); }
CImageParameters::ModeList CImageParameters::GetKeyColourConversionModes() const { return ToParsedList(IPK_ColourConversionModes, Modes().ColourConversionModes); }
CImageParameters::ModeList CImageParameters::GetKeyDPMCodeReadingModes() const { return ToParsedList(IPK_DPMCodeReadingModes, Modes().DPMCodeReadingModes); }
CImageParameters::ModeList CImageParameters::GetKeyGrayscaleTransformationModes() const { return ToParsedList(IPK_GrayscaleTransformationModes, Modes().GrayscaleTransformationModes); }
CImageParameters::ModeList CImageParameters::GetKeyImagePreprocessingModes() const { return ToParsedList(IPK_ImagePreprocessingModes, Modes().ImagePreprocessingModes); }
CImageParameters::ModeList CImageParameters::GetKeyLocalizationModes() const { return ToParsedList(IPK_LocalizationModes, Modes().LocalizationModes); }
CImageParameters::ModeList CImageParameters::GetKeyRegionPredetectionModes() const { return ToParsedList(IPK_RegionPredetectionModes, Modes().RegionPredetectionModes); }
CImageParameters::ModeList CImageParameters::GetKeyTextFilterModes() const { return ToParsedList(IPK_TextFilterModes, Modes().TextFilterModes); }
CImageParameters::ModeList CImageParameters::GetKeyTextureDetectionModes() const { return ToParsedList(IPK_TextureDetectionModes, Modes().TextureDetectionModes); }
CImageParameters::ModeList CImageParameters::GetKeyScaleUpModes() const { return ToParsedList(IPK_ScaleUpModes, Modes().ScaleUpModes); }
CImageParameters::ModeList CImageParameters::GetKeyDeblurModes() const { return ToParsedList(IPK_DeblurModes, Modes().DeblurModes); }

// These are plain numbers without arguments, so they bypass the registry and become entries with a
// mode only.
CImageParameters::ModeList CImageParameters::GetKeyTextResultOrderModes() const {
    ModeList out;
    for (int32_t m : Modes().TextResultOrderModes) out.emplace_back(m);
    return out;
}

CImageParameters::ModeList CImageParameters::GetKeyDeformationResistingModes() const {
    // The registry covers an element's own arguments. The embedded parts are added below as
    // children, which ToParsed does not do.
    ModeList out = ToParsedList(IPK_DeformationResistingModes, Modes().DeformationResistingModes);
    for (size_t i = 0; i < Modes().DeformationResistingModes.size(); ++i) {
        const DeformationResistingModeEntry& e = Modes().DeformationResistingModes[i];
        // Matches the setter, which fills the embedded parts for these three modes only.
        if (e.Mode != DRM_BROAD_WARP && e.Mode != DRM_LOCAL_REFERENCE && e.Mode != DRM_DEWRINKLE) continue;
        // The writer reads these slots when it builds the nested objects.
        const GrayscaleEnhancementModeEntry& g = e.GrayscaleEnhancementMode;
        // The child is added even when its mode has no arguments to copy, so each of these
        // elements gets exactly two from this loop: grayscale enhancement first, then
        // binarization.
        ParsedModeEntry gc(g.Mode);
        gc.NestedKey = kNestedGrayscaleEnhancementModeArrayKey;
        if (g.Mode == GEM_GRAY_EQUALIZE) {
            gc.IntArgs[0] = g.Sensitivity;
        } else if (g.Mode == GEM_GRAY_SMOOTH) {
            gc.IntArgs[0] = g.SmoothBlockSizeX;
            gc.IntArgs[1] = g.SmoothBlockSizeY;
        } else if (g.Mode == GEM_SHARPEN_SMOOTH) {
            gc.IntArgs[0] = g.SmoothBlockSizeX;
            gc.IntArgs[1] = g.SmoothBlockSizeY;
            gc.IntArgs[2] = g.SharpenBlockSizeX;
            gc.IntArgs[3] = g.SharpenBlockSizeY;
        }
        const BinarizationModeEntry& b = e.BinarizationMode;
        ParsedModeEntry bc(b.Mode);
        bc.NestedKey = kNestedBinarizationModeArrayKey;
        // The slots mirror ApplyNestedChild: the threshold at 0, the morphology names in text
        // slots 1 and 2, the kernel sizes at 3 and 4.
        if (b.Mode == BM_THRESHOLD) {
            bc.IntArgs[0] = b.BinarizationThreshold;
            bc.TextArgs[1] = MorphOperationName(b.MorphOperation);
            bc.TextArgs[2] = MorphShapeName(b.MorphShape);
            bc.IntArgs[3] = b.MorphOperationKernelSizeX;
            bc.IntArgs[4] = b.MorphOperationKernelSizeY;
        } else if (b.Mode == BM_LOCAL_BLOCK) {
            bc.IntArgs[0] = b.BlockSizeX;
            bc.IntArgs[1] = b.BlockSizeY;
            bc.IntArgs[2] = b.EnableFillBinaryVacancy;
            bc.IntArgs[3] = b.ThresholdCompensation;
            // Stored as numbers but handed over as names, because ApplyNestedChild parses these
            // two slots as text.
            bc.TextArgs[4] = MorphOperationName(b.MorphOperation);
            bc.TextArgs[5] = MorphShapeName(b.MorphShape);
            bc.IntArgs[6] = b.MorphOperationKernelSizeX;
            bc.IntArgs[7] = b.MorphOperationKernelSizeY;
        }
        // Index i is valid in both lists, since ToParsedList gave one output entry per stored
        // entry.
        out[i].Children.push_back(gc);
        out[i].Children.push_back(bc);
    }
    return out;
}

CImageParameters::ParsedModeEntry CImageParameters::GetKeyTextAssistedCorrectionMode() const {
    return ToParsed(IPK_TextAssistedCorrectionMode, Modes().TextAssistedCorrectionMode);
}

CImageParameters::ParsedModeEntry CImageParameters::GetKeyIntermediateResultSavingMode() const {
    const IntermediateResultSavingModeEntry& e = Modes().IntermediateResultSavingMode;
    ParsedModeEntry out(e.Mode);
    // The record may still hold a folder and count from an earlier mode. They are written only for
    // the modes whose setter reads them, with the same slots 0 and 1.
    if (e.Mode == IRSM_FILESYSTEM || e.Mode == IRSM_BOTH) {
        out.TextArgs[0] = e.FolderPath;
        out.IntArgs[1] = e.RecordsetSizeOfLatestImages;
    }
    return out;
}

CImageParameters::ParsedModeEntry CImageParameters::GetKeyPDFReadingMode() const {
    return ToParsed(IPK_PDFReadingMode, Modes().PDFReadingMode);
}

// ======================= flags, copies, lookups =======================

uint32_t CImageParameters::GetFormatFlagMask(int index) {
    // Out-of-range indices get 0, the same answer as indices 36 to 40, which have no mask. A
    // result of 0 thus means no mask to test.
    if (index < 0 || index >= kFormatFlagCount) return 0;
    return kFlagMasks.Masks[index];
}

const bool* CImageParameters::ExpandBarcodeFormatFlags() {
    // Needed on every call, because indices without an assignment below, such as 36 to 40, would
    // otherwise keep old content. The returned pointer leads to the member array: it lasts as long
    // as the record, and the method must be called again after either mask changes.
    for (bool& f : FormatFlags) f = false;
    const uint32_t m1 = BarcodeFormatIds, m2 = BarcodeFormatIds_2;
    // The group flags 0 to 3 need every bit of their mask. With BarcodeFormatIds at 0x7FF, flag 1
    // stays false because bits 20 and 21 are missing.
    FormatFlags[0] = (m1 & 0xFE3FFFFFu) == 0xFE3FFFFFu;
    FormatFlags[1] = (m1 & 0x3007FFu) == 0x3007FFu;
    FormatFlags[2] = (m1 & 0x3F800u) == 0x3F800u;
    // The only one of the four groups taken from the second word.
    FormatFlags[3] = (m2 & 0x1F00000u) == 0x1F00000u;
    // Flags 4 to 23 are bits 0 to 19 of the first word: a mask of 0x5 sets flags 4 and 6.
    for (int i = 4; i <= 23; ++i) FormatFlags[i] = (m1 >> (i - 4)) & 1u;
    // Bits 20 to 24 come from the second word here. The first word's bits 20 and 21 are reported
    // by flags 43 and 44 instead.
    for (int i = 24; i <= 28; ++i) FormatFlags[i] = (m2 >> (i - 4)) & 1u;
    // Back to the first word for bits 25 to 31. The shift is unsigned, so bit 31 arrives as a
    // plain 1.
    for (int i = 29; i <= 35; ++i) FormatFlags[i] = (m1 >> (i - 4)) & 1u;
    FormatFlags[41] = (m2 & 0x1u) != 0;
    FormatFlags[42] = (m2 & 0x2u) != 0;
    FormatFlags[43] = (m1 & 0x100000u) != 0;
    FormatFlags[44] = (m1 & 0x200000u) != 0;
    FormatFlags[45] = (m2 & 0x4u) != 0;
    FormatFlags[46] = (m2 & 0x8u) != 0;
    // Unlike the groups at the top, either of the two bits is enough.
    FormatFlags[47] = (m2 & 0xCu) != 0;
    // Compares the whole word: a single missing bit makes this flag false.
    FormatFlags[48] = m2 == 0xFFFFFFFFu;
    return FormatFlags;
}

// Makes a separate heap object through the copy constructor and hands it over in a reference
// holder, so the caller can change the clone's own values without touching this record's.
velorin::VLRef<CImageParameters> CImageParameters::Clone() const {
    return velorin::VLRef<CImageParameters>(new CImageParameters(*this));
}

velorin::VLRef<CImageParameters> CImageParameters::CloneForRegion(const std::string& regionName) const {
    velorin::VLRef<CImageParameters> clone = Clone();
    // With no region name, or a name that matches no definition, the result is a plain copy.
    if (regionName.empty()) return clone;
    // Several definitions may bear the name: the last one wins.
    for (const CRegionDefinition& region : RegionDefinitions) {
        if (region.GetName() != regionName) continue;
        // Each match overwrites both masks and the format list, so nothing from an earlier match
        // of the same name remains. The flags are not worked out again here;
        // ExpandBarcodeFormatFlags has to run on the clone before they agree with the new masks.
        clone->BarcodeFormatIds = static_cast<uint32_t>(region.GetBarcodeFormatIds());
        clone->BarcodeFormatIds_2 = static_cast<uint32_t>(region.GetBarcodeFormatIds_2());
        clone->SetFormatParametersList(region.GetFormatParametersList());
    }
    return clone;
}

void CImageParameters::SetFormatParametersList(const std::vector<CFormatParameters>& v) {
    // Handing back the list that GetFormatParametersList returned needs no copy, and the shared
    // list stays as it is.
    if (m_formatParametersList && &v == m_formatParametersList.get()) return;
    // A new list replaces the pointer instead of changing the old one, so other holders of the old
    // list still see their content.
    m_formatParametersList = std::make_shared<const std::vector<CFormatParameters>>(v);
}

// Takes a share in the caller's list without copying its elements. A null pointer is allowed and
// reads as an empty list.
void CImageParameters::SetFormatParametersList(std::shared_ptr<const std::vector<CFormatParameters>> v) {
    m_formatParametersList = std::move(v);
}

const std::vector<CFormatParameters>& CImageParameters::GetFormatParametersList() const {
    // Gives callers a reference that stays valid when no list is set, so they can loop without a
    // null test. A reference to a real list lasts only while some owner keeps that list.
    static const std::vector<CFormatParameters> kNone;
    return m_formatParametersList ? *m_formatParametersList : kNone;
}

namespace {
template <typename Match>
const CFormatParameters* FirstFormat(const std::vector<CFormatParameters>& list, Match match) {
    // The first match in list order wins. The pointer leads into the list itself, so it must not
    // be used after the list has been released.
    for (const CFormatParameters& f : list)
        if (match(f)) return &f;
    return nullptr;
}
}  // namespace

// Compares for equality, not for a common bit: parameters whose ids combine two formats are not
// found by asking for one of them. Returns null when nothing matches.
const CFormatParameters* CImageParameters::FindFormatParameters(int32_t formatId) const {
    return FirstFormat(GetFormatParametersList(),
                       [formatId](const CFormatParameters& f) { return f.GetBarcodeFormatIds() == formatId; });
}

// The same search over the second format word. An id from the first word must not be passed here,
// as the same bits are used in both.
const CFormatParameters* CImageParameters::FindFormatParameters_2(int32_t formatId) const {
    return FirstFormat(GetFormatParametersList(),
                       [formatId](const CFormatParameters& f) { return f.GetBarcodeFormatIds_2() == formatId; });
}

// Returns null when the list has no entry of that name, so callers must test the result before
// using it.
const CFormatParameters* CImageParameters::GetDefaultFormatParameters() const {
    return FirstFormat(GetFormatParametersList(),
                       [](const CFormatParameters& f) { return f.GetName() == kDefaultFormatParametersName; });
}
