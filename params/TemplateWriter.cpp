// Template writer: the runtime settings of a template set as one "3.0" template.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "params/Enumerations.h"
#include "params/ErrorCodes.h"
#include "params/JsonStyle.h"
#include "params/ParameterNames.h"
#include "params/TemplateParser.h"
#include "params/TemplateSet.h"

using namespace velorin::qtx;

namespace {

// Decides whether WriteModeEntry reads an argument from TextArgs or IntArgs. A new text argument
// has to be listed here, or its integer slot would be written instead.
bool IsTextArgument(int id) {
    return id == MA_FolderPath || id == MA_RelativeBarcodeRegions || id == MA_ForeAndBackgroundColours ||
           id == MA_AspectRatioRange || id == MA_HeightRange || id == MA_WidthRange || id == MA_MorphOperation ||
           id == MA_MorphShape || id == MA_LibraryFileName || id == MA_LibraryParameters;
}

Json::Value TextListValue(const std::vector<std::string>& texts) {
    Json::Value list(Json::arrayValue);
    for (const std::string& t : texts)
        if (!t.empty()) list.append(t);
    // A list with nothing to write becomes null rather than an empty array: {"", "A"} gives ["A"],
    // while {""} gives null.
    return list.size() == 0 ? Json::Value() : list;
}

void PutInt(Json::Value& o, const char* name, int32_t v) {
    // The sentinel marks an argument the template did not give, and its member is left out. A
    // given 0 is still written.
    if (v != kArgNotGiven) o[name] = v;
}

void PutMorph(Json::Value& o, const char* name, const std::string& v) {
    // Empty text leaves the member out here, whereas WriteModeEntry writes text arguments even
    // when they are empty.
    if (!v.empty()) o[name] = v;
}

// Nested objects read the child's fixed slots, each value under its own name.
Json::Value NestedBinarization(const ParsedModeEntry& c) {
    // IntArgs and TextArgs share one slot numbering, so an argument's slot depends on the mode:
    // MorphOperation is text slot 1 for a threshold but slot 4 for a local block. These numbers
    // must match the slots the entry was filled with.
    Json::Value o(Json::objectValue);
    if (c.Mode == BM_THRESHOLD) {
        o["Mode"] = "BM_THRESHOLD";
        PutInt(o, "BinarizationThreshold", c.IntArgs[0]);
        PutMorph(o, "MorphOperation", c.TextArgs[1]);
        PutMorph(o, "MorphShape", c.TextArgs[2]);
        PutInt(o, "MorphOperationKernelSizeX", c.IntArgs[3]);
        PutInt(o, "MorphOperationKernelSizeY", c.IntArgs[4]);
    } else if (c.Mode == BM_LOCAL_BLOCK) {
        o["Mode"] = "BM_LOCAL_BLOCK";
        PutInt(o, "BlockSizeX", c.IntArgs[0]);
        PutInt(o, "BlockSizeY", c.IntArgs[1]);
        PutInt(o, "EnableFillBinaryVacancy", c.IntArgs[2]);
        PutInt(o, "ThresholdCompensation", c.IntArgs[3]);
        PutMorph(o, "MorphOperation", c.TextArgs[4]);
        PutMorph(o, "MorphShape", c.TextArgs[5]);
        PutInt(o, "MorphOperationKernelSizeX", c.IntArgs[6]);
        PutInt(o, "MorphOperationKernelSizeY", c.IntArgs[7]);
    } else {
        // For any other mode the caller stores this null under the argument's name.
        return Json::Value();
    }
    return o;
}

Json::Value NestedGrayscaleEnhancement(const ParsedModeEntry& c) {
    // The meaning of a slot follows the mode here too: slot 0 is Sensitivity when equalizing and
    // SmoothBlockSizeX when smoothing.
    Json::Value o(Json::objectValue);
    switch (c.Mode) {
        case GEM_GENERAL: o["Mode"] = "GEM_GENERAL"; break;
        case GEM_GRAY_EQUALIZE:
            o["Mode"] = "GEM_GRAY_EQUALIZE";
            PutInt(o, "Sensitivity", c.IntArgs[0]);
            break;
        case GEM_GRAY_SMOOTH:
            o["Mode"] = "GEM_GRAY_SMOOTH";
            PutInt(o, "SmoothBlockSizeX", c.IntArgs[0]);
            PutInt(o, "SmoothBlockSizeY", c.IntArgs[1]);
            break;
        case GEM_SHARPEN_SMOOTH:
            o["Mode"] = "GEM_SHARPEN_SMOOTH";
            PutInt(o, "SmoothBlockSizeX", c.IntArgs[0]);
            PutInt(o, "SmoothBlockSizeY", c.IntArgs[1]);
            PutInt(o, "SharpenBlockSizeX", c.IntArgs[2]);
            PutInt(o, "SharpenBlockSizeY", c.IntArgs[3]);
            break;
        default: return Json::Value();
    }
    return o;
}

// The result points into e.Children, so it is valid only while that entry lives and its children
// are unchanged. The first child with the key wins.
const ParsedModeEntry* FirstChild(const ParsedModeEntry& e, int nestedKey) {
    for (const ParsedModeEntry& c : e.Children)
        if (c.NestedKey == nestedKey) return &c;
    return nullptr;
}

void AddUniqueByName(std::vector<CFormatParameters>& list, const CFormatParameters& f) {
    // Nameless formats are dropped, and for a shared name the first one added stays, so the order
    // of the calls decides which definition is written.
    if (f.GetName().empty()) return;
    for (const CFormatParameters& g : list)
        if (g.GetName() == f.GetName()) return;
    list.push_back(f);
}

// Writes the whole file beside its place and renames it over the target, so a failed
// write never leaves a truncated settings file.
int WriteFileReplacing(const std::string& path, const std::string& text) {
    if (path.empty() || path.find('\0') != std::string::npos) return KV_ERR_UNKNOWN;
    struct stat before;
    // This has to be recorded before the probe below, which may create the file. lstat looks at
    // the path itself, so a link counts as existing even if its target is missing.
    const bool existed = lstat(path.c_str(), &before) == 0;
    // The probe tests that the target can be opened for writing and creates it if absent. Without
    // O_TRUNC the old content survives until the rename, and O_NONBLOCK keeps a pipe with no
    // reader from blocking the call.
    const int probe = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (probe < 0) return KV_ERR_UNKNOWN;
    struct stat st;
    // Renaming over a device or pipe would replace it with an ordinary file, so just regular files
    // go on.
    const bool regular = fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
    close(probe);
    if (!regular) return KV_ERR_UNKNOWN;
    // Undoes what this call created: the temporary file, if there is one, and the empty target
    // left by the probe. A target that was there before is kept.
    auto fail = [&](const std::string& temp) {
        if (!temp.empty()) unlink(temp.c_str());
        if (!existed) unlink(path.c_str());
        return static_cast<int>(KV_ERR_UNKNOWN);
    };
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    // sizeof counts the terminating null, which mkostemp needs, and the vector gives it a writable
    // buffer to fill in. Building on the target's own path keeps both files in one directory, as
    // rename cannot cross file systems.
    name.insert(name.end(), suffix, suffix + sizeof(suffix));
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(std::string());
    const std::string temp(name.data());
    // mkostemp creates the file with mode 0600, so the target's permission bits are copied over.
    // For a new file they come from the probe: 0666 under a umask of 022 gives 0644.
    fchmod(fd, st.st_mode & 07777);
    size_t done = 0;
    // write may accept only part of the data, so the loop resumes at the offset reached. An
    // interrupted call is retried, and an empty text skips the loop.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return fail(temp);
        }
        done += static_cast<size_t>(n);
    }
    // close can report a write error that was delayed until now, so it is checked before the old
    // file is replaced.
    if (close(fd) != 0) return fail(temp);
    // The rename is atomic on POSIX systems: another process opening the path finds either the old
    // content or the new.
    if (rename(temp.c_str(), path.c_str()) != 0) return fail(temp);
    return 0;
}

}  // namespace

