/*
 * Sets and reads one argument of one mode entry in a parameter template, with the key, the
 * argument and the value all given as text. Both entry points turn the names into ids, reach the
 * template member through VisitModeMember and consult a rule table that tells which mode values
 * take the argument and how its text is read. A change is made on a copy of the member and stored
 * only when every step has passed, so a refused value leaves the template as it was. The inner
 * functions answer null for success or a message text, which the entry points turn into an error
 * code and a formatted message.
 */
#include "reader/ModeArguments.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "params/Enumerations.h"
#include "params/ModeArgumentFields.h"
#include "params/ErrorCodes.h"
#include "params/ParameterNames.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int32_t kRev = INT32_MIN;  // every family's "_REV" value, 0x80000000

// Several texts are near twins and are not interchangeable. A bad modes key reads differently for
// set and get, and a number outside its limits gives kValueOutOfRange for Integer and Boundary but
// kListValueOutOfRange for Percentage, Regions, Colours and Range.
const char* const kSetKeyInvalid = "This Modes key is invalid.";
const char* const kGetKeyInvalid = "The Modes key is invalid.";
const char* const kArgumentInvalid = "The argument key is invalid.";
const char* const kNoArguments = "This mode doesn't have arguments.";
const char* const kIndexOutOfRange = "The index is out of range of this array.";
const char* const kMismatch = "The modes does not match with the argument.";
const char* const kModeLacksArgument = "This mode in the index of Modes array doesn't have this argument.";
const char* const kValueOutOfRange = "The argument Value is out of range.";
const char* const kListValueOutOfRange = "The argument value is out of range.";
const char* const kFormatWrong = "The format of this argument Value is wrong.";
const char* const kPathTooLong = "The path length is too long.";

// How a value text is read and stored.
enum class Kind {
    Integer,     // ParseArgumentValue, range-tested
    Boundary,    // whole integer without case folding, range-tested
    Percentage,  // integer; range tested before the entry's mode
    Text,        // stored as given
    FolderPath,  // text of limited length
    MorphOperation,
    MorphShape,
    Regions,  // groups of five numbers
    Colours,  // groups of three numbers
    Range     // one bracketed pair
};

// Which mode values of an entry take the argument.
enum class Match { Listed, AtLeastTwo, NonZero };

// The numeric arguments take their range and default from the shared argument table.
struct Rule {
    int Key;
    // One rule can serve several arguments when they share the same modes and the same value kind.
    std::vector<int> Arguments;
    Match Modes;
    // Read for Match::Listed only; the other two matches test the mode number itself and leave
    // this list empty.
    std::vector<int32_t> Values;
    Kind ValueKind;
};

// Copied into the table when Rules() first runs, so that first call must come after this file's
// globals have been built.
const std::vector<int> kLibrary = {MA_LibraryFileName, MA_LibraryParameters};

Rule IntRule(int key, std::vector<int> args, std::vector<int32_t> modes) {
    return Rule{key, std::move(args), Match::Listed, std::move(modes), Kind::Integer};
}
Rule TextRule(int key, std::vector<int32_t> modes, Match match = Match::Listed) {
    return Rule{key, kLibrary, match, std::move(modes), Kind::Text};
}
Rule KindRule(int key, int arg, std::vector<int32_t> modes, Kind kind) {
    return Rule{key, {arg}, Match::Listed, std::move(modes), kind};
}

