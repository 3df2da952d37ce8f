// One ImageParameter template: format masks, limits, ordered modes arrays per pipeline
// stage and single-mode records, with per-key validating setters and getters (key maps),
// direct accessors for the decode stages, copying and format-specification lookups.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "params/FormatParameters.h"
#include "params/KeyTable.h"
#include "params/ModeEntries.h"
#include "params/ParameterNames.h"
#include "params/RegionDefinition.h"

// Holds the settings of one image-decoding template and gives three ways in: by key id with
// validation, by direct accessor without it, and by compile-time rows that generic code can walk.
// Keyed writes go through a static table to the Apply setters, while the GetKey methods return
// values in template form. Scalars, names and region definitions belong to each object, but the
// modes block, the format specifications and the resolved names sit behind shared pointers, so
// copying an object copies pointers. Modes are read through Modes() and changed through SetModes,
// which detaches a shared block first. The format flags are derived from the two masks and are
// refreshed by ExpandBarcodeFormatFlags, so expand after changing a mask and before reading the
// flags.
class CImageParameters : public velorin::VLObjectBase {
public:
    using ParsedModeEntry = velorin::qtx::ParsedModeEntry;
    using TextList = std::vector<std::string>;
    using ModeList = std::vector<ParsedModeEntry>;

    using KeyRow = velorin::qtx::KeyDescriptor<CImageParameters>;
    using Keys = velorin::qtx::KeyTableAccess<CImageParameters>;

    // One more than the 64 bits of the two masks together, so a flag index cannot be used as a
    // plain bit number; ask GetFormatFlagMask for the value. Valid indexes run from 0 to 64.
    static constexpr int kFormatFlagCount = 65;

    // The body has to give m_modes and the plain integer and bool members their values, since none
    // of them has an initializer at its declaration.
    CImageParameters();
    // Memberwise copy: strings, vectors and the flag array are duplicated, while m_modes,
    // m_formatParametersList and m_resolvedFormatSpecificationNames are shared with the source.
    // Sharing m_modes is sound because a writer goes through MutableModes, which gives it a block
    // of its own.
    CImageParameters(const CImageParameters& other) = default;
    CImageParameters& operator=(const CImageParameters& other) = default;
    // Moves keep vectors of settings objects from copying them as they grow.
    CImageParameters(CImageParameters&& other) noexcept = default;
    // The source ends up with null shared pointers, which is why Modes() and
    // GetResolvedFormatSpecificationNames test for null. Its integers and bools are merely copied,
    // so they keep their old values.
    CImageParameters& operator=(CImageParameters&& other) noexcept = default;
    ~CImageParameters() override = default;