Json::Value CParameterTemplateParser::WriteRange(int minValue, int maxValue) {
    Json::Value o(Json::objectValue);
    o["MinValue"] = minValue;
    o["MaxValue"] = maxValue;
    return o;
}

Json::Value CParameterTemplateParser::WriteModeEntry(const ParsedModeEntry& e, int arrayKey) {
    Json::Value o(Json::objectValue);
    o["Mode"] = m_registry.ModeValueName(arrayKey, e.Mode);
    const uint32_t modeKey = MakeModeKey(arrayKey, e.Mode);
    // A mode without arguments is written as its name alone.
    if (!m_registry.HasArgumentList(modeKey)) return o;
    const NameList& argNames = ParameterNameTable.ModeArgumentNames;
    for (int a = 1; a < MA_COUNT; ++a) {
        // The registry maps an argument to its slot for this particular mode. A negative position,
        // or one beyond the slot arrays, means there is nothing to read from the entry, so the
        // argument is skipped.
        const int j = m_registry.ArgumentPosition(modeKey, a);
        if (j < 0 || j >= kModeArgumentSlots) continue;
        const char* name = argNames[a];
        if (IsTextArgument(a)) {
            o[name] = e.TextArgs[j];
        } else if (a == MA_BinarizationMode) {
            // Without a matching child the member is left out. A child whose mode has no nested
            // form still produces the member, with a null value.
            if (const ParsedModeEntry* c = FirstChild(e, kNestedBinarizationModeArrayKey)) o[name] = NestedBinarization(*c);
        } else if (a == MA_GrayscaleEnhancementMode) {
            if (const ParsedModeEntry* c = FirstChild(e, kNestedGrayscaleEnhancementModeArrayKey))
                o[name] = NestedGrayscaleEnhancement(*c);
        } else {
            PutInt(o, name, e.IntArgs[j]);
        }
    }
    return o;
}

