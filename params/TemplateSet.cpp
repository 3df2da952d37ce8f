/*
 * Reads a template document into a separate set and moves that set over the current one when the
 * parser returns 0, so a failure part-way loses nothing. Init calls start from an empty set, while
 * Append calls start from a copy of this one. Each template added is kept as a clone and also
 * folded into one record of merged settings, which is what the output calls write. The init flag
 * steers both steps: it decides whether the first template replaces the merged settings outright
 * and whether a repeated format name is an error.
 */
#include "params/TemplateSet.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "params/ErrorCodes.h"
#include "params/TemplateParser.h"

using namespace velorin::qtx;

namespace {

constexpr int kReplaceExisting = CM_REPLACE_EXISTING;
constexpr size_t kMaxMergedModes = 8;

// Appends each incoming name the current list does not hold yet.
void UniteNames(std::vector<std::string>& current, const std::vector<std::string>& incoming) {
    // Names keep their order, and a name repeated within the incoming list is also added once,
    // because each search sees the earlier additions: {A} with {B, A, B} gives {A, B}.
    for (const std::string& name : incoming)
        if (std::find(current.begin(), current.end(), name) == current.end()) current.push_back(name);
}

// The first entries of an incoming modes list, as many as a merged list keeps; a single-mode
// record is taken whole.
template <typename T>
std::vector<T> FirstModes(const std::vector<T>& incoming) {
    // Taking the smaller count keeps the end iterator inside a short list: 10 entries give 8, 3
    // give 3.
    const size_t n = std::min(incoming.size(), kMaxMergedModes);
    return std::vector<T>(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(n));
}
template <typename T>
const T& FirstModes(const T& record) {
    // Returns the caller's own object, so the result must not outlive the argument. The overload
    // is needed because the lambda in MergeTemplate compiles both branches for lists and single
    // records alike.
    return record;
}
template <typename T>
bool TooLong(const std::vector<T>& incoming) {
    return incoming.size() > kMaxMergedModes;
}
template <typename T>
bool TooLong(const T&) {
    return false;
}

// The unsigned comparison ranks every negative value above all non-negative ones, so -1 beats 5
// from either side: Larger(5, -1) and Larger(-1, 5) both give -1.
int32_t Larger(int32_t current, int32_t incoming) {
    return static_cast<uint32_t>(incoming) > static_cast<uint32_t>(current) ? incoming : current;
}

}  // namespace

CParameterTemplateSet::CParameterTemplateSet() : m_templateVersion("2.0"), m_initMode(true) {}

// ---- entry points ----

int CParameterTemplateSet::InitFromString(const std::string& text, int conflictMode, std::string& errorText) {
    // Starting from an empty set means that old templates, merged settings and recorded file names
    // all vanish on success.
    CParameterTemplateSet fresh;
    fresh.SetInitMode(1);
    CParameterTemplateParser parser;
    const int code = parser.InitFromString(text, fresh, conflictMode, errorText);
    if (code == 0) *this = std::move(fresh);
    return code;
}

int CParameterTemplateSet::InitFromFile(const std::string& path, int conflictMode, std::string& errorText) {
    CParameterTemplateSet fresh;
    fresh.SetInitMode(1);
    CParameterTemplateParser parser;
    const int code = parser.InitFromFile(path, fresh, conflictMode, errorText);
    if (code == 0) *this = std::move(fresh);
    return code;
}

int CParameterTemplateSet::AppendFromString(const std::string& text, int conflictMode, std::string& errorText,
                                            const CImageParameters* currentSettings) {
    CParameterTemplateSet work(*this);
    // With the flag off, MergeTemplate combines with the existing settings even if nothing was
    // merged before, and a repeated format name follows conflictMode instead of failing. The flag
    // moves into this set on success.
    work.SetInitMode(0);
    // This must precede parsing, because each template is merged into whatever settings the set
    // holds at that moment.
    if (currentSettings != nullptr) work.SetMergedSettings(*currentSettings);
    CParameterTemplateParser parser;
    int failure = 0;
    const int code = parser.AppendFromString(text, work, conflictMode, failure, errorText);
    if (code == 0) *this = std::move(work);
    return code;
}

