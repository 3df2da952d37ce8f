// Section readers: one JSON object of a template into one settings object.
#include <climits>
#include <string>
#include <vector>

#include "params/Enumerations.h"
#include "params/ErrorCodes.h"
#include "params/ParameterNames.h"
#include "params/TemplateParser.h"

using namespace velorin::qtx;

namespace {

// A number written without fraction or exponent that fits int32 (jsoncpp's isInt()
// alone also accepts 10.0).
bool IsInt32(const Json::Value& v) {
    return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt();
}

// A value that is not an object counts as one without members, so a section reader given such a
// value ends at its check for the missing name. jsoncpp returns the names sorted by key, not in
// document order; the readers below must therefore not depend on the order in which the author
// wrote the keys.
std::vector<std::string> MemberNames(const Json::Value& v) {
    if (!v.isObject()) return {};
    return v.getMemberNames();
}

// Puts path in front of what the error text holds and returns the code.
int Fail(int code, const std::string& path, std::string& errorText) {
    // The same string serves as inner path and as result, so a failure deep in a section gains one
    // segment per level as each caller passes it outward.
    return SetErrorKeyPath(code, path, errorText, errorText);
}

std::string Indexed(const std::string& name, size_t i) { return name + "[" + std::to_string(i) + "]"; }

// The answer of a key-table setter: a key without a row of that kind has a value of the
// wrong type.
constexpr int32_t kNoRow = KeyTableAccess<CImageParameters>::kNoRow;

// Gives 0 when the setter accepted the value. kNoRow becomes a type error; other non-zero answers
// are kept as the failure code, with the key name put in front of the path.
int Checked(int32_t r, const std::string& name, std::string& errorText) {
    if (r == kNoRow) return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
    return r != 0 ? Fail(r, name, errorText) : 0;
}

// The strings of an array; false when an element is not a string.
bool ReadStringArray(const Json::Value& v, std::vector<std::string>& texts) {
    // Callers have already checked that the value is an array. An empty array gives an empty list
    // and true; after false the list holds the strings before the faulty element.
    texts.clear();
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
        if (!v[i].isString()) return false;
        texts.push_back(v[i].asString());
    }
    return true;
}

// Bare ids as FindImageParameterKeyId returns them, so the list must follow if the key numbering
// changes. A key listed here is skipped before its value is looked at, which lets even a value of
// the wrong type pass.
const int kDeprecatedImageKeys[] = {2, 4, 5, 6, 7, 9, 11, 12, 15, 16, 17, 18, 20, 23, 24, 25, 26, 27, 28, 32, 55};

bool IsDeprecatedImageKey(int id) {
    for (int d : kDeprecatedImageKeys)
        if (d == id) return true;
    return false;
}

// Arrays of these keys are handed over as plain strings, while the arrays of other image keys are
// read as mode entries. A new text-list key has to be added here, or its strings would be parsed
// as mode calls.
bool IsTextListImageKey(int id) {
    return id == IPK_BarcodeFormatIds || id == IPK_RegionDefinitionNameArray ||
           id == IPK_FormatSpecificationNameArray || id == IPK_IntermediateResultTypes ||
           id == IPK_ExtendedBarcodeFormatIds || id == IPK_BarcodeFormatIds_2;
}

// The readers put this text into the error text and carry on, so a read that returns 0 can still
// leave a message there. A second deprecated key replaces the message of the first.
std::string Deprecation(const std::string& name, const char* section) {
    return "Warning : The parameter - " + name + "has been deprecated from " + section + ".";
}

// How a mode object reports an argument its mode does not take, and whether object
// values are nested modes.
struct ModeObjectStyle {
    const char* NoArgsPrefix;   // after the member name
    const char* NoArgsIntEnd;   // after the argument name, integer value
    const char* NoArgsTextEnd;  // after the argument name, text value
    bool NestedModes;           // object or null values are nested modes
};

// With member "M" and argument "A" this style yields: M does not have "A" argument. It is the one
// style that lets an object value be a nested mode.
const ModeObjectStyle kImageArrayStyle = {" does not have \"", "\" argument", "\" argument", true};
// Used for the children of an image array entry. Nested modes are off here, which limits the
// nesting to one level: an object inside a child is refused as a type error.
const ModeObjectStyle kNestedStyle = {" does not have \"", "\" argument", "\" argument", false};
const ModeObjectStyle kImageSingleStyle = {"does not have ", "argument", "argument", false};
const ModeObjectStyle kFormatArrayStyle = {"does not have \"", "\" argument", "\" argument", false};
const ModeObjectStyle kFormatObjectStyle = {" does not have ", " argument", "argument", false};

