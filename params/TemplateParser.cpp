// Template reader: entry points, parsing, version dispatch, layouts and name references.
#include "params/TemplateParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/reader.h>

#include "params/Enumerations.h"
#include "params/ErrorCodes.h"
#include "params/ParameterNames.h"
#include "params/TemplateSet.h"

using namespace velorin::qtx;

namespace {

// jsoncpp raises an error when a number, text or array is asked for member names, so those read
// here as having none. The names come sorted, not in document order: GlobalParameter is visited
// before ImageParameterFileArray wherever they stand in the text.
std::vector<std::string> MemberNames(const Json::Value& v) {
    if (!v.isObject()) return {};
    return v.getMemberNames();
}

// The index counts from zero: the third region gives RegionDefinitionArray[2].
std::string Indexed(const std::string& name, size_t i) { return name + "[" + std::to_string(i) + "]"; }

// Puts path in front of the key path and returns the code.
int Joined(int code, const std::string& path, std::string& keyPath) {
    // The same string is inner path and result. As an error returns through the nested readers,
    // each level calls this once, so the path grows from the inside out.
    return SetErrorKeyPath(code, path, keyPath, keyPath);
}

// A JSON array, or null read as an empty one.
bool IsListValue(const Json::Value& v) { return v.isArray() || v.isNull(); }

// Parses with comments allowed and any root value. False with the parser's report (or
// the text of an exception, such as nesting beyond the parser's depth limit).
bool ParseJson(const std::string& text, Json::Value& root, std::string& report) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        // The text is passed as a pointer range, so a zero byte inside it does not end the input
        // early.
        return reader->parse(text.data(), text.data() + text.size(), &root, &report);
    } catch (const std::exception& e) {
        report = e.what();
        // The parser may have filled part of the tree before it threw, so the tree is emptied.
        root = Json::Value();
        return false;
    }
}

// Records the code in failureCode as well as returning it, since ReadDocument looks only at
// failureCode after parsing. The parser's report follows the key path after a colon; an empty
// report leaves just the colon.
int ParseFailure(const std::string& report, int& failureCode, std::string& keyPath) {
    failureCode = KV_ERR_JSON_PARSE_FAILED;
    SetErrorKeyPath(KV_ERR_JSON_PARSE_FAILED, "Template", keyPath, keyPath);
    keyPath += ":" + report;
    return KV_ERR_JSON_PARSE_FAILED;
}

// Only the member name is folded, so the text in the table has to be lower case for Version and
// VERSION to match.
bool IsVersionMember(const std::string& name) { return FoldToLower(name) == ParameterNameTable.VersionKeyText; }

// Numbers, null, arrays and objects give an empty text. IncludedPath turns that into the bare
// template directory, which ReadTemplateFileText then refuses because it is not a regular file.
std::string FileElementText(const Json::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isBool()) return v.asBool() ? "true" : "false";
    return std::string();
}

// Text with a colon, such as a drive path, is used as it stands. Any other text, with a leading
// slash or not, goes behind the template directory, which must therefore end in a separator as
// TemplateDirectoryOf leaves it.
std::string IncludedPath(const CParameterTemplateSet& set, const std::string& text) {
    if (text.find(':') != std::string::npos) return text;
    return set.GetTemplateDirectory() + text;
}

// Single formats in the order of expansion.
const uint32_t kGroup1Formats[] = {
    BF_CODE_39, BF_CODE_128, BF_CODE_93, BF_CODABAR, BF_ITF, BF_EAN_13, BF_EAN_8, BF_UPC_A, BF_UPC_E,
    BF_INDUSTRIAL_25, BF_CODE_39_EXTENDED, BF_GS1_DATABAR_OMNIDIRECTIONAL, BF_GS1_DATABAR_TRUNCATED,
    BF_GS1_DATABAR_STACKED, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, BF_GS1_DATABAR_EXPANDED,
    BF_GS1_DATABAR_EXPANDED_STACKED, BF_GS1_DATABAR_LIMITED, BF_PATCHCODE, BF_PDF417, BF_QR_CODE, BF_DATAMATRIX,
    BF_AZTEC, BF_MAXICODE, BF_MICRO_QR, BF_MICRO_PDF417, BF_GS1_COMPOSITE, BF_MSI_CODE, BF_CODE_11};
// ExpandFormatSpecifications walks this list, so its order, not the bit order, sets the order of
// the second-mask entries. A bit that is not listed yields no entry.
const uint32_t kGroup2Formats[] = {BF2_NONSTANDARD_BARCODE, BF2_USPSINTELLIGENTMAIL, BF2_POSTNET, BF2_PLANET,
                                   BF2_AUSTRALIANPOST,      BF2_RM4SCC,              BF2_DOTCODE, BF2_PHARMACODE_ONE_TRACK,
                                   BF2_PHARMACODE_TWO_TRACK};
// Used only when no specification is given: each value becomes the second mask of one entry whose
// first mask is 0, in this order.
const uint32_t kDefaultGroup2Order[] = {0x1, 0x800000, 0x400000, 0x200000, 0x1000000, 0x100000, 0x2, 0x4, 0x8};

// Formats that get MM_BOTH on expansion when their specification sets no mirror mode of its own.
bool IsMirroredByDefault1(uint32_t f) {
    return f == BF_PDF417 || f == BF_QR_CODE || f == BF_DATAMATRIX || f == BF_AZTEC || f == BF_MICRO_QR ||
           f == BF_MICRO_PDF417;
}

// The length is tested first; without that the unsigned subtraction would wrap for a text shorter
// than the tail.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Name of an expanded entry. A specification that already covers exactly this format
// under its expanded name keeps it, so expanding a written template again is a no-op.
std::string ExpandedName(const CFormatParameters& s, bool single, const std::string& formatName) {
    // With format name F, the specification Shop becomes Shop_F. Expanding Shop_F again, when F is
    // its only format, returns Shop_F and not Shop_F_F; if it covered a second format too, the
    // tail would be added.
    const std::string tail = "_" + formatName;
    if (single && EndsWith(s.GetName(), tail)) return s.GetName();
    return s.GetName() + tail;
}

