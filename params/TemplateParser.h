// Reads JSON parameter templates (layouts "1.0" to "3.0") into a template set and writes
// the set's runtime settings back as a "3.0" template. One parser serves one API call;
// it holds no state besides the shared mode-argument registry and the include depth.
//
// Error texts: each reader leaves the place of a failure in an error key path built
// outward ("ImageParameter.Timeout"); the entry points turn code and key path into the
// caller's error text. A "failure code" collects refusals that do not stop a read
// (-10035 repeated name, -10037 repeated included file) and is reported first.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "params/FormatParameters.h"
#include "params/GlobalParameter.h"
#include "params/ImageParameters.h"
#include "params/ModeEntries.h"
#include "params/RegionDefinition.h"

class CParameterTemplateSet;

class CParameterTemplateParser {
public:
    // Include nesting beyond this depth is refused, so no document recurses without end.
    static constexpr int kMaxIncludeDepth = 16;

    CParameterTemplateParser();

    // ---- entry points ----
    // Reads a whole document into a set created for this call (init mode on).
    int InitFromString(const std::string& text, CParameterTemplateSet& set, int conflictMode,
                       std::string& errorText);
    // Same from a regular file; records it in the set and takes its directory for includes.
    int InitFromFile(const std::string& path, CParameterTemplateSet& set, int conflictMode,
                     std::string& errorText);
    // Appends a document to a set whose init mode is off.
    int AppendFromString(const std::string& text, CParameterTemplateSet& set, int conflictMode,
                         int& failureCode, std::string& errorText);

    // ---- reading steps ----
    int ReadDocument(const std::string& text, CParameterTemplateSet& set, int conflictMode, int& failureCode,
                     std::string& keyPath);
    int ParseDocument(const std::string& text, CParameterTemplateSet& set, int conflictMode, int& failureCode,
                      std::string& keyPath);
    int AppendDocument(const std::string& text, CParameterTemplateSet& set, int conflictMode, int& failureCode,
                       std::string& keyPath);
    int AppendTemplateFile(const std::string& path, CParameterTemplateSet& set, int conflictMode,
                           int& failureCode, std::string& keyPath);

    // ---- layouts ----
    int ReadLayout20(const Json::Value& root, CParameterTemplateSet& set, int conflictMode, int& failureCode,
                     std::string& keyPath);
    int ReadLayout30(const Json::Value& root, CParameterTemplateSet& set, int conflictMode, int& failureCode,
                     std::string& keyPath);
    int ReadTemplateArrayLayout(const Json::Value& root, CParameterTemplateSet& set, int conflictMode,
                                int& failureCode, std::string& keyPath);
    int ReadTemplateObject(const Json::Value& value, CImageParameters& tpl, std::vector<CRegionDefinition>& regions,
                           std::vector<CFormatParameters>& formats, std::string& keyPath);
    int ReadLegacyLayout(const Json::Value& value, CImageParameters& tpl, std::vector<CRegionDefinition>& regions,
                         std::vector<CFormatParameters>& formats, std::string& keyPath);
    int CheckGlobalParameter(const GlobalParameterRecord& record, std::string& keyPath);
    int ReadGlobalSection(const Json::Value& section, GlobalParameterRecord& global, CParameterTemplateSet& set,
                          std::string& keyPath);

    // ---- sections ----
    int ReadImageParameter(const Json::Value& section, CImageParameters& target, std::string& errorText);
    int ReadFormatSpecification(const Json::Value& section, CFormatParameters& target, std::string& errorText);
    int ReadRegionDefinition(const Json::Value& section, CRegionDefinition& target, std::string& errorText);
    int ReadGlobalParameter(const Json::Value& section, GlobalParameterRecord& target, std::string& errorText);
    int ReadRangeObject(const Json::Value& value, int32_t lower, int32_t upper, velorin::qtx::ValueRange& out,
                        std::string& errorText);

    // ---- name references ----
    // Fills the template's per-format list, resolved names and region definitions from the
    // named sections. The given lists are read only: each template works on its own copies.
    int ResolveNameReferences(CImageParameters& tpl, const std::vector<CRegionDefinition>& regions,
                              const std::vector<CFormatParameters>& formats, std::string& errorText);
    // One specification per single format; the default list when the input is empty.
    static std::vector<CFormatParameters> ExpandFormatSpecifications(const std::vector<CFormatParameters>& formats);
    static int FindFormatSpecification(const std::vector<CFormatParameters>& formats, const std::string& name);
    static int FindRegionDefinition(const std::vector<CRegionDefinition>& regions, const std::string& name);

    // ---- writer ----
    // Never fails; templateName null or empty writes "Settings".
    int OutputSettingsToString(std::string& text, const CParameterTemplateSet& set, const char* templateName);
    // 0, or -10000 when the file cannot be written (an existing file is then left as it was).
    int OutputSettingsToFile(const char* path, const CParameterTemplateSet& set, const char* templateName);
    Json::Value WriteImageParameter(const CImageParameters& settings);
    Json::Value WriteFormatSpecification(const CFormatParameters& format);
    Json::Value WriteRegionDefinition(const CRegionDefinition& region);
    static Json::Value WriteRange(int minValue, int maxValue);
    Json::Value WriteModeEntry(const velorin::qtx::ParsedModeEntry& entry, int arrayKey);

    // ---- helpers shared with the template set ----
    // Whole content of a regular file: 0, or -10005 when it is missing, not a regular
    // file or cannot be read.
    static int ReadTemplateFileText(const std::string& path, std::string& text);
    // Directory of a template path with its trailing separator; "" when it has none.
    static std::string TemplateDirectoryOf(const std::string& path);

private:
    int ReadLayout(const Json::Value& root, CParameterTemplateSet& set, int conflictMode, int& failureCode,
                   std::string& keyPath, bool layout30);

    const velorin::qtx::ModeArgumentRegistry& m_registry;
    int m_includeDepth;
};