// The DPM binarization entry as the image-parameter reader appends it.
bool IsDpmBinarizationEntry(const BinarizationModeEntry& e) {
    // Has to stay in step with the entry built at the end of ReadImageParameter. That code sets
    // only the 0 and the 15 and leaves the other fields at their defaults, so a changed default
    // must be repeated here or the entry is no longer recognised when read back.
    return e.Mode == BM_LOCAL_BLOCK && e.BlockSizeX == 0 && e.BlockSizeY == 0 && e.EnableFillBinaryVacancy == 0 &&
           e.ImagePreprocessingModesIndex == -1 && e.ThresholdCompensation == 15;
}

}  // namespace

namespace {

// Turns the object form and the text form of a mode into the same ParsedModeEntry, with arguments
// stored by position, so the setters need not know which form the template used. It keeps
// references to the member name and the error text, which must outlive it; the readers create one
// per key inside their loop.
class ModeReader {
public:
    ModeReader(const ModeArgumentRegistry& registry, const std::string& member, std::string& errorText)
        : m_reg(registry), m_member(member), m_err(errorText) {}

    // Pass 1 (the mode) and pass 2 (the arguments) over one object.
    int ReadObject(const Json::Value& obj, int arrayKey, const ModeObjectStyle& style, ParsedModeEntry& out) {
        // Two passes are needed because the position of an argument depends on the mode, and
        // sorted names can put an argument such as "BlockSizeX" ahead of "Mode".
        const std::vector<std::string> names = MemberNames(obj);
        for (const std::string& n : names) {
            if (FindModeArgumentId(n) != MA_Mode) continue;
            const Json::Value& v = obj[n];
            if (!v.isString()) return Fail(KV_ERR_JSON_TYPE_INVALID, m_member, m_err);
            const int32_t mode = m_reg.ParseModeName(arrayKey, v.asString());
            if (mode == kEnumNameNoMatch) return Fail(KV_ERR_JSON_VALUE_INVALID, m_member + "->Mode", m_err);
            out.Mode = mode;
            // The first name that maps to MA_Mode decides. Pass 2 skips such names, so a further
            // one has no effect.
            break;
        }
        // Without a mode member the entry keeps the mode it was constructed with, and the
        // arguments are looked up for that one.
        const uint32_t modeKey = MakeModeKey(arrayKey, out.Mode);
        const bool hasArgs = m_reg.HasArgumentList(modeKey);
        for (const std::string& n : names) {
            const int argId = FindModeArgumentId(n);
            if (argId == MA_Mode) continue;
            const Json::Value& v = obj[n];
            const bool isInt = IsInt32(v);
            if (isInt || v.isString()) {
                // This test comes before the argument name is looked up. A mode without an
                // argument list therefore refuses every integer or text member, while a mode with
                // a list silently ignores names that have no position in it.
                if (!hasArgs) {
                    return Fail(KV_ERR_JSON_VALUE_INVALID,
                                m_member + style.NoArgsPrefix + n + (isInt ? style.NoArgsIntEnd : style.NoArgsTextEnd),
                                m_err);
                }
                const int p = m_reg.ArgumentPosition(modeKey, argId);
                if (p < 0) continue;  // an argument of other modes
                const int rc = isInt ? out.SetIntArg(p, v.asInt()) : out.SetTextArg(p, v.asString());
                if (rc != 0) return Fail(rc, m_member, m_err);
            } else if (style.NestedModes && (v.isObject() || v.isNull())) {
                ParsedModeEntry child;
                // The nested key takes the place of the array key, so the child's mode name and
                // arguments are looked up under the argument that holds it. A null value gives a
                // child with no members read.
                child.NestedKey = FindNestedModeArgumentId(n);
                const int rc = ReadObject(v, child.NestedKey, kNestedStyle, child);
                // Returned as it is: the child was read by the same reader, so the path already
                // starts with the member name.
                if (rc != 0) return rc;
                out.Children.push_back(child);
            } else {
                // Reached by booleans, arrays and numbers with a fraction, and by objects and
                // nulls where the style has no nested modes.
                return Fail(KV_ERR_JSON_TYPE_INVALID, m_member + "->" + n, m_err);
            }
        }
        return 0;
    }

