// The named parameter templates of one reader and the runtime settings merged from them.
//
// Entry points for the reader API (each returns 0 or an error code and leaves the error
// text "Successful." or "<message with its first '.' as '-'><key path>"):
//   InitFromString / InitFromFile     replace every template with those of one document
//   AppendFromString / AppendFromFile add the templates of one document to the set
//   GetTemplateCount / GetTemplateName
//   GetMergedSettings / SetMergedSettings   the current runtime settings
//   OutputToString / OutputToFile     the current runtime settings as a "3.0" template
//   Reset                             back to a freshly constructed set
// A call that fails leaves the set exactly as it was: the document is read into a copy
// that replaces the set only on success. Not thread-safe; the reader serialises calls.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "core/VLObject.h"
#include "params/FormatParameters.h"
#include "params/GlobalParameter.h"
#include "params/ImageParameters.h"
#include "params/RegionDefinition.h"

class CParameterTemplateSet {
public:
    // Templates are shared by counted reference; the set never changes one after adding it.
    using TemplateRef = velorin::VLRef<CImageParameters>;

    CParameterTemplateSet();

    // ---- entry points ----
    int InitFromString(const std::string& text, int conflictMode, std::string& errorText);
    int InitFromFile(const std::string& path, int conflictMode, std::string& errorText);
    // currentSettings, when given, become the merged settings the document is merged into.
    int AppendFromString(const std::string& text, int conflictMode, std::string& errorText,
                         const CImageParameters* currentSettings = nullptr);
    int AppendFromFile(const std::string& path, int conflictMode, std::string& errorText,
                       const CImageParameters* currentSettings = nullptr);
    int GetTemplateCount() const { return static_cast<int>(m_templates.size()); }
    // False (name untouched) for an index outside 0..count-1.
    bool GetTemplateName(int index, std::string& name) const;
    // templateName null or empty writes the template as "Settings". OutputToFile returns
    // -10000 when the file cannot be written and then leaves no partial file behind.
    int OutputToString(std::string& text, const char* templateName) const;
    int OutputToFile(const std::string& path, const char* templateName) const;
    void Reset() { *this = CParameterTemplateSet(); }

    // ---- building blocks used by the template reader ----
    void SetInitMode(int on) { m_initMode = on != 0; }
    bool GetInitMode() const { return m_initMode; }

    // -10035 (also stored in errorCode, key path "ImageParameter.Name") when a template of
    // that name exists; otherwise keeps a clone and merges the template.
    int AddTemplate(const CImageParameters& tpl, int conflictMode, int& errorCode, std::string& keyPath);
    int MergeTemplate(const CImageParameters& tpl, int conflictMode);
    int AddRegionDefinition(const CRegionDefinition& region, int& errorCode, std::string& keyPath);
    int AddFormatParameters(const CFormatParameters& format, int& errorCode, int conflictMode,
                            std::string& keyPath);

    CImageParameters GetMergedSettings() const { return m_mergedSettings; }
    const CImageParameters& MergedSettings() const { return m_mergedSettings; }
    void SetMergedSettings(const CImageParameters& settings) { m_mergedSettings = settings; }

    std::vector<TemplateRef> GetTemplates() const { return m_templates; }
    // Drops the set's references to its templates.
    void ClearTemplates() {
        m_templates.clear();
        m_templateNames.clear();
    }

    const std::vector<CRegionDefinition>& GetRegionDefinitions() const { return m_regionDefinitions; }
    const std::vector<CFormatParameters>& GetFormatSpecifications() const { return m_formatSpecifications; }

    std::string GetTemplateVersion() const { return m_templateVersion; }
    void SetTemplateVersion(const std::string& v) { m_templateVersion = v; }
    std::string GetTemplateDirectory() const { return m_templateDirectory; }
    void SetTemplateDirectory(const std::string& v) { m_templateDirectory = v; }
    std::vector<std::string> GetReadTemplateFiles() const { return m_readTemplateFiles; }
    // Records a file as read; aliases of one file (links, "a/../a") count as that file.
    void AddReadTemplateFile(const std::string& path);
    bool HasReadTemplateFile(const std::string& path) const;
    std::vector<std::string> GetParameterTemplateArray() const { return m_parameterTemplateArray; }
    void SetParameterTemplateArray(const std::vector<std::string>& v) { m_parameterTemplateArray = v; }
    GlobalParameterRecord GetGlobalParameter() const { return m_globalParameter; }
    void SetGlobalParameter(const GlobalParameterRecord& v) { m_globalParameter = v; }

    // Canonical form of a path for alias checks; the text itself when it names no file.
    static std::string CanonicalFileKey(const std::string& path);

private:
    GlobalParameterRecord m_globalParameter;
    std::vector<TemplateRef> m_templates;
    // The names of m_templates, so that a repeated name is found without a scan.
    std::unordered_set<std::string> m_templateNames;
    std::string m_templateVersion;
    std::vector<std::string> m_parameterTemplateArray;
    std::string m_templateDirectory;
    CImageParameters m_mergedSettings;
    std::vector<CFormatParameters> m_formatSpecifications;
    std::vector<CRegionDefinition> m_regionDefinitions;
    std::vector<std::string> m_readTemplateFiles;
    std::vector<std::string> m_readTemplateFileKeys;
    bool m_initMode;
};