    // ---- the key table (by ImageParameter key id), one for every object ----
    static const KeyRow KeyTable[];
    // KeyTable is declared without a bound, so code that sees just this header cannot take its
    // size with sizeof and needs this count. It must match the number of rows in the table's
    // definition.
    static const size_t KeyTableSize;
    // Calls through the table: the key's validating setter (0, -10033 or a positive note),
    // or Keys::kNoRow when the key takes no value of that kind.
    int32_t SetIntKey(int key, int32_t v) { return Keys::SetInt(*this, key, v); }
    // The kind of value a key takes is that of its Apply setter, not of the stored member. Pages
    // is stored as a vector of integers, for example, yet ApplyPages takes a string, so its value
    // comes in as text.
    int32_t SetTextKey(int key, const std::string& v) { return Keys::SetText(*this, key, v); }
    int32_t SetTextListKey(int key, const TextList& v) { return Keys::SetTextList(*this, key, v); }
    int32_t SetModeArrayKey(int key, const ModeList& v, std::string& detail) {
        return Keys::SetModeArray(*this, key, v, detail);
    }
    // For the keys that hold one record instead of a list: ApplyTextAssistedCorrectionMode,
    // ApplyIntermediateResultSavingMode and ApplyPDFReadingMode have this signature, with one
    // entry where the array setters take a ModeList.
    int32_t SetSingleModeKey(int key, const ParsedModeEntry& v, std::string& detail) {
        return Keys::SetSingleMode(*this, key, v, detail);
    }

private:
    // ---- settings: reached through the setters and getters below ----
    std::string Name;
    std::string Description;
    // First of two separate 32-bit words. A format is identified by its word as well as its mask
    // value, because the same number can occur in both, so the two must not be merged or compared
    // with each other.
    uint32_t BarcodeFormatIds;
    uint32_t BarcodeFormatIds_2;
    // A cache of the two masks, not a setting of its own. SetBarcodeFormatIds and
    // SetBarcodeFormatIds_2 store just the mask, so after either call the flags still describe the
    // old masks until ExpandBarcodeFormatFlags runs. Copies take the flags along as they stand.
    bool FormatFlags[kFormatFlagCount];
    int32_t Timeout;
    int32_t PDFRasterDPI;
    int32_t MaxAlgorithmThreadCount;
    int32_t DeblurLevel;
    int32_t ExpectedBarcodesCount;
    int32_t ScaleDownThreshold;
    int32_t ReturnBarcodeZoneClarity;
    // The names as set on this object. They are kept apart from
    // m_resolvedFormatSpecificationNames, which is what GetKeyFormatSpecificationNameArray
    // returns.
    TextList FormatSpecificationNameArray;
    // Names only; the definitions themselves are in RegionDefinitions. The direct setters for the
    // two do not touch each other, so a caller that changes one has to bring the other into line.
    TextList RegionDefinitionNameArray;
    std::vector<CRegionDefinition> RegionDefinitions;
    std::vector<int32_t> Pages;
    int32_t TerminatePhase;
    // The modes arrays and single-mode records: one block that copies share until one of
    // them changes it, so a clone costs no list copies.
    struct ModeSettings {
        // Each member of this block has a direct setter built on SetModes, a getter that reads
        // through Modes(), and a row in ImageModeMemberRows. A new member needs all three: without
        // a row, VisitModeMember returns false for its key and ForEachModeMember passes it by.
        std::vector<velorin::qtx::BarcodeComplementModeEntry> BarcodeComplementModes;
        std::vector<velorin::qtx::BarcodeColourModeEntry> BarcodeColourModes;
        std::vector<velorin::qtx::ColourConversionModeEntry> ColourConversionModes;
        std::vector<velorin::qtx::LocalizationModeEntry> LocalizationModes;
        std::vector<velorin::qtx::DeformationResistingModeEntry> DeformationResistingModes;
        // A single record, not a list, like IntermediateResultSavingMode and PDFReadingMode below.
        // Generic code that visits the rows must therefore accept a plain struct as well as a
        // vector.
        velorin::qtx::TextAssistedCorrectionModeEntry TextAssistedCorrectionMode;
        velorin::qtx::IntermediateResultSavingModeEntry IntermediateResultSavingMode;
        // Plain integers where the other lists hold entry structs, so this mode has no per-entry
        // arguments to store. Code that walks the rows and reads entry fields needs a separate
        // branch for it.
        std::vector<int32_t> TextResultOrderModes;
        std::vector<velorin::qtx::TextureDetectionModeEntry> TextureDetectionModes;
        std::vector<velorin::qtx::ColourClusteringModeEntry> ColourClusteringModes;
        std::vector<velorin::qtx::BinarizationModeEntry> BinarizationModes;
        std::vector<velorin::qtx::ImagePreprocessingModeEntry> ImagePreprocessingModes;
        std::vector<velorin::qtx::DPMCodeReadingModeEntry> DPMCodeReadingModes;
        std::vector<velorin::qtx::TextFilterModeEntry> TextFilterModes;
        std::vector<velorin::qtx::RegionPredetectionModeEntry> RegionPredetectionModes;
        std::vector<velorin::qtx::GrayscaleTransformationModeEntry> GrayscaleTransformationModes;
        std::vector<velorin::qtx::AccompanyingTextRecognitionModeEntry> AccompanyingTextRecognitionModes;
        std::vector<velorin::qtx::ScaleUpModeEntry> ScaleUpModes;
        velorin::qtx::PDFReadingModeEntry PDFReadingMode;
        std::vector<velorin::qtx::DeblurModeEntry> DeblurModes;
    };
    // Null only after a move out of this object. Do not write through this pointer directly: other
    // objects may hold the same block, and the change would show up in all of them. MutableModes
    // is the way to get a block that may be changed.
    std::shared_ptr<ModeSettings> m_modes;
    uint32_t IntermediateResultTypes;
    int32_t ResultCoordinateType;
    std::string Version;
    // The two divisors have getters but no setter, and they are private, so they can be written
    // only from inside this class.
    int32_t ScaleDivisorX;
    int32_t ScaleDivisorY;
    bool UseLineAngles;
    bool HasMergedTemplate;
    int32_t FrameDecodingValue;

public:
    // ---- per-key validating setters: 0, -10033 (stored value unchanged) or a positive note ----
    int32_t ApplyExpectedBarcodesCount(int32_t v);
    int32_t ApplyMaxAlgorithmThreadCount(int32_t v);
    int32_t ApplyScaleDownThreshold(int32_t v);
    int32_t ApplyTimeout(int32_t v);
    int32_t ApplyPDFRasterDPI(int32_t v);
    int32_t ApplyDeblurLevel(int32_t v);
    int32_t ApplyReturnBarcodeZoneClarity(int32_t v);
    int32_t ApplyName(const std::string& v);
    int32_t ApplyPages(const std::string& v);
    int32_t ApplyDescription(const std::string& v);
    int32_t ApplyTerminatePhase(const std::string& v);
    int32_t ApplyResultCoordinateType(const std::string& v);
    int32_t ApplyBarcodeFormatIds(const TextList& names);
    // Notes: 1 DotCode without postal bits, 2 postal bits without DotCode, 3 both.
    int32_t ApplyBarcodeFormatIds_2(const TextList& names);
    int32_t ApplyIntermediateResultTypes(const TextList& names);
    int32_t ApplyFormatSpecificationNameArray(const TextList& names);
    int32_t ApplyRegionDefinitionNameArray(const TextList& names);
    // The mode setters take parsed entries and the block stores typed ones, so a conversion lies
    // between this call and what GetBarcodeComplementModes returns. The GetKey method of the same
    // name goes the other way, back to parsed entries.
    int32_t ApplyBarcodeComplementModes(const ModeList& entries, std::string& detail);
    int32_t ApplyBarcodeColourModes(const ModeList& entries, std::string& detail);
    // Note 8: the list holds the DPM binarization entry.
    int32_t ApplyBinarizationModes(const ModeList& entries, std::string& detail);
    int32_t ApplyColourClusteringModes(const ModeList& entries, std::string& detail);
    int32_t ApplyColourConversionModes(const ModeList& entries, std::string& detail);
    int32_t ApplyDeformationResistingModes(const ModeList& entries, std::string& detail);
    // Note 7: the list holds DPMCRM_GENERAL.
    int32_t ApplyDPMCodeReadingModes(const ModeList& entries, std::string& detail);
    int32_t ApplyGrayscaleTransformationModes(const ModeList& entries, std::string& detail);
    int32_t ApplyImagePreprocessingModes(const ModeList& entries, std::string& detail);
    // Notes: 4 statistic marks, 5 postal statistics, 6 both.
    int32_t ApplyLocalizationModes(const ModeList& entries, std::string& detail);
    int32_t ApplyRegionPredetectionModes(const ModeList& entries, std::string& detail);
    int32_t ApplyTextFilterModes(const ModeList& entries, std::string& detail);
    // Takes full parsed entries like the other arrays, although the stored list keeps one integer
    // for each mode.
    int32_t ApplyTextResultOrderModes(const ModeList& entries, std::string& detail);
    int32_t ApplyTextureDetectionModes(const ModeList& entries, std::string& detail);
    int32_t ApplyScaleUpModes(const ModeList& entries, std::string& detail);
    int32_t ApplyDeblurModes(const ModeList& entries, std::string& detail);
    int32_t ApplyTextAssistedCorrectionMode(const ParsedModeEntry& entry, std::string& detail);
    int32_t ApplyIntermediateResultSavingMode(const ParsedModeEntry& entry, std::string& detail);
    int32_t ApplyPDFReadingMode(const ParsedModeEntry& entry, std::string& detail);