    // The text form NAME(a,b,...): every argument both as text and as integer.
    int ReadCall(const std::string& text, int arrayKey, size_t pad, bool withTexts, ParsedModeEntry& out,
                 std::vector<std::string>* argTexts = nullptr) {
        std::string name;
        std::vector<std::string> args;
        const int rc = SplitModeCall(text, name, args);
        if (rc != 0) return Fail(rc, m_member, m_err);
        const int32_t mode = m_reg.ParseModeName(arrayKey, name);
        if (mode == kEnumNameNoMatch) return Fail(KV_ERR_JSON_VALUE_INVALID, m_member + "->Mode", m_err);
        // Refused rather than cut off, since the entry has only kModeArgumentSlots places for
        // arguments.
        if (args.size() > static_cast<size_t>(kModeArgumentSlots)) return Fail(KV_ERR_JSON_VALUE_INVALID, m_member, m_err);
        // Missing arguments become empty texts, so a caller that asks for a pad of 5 may index the
        // first five without checking. A call with one argument then has four empty ones behind
        // it.
        if (args.size() < pad) args.resize(pad);
        out = ParsedModeEntry(mode);
        for (size_t i = 0; i < args.size() && i < static_cast<size_t>(kModeArgumentSlots); ++i) {
            // Callers that pass false get an entry with integers only; those that need a text take
            // it from argTexts.
            if (withTexts) out.TextArgs[i] = args[i];
            out.IntArgs[i] = ParseIntText(args[i], kArgNotGiven);
        }
        // Must follow the loop, because the swap takes the padded list away from it.
        if (argTexts != nullptr) argTexts->swap(args);
        return 0;
    }

private:
    const ModeArgumentRegistry& m_reg;
    const std::string& m_member;
    std::string& m_err;
};

}  // namespace

// ======================= ImageParameter =======================