// Meant for expanded entries, which carry one format in one of the two masks. Masks 0 and 4 match
// another 0 and 4, but not 2 and 4, because an entry with a first mask is judged by that mask
// alone.
bool SameFormat(const CFormatParameters& a, const CFormatParameters& b) {
    if (a.GetBarcodeFormatIds() != 0) return a.GetBarcodeFormatIds() == b.GetBarcodeFormatIds();
    return b.GetBarcodeFormatIds() == 0 && a.GetBarcodeFormatIds_2() == b.GetBarcodeFormatIds_2();
}

}  // namespace

// The depth counter belongs to the parser object, so nested reads of included files must run on
// the same parser to be counted together.
CParameterTemplateParser::CParameterTemplateParser()
    : m_registry(ModeArgumentRegistry::Instance()), m_includeDepth(0) {}

// ======================= files =======================

int CParameterTemplateParser::ReadTemplateFileText(const std::string& path, std::string& text) {
    // A std::string can hold a zero byte, but open stops at it and would open a shorter path than
    // the one given.
    if (path.empty() || path.find('\0') != std::string::npos) return KV_ERR_FILE_NOT_FOUND;
    // Non-blocking open so that a FIFO without a writer cannot stall the call.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return KV_ERR_FILE_NOT_FOUND;
    struct stat st;
    // Opening a directory for reading succeeds, so this test is what refuses it, along with pipes
    // and devices. It asks the open descriptor rather than the path, so it judges the very file
    // that will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return KV_ERR_FILE_NOT_FOUND;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        // read may return less than the buffer holds, so only 0 means the end of the file.
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the call before any data came; this is no file error, and the
            // read is tried again.
            if (errno == EINTR) continue;
            close(fd);
            return KV_ERR_FILE_NOT_FOUND;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // The caller's text changes only after the whole file has been read; on failure it keeps its
    // old content.
    text.swap(content);
    return 0;
}

// The separator furthest to the right decides, whichever kind it is, and stays on the result so
// that a file name can be appended directly. /a/b.json gives /a/ and b.json gives an empty text,
// which leaves included names relative to the working directory.
std::string CParameterTemplateParser::TemplateDirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t backslash = path.rfind('\\');
    if (slash != std::string::npos && (backslash == std::string::npos || slash > backslash))
        return path.substr(0, slash) + "/";
    if (backslash != std::string::npos) return path.substr(0, backslash) + "\\";
    return std::string();
}

// ======================= entry points =======================

namespace {

// Runs one read of a document: no jsoncpp exception leaves it, a recorded failure code wins
// over the step's result, and the error text names the key path.
template <class Step>
int RunDocumentStep(Step step, const int& failure, std::string& errorText) {
    // The failure code comes in by reference because the step writes it while running; a copy
    // taken at the call would still be 0 when it is tested below.
    errorText.clear();
    std::string keyPath;
    int result;
    try {
        result = step(keyPath);
    } catch (const std::exception&) {
        // The exception may have left a half-built key path, so it is replaced by the top-level
        // name.
        keyPath = "Template";
        result = KV_ERR_JSON_PARSE_FAILED;
    }
    // A step can go on past an error, as ReadLayout does after a repeated file, and return 0. The
    // recorded code still makes the call fail.
    if (failure != 0) result = failure;
    errorText = AppendKeyPathToMessage(result, keyPath);
    return result;
}

}  // namespace

// The lambda and the reference argument share one failure variable, which is how a code set deep
// in the read reaches RunDocumentStep. Nothing here rolls the set back, so a failed read can leave
// earlier additions in it.
int CParameterTemplateParser::InitFromString(const std::string& text, CParameterTemplateSet& set, int conflictMode,
                                             std::string& errorText) {
    int failure = 0;
    return RunDocumentStep(
        [&](std::string& keyPath) { return ReadDocument(text, set, conflictMode, failure, keyPath); }, failure,
        errorText);
}

int CParameterTemplateParser::InitFromFile(const std::string& path, CParameterTemplateSet& set, int conflictMode,
                                           std::string& errorText) {
    errorText.clear();
    std::string text;
    if (ReadTemplateFileText(path, text) != 0) {
        errorText = AppendKeyPathToMessage(KV_ERR_FILE_NOT_FOUND, std::string());
        return KV_ERR_FILE_NOT_FOUND;
    }
    // These three calls must come before the read: included names are resolved against the
    // directory, a file that includes itself is recognised by its recorded path, and layout 2.0
    // reads GlobalParameter only when the init mode is set.
    set.SetTemplateDirectory(TemplateDirectoryOf(path));
    set.AddReadTemplateFile(path);
    set.SetInitMode(1);
    return InitFromString(text, set, conflictMode, errorText);
}

// Unlike the Init calls, this one hands the failure code to the caller, who can tell it apart from
// the returned result.
int CParameterTemplateParser::AppendFromString(const std::string& text, CParameterTemplateSet& set, int conflictMode,
                                               int& failureCode, std::string& errorText) {
    failureCode = 0;
    return RunDocumentStep(
        [&](std::string& keyPath) { return AppendDocument(text, set, conflictMode, failureCode, keyPath); },
        failureCode, errorText);
}

// ======================= documents =======================