namespace {

// The value of one key as its object gives it, from the first row the key has in the order
// integer, text, text list, range list, modes array, single mode; null when it has none or
// only a row that is read and never written.
template <class C, class WriteModes>
Json::Value KeyValue(const C& obj, int id, WriteModes writeModes) {
    using Keys = KeyTableAccess<C>;
    if (const auto* r = Keys::Find(id, KeyKind::Int)) return Keys::GetInt(obj, *r);
    if (const auto* r = Keys::Find(id, KeyKind::Text)) return (obj.*(r->GetText))();
    // A read-only row does not end the search, so a later row of the same key can still supply the
    // value.
    if (const auto* r = Keys::Find(id, KeyKind::TextList); r && !r->ReadOnly)
        return TextListValue((obj.*(r->GetTextList))());
    if (const auto* r = Keys::Find(id, KeyKind::RangeList)) {
        const std::vector<ValueRange>& ranges = (obj.*(r->GetRangeList))();
        Json::Value list(Json::arrayValue);
        for (const ValueRange& range : ranges) list.append(CParameterTemplateParser::WriteRange(range.MinValue, range.MaxValue));
        return ranges.empty() ? Json::Value() : list;
    }
    // The key id also serves as the array key with which WriteModeEntry looks up mode names and
    // argument slots.
    if (const auto* r = Keys::Find(id, KeyKind::ModeArray)) {
        const std::vector<ParsedModeEntry> entries = (obj.*(r->GetModeArray))();
        Json::Value list(Json::arrayValue);
        for (const ParsedModeEntry& e : entries) list.append(writeModes(e, id));
        return entries.empty() ? Json::Value() : list;
    }
    if (const auto* r = Keys::Find(id, KeyKind::SingleMode)) return writeModes((obj.*(r->GetSingleMode))(), id);
    return Json::Value();
}

// Whether the key has a row that writes it.
template <class C>
bool WritesKey(int id) {
    using Keys = KeyTableAccess<C>;
    // KeyValue returns null both for an empty list and for a key without a writable row. This test
    // tells them apart, so WriteKeys sets the first as null and omits the second.
    for (KeyKind k : {KeyKind::Int, KeyKind::Text, KeyKind::TextList, KeyKind::RangeList, KeyKind::ModeArray,
                      KeyKind::SingleMode})
        if (Keys::Has(id, k, true)) return true;
    return false;
}

// Members are set from the last key id to the first, as the writer always did.
template <class C, class Special>
Json::Value WriteKeys(const C& obj, const NameList& keys, int count, CParameterTemplateParser& parser,
                      Special special) {
    Json::Value o(Json::objectValue);
    auto writeModes = [&parser](const ParsedModeEntry& e, int id) { return parser.WriteModeEntry(e, id); };
    for (int id = count - 1; id >= 0; --id) {
        Json::Value v;
        // The special handler goes first and overrides the key table. Once it returns true, v is
        // stored as it stands, even if null.
        if (special(id, v)) {
            o[keys[id]] = v;
        } else if (WritesKey<C>(id)) {
            o[keys[id]] = KeyValue(obj, id, writeModes);
        }
    }
    return o;
}

}  // namespace

Json::Value CParameterTemplateParser::WriteImageParameter(const CImageParameters& s) {
    return WriteKeys(s, ParameterNameTable.ImageParameterKeys, IPK_COUNT, *this,
                     [](int, Json::Value&) { return false; });
}