// Built once, on the first call, and never changed afterwards, which is why FindRule can hand out
// pointers into it.
const std::vector<Rule>& Rules() {
    // A key and argument pair should stand in one rule only, because the search stops at the first
    // hit. Example: for IPK_BinarizationModes, MA_BinarizationThreshold lists mode 4 and
    // MA_BlockSizeX lists mode 2, so setting MA_BlockSizeX on an entry of mode 4 ends in
    // kModeLacksArgument. A pair with no rule at all, such as MA_LibraryFileName under
    // IPK_IntermediateResultSavingMode, ends in kMismatch.
    static const std::vector<Rule> rules = {
        TextRule(IPK_DPMCodeReadingModes, {2, kRev}),
        TextRule(IPK_BarcodeComplementModes, {2, kRev}),
        IntRule(IPK_BarcodeColourModes, {MA_LightReflection}, {1, 2, 4, 8, 16, 32}),
        TextRule(IPK_BarcodeColourModes, {1, 2, 4, 8, 16, 32, kRev}),
        IntRule(IPK_BinarizationModes, {MA_BlockSizeX}, {2}),
        IntRule(IPK_BinarizationModes, {MA_BlockSizeY}, {2}),
        IntRule(IPK_BinarizationModes, {MA_EnableFillBinaryVacancy}, {2}),
        IntRule(IPK_BinarizationModes, {MA_ThresholdCompensation, MA_ThreshValueCoefficient}, {2}),
        IntRule(IPK_BinarizationModes, {MA_ImagePreprocessingModesIndex}, {2, 4}),
        IntRule(IPK_BinarizationModes, {MA_BinarizationThreshold}, {4}),
        TextRule(IPK_BinarizationModes, {2, 4, kRev}),
        IntRule(IPK_ColourClusteringModes, {MA_Sensitivity}, {2}),
        TextRule(IPK_ColourClusteringModes, {2, kRev}),
        IntRule(IPK_ColourConversionModes, {MA_BlueChannelWeight, MA_GreenChannelWeight, MA_RedChannelWeight}, {1}),
        TextRule(IPK_ColourConversionModes, {1, kRev}),
        IntRule(IPK_ImagePreprocessingModes, {MA_Sensitivity}, {4}),
        IntRule(IPK_ImagePreprocessingModes, {MA_SmoothBlockSizeX, MA_SmoothBlockSizeY}, {8, 16}),
        IntRule(IPK_ImagePreprocessingModes, {MA_SharpenBlockSizeX, MA_SharpenBlockSizeY}, {16}),
        KindRule(IPK_ImagePreprocessingModes, MA_MorphOperation, {32}, Kind::MorphOperation),
        KindRule(IPK_ImagePreprocessingModes, MA_MorphShape, {32}, Kind::MorphShape),
        IntRule(IPK_ImagePreprocessingModes, {MA_MorphOperationKernelSizeX, MA_MorphOperationKernelSizeY}, {32}),
        TextRule(IPK_ImagePreprocessingModes, {2, 4, 8, 16, 32, kRev}),
        IntRule(IPK_LocalizationModes, {MA_ScanStride}, {16, 256}),
        IntRule(IPK_LocalizationModes, {MA_ScanDirection}, {16, 256}),
        IntRule(IPK_LocalizationModes, {MA_IsOneDStacked}, {16, 256}),
        IntRule(IPK_LocalizationModes, {MA_ModuleSize}, {128}),
        IntRule(IPK_LocalizationModes, {MA_ConfidenceThreshold}, {256}),
        TextRule(IPK_LocalizationModes, {}, Match::AtLeastTwo),
        IntRule(IPK_DeformationResistingModes, {MA_Level}, {2, 4, 8, 16}),
        TextRule(IPK_DeformationResistingModes, {2, 4, 8, 16, kRev}),
        Rule{IPK_TextAssistedCorrectionMode,
             {MA_BottomTextPercentageSize, MA_LeftTextPercentageSize, MA_RightTextPercentageSize,
              MA_TopTextPercentageSize},
             Match::Listed,
             {2, 4},
             Kind::Percentage},
        TextRule(IPK_TextAssistedCorrectionMode, {2, 4, kRev}),
        IntRule(IPK_TextureDetectionModes, {MA_Sensitivity}, {2}),
        TextRule(IPK_TextureDetectionModes, {2, kRev}),
        IntRule(IPK_TextFilterModes, {MA_MinImageDimension}, {2}),
        IntRule(IPK_TextFilterModes, {MA_Sensitivity}, {2}),
        TextRule(IPK_TextFilterModes, {2, kRev}),
        IntRule(IPK_RegionPredetectionModes, {MA_Sensitivity}, {4, 8, 16}),
        IntRule(IPK_RegionPredetectionModes, {MA_MinImageDimension}, {4, 8, 16}),
        IntRule(IPK_RegionPredetectionModes, {MA_SpatialIndexBlockSize}, {4, 8, 16}),
        KindRule(IPK_RegionPredetectionModes, MA_FindAccurateBoundary, {16}, Kind::Boundary),
        KindRule(IPK_RegionPredetectionModes, MA_RelativeBarcodeRegions, {4, 8, 16}, Kind::Regions),
        KindRule(IPK_RegionPredetectionModes, MA_ForeAndBackgroundColours, {4, 8, 16}, Kind::Colours),
        KindRule(IPK_RegionPredetectionModes, MA_AspectRatioRange, {4, 8, 16}, Kind::Range),
        KindRule(IPK_RegionPredetectionModes, MA_HeightRange, {4, 8, 16}, Kind::Range),
        KindRule(IPK_RegionPredetectionModes, MA_WidthRange, {4, 8, 16}, Kind::Range),
        TextRule(IPK_RegionPredetectionModes, {2, 4, 8, 16, kRev}),
        TextRule(IPK_GrayscaleTransformationModes, {1, 2, kRev}),
        KindRule(IPK_IntermediateResultSavingMode, MA_FolderPath, {2, 4}, Kind::FolderPath),
        IntRule(IPK_IntermediateResultSavingMode, {MA_RecordsetSizeOfLatestImages}, {2, 4}),
        IntRule(IPK_ScaleUpModes, {MA_AcuteAngleWithXThreshold}, {2, 4}),
        IntRule(IPK_ScaleUpModes, {MA_ModuleSizeThreshold}, {2, 4}),
        IntRule(IPK_ScaleUpModes, {MA_TargetModuleSize}, {2, 4}),
        TextRule(IPK_ScaleUpModes, {2, 4, kRev}),
        IntRule(IPK_AccompanyingTextRecognitionModes, {MA_RegionTop, MA_RegionLeft, MA_RegionBottom, MA_RegionRight},
                {1}),
        TextRule(IPK_PDFReadingMode, {2, 4, kRev}),
        TextRule(IPK_DeblurModes, {}, Match::NonZero),
    };
    return rules;
}