int CParameterTemplateParser::ReadDocument(const std::string& text, CParameterTemplateSet& set, int conflictMode,
                                           int& failureCode, std::string& keyPath) {
    // The return value can be dropped because ParseDocument puts each error it returns into
    // failureCode too. Testing failureCode also catches errors after which reading went on.
    ParseDocument(text, set, conflictMode, failureCode, keyPath);
    if (failureCode != 0) return failureCode;
    // Resolution works on a copy that is stored only on success, so an unknown name leaves the
    // merged settings as they were. It searches the lists of the whole set, and so also finds
    // names that came from included files.
    CImageParameters merged = set.GetMergedSettings();
    const int r = ResolveNameReferences(merged, set.GetRegionDefinitions(), set.GetFormatSpecifications(), keyPath);
    if (r == 0) set.SetMergedSettings(merged);
    return r;
}

int CParameterTemplateParser::ParseDocument(const std::string& text, CParameterTemplateSet& set, int conflictMode,
                                            int& failureCode, std::string& keyPath) {
    Json::Value root;
    std::string report;
    if (!ParseJson(text, root, report)) return ParseFailure(report, failureCode, keyPath);
    // A null document passes as an empty one: it has no members and is read as layout 2.0. An
    // array, number or text at the top is refused.
    if (!root.isObject() && !root.isNull()) return ParseFailure(std::string(), failureCode, keyPath);

    std::string version = "2.0";
    for (const std::string& name : MemberNames(root)) {
        if (!IsVersionMember(name)) continue;
        const Json::Value& v = root[name];
        if (!v.isString()) {
            failureCode = KV_ERR_JSON_TYPE_INVALID;
            return SetErrorKeyPath(KV_ERR_JSON_TYPE_INVALID, "Settings", "version", keyPath);
        }
        version = v.asString();
        // The first match in sorted order counts, so VERSION wins over version. AppendDocument
        // differs: there the last version that is not empty wins.
        break;
    }
    // 0, 1 and 2 select the three readers below; a larger result means the version is not known
    // and stops the read before any section is looked at.
    const int layout = FindLayoutVersion(version);
    if (layout > 2) {
        failureCode = KV_ERR_JSON_VALUE_INVALID;
        return SetErrorKeyPath(KV_ERR_JSON_VALUE_INVALID, "Settings", "version", keyPath);
    }
    set.SetTemplateVersion(version);
    int r;
    if (layout == 0)
        r = ReadTemplateArrayLayout(root, set, conflictMode, failureCode, keyPath);
    else if (layout == 1)
        r = ReadLayout20(root, set, conflictMode, failureCode, keyPath);
    else
        r = ReadLayout30(root, set, conflictMode, failureCode, keyPath);
    // Copies the result into failureCode, the only value ReadDocument checks. A result of 0 must
    // not clear a code recorded earlier.
    if (r != 0) failureCode = r;
    return r;
}

// Reads appended text and included files alike. Versions with an id up to 2 make the whole
// document one template, while 3 and 4 use the sectioned layouts. The version ids differ from
// those ParseDocument uses, so the two tests cannot be swapped.
int CParameterTemplateParser::AppendDocument(const std::string& text, CParameterTemplateSet& set, int conflictMode,
                                             int& failureCode, std::string& keyPath) {
    Json::Value root;
    std::string report;
    if (!ParseJson(text, root, report)) return ParseFailure(report, failureCode, keyPath);
    const std::vector<std::string> names = MemberNames(root);
    // Only a text under 6 bytes may have no members: {} passes as an empty document, while [1, 2],
    // which has exactly 6 bytes and no member names, is refused.
    if (text.size() >= 6 && names.empty()) return ParseFailure(std::string(), failureCode, keyPath);

    std::string version = "2.0";
    for (const std::string& name : names) {
        if (!IsVersionMember(name)) continue;
        const Json::Value& v = root[name];
        if (!v.isString()) {
            failureCode = KV_ERR_JSON_TYPE_INVALID;
            return Joined(KV_ERR_JSON_TYPE_INVALID, "Template", keyPath);
        }
        // An empty version text keeps the earlier value, which is 2.0 if no other member gave one.
        if (!v.asString().empty()) version = v.asString();
    }
    const int id = FindTemplateVersion(version);
    if (id > 4) {
        failureCode = KV_ERR_JSON_KEY_INVALID;
        return Joined(KV_ERR_JSON_KEY_INVALID, "Template", keyPath);
    }
    int r;
    if (id <= 2) {
        // The parts are gathered in locals and handed to the set only after the whole template has
        // been read and its names resolved, so a template that fails here adds nothing.
        CImageParameters tpl;
        std::vector<CRegionDefinition> regions;
        std::vector<CFormatParameters> formats;
        r = ReadTemplateObject(root, tpl, regions, formats, keyPath);
        if (r == 0) {
            // The results of these additions are not looked at, so an error in them can reach the
            // caller only through failureCode.
            set.AddTemplate(tpl, conflictMode, failureCode, keyPath);
            for (const CRegionDefinition& region : regions) set.AddRegionDefinition(region, failureCode, keyPath);
            for (const CFormatParameters& format : formats)
                set.AddFormatParameters(format, failureCode, conflictMode, keyPath);
        }
    } else if (id == 3) {
        r = ReadLayout20(root, set, conflictMode, failureCode, keyPath);
    } else {
        r = ReadLayout30(root, set, conflictMode, failureCode, keyPath);
    }
    if (r != 0) {
        failureCode = r;
        return r;
    }
    // Runs after every appended document, nested ones included. The names in the merged settings
    // must therefore resolve with what the set holds at that moment, before the including document
    // has added its own sections.
    CImageParameters merged = set.GetMergedSettings();
    r = ResolveNameReferences(merged, set.GetRegionDefinitions(), set.GetFormatSpecifications(), keyPath);
    if (r == 0) set.SetMergedSettings(merged);
    return r;
}