    // ---- per-key getters: the value in the form a template gives it ----
    std::string GetKeyName() const { return Name; }
    std::string GetKeyDescription() const { return Description; }
    std::string GetKeyPages() const;
    std::string GetKeyTerminatePhase() const;
    std::string GetKeyResultCoordinateType() const;
    // Returns the resolved names, not the member that SetFormatSpecificationNameArray fills. After
    // that direct setter alone, this getter still gives the earlier resolved list, or an empty one
    // if none was ever set.
    TextList GetKeyFormatSpecificationNameArray() const { return GetResolvedFormatSpecificationNames(); }
    TextList GetKeyRegionDefinitionNameArray() const { return RegionDefinitionNameArray; }
    TextList GetKeyBarcodeFormatIds() const;
    TextList GetKeyBarcodeFormatIds_2() const;
    TextList GetKeyIntermediateResultTypes() const;
    ModeList GetKeyBarcodeComplementModes() const;
    ModeList GetKeyBarcodeColourModes() const;
    ModeList GetKeyBinarizationModes() const;
    ModeList GetKeyColourClusteringModes() const;
    ModeList GetKeyColourConversionModes() const;
    ModeList GetKeyDeformationResistingModes() const;
    ModeList GetKeyDPMCodeReadingModes() const;
    ModeList GetKeyGrayscaleTransformationModes() const;
    ModeList GetKeyImagePreprocessingModes() const;
    ModeList GetKeyLocalizationModes() const;
    ModeList GetKeyRegionPredetectionModes() const;
    ModeList GetKeyTextFilterModes() const;
    ModeList GetKeyTextResultOrderModes() const;
    ModeList GetKeyTextureDetectionModes() const;
    ModeList GetKeyScaleUpModes() const;
    ModeList GetKeyDeblurModes() const;
    ParsedModeEntry GetKeyTextAssistedCorrectionMode() const;
    ParsedModeEntry GetKeyIntermediateResultSavingMode() const;
    ParsedModeEntry GetKeyPDFReadingMode() const;