// Null means that no mode of this key takes the argument, whatever the entry holds; whether the
// entry's own mode takes it is a separate question for ModeTakesArgument.
const Rule* FindRule(int key, int argument) {
    for (const Rule& r : Rules())
        if (r.Key == key)
            for (int a : r.Arguments)
                if (a == argument) return &r;
    return nullptr;
}

bool ModeTakesArgument(const Rule& r, int32_t mode) {
    switch (r.Modes) {
        case Match::AtLeastTwo:
            // The unsigned comparison lets kRev through: as a signed number it is negative, but
            // here it counts as 2147483648. Modes 0 and 1 are refused.
            return static_cast<uint32_t>(mode) >= 2u;
        case Match::NonZero:
            return mode != 0;
        case Match::Listed:
            break;
    }
    for (int32_t v : r.Values)
        if (v == mode) return true;
    return false;
}

// A number of a list or FindAccurateBoundary: no case folding, the default when empty.
bool ParseListNumber(const std::string& text, int32_t defaultValue, int32_t& value) {
    // Only a text of length zero takes the default. A text of blanks is not empty and goes on to
    // ReadSignedInt after trimming.
    if (text.empty()) {
        value = defaultValue;
        return true;
    }
    return ReadSignedInt(TrimSpaces(text), value);
}

// The numbers of one bracketed piece "[a,b,...]"; false when the piece is malformed.
bool ReadBracketedNumbers(const std::string& piece, std::vector<int32_t>& numbers) {
    const size_t open = piece.find('[');
    const size_t close = piece.find(']');
    // Once both brackets are found in this order the piece has at least two characters, so size()
    // - 2 below cannot wrap around. For "[1,2]" the size is 5 and the inner text is the 3
    // characters "1,2".
    if (open == std::string::npos || close == std::string::npos || open > close) return false;
    // The piece is taken to start with "[" and end with "]"; anything else in those
    // places ends up inside a number and makes it malformed.
    const std::string inner = piece.substr(1, piece.size() - 2);
    numbers.clear();
    for (const std::string& item : SplitText(inner, ',')) {
        int32_t v = 0;
        if (!ParseListNumber(item, 0, v)) return false;
        numbers.push_back(v);
    }
    return true;
}