int CParameterTemplateParser::AppendTemplateFile(const std::string& path, CParameterTemplateSet& set,
                                                 int conflictMode, int& failureCode, std::string& keyPath) {
    // Stops chains of files that include one another. It is needed beside the search for repeats,
    // because ReadTemplateArrayLayout compares entries only within its own array and would follow
    // such a chain further.
    if (m_includeDepth >= kMaxIncludeDepth) {
        failureCode = KV_ERR_JSON_PARSE_FAILED;
        return KV_ERR_JSON_PARSE_FAILED;
    }
    std::string text;
    if (ReadTemplateFileText(path, text) != 0) {
        failureCode = KV_ERR_FILE_NOT_FOUND;
        return KV_ERR_FILE_NOT_FOUND;
    }
    ++m_includeDepth;
    const int r = AppendDocument(text, set, conflictMode, failureCode, keyPath);
    --m_includeDepth;
    return r;
}

// ======================= layouts =======================

int CParameterTemplateParser::ReadLayout20(const Json::Value& root, CParameterTemplateSet& set, int conflictMode,
                                           int& failureCode, std::string& keyPath) {
    return ReadLayout(root, set, conflictMode, failureCode, keyPath, false);
}

int CParameterTemplateParser::ReadLayout30(const Json::Value& root, CParameterTemplateSet& set, int conflictMode,
                                           int& failureCode, std::string& keyPath) {
    return ReadLayout(root, set, conflictMode, failureCode, keyPath, true);
}

// Works in two phases. The loop reads the document's own sections into local lists but loads
// included files straight into the set; the end phase then adds the local lists. Sections may thus
// come in any order, and included files always enter before the document's own content. The
// layout30 flag picks the key table, the starting values of regions and what happens to unknown
// keys.
int CParameterTemplateParser::ReadLayout(const Json::Value& root, CParameterTemplateSet& set, int conflictMode,
                                         int& failureCode, std::string& keyPath, bool layout30) {
    std::vector<CImageParameters> templates;
    std::vector<CFormatParameters> formats;
    std::vector<CRegionDefinition> regions;
    GlobalParameterRecord global;
    bool lastFileRepeated = false;

    for (const std::string& name : MemberNames(root)) {
        const Json::Value& v = root[name];
        const int id = layout30 ? FindLayout30KeyId(name) : FindLayout20KeyId(name);
        // Cleared for each member, so the flag reaches the end phase only if the file array is the
        // last member visited and its last entry was a repeat.
        lastFileRepeated = false;
        switch (id) {
            case LK_GlobalParameter: {
                // Without init mode a 2.0 document's global section is passed over with no error,
                // whatever it contains. Layout 3.0 always reads it.
                if (!layout30 && !set.GetInitMode()) break;
                const int r = ReadGlobalSection(v, global, set, keyPath);
                if (r != 0) return r;
                break;
            }
            case LK_ImageParameterFileArray: {
                if (!IsListValue(v)) return Joined(KV_ERR_JSON_TYPE_INVALID, "ImageParameterFileArray", keyPath);
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    const std::string path = IncludedPath(set, FileElementText(v[i]));
                    if (set.HasReadTemplateFile(path)) {
                        // A repeat is skipped and the remaining files are still read, but the code
                        // stays recorded, so the call as a whole reports the error.
                        failureCode = KV_ERR_JSON_NAME_REFERENCE_INVALID;
                        lastFileRepeated = i + 1 == v.size();
                        continue;
                    }
                    // Recorded before the file is opened, so a file that includes itself meets its
                    // own path and is treated as a repeat instead of being read again.
                    set.AddReadTemplateFile(path);
                    const int r = AppendTemplateFile(path, set, conflictMode, failureCode, keyPath);
                    if (r != 0) {
                        // A missing file keeps its own code; any other error inside the included
                        // file is reported as a parse failure of this entry.
                        const int code = r == KV_ERR_FILE_NOT_FOUND ? KV_ERR_FILE_NOT_FOUND : KV_ERR_JSON_PARSE_FAILED;
                        failureCode = code;
                        const std::string place = Indexed("ImageParameterFileArray", i);
                        // Layout 3.0 puts the entry in front of the path found inside the file,
                        // while 2.0 drops that inner path and names only the entry.
                        if (layout30) return Joined(code, place, keyPath);
                        keyPath = place;
                        return code;
                    }
                }
                break;
            }
            case LK_ImageParameterContentArray: {
                if (!IsListValue(v)) {
                    if (layout30)
                        return SetErrorKeyPath(KV_ERR_JSON_TYPE_INVALID, "Template", "ImageParameterContentArray",
                                               keyPath);
                    return Joined(KV_ERR_JSON_TYPE_INVALID, "ImageParameterContentArray", keyPath);
                }
                // Room for the whole array is made at once, so the templates are not moved again
                // for each entry.
                templates.reserve(templates.size() + v.size());
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    CImageParameters tpl;
                    int r;
                    if (layout30) {
                        r = ReadImageParameter(v[i], tpl, keyPath);
                    } else {
                        // A template in this layout can bring its own regions and formats. They
                        // are dropped at the end of this block; only the template goes on.
                        std::vector<CRegionDefinition> ownRegions;
                        std::vector<CFormatParameters> ownFormats;
                        r = ReadTemplateObject(v[i], tpl, ownRegions, ownFormats, keyPath);
                    }
                    if (r != 0) return Joined(r, Indexed("ImageParameterContentArray", i), keyPath);
                    templates.push_back(std::move(tpl));
                }
                break;
            }
            case LK_FormatSpecificationArray: {
                if (!IsListValue(v))
                    return SetErrorKeyPath(KV_ERR_JSON_TYPE_INVALID, "Template", "FormatSpecificationArray", keyPath);
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    // Starts with every format of BF_ALL, so a specification that names no formats
                    // applies to all of them instead of none.
                    CFormatParameters format(static_cast<int32_t>(BF_ALL));
                    const int r = ReadFormatSpecification(v[i], format, keyPath);
                    if (r != 0) return Joined(r, Indexed("FormatSpecificationArray", i), keyPath);
                    formats.push_back(format);
                }
                break;
            }
            case LK_RegionDefinitionArray: {
                if (!IsListValue(v))
                    return SetErrorKeyPath(KV_ERR_JSON_TYPE_INVALID, "Template", "RegionDefinitionArray", keyPath);
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    // A 2.0 region starts with -1 for mask and count and can inherit both from the
                    // template. A 3.0 region in this array starts with the full mask and a count
                    // of 0, which are not replaced.
                    CRegionDefinition region = layout30 ? CRegionDefinition() : CRegionDefinition(-1, -1);
                    const int r = ReadRegionDefinition(v[i], region, keyPath);
                    if (r != 0) return Joined(r, Indexed("RegionDefinitionArray", i), keyPath);
                    regions.push_back(region);
                }
                break;
            }
            // The caller has already used the version to choose this reader; the case only keeps
            // the key from being treated as unknown.
            case LK_Version:
                break;
            case LK_ImageParameter: {
                CImageParameters tpl;
                int r;
                if (layout30) {
                    r = ReadImageParameter(v, tpl, keyPath);
                } else {
                    std::vector<CRegionDefinition> ownRegions;
                    std::vector<CFormatParameters> ownFormats;
                    r = ReadTemplateObject(v, tpl, ownRegions, ownFormats, keyPath);
                }
                if (r != 0) return Joined(r, "ImageParameter", keyPath);
                templates.push_back(std::move(tpl));
                break;
            }
            case LK_FormatSpecification: {
                CFormatParameters format(static_cast<int32_t>(BF_ALL));
                const int r = ReadFormatSpecification(v, format, keyPath);
                if (r != 0) return Joined(r, "FormatSpecification", keyPath);
                formats.push_back(format);
                break;
            }
            case LK_RegionDefinition: {
                // The single region starts with -1 in both layouts, unlike the entries of the
                // array in layout 3.0.
                CRegionDefinition region(-1, -1);
                const int r = ReadRegionDefinition(v, region, keyPath);
                if (r != 0) return Joined(r, "RegionDefinition", keyPath);
                regions.push_back(region);
                break;
            }
            default:
                // Layout 3.0 passes over keys it does not know; 2.0 stops at the first one and
                // names it in the path.
                if (layout30) break;
                failureCode = KV_ERR_JSON_KEY_INVALID;
                return Joined(KV_ERR_JSON_KEY_INVALID, name, keyPath);
        }
    }

    // End phase: the document's own sections, regions before formats before templates.
    int result = lastFileRepeated ? KV_ERR_JSON_NAME_REFERENCE_INVALID : 0;
    // Every addition overwrites result, so the value returned is that of the last one; an earlier
    // error shows only if failureCode carries it.
    for (const CRegionDefinition& region : regions) result = set.AddRegionDefinition(region, failureCode, keyPath);
    for (const CFormatParameters& format : formats)
        result = set.AddFormatParameters(format, failureCode, conflictMode, keyPath);
    // Each read template is resolved where it lies; the set keeps its own clone.
    for (CImageParameters& tpl : templates) {
        // Names are looked up in this document's own lists, not in the set. A failure here ends
        // the read after the regions, the formats and any earlier templates have been added.
        const int r = ResolveNameReferences(tpl, regions, formats, keyPath);
        if (r != 0) return r;
        result = set.AddTemplate(tpl, conflictMode, failureCode, keyPath);
    }
    return result;
}