int CParameterTemplateParser::ReadImageParameter(const Json::Value& section, CImageParameters& target,
                                                 std::string& errorText) {
    // The flags are collected over the whole section and used only after the loop, because a
    // format key can be read before the mode lists that decide whether an entry still has to be
    // added.
    bool nameGiven = false, dotCodeRequested = false, dpmGeneralRequested = false;
    bool statisticsMarksPresent = false, dpmBinarizationPresent = false;

    for (const std::string& name : MemberNames(section)) {
        const Json::Value& v = section[name];
        const int id = FindImageParameterKeyId(name);
        if (IsDeprecatedImageKey(id)) {
            errorText = Deprecation(name, "ImageParameters");
            continue;
        }
        // Comes before the null test, so an unknown key fails even with a null value, whereas a
        // known key with null leaves the target's setting as it is.
        if (id == IPK_COUNT) return Fail(KV_ERR_JSON_KEY_INVALID, name, errorText);
        if (v.isNull()) continue;

        if (IsInt32(v)) {
            if (const int r = Checked(target.SetIntKey(id, v.asInt()), name, errorText)) return r;
        } else if (v.isString()) {
            const std::string text = v.asString();
            // Set only for a string value. A null name was skipped above and so still counts as
            // missing at the end.
            if (id == IPK_Name) nameGiven = true;
            // These two keys take a single mode in text form and must not reach SetTextKey, which
            // is why the branch ends with continue.
            if (id == IPK_IntermediateResultSavingMode || id == IPK_TextAssistedCorrectionMode) {
                ModeReader reader(m_registry, name, errorText);
                ParsedModeEntry entry;
                const bool saving = id == IPK_IntermediateResultSavingMode;
                std::vector<std::string> args;
                int r = reader.ReadCall(text, id, 5, false, entry, &args);
                if (r != 0) return r;
                if (saving) {
                    // Only the folder path and the recordset size (default 0) are read.
                    const int32_t mode = entry.Mode;
                    // Starts again from the bare mode to drop the integers ReadCall parsed from
                    // the other arguments. For NAME(out,3) text slot 0 becomes "out" and integer
                    // slot 1 becomes 3; for NAME(out) the padded second argument gives 0.
                    entry = ParsedModeEntry(mode);
                    entry.TextArgs[0] = args[0];
                    entry.IntArgs[1] = ParseIntText(args[1], 0);
                }
                std::string detail;
                r = target.SetSingleModeKey(id, entry, detail);
                // The detail is joined without a separator, so the setter has to supply its own.
                if (r != 0) return Fail(r, name + detail, errorText);
                continue;
            }
            if (const int r = Checked(target.SetTextKey(id, text), name, errorText)) return r;
        } else if (v.isArray() && IsTextListImageKey(id)) {
            std::vector<std::string> texts;
            if (!ReadStringArray(v, texts)) return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
            const int r = target.SetTextListKey(id, texts);
            // Small positive answers of this setter are reports, not failures: 1 and 3 ask for the
            // statistics-marks localization added below, 0 and 2 need nothing more. Running them
            // through Checked would turn them into errors.
            if (r == 1 || r == 3)
                dotCodeRequested = true;
            else if (r != 0 && r != 2)
                return Fail(r, name, errorText);
        } else if (v.isArray()) {
            ModeReader reader(m_registry, name, errorText);
            // The elements are gathered first and set in one call, so a faulty element leaves the
            // target's list for this key unchanged. Text and object elements may be mixed in one
            // array.
            std::vector<ParsedModeEntry> entries;
            for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                const Json::Value& element = v[i];
                ParsedModeEntry entry;
                const int r = element.isString() ? reader.ReadCall(element.asString(), id, kModeArgumentSlots, true, entry)
                                                 : reader.ReadObject(element, id, kImageArrayStyle, entry);
                if (r != 0) return r;
                entries.push_back(entry);
            }
            std::string detail;
            const int r = target.SetModeArrayKey(id, entries, detail);
            if (r == kNoRow) return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
            // Here too the positive answers are reports: 4 and 6 say the statistics marks are
            // already listed, 7 asks for the DPM additions, 8 says the DPM binarization is already
            // there, and 5 needs no action. A new report code must be added here or it is returned
            // as a failure.
            if (r == 4 || r == 6)
                statisticsMarksPresent = true;
            else if (r == 7)
                dpmGeneralRequested = true;
            else if (r == 8)
                dpmBinarizationPresent = true;
            else if (r != 0 && r != 5)
                return Fail(r, name + detail, errorText);
            // A written template gives the DPM entry under the newer argument name, which
            // the setter does not report; find it in the stored list so it is not doubled.
            if (id == IPK_BinarizationModes)
                for (const BinarizationModeEntry& e : target.GetBinarizationModes())
                    if (IsDpmBinarizationEntry(e)) dpmBinarizationPresent = true;
        } else if (v.isObject()) {
            // The object is read in full before the setter is asked whether the key takes a single
            // mode, so a fault inside the object is reported ahead of the wrong type.
            ModeReader reader(m_registry, name, errorText);
            ParsedModeEntry entry;
            int r = reader.ReadObject(v, id, kImageSingleStyle, entry);
            if (r != 0) return r;
            std::string detail;
            r = target.SetSingleModeKey(id, entry, detail);
            if (r == kNoRow) return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
            if (r != 0) return Fail(r, name + detail, errorText);
        } else {
            return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
        }
    }

    // Checked last, so a fault in another key is reported first. After a failure the target still
    // holds the keys set before it.
    if (!nameGiven) return Fail(KV_ERR_JSON_NAME_KEY_MISSING, "Name", errorText);
    // Added behind the entries already in the list, which keep their order. The presence test
    // keeps a template that was written out and read back from gaining a second copy.
    if (dpmGeneralRequested && !dpmBinarizationPresent) {
        std::vector<BinarizationModeEntry> list = target.GetBinarizationModes();
        BinarizationModeEntry dpm;
        dpm.EnableFillBinaryVacancy = 0;
        dpm.ThresholdCompensation = 15;
        list.push_back(dpm);
        target.SetBinarizationModes(list);
    }
    // A DPM request leads to both additions, a DotCode request only to this one. The getter's list
    // is changed as a local copy and takes effect through the setter.
    if ((dpmGeneralRequested || dotCodeRequested) && !statisticsMarksPresent) {
        std::vector<LocalizationModeEntry> list = target.GetLocalizationModes();
        list.emplace_back(LM_STATISTICS_MARKS, 0, 0, 0);
        target.SetLocalizationModes(list);
    }
    return 0;
}