// Every number of a group within the limits of its position.
bool InLimits(const std::vector<int32_t>& group, const ModeArgumentGroupLimits& limits) {
    // The limits need an entry for every position of the group; the callers ensure the group's
    // width through ReadGroups first.
    for (size_t i = 0; i < group.size(); ++i)
        if (group[i] < limits.Lo[i] || group[i] > limits.Hi[i]) return false;
    return true;
}

// Groups of `width` numbers separated by ";"; format errors are found before ranges.
const char* ReadGroups(const std::string& text, size_t width, std::vector<std::vector<int32_t>>& groups) {
    groups.clear();
    // Empty text is a success with no groups, so setting an empty value clears the list.
    if (text.empty()) return nullptr;
    // The whole text is split and parsed before the caller tests a single limit. With width 3,
    // "[999,0,0];[1,2]" is therefore reported as a format error because of its second group, even
    // if 999 is also beyond the limits.
    for (const std::string& piece : SplitText(text, ';')) {
        std::vector<int32_t> numbers;
        if (!ReadBracketedNumbers(piece, numbers) || numbers.size() != width) return kFormatWrong;
        groups.push_back(numbers);
    }
    return nullptr;
}

// Reads the value text and, when it passes, writes it into the field; `range` is the
// argument's row for the numeric kinds.
const char* StoreValue(const Rule& r, const ModeArgumentRange* range, int32_t mode, const ModeArgumentField& f,
                       const char* valueText) {
    // A null value is refused, unlike an empty one, which selects the default, clears a list or is
    // stored as empty text, depending on the kind.
    if (valueText == nullptr) return kValueOutOfRange;
    const std::string text(valueText);
    switch (r.ValueKind) {
        case Kind::Integer:
        case Kind::Percentage:
        case Kind::Boundary: {
            const char* refused = r.ValueKind == Kind::Percentage ? kListValueOutOfRange : kValueOutOfRange;
            int32_t v = 0;
            // The range row is used without a null test, so every argument with an Integer,
            // Percentage, Boundary or Range rule must have a row in the shared table. An empty
            // text takes the row's default, which then has to pass Holds like any typed number.
            const bool ok = r.ValueKind == Kind::Boundary ? ParseListNumber(text, range->Default, v)
                                                          : ParseArgumentValue(text, range->Default, v);
            if (!ok || !range->Holds(v)) return refused;
            *f.Int = v;
            return nullptr;
        }
        case Kind::Text:
            *f.Text = text;
            return nullptr;
        case Kind::FolderPath:
            // A path of exactly the maximum length is accepted; the length is counted in chars,
            // not in displayed characters.
            if (text.size() > kMaxModeFolderPathLength) return kPathTooLong;
            *f.Text = text;
            return nullptr;
        case Kind::MorphOperation:
        case Kind::MorphShape: {
            const int32_t v = r.ValueKind == Kind::MorphOperation ? ParseMorphOperationName(text)
                                                                  : ParseMorphShapeName(text);
            // The name parsers signal an unknown name with a negative number, so that number must
            // not reach the field.
            if (v < 0) return kValueOutOfRange;
            *f.Int = v;
            return nullptr;
        }
        case Kind::Regions: {
            std::vector<std::vector<int32_t>> groups;
            if (const char* m = ReadGroups(text, 5, groups)) return m;
            std::vector<RelativeBarcodeRegion> regions;
            for (const std::vector<int32_t>& g : groups) {
                if (!InLimits(g, kRelativeRegionLimits)) return kListValueOutOfRange;
                RelativeBarcodeRegion region;
                // The position in the brackets decides the member: "[10,20,30,40,1]" gives Left
                // 10, Top 20, Right 30, Bottom 40 and ColourIndex 1. ValueText writes the same
                // order back, so the two must change together.
                region.Left = g[0];
                region.Top = g[1];
                region.Right = g[2];
                region.Bottom = g[3];
                region.ColourIndex = g[4];
                regions.push_back(region);
            }
            // The new list is swapped in only after every group has passed, so one bad group keeps
            // the earlier regions in the field.
            f.Regions->swap(regions);
            return nullptr;
        }
        case Kind::Colours: {
            std::vector<std::vector<int32_t>> groups;
            if (const char* m = ReadGroups(text, 3, groups)) return m;
            std::vector<ColourTriple> colours;
            // The same three numbers are judged by the entry's current mode: 16 uses the HSV
            // limits, while the other modes of this rule, 4 and 8, use the RGB limits.
            const ModeArgumentGroupLimits& limits = mode == 16 ? kHsvColourLimits : kRgbColourLimits;
            for (const std::vector<int32_t>& g : groups) {
                if (!InLimits(g, limits)) return kListValueOutOfRange;
                ColourTriple c;
                for (int i = 0; i < 3; ++i) c.Values[i] = g[static_cast<size_t>(i)];
                colours.push_back(c);
            }
            f.Colours->swap(colours);
            return nullptr;
        }
        case Kind::Range: {
            // No range is stored as an empty list, which ValueText gives back as an empty string.
            if (text.empty()) {
                f.Range->clear();
                return nullptr;
            }
            std::vector<int32_t> numbers;
            if (!ReadBracketedNumbers(text, numbers) || numbers.size() != 2) return kFormatWrong;
            if (!range->Holds(numbers[0]) || !range->Holds(numbers[1])) return kListValueOutOfRange;
            // Replaces whatever was there, so the field holds either no range or exactly one.
            f.Range->assign(1, ValueRange(numbers[0], numbers[1]));
            return nullptr;
        }
    }
    return kValueOutOfRange;
}