// The set keeps what was read even when the section is refused.
int CParameterTemplateParser::ReadGlobalSection(const Json::Value& section, GlobalParameterRecord& global,
                                                CParameterTemplateSet& set, std::string& keyPath) {
    const int r = ReadGlobalParameter(section, global, keyPath);
    set.SetGlobalParameter(global);
    // An error from reading wins; the value check runs only on a section that was read completely.
    return r != 0 ? r : CheckGlobalParameter(global, keyPath);
}

int CParameterTemplateParser::CheckGlobalParameter(const GlobalParameterRecord& record, std::string& keyPath) {
    const int32_t level = record.GetDebugLevel();
    // Only 0 and the single bits up to 32 are accepted, so 3, a mix of 1 and 2, is refused.
    const bool levelOk = level == 0 || level == 1 || level == 2 || level == 4 || level == 8 || level == 16 || level == 32;
    const char* failing = nullptr;
    // The chain stops at the first failing key. A record with an empty name and 40 threads is
    // reported for Name only.
    if (record.GetName().empty())
        failing = "Name";
    else if (record.GetMaxThreadCount() < 1 || record.GetMaxThreadCount() > 32)
        failing = "MaxThreadCount";
    else if (record.GetDebugMode() < 0 || record.GetDebugMode() > 2)
        failing = "DebugMode";
    else if (!levelOk)
        failing = "DebugLevel";
    if (failing == nullptr) return 0;
    return SetErrorKeyPath(KV_ERR_JSON_VALUE_INVALID, "GlobalParameter", failing, keyPath);
}

