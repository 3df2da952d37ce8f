/*
 * Converts template text to ids, enumerator values, bit masks and numbers, and turns values and
 * masks back into names. Name lookups are linear scans over constant tables reached through T, and
 * a scan yields a position that is then used as the id, swapped for a stored value or turned into
 * a bit. Key lookups fold case, enumerator lookups also trim spaces, and version lookups compare
 * the text as it is. The list functions build on the single-name parsers. Nothing here changes
 * between calls, so there is no required call order.
 */
#include "params/Enumerations.h"

#include <climits>
#include <sstream>

namespace velorin {
namespace qtx {

namespace {

const ParameterNameTableType& T = ParameterNameTable;

// Tests for a complete group: with bits 0xC, a mask of 0x4 fails and 0xE passes.
bool AllBits(uint32_t mask, uint32_t bits) { return (mask & bits) == bits; }

// Position of the folded, trimmed text among the family's names, or -1.
int FindEnumPosition(const char* const* names, int count, const std::string& text) {
    // The text is folded and trimmed once before the loop. Table names are folded at each
    // comparison but not trimmed, so they must be stored without outer spaces.
    const std::string key = TrimSpaces(FoldToLower(text));
    for (int i = 0; i < count; ++i)
        if (FoldToLower(names[i]) == key) return i;
    return -1;
}

// The position in the name list decides the bit and family.Values is not consulted, so reordering
// the names changes the results. The first name gives 1 and the fourth gives 1 << 3 = 8.
int32_t ParseShiftedName(const EnumFamily& family, const std::string& text) {
    const int pos = FindEnumPosition(family.Names, family.Count, text);
    return pos < 0 ? -1 : static_cast<int32_t>(1u << pos);
}

// Reads a whole decimal int the way an input stream does; false when anything is left.
bool ReadStreamInt(const std::string& text, int32_t& value) {
    std::istringstream in(text);
    int v = 0;
    in >> v;
    // Extraction stops at the first character that cannot belong to the number, and eof is set
    // only if that was the end of the text. "12" passes, while "12x" and "12 " fail, which is why
    // ParseIntCommon trims first.
    if (in.fail() || !in.eof()) return false;
    value = v;
    return true;
}

// The empty check comes before trimming, so "" gives the default but a text of spaces only gives
// the invalid marker. Folding alters letters only, and letters make the number invalid either way.
int32_t ParseIntCommon(const std::string& text, int32_t defaultValue, int32_t invalid, bool fold) {
    if (text.empty()) return defaultValue;
    int32_t v = 0;
    return ReadSignedInt(TrimSpaces(fold ? FoldToLower(text) : text), v) ? v : invalid;
}

bool AllDigits(const std::string& s) {
    // An empty text counts as not numeric. ParsePageList relies on this to turn an empty item, or
    // a range with one side missing, into -1.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Decimal digits to int32; false on overflow.
bool DigitsToInt(const std::string& s, int32_t& value) {
    // Expects digits only, so callers run AllDigits first. The limit is tested after each digit,
    // which keeps v small enough that the next multiplication by ten fits in 64 bits however long
    // the text is.
    int64_t v = 0;
    for (char c : s) {
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// A page range may not expand the list beyond this many values.
constexpr int64_t kMaxPageListValues = 1000000;

}  // namespace

// The sign is cut off here and the remaining digits go through ReadStreamInt: "-12" is read as 12
// and then negated. The output is written only at the end, so a failed read leaves the caller's
// value as it was.
bool ReadSignedInt(const std::string& text, int32_t& value) {
    std::string s = text;
    bool negate = false;
    if (!s.empty() && s[0] == '-') {
        negate = true;
        s.erase(0, 1);
    }
    int32_t v = 0;
    if (!ReadStreamInt(s, v)) return false;
    if (negate) {
        if (v == INT32_MIN) return false;  // its negation does not fit
        v = -v;
    }
    value = v;
    return true;
}

// Compares character ranges instead of calling tolower, so the result does not depend on the
// locale and bytes outside ASCII need no special care.
std::string FoldToLower(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string TrimSpaces(const std::string& text) {
    const size_t b = text.find_first_not_of(' ');
    // A text that is empty or all spaces ends here. Past this point a non-space character exists,
    // so the search from the end must succeed.
    if (b == std::string::npos) return std::string();
    const size_t e = text.find_last_not_of(' ');
    return text.substr(b, e - b + 1);
}

// Unlike FindEnumPosition, this keeps outer spaces, so a padded key does not match. The first of
// several equal names wins. The caller picks noMatch, and it has to lie outside the valid
// positions to be told apart from a hit.
int FindKeyId(const NameList& list, const std::string& text, int noMatch) {
    const std::string key = FoldToLower(text);
    for (int i = 0; i < list.Count; ++i)
        if (FoldToLower(list.Names[i]) == key) return i;
    return noMatch;
}

// The list position is returned directly as the id, so the order of the names has to agree with
// the GPK_ constants. The same holds for the other key lookups that return a position.
int FindGlobalParameterKeyId(const std::string& t) { return FindKeyId(T.GlobalParameterKeys, t, GPK_COUNT); }
int FindImageParameterKeyId(const std::string& t) { return FindKeyId(T.ImageParameterKeys, t, IPK_COUNT); }
int FindRegionDefinitionKeyId(const std::string& t) { return FindKeyId(T.RegionDefinitionKeys, t, RDK_COUNT); }
int FindFormatSpecificationKeyId(const std::string& t) {
    return FindKeyId(T.FormatSpecificationKeys, t, FSK_COUNT);
}
int FindNestedModeArgumentId(const std::string& t) {
    // These ids do not start at 0, so the position is translated, and -1 serves only as an
    // internal sign that nothing was found.
    const int pos = FindKeyId(T.NestedModeArgumentNames, t, -1);
    if (pos == 0) return kNestedBinarizationModeKey;
    if (pos == 1) return kNestedGrayscaleEnhancementModeKey;
    return kNestedNoMatch;
}
int FindModeArgumentId(const std::string& t) { return FindKeyId(T.ModeArgumentNames, t, MA_COUNT); }
int FindRangeKeyId(const std::string& t) { return FindKeyId(T.RangeKeys, t, T.RangeKeys.Count); }
int FindTemplateArrayLayoutKeyId(const std::string& t) {
    // "UnKnown" itself is no key: only the names before it can match.
    NameList known{T.TemplateArrayLayoutKeys.Names, TALK_UnKnown};
    // TALK_UnKnown is both the number of names searched and the result for no match, so the text
    // "UnKnown" ends up with the same id as any unmatched text.
    return FindKeyId(known, t, TALK_UnKnown);
}
int FindLayout20KeyId(const std::string& t) {
    // A shortened view of the same name array: Count stops before the entry at LK_UnKnown, and no
    // names are copied.
    NameList known{T.LayoutKeys20.Names, LK_UnKnown};
    return FindKeyId(known, t, LK_UnKnown);
}
int FindLayout30KeyId(const std::string& t) {
    NameList known{T.LayoutKeys30.Names, LK_UnKnown};
    return FindKeyId(known, t, LK_UnKnown);
}
int FindLegacyLayoutKeyId(const std::string& t) { return FindKeyId(T.LegacyLayoutKeys, t, LLK_COUNT); }

int FindLayoutVersion(const std::string& text) {
    for (int i = 0; i < T.LayoutVersions.Count; ++i)
        if (text == T.LayoutVersions.Names[i]) return i;
    // The list's own count marks a miss, so this result moves when a version is added to the
    // table.
    return T.LayoutVersions.Count;
}

int FindTemplateVersion(const std::string& text) {
    for (int i = 0; i < T.TemplateVersions.Count; ++i)
        if (text == T.TemplateVersions.Names[i]) return i;
    return T.TemplateVersions.Count;
}

// Names and Values are parallel arrays, and the position found in one indexes the other. No entry
// may hold the value -1, because callers would take it for a miss.
int32_t ParseBarcodeFormatName(const std::string& text) {
    const int pos = FindEnumPosition(T.BarcodeFormat.Names, T.BarcodeFormat.Count, text);
    return pos < 0 ? kBarcodeFormatNoMatch : T.BarcodeFormat.Values[pos];
}

// The miss marker is -2 here because -1 has the bit pattern 0xFFFFFFFF, which
// BarcodeFormat2MaskToNames writes as BF2_ALL.
int32_t ParseBarcodeFormat2Name(const std::string& text) {
    const int pos = FindEnumPosition(T.BarcodeFormat_2.Names, T.BarcodeFormat_2.Count, text);
    return pos < 0 ? kBarcodeFormat2NoMatch : T.BarcodeFormat_2.Values[pos];
}

int32_t ParseIntermediateResultTypeName(const std::string& text) {
    const int pos = FindEnumPosition(T.IntermediateResultType.Names, T.IntermediateResultType.Count, text);
    if (pos < 0) return -1;
    // The first name stands for 0 and takes no bit, so the shift is one less than the position:
    // position 1 gives 1 and position 4 gives 8. ParseShiftedName, in contrast, gives its first
    // name the value 1.
    return pos == 0 ? 0 : static_cast<int32_t>(1u << (pos - 1));
}

int32_t ParseResultCoordinateTypeName(const std::string& t) { return ParseShiftedName(T.ResultCoordinateType, t); }
int32_t ParseTerminatePhaseName(const std::string& t) { return ParseShiftedName(T.TerminatePhase, t); }
int32_t ParseMorphOperationName(const std::string& t) { return ParseShiftedName(T.MorphOperation, t); }
int32_t ParseMorphShapeName(const std::string& t) { return ParseShiftedName(T.MorphShape, t); }

int32_t ParseEnumName(const char* const* names, int count, const int32_t* values, const std::string& text) {
    // A family without names or values reports no match instead of reading through a null pointer.
    if (names == nullptr || values == nullptr || count <= 0) return kEnumNameNoMatch;
    const int pos = FindEnumPosition(names, count, text);
    return pos < 0 ? kEnumNameNoMatch : values[pos];
}

int32_t ParseEnumName(const EnumFamily& f, const std::string& text) {
    return ParseEnumName(f.Names, f.Count, f.Values, text);
}

// An unknown value falls back to the first name, so the caller cannot tell it from a real match.
// An empty string comes back only when there are no names at all.
const char* EnumValueName(int32_t value, const char* const* names, int count, const int32_t* values) {
    if (names == nullptr || count <= 0) return "";
    if (values != nullptr)
        for (int i = 0; i < count; ++i)
            if (values[i] == value) return names[i];
    return names[0];
}

const char* EnumValueName(int32_t value, const EnumFamily& f) {
    return EnumValueName(value, f.Names, f.Count, f.Values);
}

const char* SingleBitValueName(int32_t value, const EnumFamily& f) {
    if (f.Count <= 0) return "";
    // The unsigned copy lets a value with the top bit set be shifted down to 1. As a negative
    // signed number it would fail the loop test at once and select position 0.
    uint32_t v = static_cast<uint32_t>(value);
    int pos = 0;
    // Counts the shifts down to 1, undoing ParseShiftedName: 8 takes three shifts and selects
    // names[3]. Both 0 and 1 select the first name, and with several bits set the highest decides,
    // so 6 selects names[2].
    while (v > 1) {
        v >>= 1;
        ++pos;
    }
    return pos < f.Count ? f.Names[pos] : f.Names[0];
}

const char* ResultCoordinateTypeName(int32_t v) { return SingleBitValueName(v, T.ResultCoordinateType); }
const char* TerminatePhaseName(int32_t v) { return SingleBitValueName(v, T.TerminatePhase); }
const char* MorphOperationName(int32_t v) { return SingleBitValueName(v, T.MorphOperation); }
const char* MorphShapeName(int32_t v) { return SingleBitValueName(v, T.MorphShape); }

namespace {
template <typename Parse>
bool NamesToMask(const std::vector<std::string>& names, uint32_t& mask, Parse parse, int32_t noMatch) {
    // Bits are gathered in a local so that an unknown name late in the list leaves the caller's
    // mask untouched. An empty list succeeds with mask 0.
    uint32_t m = 0;
    for (const std::string& n : names) {
        const int32_t v = parse(n);
        if (v == noMatch) return false;
        m |= static_cast<uint32_t>(v);
    }
    mask = m;
    return true;
}
}  // namespace

bool BarcodeFormatNamesToMask(const std::vector<std::string>& names, uint32_t& mask) {
    // The parser and the marker passed with it must belong together, since the two format groups
    // use different values for a miss.
    return NamesToMask(names, mask, [](const std::string& n) { return ParseBarcodeFormatName(n); },
                       kBarcodeFormatNoMatch);
}

bool BarcodeFormat2NamesToMask(const std::vector<std::string>& names, uint32_t& mask) {
    return NamesToMask(names, mask, [](const std::string& n) { return ParseBarcodeFormat2Name(n); },
                       kBarcodeFormat2NoMatch);
}

std::vector<std::string> BarcodeFormatMaskToNames(uint32_t mask) {
    std::vector<std::string> names;
    // The complete set is tested first so that it is written as one name. Further bits outside
    // BF_ALL do not prevent this.
    if (AllBits(mask, BF_ALL)) return {"BF_ALL"};
    struct Bit {
        uint32_t Value;
        const char* Name;
    };
    // The single names are needed only when the group is incomplete. A member missing from this
    // table would then vanish from the output.
    static const Bit kOned[] = {
        {BF_CODE_39, "BF_CODE_39"},   {BF_CODE_128, "BF_CODE_128"},           {BF_CODE_93, "BF_CODE_93"},
        {BF_CODABAR, "BF_CODABAR"},   {BF_ITF, "BF_ITF"},                     {BF_EAN_13, "BF_EAN_13"},
        {BF_EAN_8, "BF_EAN_8"},       {BF_UPC_A, "BF_UPC_A"},                 {BF_UPC_E, "BF_UPC_E"},
        {BF_INDUSTRIAL_25, "BF_INDUSTRIAL_25"}, {BF_CODE_39_EXTENDED, "BF_CODE_39_EXTENDED"},
        {BF_MSI_CODE, "BF_MSI_CODE"}, {BF_CODE_11, "BF_CODE_11"}};
    static const Bit kDatabar[] = {
        {BF_GS1_DATABAR_OMNIDIRECTIONAL, "BF_GS1_DATABAR_OMNIDIRECTIONAL"},
        {BF_GS1_DATABAR_TRUNCATED, "BF_GS1_DATABAR_TRUNCATED"},
        {BF_GS1_DATABAR_STACKED, "BF_GS1_DATABAR_STACKED"},
        {BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, "BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL"},
        {BF_GS1_DATABAR_EXPANDED, "BF_GS1_DATABAR_EXPANDED"},
        {BF_GS1_DATABAR_EXPANDED_STACKED, "BF_GS1_DATABAR_EXPANDED_STACKED"},
        {BF_GS1_DATABAR_LIMITED, "BF_GS1_DATABAR_LIMITED"}};
    static const Bit kOthers[] = {
        {BF_PATCHCODE, "BF_PATCHCODE"},       {BF_PDF417, "BF_PDF417"},   {BF_QR_CODE, "BF_QR_CODE"},
        {BF_DATAMATRIX, "BF_DATAMATRIX"},     {BF_AZTEC, "BF_AZTEC"},     {BF_MAXICODE, "BF_MAXICODE"},
        {BF_MICRO_QR, "BF_MICRO_QR"},         {BF_MICRO_PDF417, "BF_MICRO_PDF417"},
        {BF_GS1_COMPOSITE, "BF_GS1_COMPOSITE"}};
    // A complete group is written as its group name instead of its members, which keeps the list
    // short. With just one member missing, each remaining one is listed by name.
    if (AllBits(mask, BF_ONED)) {
        names.push_back("BF_ONED");
    } else {
        for (const Bit& b : kOned)
            if (mask & b.Value) names.push_back(b.Name);
    }
    if (AllBits(mask, BF_GS1_DATABAR)) {
        names.push_back("BF_GS1_DATABAR");
    } else {
        for (const Bit& b : kDatabar)
            if (mask & b.Value) names.push_back(b.Name);
    }
    for (const Bit& b : kOthers)
        if (mask & b.Value) names.push_back(b.Name);
    // The result is never an empty list. This entry also covers a mask whose set bits match none
    // of the names above.
    if (names.empty()) names.push_back("BF_NULL");
    return names;
}

std::vector<std::string> BarcodeFormat2MaskToNames(uint32_t mask) {
    // Only the mask with all 32 bits set counts as BF2_ALL. A mask holding just the named formats
    // is written out group by group below.
    if (mask == 0xFFFFFFFFu) return {"BF2_ALL"};
    std::vector<std::string> names;
    if (mask & BF2_NONSTANDARD_BARCODE) names.push_back("BF2_NONSTANDARD_BARCODE");
    if (AllBits(mask, BF2_POSTALCODE)) {
        names.push_back("BF2_POSTALCODE");
    } else {
        if (mask & BF2_USPSINTELLIGENTMAIL) names.push_back("BF2_USPSINTELLIGENTMAIL");
        if (mask & BF2_POSTNET) names.push_back("BF2_POSTNET");
        if (mask & BF2_PLANET) names.push_back("BF2_PLANET");
        if (mask & BF2_AUSTRALIANPOST) names.push_back("BF2_AUSTRALIANPOST");
        if (mask & BF2_RM4SCC) names.push_back("BF2_RM4SCC");
    }
    if (mask & BF2_DOTCODE) names.push_back("BF2_DOTCODE");
    if (AllBits(mask, BF2_PHARMACODE)) {
        names.push_back("BF2_PHARMACODE");
    } else {
        if (mask & BF2_PHARMACODE_ONE_TRACK) names.push_back("BF2_PHARMACODE_ONE_TRACK");
        if (mask & BF2_PHARMACODE_TWO_TRACK) names.push_back("BF2_PHARMACODE_TWO_TRACK");
    }
    if (names.empty()) names.push_back("BF2_NULL");
    return names;
}

std::vector<std::string> IntermediateResultTypeMaskToNames(uint32_t mask) {
    const EnumFamily& f = T.IntermediateResultType;
    // The first name has no bit to test, so it is written only for mask 0 and the loop below
    // starts at 1.
    if (mask == 0) return {f.Names[0]};
    std::vector<std::string> names;
    for (int i = 1; i < f.Count; ++i)
        if (mask & static_cast<uint32_t>(f.Values[i])) names.push_back(f.Names[i]);
    return names;
}

const char* FormatDisplayName(uint32_t id) {
    // Matches whole ids, not bits. Apart from the combinations listed as cases, a mix such as 0x3
    // gives "Unknown".
    switch (id) {
        case 0: return "No Barcode Format in group 1";
        case 0x1: return "CODE_39";
        case 0x2: return "CODE_128";
        case 0x4: return "CODE_93";
        case 0x8: return "CODABAR";
        case 0x10: return "ITF";
        case 0x20: return "EAN_13";
        case 0x40: return "EAN_8";
        case 0x80: return "UPC_A";
        case 0x100: return "UPC_E";
        case 0x200: return "INDUSTRIAL_25";
        case 0x400: return "CODE_39_EXTENDED";
        case 0x800: return "GS1 Databar Omnidirectional";
        case 0x1000: return "GS1 Databar Truncated";
        case 0x2000: return "GS1 Databar Stacked";
        case 0x4000: return "GS1 Databar Stacked Omnidirectional";
        case 0x8000: return "GS1 Databar Expanded";
        case 0x10000: return "GS1 Databar ExpandedStacked";
        case 0x20000: return "GS1 Databar Limited";
        // The union of the seven Databar ids from 0x800 to 0x20000.
        case 0x3F800: return "GS1 Databar";
        case 0x40000: return "PatchCode";
        case 0x80000: return "Micro PDF417";
        case 0x100000: return "MSICode";
        case 0x200000: return "CODE_11";
        // The ids 0x1 to 0x400 together make 0x7FF; MSICode (0x100000) and CODE_11 (0x200000) lie
        // apart from them and complete the group.
        case 0x3007FF: return "OneD";
        case 0x2000000: return "PDF417";
        case 0x4000000: return "QR_CODE";
        case 0x8000000: return "DATAMATRIX";
        case 0x10000000: return "AZTEC";
        case 0x20000000: return "Maxicode";
        case 0x40000000: return "Micro QR";
        case 0x80000000u: return "GS1 Composite Code";
        case 0xFE3FFFFFu: return "All Supported Code";
        default: return "Unknown";
    }
}

const char* FormatDisplayName2(uint32_t id) {
    switch (id) {
        case 0: return "No Barcode Format in group 2";
        case 0x1: return "Nonstandard barcode";
        case 0x2: return "DotCode";
        case 0x4: return "PHARMACODE_ONE_TRACK";
        case 0x8: return "PHARMACODE_TWO_TRACK";
        // Both PHARMACODE tracks together: 0x4 | 0x8.
        case 0xC: return "PHARMACODE";
        case 0x100000: return "USPS Intelligent Mail";
        case 0x200000: return "Postnet";
        case 0x400000: return "Planet";
        case 0x800000: return "Australian Post";
        case 0x1000000: return "Royal Mail 4-State Customer Barcode";
        // The five ids from 0x100000 to 0x1000000 combined.
        case 0x1F00000: return "Postal Code";
        default: return "Unknown";
    }
}

int32_t ParseIntText(const std::string& text, int32_t defaultValue) {
    return ParseIntCommon(text, defaultValue, kIntTextInvalid, true);
}

int32_t ParseIntArgumentText(const std::string& text, int32_t defaultValue) {
    // Malformed text gives a different marker than in ParseIntText, so an unreadable mode argument
    // looks like one that was not given.
    return ParseIntCommon(text, defaultValue, -1000000, false);
}

std::string IntToText(int32_t value) { return std::to_string(value); }

std::string IntListToText(const std::vector<int32_t>& values) {
    std::string s;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) s += ",";
        s += std::to_string(values[i]);
    }
    return s;
}

std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            // Reached exactly once, for the piece after the last separator, so n separators give n
            // + 1 pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<int32_t> ParsePageList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    // Differs from SplitText at the end of the text: a trailing comma adds no empty item, and an
    // empty text gives no items at all. An empty item between two commas is kept and later becomes
    // -1.
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(text.substr(start));
            break;
        }
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    std::vector<int32_t> raw;
    for (const std::string& item : items) {
        const std::string s = TrimSpaces(item);
        const size_t dash = s.find('-');
        int32_t a = 0, b = 0;
        if (dash == std::string::npos) {
            raw.push_back(AllDigits(s) && DigitsToInt(s, a) ? a : -1);
            continue;
        }
        // Only the whole item was trimmed, so "5 - 7" leaves "5 " and " 7", which fail the digit
        // test. "-3" has an empty first part and fails too, so negative pages cannot be entered.
        const std::string first = s.substr(0, dash), last = s.substr(dash + 1);
        if (!AllDigits(first) || !AllDigits(last) || !DigitsToInt(first, a) || !DigitsToInt(last, b)) {
            raw.push_back(-1);
            continue;
        }
        // A reversed range such as "7-5" adds nothing, not even -1.
        if (b < a) continue;
        // A hostile range must not exhaust memory; too long a list counts as invalid.
        if (static_cast<int64_t>(raw.size()) + (static_cast<int64_t>(b) - a + 1) > kMaxPageListValues) {
            // The limit counts the values gathered so far plus the whole new range, and it is
            // tested before anything is added. With 10 values present, "1-1000000" is refused and
            // leaves a single -1.
            raw.push_back(-1);
            continue;
        }
        // The counter is 64 bits wide because a range ending at INT32_MAX would overflow a 32-bit
        // counter on its last step.
        for (int64_t v = a; v <= b; ++v) raw.push_back(static_cast<int32_t>(v));
    }
    // Only direct neighbours are compared: "1-3,3-5" gives 1,2,3,4,5, while "1,2,1" keeps all
    // three values. Several invalid items in a row shrink to one -1.
    std::vector<int32_t> pages;
    for (int32_t v : raw)
        if (pages.empty() || pages.back() != v) pages.push_back(v);
    return pages;
}

int SplitModeCall(const std::string& text, std::string& name, std::vector<std::string>& args) {
    const size_t open = text.find('(');
    const size_t close = text.find(')');
    // A bare mode name without parentheses is valid and leaves args as it was.
    if (open == std::string::npos && close == std::string::npos) {
        name = text;
        return 0;
    }
    // Returns before name or args are written, so a failed call changes neither.
    if (open == std::string::npos || close == std::string::npos || open > close) return KV_ERR_JSON_VALUE_INVALID;
    name = text.substr(0, open);
    // Arguments are appended without clearing args and without trimming. "NAME()" adds one empty
    // argument, because SplitText returns one piece for an empty text.
    for (const std::string& arg : SplitText(text.substr(open + 1, close - open - 1), ',')) args.push_back(arg);
    return 0;
}

}  // namespace qtx
}  // namespace velorin