// The reverse of ReadGroups: groups {1,2,3} and {4,5,6} become "[1,2,3];[4,5,6]", and no groups
// give an empty string.
std::string GroupText(const std::vector<std::vector<int32_t>>& groups) {
    std::string out;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g) out += ";";
        out += "[";
        for (size_t i = 0; i < groups[g].size(); ++i) {
            if (i) out += ",";
            out += IntToText(groups[g][i]);
        }
        out += "]";
    }
    return out;
}

// The kinds are grouped by the field that StoreValue fills, so a new Kind needs a case in both
// switches.
std::string ValueText(const Rule& r, const ModeArgumentField& f) {
    switch (r.ValueKind) {
        case Kind::Integer:
        case Kind::Percentage:
        case Kind::Boundary: return IntToText(*f.Int);
        case Kind::Text:
        case Kind::FolderPath: return *f.Text;
        case Kind::MorphOperation: return MorphOperationName(*f.Int);
        case Kind::MorphShape: return MorphShapeName(*f.Int);
        case Kind::Regions: {
            std::vector<std::vector<int32_t>> groups;
            for (const RelativeBarcodeRegion& g : *f.Regions)
                groups.push_back({g.Left, g.Top, g.Right, g.Bottom, g.ColourIndex});
            return GroupText(groups);
        }
        case Kind::Colours: {
            std::vector<std::vector<int32_t>> groups;
            for (const ColourTriple& c : *f.Colours) groups.push_back({c.Values[0], c.Values[1], c.Values[2]});
            return GroupText(groups);
        }
        case Kind::Range:
            // front() must not be called on an empty vector, and an unset range is an ordinary
            // state.
            if (f.Range->empty()) return std::string();
            return GroupText({{f.Range->front().MinValue, f.Range->front().MaxValue}});
    }
    return std::string();
}