int CParameterTemplateSet::AppendFromFile(const std::string& path, int conflictMode, std::string& errorText,
                                          const CImageParameters* currentSettings) {
    std::string text;
    // Any read failure is reported as file not found, before the set is copied.
    if (CParameterTemplateParser::ReadTemplateFileText(path, text) != 0) {
        errorText = LookupErrorMessage(KV_ERR_FILE_NOT_FOUND);
        return KV_ERR_FILE_NOT_FOUND;
    }
    CParameterTemplateSet work(*this);
    work.SetInitMode(0);
    if (currentSettings != nullptr) work.SetMergedSettings(*currentSettings);
    // The parser receives just the text here, so the directory and path have to be stored in the
    // working set first. A failed append discards both with that set.
    work.SetTemplateDirectory(CParameterTemplateParser::TemplateDirectoryOf(path));
    work.AddReadTemplateFile(path);
    CParameterTemplateParser parser;
    int failure = 0;
    const int code = parser.AppendFromString(text, work, conflictMode, failure, errorText);
    if (code == 0) *this = std::move(work);
    return code;
}

bool CParameterTemplateSet::GetTemplateName(int index, std::string& name) const {
    // The range check comes before the cast, since a negative index would turn into a huge size_t.
    if (index < 0 || index >= GetTemplateCount()) return false;
    name = m_templates[static_cast<size_t>(index)]->GetName();
    return true;
}

int CParameterTemplateSet::OutputToString(std::string& text, const char* templateName) const {
    CParameterTemplateParser parser;
    return parser.OutputSettingsToString(text, *this, templateName);
}

int CParameterTemplateSet::OutputToFile(const std::string& path, const char* templateName) const {
    CParameterTemplateParser parser;
    return parser.OutputSettingsToFile(path.c_str(), *this, templateName);
}

// ---- adding and merging ----

int CParameterTemplateSet::AddTemplate(const CImageParameters& tpl, int conflictMode, int& errorCode,
                                       std::string& keyPath) {
    // A repeated name is refused whatever conflictMode says. Testing before any change keeps the
    // name set, the template list and the merged settings in step.
    if (m_templateNames.count(tpl.GetName()) != 0) {
        errorCode = KV_ERR_JSON_NAME_VALUE_DUPLICATED;
        keyPath = JoinKeyPath("ImageParameter", "Name");
        return KV_ERR_JSON_NAME_VALUE_DUPLICATED;
    }
    m_templateNames.insert(tpl.GetName());
    m_templates.emplace_back(tpl.Clone());
    MergeTemplate(tpl, conflictMode);
    return 0;
}

int CParameterTemplateSet::MergeTemplate(const CImageParameters& in, int conflictMode) {
    CImageParameters& cur = m_mergedSettings;
    // The first template of an init is copied whole, so its values stand even where the defaults
    // are larger. Its name is cleared because the merged record stands for no single template.
    if (!cur.GetHasMergedTemplate() && m_initMode) {
        cur = in;
        cur.SetName(std::string());
        cur.SetHasMergedTemplate(true);
        return 0;
    }
    // The numeric limits and the unions below ignore conflictMode: timeouts of 10000 and 20000
    // merge to 20000 in either order.
    cur.SetTimeout(Larger(cur.GetTimeout(), in.GetTimeout()));
    cur.SetPDFRasterDPI(Larger(cur.GetPDFRasterDPI(), in.GetPDFRasterDPI()));
    cur.SetMaxAlgorithmThreadCount(Larger(cur.GetMaxAlgorithmThreadCount(), in.GetMaxAlgorithmThreadCount()));
    cur.SetDeblurLevel(Larger(cur.GetDeblurLevel(), in.GetDeblurLevel()));
    cur.SetScaleDownThreshold(Larger(cur.GetScaleDownThreshold(), in.GetScaleDownThreshold()));
    cur.SetExpectedBarcodesCount(Larger(cur.GetExpectedBarcodesCount(), in.GetExpectedBarcodesCount()));
    // Format ids are bit masks, so merging 0x3 with 0x4 enables all three bits, 0x7.
    cur.SetBarcodeFormatIds(cur.GetBarcodeFormatIds() | in.GetBarcodeFormatIds());
    cur.SetBarcodeFormatIds_2(cur.GetBarcodeFormatIds_2() | in.GetBarcodeFormatIds_2());
    std::vector<std::string> regionNames = cur.GetRegionDefinitionNameArray();
    UniteNames(regionNames, in.GetRegionDefinitionNameArray());
    cur.SetRegionDefinitionNameArray(regionNames);
    std::vector<std::string> formatNames = cur.GetFormatSpecificationNameArray();
    UniteNames(formatNames, in.GetFormatSpecificationNameArray());
    cur.SetFormatSpecificationNameArray(formatNames);
    std::vector<int32_t> pages = cur.GetPages();
    const std::vector<int32_t> inPages = in.GetPages();
    pages.insert(pages.end(), inPages.begin(), inPages.end());
    // std::unique drops adjacent repeats only, hence the sort: {1, 3} with {2, 3} becomes {1, 2,
    // 3, 3} and then {1, 2, 3}.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    cur.SetPages(pages);
    cur.SetIntermediateResultTypes(cur.GetIntermediateResultTypes() | in.GetIntermediateResultTypes());
    // These settings are not combined, so one side has to win. In any other mode the existing
    // values stay.
    if (conflictMode == kReplaceExisting) {
        // An empty incoming description does not erase the present one.
        if (!in.GetDescription().empty()) cur.SetDescription(in.GetDescription());
        cur.SetTerminatePhase(in.GetTerminatePhase());
        cur.SetReturnBarcodeZoneClarity(in.GetReturnBarcodeZoneClarity());
        cur.SetResultCoordinateType(in.GetResultCoordinateType());
        CImageParameters::ForEachModeMember([&](auto row) {
            const auto& incoming = (in.*row.Get)();
            // The cut applies to lists merged here, so 10 incoming modes leave the first 8. The
            // whole-record copy made for the first template is not shortened.
            if (TooLong(incoming))
                (cur.*row.Set)(FirstModes(incoming));
            else
                (cur.*row.Set)(incoming);
        });
    }
    cur.SetHasMergedTemplate(true);
    return 0;
}