// ======================= FormatSpecification =======================

int CParameterTemplateParser::ReadFormatSpecification(const Json::Value& section, CFormatParameters& target,
                                                      std::string& errorText) {
    bool nameGiven = false;
    for (const std::string& name : MemberNames(section)) {
        const Json::Value& v = section[name];
        const int id = FindFormatSpecificationKeyId(name);
        if (id == FSK_BarcodeBackgroundColour || id == FSK_BarcodeForegroundColour || id == FSK_VerifyByRegeneration ||
            id == FSK_AccompanyingTextRecognitionModes) {
            errorText = Deprecation(name, "FormatSpecification");
            continue;
        }
        if (id == FSK_COUNT) return Fail(KV_ERR_JSON_KEY_INVALID, name, errorText);
        if (v.isNull()) continue;

        if (IsInt32(v)) {
            if (const int r = Checked(target.SetIntKey(id, v.asInt()), name, errorText)) return r;
        } else if (v.isString()) {
            if (id == FSK_Name) nameGiven = true;
            if (const int r = Checked(target.SetTextKey(id, v.asString()), name, errorText)) return r;
        } else if (v.isArray()) {
            // Arrays are sorted by key here: format names, mode lists and partition modes have
            // their own branches, and whatever remains is read as a list of ranges.
            if (id == FSK_BarcodeFormatIds || id == FSK_ExtendedBarcodeFormatIds || id == FSK_BarcodeFormatIds_2) {
                std::vector<std::string> texts;
                if (!ReadStringArray(v, texts)) return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
                if (const int r = Checked(target.SetTextListKey(id, texts), name, errorText)) return r;
            } else if (id == FSK_BarcodeComplementModes || id == FSK_DeformationResistingModes) {
                ModeReader reader(m_registry, name, errorText);
                std::vector<ParsedModeEntry> entries;
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    ParsedModeEntry entry;
                    // Unlike the image reader, this passes no argument texts on from the text
                    // form, so the setter sees only integers.
                    const int r = v[i].isString() ? reader.ReadCall(v[i].asString(), id, 5, false, entry)
                                                  : reader.ReadObject(v[i], id, kFormatArrayStyle, entry);
                    if (r != 0) return r;
                    entries.push_back(entry);
                }
                std::string detail;
                const int r = target.SetModeArrayKey(id, entries, detail);
                // This setter has no positive reports to sort out, so every non-zero answer ends
                // the read.
                if (r != 0) return Fail(r, name + detail, errorText);
            } else if (id == FSK_PartitionModes) {
                // The modes are combined into one bit mask stored as an integer key, so order and
                // repeats do not matter: names with the values 1 and 2 give 3. An unknown or empty
                // name is reported as a type error, not as a bad value.
                int32_t mask = 0;
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    const Json::Value& e = v[i];
                    const int32_t value = e.isString() && !e.asString().empty()
                                              ? m_registry.ParseModeName(kFormatPartitionModesArrayKey, e.asString())
                                              : kEnumNameNoMatch;
                    if (value == kEnumNameNoMatch) return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
                    mask |= value;
                }
                // An empty array stands for the mask 3, not for no modes.
                if (v.size() == 0) mask = 3;
                if (const int r = Checked(target.SetIntKey(id, mask), name, errorText)) return r;
            } else {
                // Limits for both ends of each range: 0 to INT32_MAX in general, at most 360 for
                // angles, at least 1 for bar counts. An angle range of 0 to 361 fails at its
                // MaxValue.
                int32_t lower = 0, upper = INT32_MAX;
                if (id == FSK_BarcodeAngleRangeArray) upper = 360;
                if (id == FSK_BarcodeZoneBarCountRangeArray) lower = 1;
                std::vector<ValueRange> ranges;
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    ValueRange range;
                    const int r = ReadRangeObject(v[i], lower, upper, range, errorText);
                    // Adds the element's index, counted from 0, so the path shows which range of
                    // the array failed.
                    if (r != 0) return Fail(r, Indexed(name, i), errorText);
                    ranges.push_back(range);
                }
                if (const int r = Checked(target.SetRangeListKey(id, ranges), name, errorText)) return r;
            }
        } else if (v.isObject()) {
            if (id == FSK_PatchCodeSearchingMargins) {
                // Margins are collected in a local object and reach the target only after every
                // check has passed. Sides the template leaves out keep the defaults of
                // PatchCodeMargins and are checked as well.
                PatchCodeMargins m;
                for (const std::string& side : MemberNames(v)) {
                    const std::string folded = FoldToLower(side);
                    const Json::Value& sv = v[side];
                    int32_t* field = nullptr;
                    if (folded == "left") field = &m.Left;
                    else if (folded == "right") field = &m.Right;
                    else if (folded == "top") field = &m.Top;
                    else if (folded == "bottom") field = &m.Bottom;
                    else if (folded == "measuredbypercentage") field = &m.MeasuredByPercentage;
                    // An unknown side and a value that is not an integer share one code; the path
                    // names the member as the document spells it.
                    if (field == nullptr || !IsInt32(sv)) return Fail(KV_ERR_JSON_KEY_INVALID, name + "->" + side, errorText);
                    *field = sv.asInt();
                }
                // The limits wait until the loop is done because the percentage flag changes them
                // and may be read after a side. A margin of 60 passes with flag 0 and fails with
                // flag 1, while 50 passes with both; 0 is refused either way.
                if (m.MeasuredByPercentage != 0 && m.MeasuredByPercentage != 1)
                    return Fail(KV_ERR_JSON_KEY_INVALID, name + "->MeasuredByPercentage", errorText);
                const std::pair<const char*, int32_t> sides[] = {
                    {"Left", m.Left}, {"Right", m.Right}, {"Top", m.Top}, {"Bottom", m.Bottom}};
                for (const auto& s : sides)
                    if (s.second <= 0 || (s.second > 50 && m.MeasuredByPercentage == 1))
                        return Fail(KV_ERR_JSON_KEY_INVALID, name + "->" + s.first, errorText);
                target.SetPatchCodeSearchingMargins(m);
            } else {
                if (v.size() == 0) return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
                // No key takes a single mode; a faulty mode object still reports its own fault first.
                ModeReader reader(m_registry, name, errorText);
                ParsedModeEntry entry;
                const int r = reader.ReadObject(v, id, kFormatObjectStyle, entry);
                if (r != 0) return r;
                return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
            }
        } else {
            return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
        }
    }
    if (!nameGiven) return Fail(KV_ERR_JSON_NAME_KEY_MISSING, "Name", errorText);
    return 0;
}