    // ---- direct setters (no check) ----
    void SetName(const std::string& v) { Name = v; }
    void SetDescription(const std::string& v) { Description = v; }
    // The address test skips the copy when the argument is the member itself, the same precaution
    // that Assign takes for the other lists.
    void SetPages(const std::vector<int32_t>& v) { if (&v != &Pages) Pages = v; }
    void SetTerminatePhase(int32_t v) { TerminatePhase = v; }
    void SetResultCoordinateType(const int32_t& v) { ResultCoordinateType = v; }
    // Replaces the whole word and leaves FormatFlags alone. Set both masks first, then call
    // ExpandBarcodeFormatFlags once.
    void SetBarcodeFormatIds(uint32_t v) { BarcodeFormatIds = v; }
    void SetBarcodeFormatIds_2(uint32_t v) { BarcodeFormatIds_2 = v; }
    void SetIntermediateResultTypes(uint32_t v) { IntermediateResultTypes = v; }
    void SetTimeout(int32_t v) { Timeout = v; }
    void SetPDFRasterDPI(int32_t v) { PDFRasterDPI = v; }
    void SetMaxAlgorithmThreadCount(int32_t v) { MaxAlgorithmThreadCount = v; }
    void SetDeblurLevel(int32_t v) { DeblurLevel = v; }
    void SetExpectedBarcodesCount(int32_t v) { ExpectedBarcodesCount = v; }
    void SetScaleDownThreshold(int32_t v) { ScaleDownThreshold = v; }
    void SetReturnBarcodeZoneClarity(int32_t v) { ReturnBarcodeZoneClarity = v; }
    void SetFormatSpecificationNameArray(const TextList& v) { Assign(FormatSpecificationNameArray, v); }
    // Makes a fresh shared list from a copy of v, so later changes to the caller's vector have no
    // effect here. Objects copied earlier keep the list they already share.
    void SetResolvedFormatSpecificationNames(const TextList& v) {
        m_resolvedFormatSpecificationNames = std::make_shared<const TextList>(v);
    }
    // Adopts the caller's list without copying the strings, so several templates can point at one
    // list. A null pointer is accepted and reads back as an empty list.
    void SetResolvedFormatSpecificationNames(std::shared_ptr<const TextList> v) {
        m_resolvedFormatSpecificationNames = std::move(v);
    }
    void SetRegionDefinitionNameArray(const TextList& v) { Assign(RegionDefinitionNameArray, v); }
    void SetFormatParametersList(const std::vector<CFormatParameters>& v);
    // Shares an expanded list that is never changed afterwards (clones share it too).
    void SetFormatParametersList(std::shared_ptr<const std::vector<CFormatParameters>> v);
    // Copies the definitions into this object's own vector. They are not part of the shared block,
    // so every copy of the object carries its own list.
    void SetRegionDefinitions(const std::vector<CRegionDefinition>& v) { Assign(RegionDefinitions, v); }
    // This and the mode setters below name a member of ModeSettings and leave the rest to
    // SetModes, which decides whether the block must be detached. They do no validation, and they
    // take typed entries, not parsed ones.
    void SetTextAssistedCorrectionMode(const velorin::qtx::TextAssistedCorrectionModeEntry& v) { SetModes(&ModeSettings::TextAssistedCorrectionMode, v); }
    void SetIntermediateResultSavingMode(const velorin::qtx::IntermediateResultSavingModeEntry& v) { SetModes(&ModeSettings::IntermediateResultSavingMode, v); }
    void SetPDFReadingMode(const velorin::qtx::PDFReadingModeEntry& v) { SetModes(&ModeSettings::PDFReadingMode, v); }
    void SetBarcodeComplementModes(const std::vector<velorin::qtx::BarcodeComplementModeEntry>& v) { SetModes(&ModeSettings::BarcodeComplementModes, v); }
    void SetBarcodeColourModes(const std::vector<velorin::qtx::BarcodeColourModeEntry>& v) { SetModes(&ModeSettings::BarcodeColourModes, v); }
    void SetColourConversionModes(const std::vector<velorin::qtx::ColourConversionModeEntry>& v) { SetModes(&ModeSettings::ColourConversionModes, v); }
    void SetLocalizationModes(const std::vector<velorin::qtx::LocalizationModeEntry>& v) { SetModes(&ModeSettings::LocalizationModes, v); }
    void SetDeformationResistingModes(const std::vector<velorin::qtx::DeformationResistingModeEntry>& v) { SetModes(&ModeSettings::DeformationResistingModes, v); }
    void SetTextResultOrderModes(const std::vector<int32_t>& v) { SetModes(&ModeSettings::TextResultOrderModes, v); }
    void SetTextureDetectionModes(const std::vector<velorin::qtx::TextureDetectionModeEntry>& v) { SetModes(&ModeSettings::TextureDetectionModes, v); }
    void SetColourClusteringModes(const std::vector<velorin::qtx::ColourClusteringModeEntry>& v) { SetModes(&ModeSettings::ColourClusteringModes, v); }
    void SetBinarizationModes(const std::vector<velorin::qtx::BinarizationModeEntry>& v) { SetModes(&ModeSettings::BinarizationModes, v); }
    void SetImagePreprocessingModes(const std::vector<velorin::qtx::ImagePreprocessingModeEntry>& v) { SetModes(&ModeSettings::ImagePreprocessingModes, v); }
    void SetDPMCodeReadingModes(const std::vector<velorin::qtx::DPMCodeReadingModeEntry>& v) { SetModes(&ModeSettings::DPMCodeReadingModes, v); }
    void SetTextFilterModes(const std::vector<velorin::qtx::TextFilterModeEntry>& v) { SetModes(&ModeSettings::TextFilterModes, v); }
    void SetRegionPredetectionModes(const std::vector<velorin::qtx::RegionPredetectionModeEntry>& v) { SetModes(&ModeSettings::RegionPredetectionModes, v); }
    void SetGrayscaleTransformationModes(const std::vector<velorin::qtx::GrayscaleTransformationModeEntry>& v) { SetModes(&ModeSettings::GrayscaleTransformationModes, v); }
    void SetAccompanyingTextRecognitionModes(const std::vector<velorin::qtx::AccompanyingTextRecognitionModeEntry>& v) { SetModes(&ModeSettings::AccompanyingTextRecognitionModes, v); }
    void SetScaleUpModes(const std::vector<velorin::qtx::ScaleUpModeEntry>& v) { SetModes(&ModeSettings::ScaleUpModes, v); }
    void SetDeblurModes(const std::vector<velorin::qtx::DeblurModeEntry>& v) { SetModes(&ModeSettings::DeblurModes, v); }
    void SetVersion(const std::string& v) { Version = v; }
    void SetHasMergedTemplate(bool v) { HasMergedTemplate = v; }
    void SetFrameDecodingValue(int32_t v) { FrameDecodingValue = v; }
    // No template key sets it; tests take the fitted-line angle path with it.
    void SetUseLineAngles(bool v) { UseLineAngles = v; }