int CParameterTemplateSet::AddRegionDefinition(const CRegionDefinition& region, int& errorCode,
                                               std::string& keyPath) {
    bool repeated = false;
    // Region names must be unique in both init and append, as there is no conflict mode to
    // consult. The region is stored after the scan finds no match.
    for (const CRegionDefinition& r : m_regionDefinitions) {
        if (r.GetName() == region.GetName()) {
            errorCode = KV_ERR_JSON_NAME_VALUE_DUPLICATED;
            keyPath = JoinKeyPath("RegionDefinition", "Name");
            repeated = true;
        }
    }
    if (repeated) return KV_ERR_JSON_NAME_VALUE_DUPLICATED;
    m_regionDefinitions.push_back(region);
    return 0;
}

int CParameterTemplateSet::AddFormatParameters(const CFormatParameters& format, int& errorCode, int conflictMode,
                                               std::string& keyPath) {
    int result = 0;
    bool found = false;
    for (CFormatParameters& f : m_formatSpecifications) {
        if (f.GetName() != format.GetName()) continue;
        found = true;
        // During an init a repeated format name is an error. During an append it either overwrites
        // the stored entry in place, keeping its position, or is dropped, and both cases return 0.
        if (m_initMode) {
            errorCode = KV_ERR_JSON_NAME_VALUE_DUPLICATED;
            keyPath = JoinKeyPath("FormatsParameters", "Name");
            result = KV_ERR_JSON_NAME_VALUE_DUPLICATED;
        } else if (conflictMode == kReplaceExisting) {
            f = format;
        }
    }
    if (!found) m_formatSpecifications.push_back(format);
    return result;
}

// ---- recorded template files ----

std::string CParameterTemplateSet::CanonicalFileKey(const std::string& path) {
    // realpath reads a C string and would stop at an embedded null character, resolving a
    // different, shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) return path;
    // With a null buffer realpath allocates the result itself, so it must be released with free.
    // It fails for a path that does not exist, and the text then serves as the key.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string key(resolved);
    std::free(resolved);
    return key;
}

void CParameterTemplateSet::AddReadTemplateFile(const std::string& path) {
    // The two lists grow together, the first with the path as given and the second with its key as
    // resolved at this moment.
    m_readTemplateFiles.push_back(path);
    m_readTemplateFileKeys.push_back(CanonicalFileKey(path));
}

bool CParameterTemplateSet::HasReadTemplateFile(const std::string& path) const {
    // Comparing the plain text first needs no file access and still matches a file that has been
    // removed since it was recorded.
    if (std::find(m_readTemplateFiles.begin(), m_readTemplateFiles.end(), path) != m_readTemplateFiles.end())
        return true;
    const std::string key = CanonicalFileKey(path);
    return std::find(m_readTemplateFileKeys.begin(), m_readTemplateFileKeys.end(), key) !=
           m_readTemplateFileKeys.end();
}