// Steps shared by every key once the entry is found; null on success.
template <typename E>
const char* SetOnEntry(E& entry, int key, int argument, const char* value) {
    // The order of the checks decides which message a caller sees when several things are wrong:
    // first the key and argument pair, then the entry's mode, then the value. Percentage swaps the
    // last two.
    const Rule* rule = FindRule(key, argument);
    if (rule == nullptr) return kMismatch;
    // The text-percentage sizes test their value before the entry's mode.
    const bool modeFirst = rule->ValueKind != Kind::Percentage;
    if (modeFirst && !ModeTakesArgument(*rule, entry.Mode)) return kModeLacksArgument;
    // Looked up for every kind, but StoreValue reads the row for the numeric kinds only.
    const ModeArgumentRange* range = FindModeArgumentRange(key, argument);
    if (const char* m = StoreValue(*rule, range, entry.Mode, BindModeArgument(entry, argument), value)) return m;
    // For Percentage the value has already been written when the mode is refused here. That does
    // no harm because the entry belongs to the copy made in SetByKey, which is then dropped;
    // calling this on a live entry would leave the value behind.
    if (!modeFirst && !ModeTakesArgument(*rule, entry.Mode)) return kModeLacksArgument;
    return nullptr;
}

// The entry is taken by value, so the field pointers from BindModeArgument lead into a local copy
// and stay usable until ValueText has built its string.
template <typename E>
const char* GetFromEntry(E entry, int key, int argument, std::string& text) {
    const Rule* rule = FindRule(key, argument);
    if (rule == nullptr) return kMismatch;
    // Unlike the set path, reading tests the mode first for every kind, Percentage included.
    if (!ModeTakesArgument(*rule, entry.Mode)) return kModeLacksArgument;
    text = ValueText(*rule, BindModeArgument(entry, argument));
    return nullptr;
}