    // ---- direct getters ----
    std::string GetName() const { return Name; }
    std::string GetDescription() const { return Description; }
    std::string GetVersion() const { return Version; }
    std::vector<int32_t> GetPages() const { return Pages; }
    TextList GetResolvedFormatSpecificationNames() const {
        // A null pointer, as after a move, counts as no names. The list is returned by value, so
        // the result stays valid when the shared list is replaced.
        return m_resolvedFormatSpecificationNames ? *m_resolvedFormatSpecificationNames : TextList();
    }
    TextList GetRegionDefinitionNameArray() const { return RegionDefinitionNameArray; }
    // Returns a reference, unlike the two name getters above, so what the caller sees changes with
    // the next SetFormatSpecificationNameArray. Copy it if the old names are still needed
    // afterwards.
    const TextList& GetFormatSpecificationNameArray() const { return FormatSpecificationNameArray; }
    int32_t GetTerminatePhase() const { return TerminatePhase; }
    int32_t GetResultCoordinateType() const { return ResultCoordinateType; }
    int32_t GetTimeout() const { return Timeout; }
    int32_t GetPDFRasterDPI() const { return PDFRasterDPI; }
    int32_t GetMaxAlgorithmThreadCount() const { return MaxAlgorithmThreadCount; }
    int32_t GetDeblurLevel() const { return DeblurLevel; }
    int32_t GetExpectedBarcodesCount() const { return ExpectedBarcodesCount; }
    int32_t GetScaleDownThreshold() const { return ScaleDownThreshold; }
    int32_t GetReturnBarcodeZoneClarity() const { return ReturnBarcodeZoneClarity; }
    int32_t GetScaleDivisorX() const { return ScaleDivisorX; }
    int32_t GetScaleDivisorY() const { return ScaleDivisorY; }
    int32_t GetFrameDecodingValue() const { return FrameDecodingValue; }
    uint32_t GetBarcodeFormatIds() const { return BarcodeFormatIds; }
    uint32_t GetBarcodeFormatIds_2() const { return BarcodeFormatIds_2; }
    uint32_t GetIntermediateResultTypes() const { return IntermediateResultTypes; }
    bool GetUseLineAngles() const { return UseLineAngles; }
    bool GetHasMergedTemplate() const { return HasMergedTemplate; }
    // The reference points into the modes block, and the same goes for the mode getters below. Do
    // not keep it across a mode setter on this object: if the block was shared, the setter moves
    // this object to a new block, and the reference then shows old values and lives only as long
    // as another object holds the old block.
    const std::vector<velorin::qtx::BarcodeComplementModeEntry>& GetBarcodeComplementModes() const { return Modes().BarcodeComplementModes; }
    const std::vector<velorin::qtx::BarcodeColourModeEntry>& GetBarcodeColourModes() const { return Modes().BarcodeColourModes; }
    const std::vector<velorin::qtx::ColourConversionModeEntry>& GetColourConversionModes() const { return Modes().ColourConversionModes; }
    const std::vector<velorin::qtx::LocalizationModeEntry>& GetLocalizationModes() const { return Modes().LocalizationModes; }
    const std::vector<velorin::qtx::DeformationResistingModeEntry>& GetDeformationResistingModes() const { return Modes().DeformationResistingModes; }
    const std::vector<int32_t>& GetTextResultOrderModes() const { return Modes().TextResultOrderModes; }
    const std::vector<velorin::qtx::TextureDetectionModeEntry>& GetTextureDetectionModes() const { return Modes().TextureDetectionModes; }
    const std::vector<velorin::qtx::ColourClusteringModeEntry>& GetColourClusteringModes() const { return Modes().ColourClusteringModes; }
    const std::vector<velorin::qtx::BinarizationModeEntry>& GetBinarizationModes() const { return Modes().BinarizationModes; }
    const std::vector<velorin::qtx::ImagePreprocessingModeEntry>& GetImagePreprocessingModes() const { return Modes().ImagePreprocessingModes; }
    const std::vector<velorin::qtx::DPMCodeReadingModeEntry>& GetDPMCodeReadingModes() const { return Modes().DPMCodeReadingModes; }
    const std::vector<velorin::qtx::TextFilterModeEntry>& GetTextFilterModes() const { return Modes().TextFilterModes; }
    const std::vector<velorin::qtx::RegionPredetectionModeEntry>& GetRegionPredetectionModes() const { return Modes().RegionPredetectionModes; }
    const std::vector<velorin::qtx::GrayscaleTransformationModeEntry>& GetGrayscaleTransformationModes() const { return Modes().GrayscaleTransformationModes; }
    const std::vector<velorin::qtx::AccompanyingTextRecognitionModeEntry>& GetAccompanyingTextRecognitionModes() const { return Modes().AccompanyingTextRecognitionModes; }
    const std::vector<velorin::qtx::ScaleUpModeEntry>& GetScaleUpModes() const { return Modes().ScaleUpModes; }
    const std::vector<velorin::qtx::DeblurModeEntry>& GetDeblurModes() const { return Modes().DeblurModes; }
    const velorin::qtx::TextAssistedCorrectionModeEntry& GetTextAssistedCorrectionMode() const { return Modes().TextAssistedCorrectionMode; }
    const velorin::qtx::IntermediateResultSavingModeEntry& GetIntermediateResultSavingMode() const { return Modes().IntermediateResultSavingMode; }
    const velorin::qtx::PDFReadingModeEntry& GetPDFReadingMode() const { return Modes().PDFReadingMode; }
    const std::vector<CFormatParameters>& GetFormatParametersList() const;
    const std::vector<CRegionDefinition>& GetRegionDefinitions() const { return RegionDefinitions; }
    // Chosen for a non-const object, and lets the caller edit regions in place without a setter.
    // The vector belongs to this object alone, so adding or removing a region here does not alter
    // its copies. RegionDefinitionNameArray is not updated by such edits.
    std::vector<CRegionDefinition>& GetRegionDefinitions() { return RegionDefinitions; }