Json::Value CParameterTemplateParser::WriteFormatSpecification(const CFormatParameters& f) {
    // The margins are a record and the partition modes a bit mask, so both are built by hand here
    // instead of through the key table.
    return WriteKeys(f, ParameterNameTable.FormatSpecificationKeys, FSK_COUNT, *this, [&f](int id, Json::Value& v) {
        if (id == FSK_PatchCodeSearchingMargins) {
            const PatchCodeMargins& m = f.GetPatchCodeSearchingMargins();
            v = Json::Value(Json::objectValue);
            v["Left"] = m.Left;
            v["Right"] = m.Right;
            v["Top"] = m.Top;
            v["Bottom"] = m.Bottom;
            v["MeasuredByPercentage"] = m.MeasuredByPercentage;
            return true;
        }
        if (id == FSK_PartitionModes) {
            v = Json::Value(Json::arrayValue);
            // Each bit adds one name: 3 lists both, 2 lists PM_ALIGNMENT_PARTITION alone, and 0
            // leaves an empty array rather than null.
            if (f.GetPartitionModes() & 1) v.append("PM_WHOLE_BARCODE");
            if (f.GetPartitionModes() & 2) v.append("PM_ALIGNMENT_PARTITION");
            return true;
        }
        return false;
    });
}

Json::Value CParameterTemplateParser::WriteRegionDefinition(const CRegionDefinition& r) {
    return WriteKeys(r, ParameterNameTable.RegionDefinitionKeys, RDK_COUNT, *this,
                     [](int, Json::Value&) { return false; });
}

int CParameterTemplateParser::OutputSettingsToString(std::string& text, const CParameterTemplateSet& set,
                                                     const char* templateName) {
    const std::string name = templateName != nullptr && templateName[0] != '\0' ? templateName : "Settings";
    // Works on a copy, because the name and the region names are changed before writing while the
    // set is const. The regions reference below points into this copy.
    CImageParameters settings = set.GetMergedSettings();
    Json::Value root(Json::objectValue);

    // Region definitions: one takes the template's name; several keep their own, each once.
    std::vector<CRegionDefinition>& regions = settings.GetRegionDefinitions();
    std::vector<std::string> regionNames;
    if (regions.size() == 1) {
        // The region is renamed in a further copy, and the same name goes into regionNames so that
        // the image parameter can refer to it.
        CRegionDefinition region(regions[0]);
        region.SetName(name);
        root["RegionDefinition"] = WriteRegionDefinition(region);
        regionNames.push_back(name);
    } else if (regions.size() > 1) {
        Json::Value list(Json::arrayValue);
        std::vector<std::string> written;
        for (CRegionDefinition& region : regions) {
            // Each region's name is recorded before the repeat test. Regions A, B, A therefore
            // give the names A, B, A but just two definitions, A and B.
            regionNames.push_back(region.GetName());
            bool seen = false;
            for (const std::string& w : written) seen = seen || w == region.GetName();
            if (seen) continue;
            written.push_back(region.GetName());
            list.append(WriteRegionDefinition(region));
        }
        root["RegionDefinitionArray"] = list;
    }

    // Format specifications: those of the template and those its regions name, each once.
    std::vector<CFormatParameters> formats;
    // The template's own formats go in first, so they win over a region's format of the same name.
    // A region contributes its formats only if it has resolved format names.
    for (const CFormatParameters& f : settings.GetFormatParametersList()) AddUniqueByName(formats, f);
    for (const CRegionDefinition& region : regions)
        if (!region.GetResolvedFormatSpecificationNames().empty())
            for (const CFormatParameters& f : region.GetFormatParametersList()) AddUniqueByName(formats, f);
    // A single format is written as an object, several as an array under another key, and with
    // none neither member appears.
    if (formats.size() == 1) {
        root["FormatSpecification"] = WriteFormatSpecification(formats[0]);
    } else if (formats.size() > 1) {
        Json::Value list(Json::arrayValue);
        for (CFormatParameters& f : formats) list.append(WriteFormatSpecification(f));
        root["FormatSpecificationArray"] = list;
    }

    settings.SetName(name);
    // The references must follow the names written above, in particular that of a renamed single
    // region. If the settings name no regions, or hold no definitions, the list stays as it is.
    if (!settings.GetRegionDefinitionNameArray().empty() && !regionNames.empty())
        settings.SetRegionDefinitionNameArray(regionNames);
    // This comes after the changes to settings, since the object takes its values at this point.
    root["ImageParameter"] = WriteImageParameter(settings);
    root["Version"] = "3.0";
    text = StyledJsonText(root);
    return 0;
}

int CParameterTemplateParser::OutputSettingsToFile(const char* path, const CParameterTemplateSet& set,
                                                   const char* templateName) {
    // Building a std::string from a null pointer is undefined, so null is turned away before
    // WriteFileReplacing converts the path.
    if (path == nullptr) return KV_ERR_UNKNOWN;
    std::string text;
    // The result needs no check because OutputSettingsToString has no failing return. The full
    // text exists before the target file is touched.
    OutputSettingsToString(text, set, templateName);
    return WriteFileReplacing(path, text);
}