// This layout holds no templates itself, only global settings and a list of files, each loaded
// into the set as soon as its entry is reached. A failure therefore leaves the files before it
// loaded.
int CParameterTemplateParser::ReadTemplateArrayLayout(const Json::Value& root, CParameterTemplateSet& set,
                                                      int conflictMode, int& failureCode, std::string& keyPath) {
    for (const std::string& name : MemberNames(root)) {
        const Json::Value& v = root[name];
        switch (FindTemplateArrayLayoutKeyId(name)) {
            case TALK_GlobalParameter: {
                GlobalParameterRecord global;
                const int r = ReadGlobalSection(v, global, set, keyPath);
                if (r != 0) return r;
                break;
            }
            case TALK_ParameterTemplateArray: {
                if (!IsListValue(v)) return Joined(KV_ERR_JSON_TYPE_INVALID, "ParameterTemplateArray", keyPath);
                std::vector<std::string> files, fileKeys;
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    const std::string path = IncludedPath(set, FileElementText(v[i]));
                    const std::string key = CParameterTemplateSet::CanonicalFileKey(path);
                    // An entry counts as repeated if its path or its canonical key is already in
                    // this array. Unlike in ReadLayout, a repeat ends the read at once, before the
                    // file is opened a second time.
                    if (std::find(files.begin(), files.end(), path) != files.end() ||
                        std::find(fileKeys.begin(), fileKeys.end(), key) != fileKeys.end())
                        return KV_ERR_JSON_NAME_REFERENCE_INVALID;
                    files.push_back(path);
                    fileKeys.push_back(key);
                    const int r = AppendTemplateFile(path, set, conflictMode, failureCode, keyPath);
                    if (r != 0) {
                        // Replaces the path from inside the file, so the error names the list
                        // entry. The code from the file is passed on unchanged.
                        keyPath = Indexed("ParameterTemplateArray", i);
                        return r;
                    }
                }
                // The list is recorded only when every file in it has been loaded.
                set.SetParameterTemplateArray(files);
                break;
            }
            case TALK_Version:
                break;
            default:
                return Joined(KV_ERR_JSON_KEY_INVALID, name, keyPath);
        }
    }
    return 0;
}

// Reads one template whose own version decides its form. Only ids up to 2 fill regions and
// formats; for 3 and 4 the object is read as image parameters and both lists stay as they came in.
// The names of such a template are not resolved here, so the caller has to do it.
int CParameterTemplateParser::ReadTemplateObject(const Json::Value& value, CImageParameters& tpl,
                                                 std::vector<CRegionDefinition>& regions,
                                                 std::vector<CFormatParameters>& formats, std::string& keyPath) {
    std::string version = "2.0";
    for (const std::string& name : MemberNames(value)) {
        if (!IsVersionMember(name)) continue;
        const Json::Value& v = value[name];
        if (!v.isString()) return Joined(KV_ERR_JSON_TYPE_INVALID, "Template", keyPath);
        // The last version text that is not empty wins, the same rule as in AppendDocument, so
        // both pick the same form for one document.
        if (!v.asString().empty()) version = v.asString();
    }
    const int id = FindTemplateVersion(version);
    if (id <= 2) {
        tpl.SetVersion(version);
        return ReadLegacyLayout(value, tpl, regions, formats, keyPath);
    }
    if (id <= 4) {
        tpl.SetVersion(version);
        const int r = ReadImageParameter(value, tpl, keyPath);
        if (r != 0) return Joined(r, "ImageParameters", keyPath);
        return 0;
    }
    return Joined(KV_ERR_JSON_KEY_INVALID, "Template", keyPath);
}

// Collects all sections first, then checks the names and resolves the references. This order
// matters because members come sorted by name and ImageParameters is visited before
// RegionDefinitionArray, whose regions it may refer to.
int CParameterTemplateParser::ReadLegacyLayout(const Json::Value& value, CImageParameters& tpl,
                                               std::vector<CRegionDefinition>& regions,
                                               std::vector<CFormatParameters>& formats, std::string& keyPath) {
    for (const std::string& name : MemberNames(value)) {
        const Json::Value& v = value[name];
        const int id = FindLegacyLayoutKeyId(name);
        switch (id) {
            case LLK_FormatsParametersArray:
            case LLK_FormatSpecificationArray: {
                // Two keys feed the same list. The text is taken from the table so that an error
                // names the key that was actually used.
                const std::string key = ParameterNameTable.LegacyLayoutKeys[id];
                if (!IsListValue(v)) return SetErrorKeyPath(KV_ERR_JSON_TYPE_INVALID, "Template", key, keyPath);
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    CFormatParameters format(static_cast<int32_t>(BF_ALL));
                    const int r = ReadFormatSpecification(v[i], format, keyPath);
                    if (r != 0) return Joined(r, Indexed(key, i), keyPath);
                    formats.push_back(format);
                }
                break;
            }
            case LLK_RegionDefinitionArray: {
                if (!IsListValue(v))
                    return SetErrorKeyPath(KV_ERR_JSON_TYPE_INVALID, "Template", "RegionDefinitionArray", keyPath);
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    // Mask and count start as not given, so ResolveNameReferences can fill them
                    // from the template.
                    CRegionDefinition region(-1, -1);
                    const int r = ReadRegionDefinition(v[i], region, keyPath);
                    if (r != 0) return Joined(r, Indexed("RegionDefinitionArray", i), keyPath);
                    regions.push_back(region);
                }
                break;
            }
            case LLK_ImageParameters: {
                const int r = ReadImageParameter(v, tpl, keyPath);
                if (r != 0) return Joined(r, "ImageParameters", keyPath);
                break;
            }
            case LLK_Version:
                break;
            default:
                return Joined(KV_ERR_JSON_KEY_INVALID, name, keyPath);
        }
    }
    // References are found by name and the first match wins, so an entry without a name, or with a
    // repeated one, could not be reached. The index in the path is the position in the joined
    // list.
    for (size_t i = 0; i < formats.size(); ++i) {
        const std::string& n = formats[i].GetName();
        if (n.empty())
            return SetErrorKeyPath(KV_ERR_JSON_VALUE_INVALID, Indexed("FormatsParametersArray", i), "Name", keyPath);
        // The path points to the earlier of the two: for the names A, B, A the error is found at
        // index 2 but reports index 0.
        for (size_t j = 0; j < i; ++j)
            if (formats[j].GetName() == n)
                return SetErrorKeyPath(KV_ERR_JSON_NAME_VALUE_DUPLICATED, Indexed("FormatsParametersArray", j), "Name",
                                       keyPath);
    }
    // The same two rules hold for regions, checked apart from the formats, so a region and a
    // format may share a name.
    for (size_t i = 0; i < regions.size(); ++i) {
        const std::string n = regions[i].GetName();
        if (n.empty())
            return SetErrorKeyPath(KV_ERR_JSON_VALUE_INVALID, Indexed("RegionDefinitionArray", i), "Name", keyPath);
        for (size_t j = 0; j < i; ++j)
            if (regions[j].GetName() == n)
                return SetErrorKeyPath(KV_ERR_JSON_NAME_VALUE_DUPLICATED, Indexed("RegionDefinitionArray", j), "Name",
                                       keyPath);
    }
    // The lists are complete and their names unique by now, so a name that is not found is an
    // error and not a matter of order.
    return ResolveNameReferences(tpl, regions, formats, keyPath);
}