    // ---- the modes keys and the members holding their entries (a list, or one record) ----
    // Calls f(row) for the key's row (row.Get, row.Set); false when the key holds no modes.
    template <class F>
    static bool VisitModeMember(int key, F&& f);
    // Calls f(row) for every modes key.
    template <class F>
    static void ForEachModeMember(F&& f);

    // ---- format flags ----
    static int GetFormatFlagCount() { return kFormatFlagCount; }
    // Mask value of a flag index (0..64); 0 outside that range.
    static uint32_t GetFormatFlagMask(int index);
    // Recomputes the 65 flags from the two masks; returns the first flag.
    const bool* ExpandBarcodeFormatFlags();
    // The flags as the last expansion left them.
    const bool* GetFormatFlags() const { return FormatFlags; }

    // ---- copies ----
    // New heap objects, held by the returned reference.
    velorin::VLRef<CImageParameters> Clone() const;
    velorin::VLRef<CImageParameters> CloneForRegion(const std::string& regionName) const;

    // ---- lookups: the first specification whose mask equals the id exactly, or null ----
    const CFormatParameters* FindFormatParameters(int32_t formatId) const;
    // Both lookups take a signed id while the masks are unsigned. An id with the top bit set, such
    // as 0x80000000, arrives as -2147483648, so it has to be compared by bit pattern, not by size
    // or sign.
    const CFormatParameters* FindFormatParameters_2(int32_t formatId) const;
    const CFormatParameters* GetDefaultFormatParameters() const;

private:
    // Per-format specifications, shared between a template and its clones: a decode's
    // clone and every template that names no specification copy a pointer, not the list.
    std::shared_ptr<const std::vector<CFormatParameters>> m_formatParametersList;
    // Their names, shared the same way.
    std::shared_ptr<const TextList> m_resolvedFormatSpecificationNames;