// Checks each end against the limits and against the other end if that was read before, so the
// outcome does not depend on member order. Since -1 marks an end not yet read, lower must not be
// negative. With MinValue 5 and MaxValue 3, the sorted names bring 3 first, and 5 is then refused
// under "MinValue". Equal ends are accepted.
int CParameterTemplateParser::ReadRangeObject(const Json::Value& value, int32_t lower, int32_t upper,
                                              ValueRange& out, std::string& errorText) {
    int32_t minValue = -1, maxValue = -1;
    for (const std::string& name : MemberNames(value)) {
        const Json::Value& v = value[name];
        const int id = FindRangeKeyId(name);
        if (id == 0) {
            if (!IsInt32(v)) return Fail(KV_ERR_JSON_TYPE_INVALID, "MinValue", errorText);
            const int32_t x = v.asInt();
            if (x < lower || x > upper || (maxValue != -1 && x > maxValue))
                return Fail(KV_ERR_JSON_VALUE_INVALID, "MinValue", errorText);
            minValue = x;
        } else if (id == 1) {
            if (!IsInt32(v)) return Fail(KV_ERR_JSON_TYPE_INVALID, "MaxValue", errorText);
            const int32_t x = v.asInt();
            if (x < lower || x > upper || (minValue != -1 && x < minValue))
                return Fail(KV_ERR_JSON_VALUE_INVALID, "MaxValue", errorText);
            maxValue = x;
        } else {
            return Fail(KV_ERR_JSON_KEY_INVALID, name, errorText);
        }
    }
    // An end the object does not give stays -1, so an empty object yields the range -1 to -1 and
    // success.
    out = ValueRange(minValue, maxValue);
    return 0;
}

// ======================= RegionDefinition =======================