// ======================= name references =======================

int CParameterTemplateParser::FindFormatSpecification(const std::vector<CFormatParameters>& formats,
                                                      const std::string& name) {
    // Compares exactly, case included, and returns the first match; callers must test for -1
    // before using the result as an index.
    for (size_t i = 0; i < formats.size(); ++i)
        if (formats[i].GetName() == name) return static_cast<int>(i);
    return -1;
}

int CParameterTemplateParser::FindRegionDefinition(const std::vector<CRegionDefinition>& regions,
                                                   const std::string& name) {
    for (size_t i = 0; i < regions.size(); ++i)
        if (regions[i].GetName() == name) return static_cast<int>(i);
    return -1;
}

// Turns specifications that may cover many formats into entries that cover one each. A format
// covered more than once keeps only its last entry. A specification whose masks hold no listed
// format yields nothing, so the result can be empty even when the input is not.
std::vector<CFormatParameters> CParameterTemplateParser::ExpandFormatSpecifications(
    const std::vector<CFormatParameters>& formats) {
    std::vector<CFormatParameters> out;
    if (formats.empty()) {
        // The default list takes the bits of BF_ALL in rising order; the step b = 3 tests the
        // value 8. These entries have only a mask set here, with no name.
        for (int b = 0; b <= 28; ++b) {
            const uint32_t bit = 1u << b;
            if (bit & static_cast<uint32_t>(BF_ALL)) out.emplace_back(static_cast<int32_t>(bit));
        }
        for (uint32_t g : kDefaultGroup2Order) out.emplace_back(0, static_cast<int32_t>(g));
        return out;
    }
    std::vector<CFormatParameters> added;
    for (const CFormatParameters& s : formats) {
        const uint32_t m1 = static_cast<uint32_t>(s.GetBarcodeFormatIds());
        const uint32_t m2 = static_cast<uint32_t>(s.GetBarcodeFormatIds_2());
        for (uint32_t f : kGroup1Formats) {
            if (!(m1 & f)) continue;
            // The copy carries over all other settings of the specification; just the masks, the
            // name and perhaps the mirror mode change.
            CFormatParameters e(s);
            e.SetBarcodeFormatIds(static_cast<int32_t>(f));
            // Clearing the other mask leaves exactly one format in the entry, which SameFormat
            // relies on.
            e.SetBarcodeFormatIds_2(0);
            // Applies only if the specification did not set a mirror mode; a mode that was set is
            // kept, whatever it is.
            if (IsMirroredByDefault1(f) && !s.GetMirrorModeSet()) e.SetMirrorMode(MM_BOTH);
            // Passes true only when this format is all the specification covers in both masks;
            // then a name that already has the tail stays as it is.
            e.SetName(ExpandedName(s, m1 == f && m2 == 0,
                                   EnumValueName(static_cast<int32_t>(f), ParameterNameTable.BarcodeFormat)));
            added.push_back(e);
        }
        for (uint32_t g : kGroup2Formats) {
            if (!(m2 & g)) continue;
            CFormatParameters e(s);
            e.SetBarcodeFormatIds(0);
            e.SetBarcodeFormatIds_2(static_cast<int32_t>(g));
            // The two second-mask formats that get the same mirror default as the list in
            // IsMirroredByDefault1.
            if ((g == BF2_DOTCODE || g == BF2_PHARMACODE_TWO_TRACK) && !s.GetMirrorModeSet()) e.SetMirrorMode(MM_BOTH);
            e.SetName(ExpandedName(s, m1 == 0 && m2 == g,
                                   EnumValueName(static_cast<int32_t>(g), ParameterNameTable.BarcodeFormat_2)));
            added.push_back(e);
        }
    }
    // The last specification that covers a format wins, at the place it produced it.
    std::vector<bool> keep(added.size(), false);
    // Goes from the end so that later entries are settled first. If S1 covers A and B, and S2
    // covers B and C, the list is A1, B1, B2, C2; B1 falls to B2, and A1, B2, C2 remain in that
    // order.
    for (size_t i = added.size(); i-- > 0;) {
        bool seen = false;
        // Comparing with kept entries is enough, because a dropped entry always has a kept one of
        // the same format behind it.
        for (size_t k = i + 1; k < added.size() && !seen; ++k)
            if (keep[k] && SameFormat(added[i], added[k])) seen = true;
        keep[i] = !seen;
    }
    for (size_t i = 0; i < added.size(); ++i)
        if (keep[i]) out.push_back(added[i]);
    return out;
}

namespace {

// A template's per-format specifications and their names, shared by the template's copies.
struct ExpandedFormats {
    // The lists are const because many templates can point to the same one; a change through one
    // of them would show in all.
    std::shared_ptr<const std::vector<CFormatParameters>> List;
    std::shared_ptr<const std::vector<std::string>> Names;