    // Copy assignment that does nothing when source and target are the same object. That can
    // happen when a getter's reference is handed back to the setter, as with GetRegionDefinitions
    // and SetRegionDefinitions.
    template <typename T>
    static void Assign(T& member, const T& value) {
        if (&member != &value) member = value;
    }

    // The shared defaults every new object starts from.
    static const std::shared_ptr<ModeSettings>& DefaultModes();
    // The fallback keeps reads valid on an object that has been moved from: it then shows the
    // default modes instead of dereferencing null. It returns a const reference because the
    // defaults are shared by many objects.
    const ModeSettings& Modes() const { return m_modes ? *m_modes : *DefaultModes(); }
    // The block to change: copied first while another object shares it.
    ModeSettings& MutableModes();
    // The pointer to member selects the field, so one body serves both lists and single records. T
    // is deduced from both arguments, and a value whose type differs from the field's does not
    // compile.
    template <typename T>
    void SetModes(T ModeSettings::*member, const T& value) {
        // The test comes before MutableModes so that a no-op does not cost a block copy. If A and
        // its copy B share a block, B.SetScaleUpModes(A.GetScaleUpModes()) passes the very member
        // B already reads, so nothing is copied and the block stays shared. With a different
        // source, MutableModes first gives B its own block, and A keeps its values.
        if (&value != &(Modes().*member)) MutableModes().*member = value;
    }
};

namespace velorin {
namespace qtx {
// A modes key with the getter and the setter of the member that holds its entries.
template <int K, auto G, auto S>
struct ModeMemberRow {
    // A compile-time constant, so a visitor can use it in if constexpr through the row's type. The
    // row has only static members, and passing it by value carries no data.
    static constexpr int Key = K;
    // A pointer to a member function, called as (object.*row.Get)(). The auto template parameter
    // needs a name with one meaning, so adding a second overload of a getter or setter used in a
    // row, as GetRegionDefinitions has, would stop the table from compiling.
    static constexpr auto Get = G;
    // The direct setter, called as (object.*row.Set)(value). It skips the checks of the Apply
    // setters but still detaches a shared block, so copying a mode from one object to another
    // through Get and Set leaves third objects unchanged.
    static constexpr auto Set = S;
};
}  // namespace qtx
}  // namespace velorin