// The sign is tested before the cast, since a negative index would turn into a huge unsigned
// number.
bool IndexValid(int index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

using C = CImageParameters;

// A modes list: the entry at the index; a single-mode record: the record itself. The
// value is changed on a copy, which the caller stores only when the change passed.
template <typename E>
const char* SetIn(std::vector<E>& list, int index, int key, int argument, const char* value) {
    if (!IndexValid(index, list.size())) return kIndexOutOfRange;
    return SetOnEntry(list[static_cast<size_t>(index)], key, argument, value);
}
// Overload resolution picks the right form: a vector matches the more specialised list version
// above, a single record lands here, and a plain int32_t vector goes to the non-template function
// below. The index is ignored for a single record, so no value of it is refused.
template <typename E>
const char* SetIn(E& record, int /*index*/, int key, int argument, const char* value) {
    return SetOnEntry(record, key, argument, value);
}
// Text-result order keys are bare modes.
const char* SetIn(std::vector<int32_t>&, int, int, int, const char*) { return kNoArguments; }

// The const references also bind to a temporary, so these overloads work whether a member's getter
// returns a value or a reference.
template <typename E>
const char* GetIn(const std::vector<E>& list, int index, int key, int argument, std::string& text) {
    if (!IndexValid(index, list.size())) return kIndexOutOfRange;
    return GetFromEntry(list[static_cast<size_t>(index)], key, argument, text);
}
template <typename E>
const char* GetIn(const E& record, int /*index*/, int key, int argument, std::string& text) {
    return GetFromEntry(record, key, argument, text);
}
const char* GetIn(const std::vector<int32_t>&, int, int, int, std::string&) { return kNoArguments; }

const char* SetByKey(C& t, int key, int index, int arg, const char* value) {
    // Starts as a failure, so a key for which the visitor is not called reports kNoArguments and
    // not success.
    const char* message = kNoArguments;
    // Plain auto makes changed a copy even if the getter returns a reference, and Set runs only on
    // a null message. For example, index 3 in a list of 2 entries yields kIndexOutOfRange and the
    // template is not written.
    C::VisitModeMember(key, [&](auto member) {
        auto changed = (t.*member.Get)();
        message = SetIn(changed, index, key, arg, value);
        if (message == nullptr) (t.*member.Set)(changed);
    });
    return message;
}

// The text is assigned only on the path that ends with a null message.
const char* GetByKey(const C& t, int key, int index, int arg, std::string& text) {
    const char* message = kNoArguments;
    C::VisitModeMember(key, [&](auto member) { message = GetIn((t.*member.Get)(), index, key, arg, text); });
    return message;
}

// Building a std::string from a null pointer is undefined, and the entry points look up both names
// before they test the pointers.
std::string TextOf(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

// The entry points treat an id of IPK_COUNT or above as an unknown key, and MA_COUNT plays the
// same part for arguments.
int FindModesKey(const std::string& text) { return FindImageParameterKeyId(text); }

int FindArgumentKey(const std::string& text) { return FindModeArgumentId(text); }

bool ParseArgumentValue(const std::string& text, int32_t defaultValue, int32_t& value) {
    if (text.empty()) {
        value = defaultValue;
        return true;
    }
    // Case is folded before the number is read, which ParseListNumber does not do. On failure the
    // output becomes -999, but the bool is what tells failure, as a typed number could be the
    // same.
    if (!ReadSignedInt(TrimSpaces(FoldToLower(text)), value)) {
        value = -999;
        return false;
    }
    return true;
}

int SetModeArgumentIn(CImageParameters& tpl, const char* modesKey, int index, const char* argumentName,
                      const char* value, char* messageBuffer, int messageLength) {
    const char* message = nullptr;
    const int key = FindModesKey(TextOf(modesKey));
    const int argument = FindArgumentKey(TextOf(argumentName));
    // A null name has been looked up as an empty string by now, and the explicit null test refuses
    // it whatever id that lookup gave. The modes key is judged before the argument name, so when
    // both are bad only the key is reported.
    if (modesKey == nullptr || key >= IPK_COUNT)
        message = kSetKeyInvalid;
    else if (argumentName == nullptr || argument >= MA_COUNT)
        message = kArgumentInvalid;
    else
        message = SetByKey(tpl, key, index, argument, value);
    if (message != nullptr) {
        FormatErrorText(message, "", messageBuffer, messageLength);
        return KV_ERR_SET_MODE_ARGUMENT_ERROR;
    }
    // The message buffer is filled on success too, with the text for KV_OK, so no older error text
    // is left to be read.
    FormatErrorText(LookupErrorMessage(KV_OK), "", messageBuffer, messageLength);
    return KV_OK;
}

int GetModeArgumentFrom(const CImageParameters& tpl, const char* modesKey, int index, const char* argumentName,
                        char* valueBuffer, int valueLength, char* messageBuffer, int messageLength) {
    const char* message = nullptr;
    std::string text;
    const int key = FindModesKey(TextOf(modesKey));
    const int argument = FindArgumentKey(TextOf(argumentName));
    if (modesKey == nullptr || key >= IPK_COUNT)
        message = kGetKeyInvalid;
    else if (argumentName == nullptr || argument >= MA_COUNT)
        message = kArgumentInvalid;
    else
        message = GetByKey(tpl, key, index, argument, text);
    // On failure the value buffer is not touched, so its content means something only after KV_OK.
    if (message != nullptr) {
        FormatErrorText(message, "", messageBuffer, messageLength);
        return KV_ERR_GET_MODE_ARGUMENT_ERROR;
    }
    // A null buffer or a length below 1 skips the copy and the call still succeeds, which allows a
    // caller to ask only whether the argument can be read.
    if (valueBuffer != nullptr && valueLength > 0) {
        // One char is kept for the terminator. With valueLength 4 and the text "12345", n is
        // min(5, 3) = 3 and the buffer receives "123" and a zero. The result is KV_OK for a
        // shortened text as well, so the caller has to provide enough room.
        const size_t n = std::min(text.size(), static_cast<size_t>(valueLength - 1));
        std::memcpy(valueBuffer, text.data(), n);
        valueBuffer[n] = '\0';
    }
    FormatErrorText(LookupErrorMessage(KV_OK), "", messageBuffer, messageLength);
    return KV_OK;
}

}  // namespace qtx
}  // namespace velorin