    static ExpandedFormats Of(const std::vector<CFormatParameters>& formats) {
        auto list = std::make_shared<const std::vector<CFormatParameters>>(
            CParameterTemplateParser::ExpandFormatSpecifications(formats));
        auto names = std::make_shared<std::vector<std::string>>();
        // Names follow the order of the list, so the same index in both refers to the same entry.
        for (const CFormatParameters& f : *list) names->push_back(f.GetName());
        return {list, names};
    }
};

}  // namespace

// Replaces the names in a template by the objects they stand for: first its format specifications,
// expanded to one entry per format, then its regions, each completed from the template. The lists
// passed in are not changed. The last argument carries a key path, which is extended on each
// failure.
int CParameterTemplateParser::ResolveNameReferences(CImageParameters& tpl, const std::vector<CRegionDefinition>& regions,
                                                    const std::vector<CFormatParameters>& formats,
                                                    std::string& errorText) {
    const std::vector<std::string> formatNames = tpl.GetFormatSpecificationNameArray();
    const int32_t formatIds = static_cast<int32_t>(tpl.GetBarcodeFormatIds());
    const int32_t formatIds2 = static_cast<int32_t>(tpl.GetBarcodeFormatIds_2());
    const int32_t expected = tpl.GetExpectedBarcodesCount();

    std::vector<CFormatParameters> found;
    for (size_t i = 0; i < formatNames.size(); ++i) {
        // An empty name is skipped without error, but it still counts in the index that an error
        // reports.
        if (formatNames[i].empty()) continue;
        const int at = FindFormatSpecification(formats, formatNames[i]);
        if (at < 0) {
            errorText = JoinKeyPath(Indexed("FormatSpecificationNameArray", i), errorText);
            return SetErrorKeyPath(KV_ERR_JSON_NAME_REFERENCE_INVALID, "ImageParameters", errorText, errorText);
        }
        found.push_back(formats[static_cast<size_t>(at)]);
    }
    // Every template that names no specification shares one default list and its names.
    static const ExpandedFormats kDefault = ExpandedFormats::Of({});
    // If all names were empty, found is empty as well and the shared default list is used.
    const ExpandedFormats expanded = found.empty() ? kDefault : ExpandedFormats::Of(found);
    const std::vector<CFormatParameters>& perFormat = *expanded.List;
    // The template already holds the new format lists when a region name below fails. Callers that
    // must keep the old state resolve a copy, as ReadDocument does.
    tpl.SetFormatParametersList(expanded.List);
    tpl.SetResolvedFormatSpecificationNames(expanded.Names);

    const std::vector<std::string> regionNames = tpl.GetRegionDefinitionNameArray();
    // Only with no region names and no regions at all does the template keep the region list it
    // had. If regions exist but none is named, the list is replaced by an empty one.
    if (regionNames.empty() && regions.empty()) return 0;
    std::vector<CRegionDefinition> out;
    for (size_t g = 0; g < regionNames.size(); ++g) {
        if (regionNames[g].empty()) continue;
        const int at = FindRegionDefinition(regions, regionNames[g]);
        if (at < 0) {
            errorText = JoinKeyPath(Indexed("RegionDefinitionNameArray", g), errorText);
            return SetErrorKeyPath(KV_ERR_JSON_NAME_REFERENCE_INVALID, "ImageParameters", errorText, errorText);
        }
        // Work on a copy: what this template fills in stays its own.
        CRegionDefinition region(regions[static_cast<size_t>(at)]);
        // Fills only what the region left open. With a template count of 5, a region with -1 gets
        // 5, while one with 0 or 3 keeps its own. The second mask uses 0 as its mark instead of
        // -1.
        if (region.GetBarcodeFormatIds() == -1) region.SetBarcodeFormatIds(formatIds);
        if (region.GetBarcodeFormatIds_2() == 0) region.SetBarcodeFormatIds_2(formatIds2);
        if (region.GetExpectedBarcodesCount() == -1) region.SetExpectedBarcodesCount(expected);
        // A region without specifications of its own takes the template's entries as they are,
        // even when its mask differs from the template's.
        if (region.GetResolvedFormatSpecificationNames().empty()) {
            region.SetFormatParametersList(perFormat);
        } else {
            std::vector<CFormatParameters> copies;
            // Looks up the names as they were given. The resolved list may hold expanded names,
            // which are not in formats.
            const std::vector<std::string> own = region.GetFormatSpecificationNameArray();
            for (size_t i = 0; i < own.size(); ++i) {
                if (own[i].empty()) continue;
                const int f = FindFormatSpecification(formats, own[i]);
                if (f < 0) {
                    // Unlike the template's own errors, this path starts at RegionDefinitionArray
                    // and does not tell which region it was.
                    errorText = JoinKeyPath(Indexed("FormatSpecificationNameArray", i), errorText);
                    errorText = JoinKeyPath("RegionDefinitionArray", errorText);
                    return KV_ERR_JSON_NAME_REFERENCE_INVALID;
                }
                CFormatParameters copy(formats[static_cast<size_t>(f)]);
                // The region's mask must have been settled above before it is handed down here;
                // otherwise a -1 could be passed on instead of the template's mask.
                if (copy.GetBarcodeFormatIds() == -1) copy.SetBarcodeFormatIds(region.GetBarcodeFormatIds());
                copies.push_back(copy);
            }
            // Expansion comes after the masks are filled, since it creates one entry for each bit
            // it finds. If all names were empty, it returns the default list.
            const std::vector<CFormatParameters> expanded = ExpandFormatSpecifications(copies);
            std::vector<std::string> names;
            for (const CFormatParameters& f : expanded) names.push_back(f.GetName());
            region.SetFormatParametersList(expanded);
            region.SetResolvedFormatSpecificationNames(names);
        }
        out.push_back(region);
    }
    // Set only once every name has been resolved, in the order of the names; a region named twice
    // appears twice, each time as a copy of its own.
    tpl.SetRegionDefinitions(out);
    return 0;
}