// One row per modes key of an ImageParameter, built at compile time.
using ImageModeMemberRows = std::tuple<
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_BarcodeComplementModes, &CImageParameters::GetBarcodeComplementModes,
                                &CImageParameters::SetBarcodeComplementModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_BarcodeColourModes, &CImageParameters::GetBarcodeColourModes,
                                &CImageParameters::SetBarcodeColourModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_ColourConversionModes, &CImageParameters::GetColourConversionModes,
                                &CImageParameters::SetColourConversionModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_LocalizationModes, &CImageParameters::GetLocalizationModes,
                                &CImageParameters::SetLocalizationModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_DeformationResistingModes, &CImageParameters::GetDeformationResistingModes,
                                &CImageParameters::SetDeformationResistingModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_TextAssistedCorrectionMode, &CImageParameters::GetTextAssistedCorrectionMode,
                                &CImageParameters::SetTextAssistedCorrectionMode>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_IntermediateResultSavingMode, &CImageParameters::GetIntermediateResultSavingMode,
                                &CImageParameters::SetIntermediateResultSavingMode>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_TextResultOrderModes, &CImageParameters::GetTextResultOrderModes,
                                &CImageParameters::SetTextResultOrderModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_TextureDetectionModes, &CImageParameters::GetTextureDetectionModes,
                                &CImageParameters::SetTextureDetectionModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_ColourClusteringModes, &CImageParameters::GetColourClusteringModes,
                                &CImageParameters::SetColourClusteringModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_BinarizationModes, &CImageParameters::GetBinarizationModes,
                                &CImageParameters::SetBinarizationModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_ImagePreprocessingModes, &CImageParameters::GetImagePreprocessingModes,
                                &CImageParameters::SetImagePreprocessingModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_DPMCodeReadingModes, &CImageParameters::GetDPMCodeReadingModes,
                                &CImageParameters::SetDPMCodeReadingModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_TextFilterModes, &CImageParameters::GetTextFilterModes,
                                &CImageParameters::SetTextFilterModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_RegionPredetectionModes, &CImageParameters::GetRegionPredetectionModes,
                                &CImageParameters::SetRegionPredetectionModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_GrayscaleTransformationModes, &CImageParameters::GetGrayscaleTransformationModes,
                                &CImageParameters::SetGrayscaleTransformationModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_AccompanyingTextRecognitionModes, &CImageParameters::GetAccompanyingTextRecognitionModes,
                                &CImageParameters::SetAccompanyingTextRecognitionModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_ScaleUpModes, &CImageParameters::GetScaleUpModes,
                                &CImageParameters::SetScaleUpModes>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_PDFReadingMode, &CImageParameters::GetPDFReadingMode,
                                &CImageParameters::SetPDFReadingMode>,
    velorin::qtx::ModeMemberRow<velorin::qtx::IPK_DeblurModes, &CImageParameters::GetDeblurModes,
                                &CImageParameters::SetDeblurModes>>;

// The key is known only at run time, so f is compiled for all 20 rows even though at most one is
// called. It must therefore accept each member type: vectors of entries, the vector of integers
// and the three single records.
template <class F>
bool CImageParameters::VisitModeMember(int key, F&& f) {
    // The fold over || tries the rows in tuple order and stops at the first match. For
    // IPK_LocalizationModes three comparisons fail, the fourth calls f and yields true, and the
    // other sixteen are skipped. The comma discards what f returns, so the result tells only
    // whether the key was found; a key without a row gives false and f is not called.
    return std::apply([&](auto... rows) { return ((rows.Key == key && (f(rows), true)) || ...); },
                      ImageModeMemberRows{});
}

// Takes f as a forwarding reference but calls it as an lvalue, because the same callable runs once
// for each row and must not be moved from. State that f gathers carries over from row to row.
template <class F>
void CImageParameters::ForEachModeMember(F&& f) {
    // The comma fold runs from left to right, so f sees the rows in the order of
    // ImageModeMemberRows. Nothing f returns can end the walk early; a visitor that is done has to
    // remember that itself and ignore the remaining rows.
    std::apply([&](auto... rows) { (f(rows), ...); }, ImageModeMemberRows{});
}