int CParameterTemplateParser::ReadRegionDefinition(const Json::Value& section, CRegionDefinition& target,
                                                   std::string& errorText) {
    bool nameGiven = false;
    for (const std::string& name : MemberNames(section)) {
        const Json::Value& v = section[name];
        const int id = FindRegionDefinitionKeyId(name);
        if (id == RDK_MaxBarcodesCount) {
            errorText = Deprecation(name, "RegionDefinitions");
            continue;
        }
        if (id == RDK_COUNT) return Fail(KV_ERR_JSON_KEY_INVALID, name, errorText);
        if (v.isNull()) continue;
        if (IsInt32(v)) {
            if (const int r = Checked(target.SetIntKey(id, v.asInt()), name, errorText)) return r;
        } else if (v.isString()) {
            if (id == RDK_Name) nameGiven = true;
            if (const int r = Checked(target.SetTextKey(id, v.asString()), name, errorText)) return r;
        } else if (v.isArray()) {
            // Regions have no mode keys, so an array can only be a list of strings.
            std::vector<std::string> texts;
            if (!ReadStringArray(v, texts)) return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
            if (const int r = Checked(target.SetTextListKey(id, texts), name, errorText)) return r;
        } else {
            return Fail(KV_ERR_JSON_TYPE_INVALID, name, errorText);
        }
    }
    if (!nameGiven) return Fail(KV_ERR_JSON_NAME_KEY_MISSING, "Name", errorText);
    // Has to wait for the end of the loop, as the flag may be read after the bounds it applies to.
    // The value 100 itself passes, and the first bound above it in the order Top, Left, Bottom,
    // Right is the one reported.
    if (target.GetMeasuredByPercentage()) {
        const std::pair<const char*, int32_t> bounds[] = {{"Top", target.GetTop()},
                                                          {"Left", target.GetLeft()},
                                                          {"Bottom", target.GetBottom()},
                                                          {"Right", target.GetRight()}};
        for (const auto& b : bounds)
            if (b.second > 100) return Fail(KV_ERR_JSON_VALUE_INVALID, b.first, errorText);
    }
    // Four zeros mean that no region is set and skip the order checks. As soon as one bound
    // differs from 0, both directions must have an extent: Left 10 and Right 50 with Top and
    // Bottom at 0 fails with "Top>=Bottom".
    if (target.GetTop() != 0 || target.GetBottom() != 0 || target.GetLeft() != 0 || target.GetRight() != 0) {
        if (target.GetLeft() >= target.GetRight())
            return Fail(KV_ERR_CUSTOM_REGION_INVALID, "Left>=Right", errorText);
        if (target.GetTop() >= target.GetBottom())
            return Fail(KV_ERR_CUSTOM_REGION_INVALID, "Top>=Bottom", errorText);
    }
    return 0;
}

// ======================= GlobalParameter =======================

int CParameterTemplateParser::ReadGlobalParameter(const Json::Value& section, GlobalParameterRecord& target,
                                                  std::string& errorText) {
    const NameList& keys = ParameterNameTable.GlobalParameterKeys;
    bool nameGiven = false;
    for (const std::string& name : MemberNames(section)) {
        const Json::Value& v = section[name];
        const int id = FindGlobalParameterKeyId(name);
        // Both path segments are set here, so the caller need not add the section name, and text
        // left in errorText earlier does not become part of the path.
        if (id == GPK_COUNT) return SetErrorKeyPath(KV_ERR_JSON_KEY_INVALID, "GlobalParameter", name, errorText);
        // There is no null test in this reader: a null value fails the type check, where the other
        // section readers would skip the key. A new text key must be added to this condition.
        const bool text = id == GPK_Name || id == GPK_DebugPath;
        if (text ? !v.isString() : !IsInt32(v))
            return SetErrorKeyPath(KV_ERR_JSON_TYPE_INVALID, "GlobalParameter", keys[id], errorText);
        switch (id) {
            case GPK_Name:
                target.SetName(v.asString());
                nameGiven = true;
                break;
            case GPK_MaxThreadCount: target.SetMaxThreadCount(v.asInt()); break;
            case GPK_DebugMode: target.SetDebugMode(v.asInt()); break;
            case GPK_DebugLevel: target.SetDebugLevel(v.asInt()); break;
            // Takes the debug path, the one text key left. A new key without its own case would
            // end up here as well.
            default: target.SetDebugPath(v.asString()); break;
        }
    }
    if (!nameGiven) return SetErrorKeyPath(KV_ERR_JSON_NAME_KEY_MISSING, "GlobalParameter", "Name", errorText);
    return 0;
}
