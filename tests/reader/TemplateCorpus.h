// Seeded generator of random templates for the output corpus: each seed gives one
// "3.0" document with a random ImageParameter, format specifications and region
// definitions. Values are drawn mostly from the valid ranges and arguments are kept to
// those the mode takes (asked of the mode-argument registry), so most documents load;
// the rest exercise the refusals.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "params/ModeEntries.h"
#include "params/ParameterNames.h"

namespace templatecorpus {

// Builds a document as text, from the inside out: small helpers quote values and join members, the
// middle layer makes mode elements, and Document puts the top-level objects together. Every random
// decision comes from the single engine m_rng, so a document depends on the seed, on earlier
// Document calls and on the exact sequence of draws. Adding, removing or moving one Pick, Chance
// or shuffle changes whatever is drawn after it, and with that the committed checksums.
class Generator {
public:
    explicit Generator(uint32_t seed) : m_rng(seed) {}

    // Format specifications are made first because region definitions may refer to them by name,
    // and ImageParameter comes last because it may refer to both. A definition can stay
    // unreferenced, since each reference is itself left to chance. An array with a count of zero
    // is left out altogether and not written as empty.
    std::string Document() {
        std::string formats, regions;
        // The two counts are separate declarators, so the format count is drawn before the region
        // count.
        const int formatCount = Pick(0, 3), regionCount = Pick(0, 2);
        std::vector<std::string> formatNames, regionNames;
        for (int i = 0; i < formatCount; ++i) {
            formatNames.push_back("fs" + std::to_string(i));
            formats += (i ? "," : "") + FormatSpecification(formatNames.back());
        }
        for (int i = 0; i < regionCount; ++i) {
            regionNames.push_back("rd" + std::to_string(i));
            regions += (i ? "," : "") + RegionDefinition(regionNames.back(), formatNames);
        }
        std::string doc = "{\"Version\":\"3.0\",\"ImageParameter\":" + ImageParameter(formatNames, regionNames);
        if (formatCount) doc += ",\"FormatSpecificationArray\":[" + formats + "]";
        if (regionCount) doc += ",\"RegionDefinitionArray\":[" + regions + "]";
        return doc + "}";
    }

private:
    // Both ends are included, and lo must not exceed hi, which the distribution requires. The
    // standard fixes the sequence of mt19937 but not how a distribution maps it to a range, so the
    // same seed can give other values with another standard library.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    // Pick gives 0 to 99, so Chance(30) is true for 0 to 29. One draw is used whether the answer
    // is yes or no.
    bool Chance(int percent) { return Pick(0, 99) < percent; }
    // One value per range, drawn from the last range to the first: the committed checksums were
    // made with the values drawn in that order. Each draw is a statement of its own, so that the
    // order does not rest on the unspecified order of evaluating the operands of one expression.
    std::vector<int> PickLastFirst(const std::vector<std::pair<int, int>>& ranges) {
        std::vector<int> v(ranges.size());
        // The test with the decrement inside lets the unsigned index run down to 0 without
        // wrapping. For two ranges v[1] is drawn first and v[0] second, yet the result keeps the
        // order of the ranges.
        for (size_t i = ranges.size(); i-- > 0;) v[i] = Pick(ranges[i].first, ranges[i].second);
        return v;
    }
    // Writes {1, 50} as "[1,50]" and an empty vector as "[]".
    static std::string IntList(const std::vector<int>& v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
        return s + "]";
    }
    // The array length is deduced, so a list of names can grow without a count to update; a longer
    // list does change which name a given draw selects.
    template <size_t N>
    const char* OneOf(const char* const (&names)[N]) { return names[Pick(0, static_cast<int>(N) - 1)]; }

    // Nothing is escaped, so the text must hold no quotes, backslashes or control characters. The
    // names and patterns built in this class keep to that.
    static std::string Quote(const std::string& s) { return "\"" + s + "\""; }

    // Names are drawn independently, so the same one can occur twice in the array. At least one is
    // written, and at most the given number.
    template <size_t N>
    std::string NameArray(const char* const (&names)[N], int most) {
        std::string s = "[";
        const int n = Pick(1, most);
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + Quote(OneOf(names));
        return s + "]";
    }

    // The lower value is drawn first and the upper one from there up, so lo <= MinValue <=
    // MaxValue <= hi holds. With Ranges(0, 100) and a first draw of 40, the maximum lies in 40 to
    // 100. Two ranges of one array may overlap or coincide.
    std::string Ranges(int lo, int hi) {
        std::string s = "[";
        const int n = Pick(1, 2);
        for (int i = 0; i < n; ++i) {
            const int a = Pick(lo, hi), b = Pick(a, hi);
            // The std::string around the literal is needed: the conditional gives a character
            // pointer, and two pointers cannot be added.
            s += (i ? "," : "") + std::string("{\"MinValue\":") + std::to_string(a) + ",\"MaxValue\":" +
                 std::to_string(b) + "}";
        }
        return s + "]";
    }

    // Members are written in a random order; the reader visits them by name.
    std::string Object(std::vector<std::string> members) {
        // The vector is a copy, so the shuffle leaves the caller's members in place. It draws from
        // m_rng, and how much it draws depends on the number of members, so one more member also
        // shifts the values drawn afterwards.
        std::shuffle(members.begin(), members.end(), m_rng);
        std::string s = "{";
        for (size_t i = 0; i < members.size(); ++i) s += (i ? "," : "") + members[i];
        return s + "}";
    }

    // The value is inserted as it stands and must already be JSON: a number, a quoted string, an
    // array or an object. Member("Top", "5") gives "Top":5, and a text value has to go through
    // Quote first.
    static std::string Member(const char* key, const std::string& value) { return Quote(key) + ":" + value; }
    std::string IntMember(const char* key, int lo, int hi) { return Member(key, std::to_string(Pick(lo, hi))); }

    // The mode name joins its arguments before the shuffle, so "Mode" can stand after the
    // arguments that belong to it. The list is taken by value because it is extended here.
    std::string Mode(const char* name, std::vector<std::string> args) {
        args.push_back(Member("Mode", Quote(name)));
        return Object(args);
    }

    // The position of a name in its table serves as its id, both for mode arrays and for
    // arguments. The search compares the text exactly, and -1 means that the name is not listed.
    static int NameId(const velorin::qtx::NameList& list, const std::string& name) {
        for (int i = 0; i < list.Count; ++i)
            if (name == list[i]) return i;
        return -1;
    }

    // Keeps the arguments that the mode of the array takes.
    std::vector<std::string> TakenArguments(int arrayKey, const char* mode,
                                            const std::vector<std::pair<std::string, std::string>>& args) {
        // The registry is asked with a key made of the array and the mode, because the arguments
        // accepted depend on both. Each pair holds the bare argument name, used for the question,
        // and the finished member text, which is what gets kept. The values were drawn before this
        // point, so a dropped argument has still used its draws; only the shuffle in Object sees
        // fewer members.
        const velorin::qtx::ModeArgumentRegistry& registry = velorin::qtx::ModeArgumentRegistry::Instance();
        const uint32_t modeKey = velorin::qtx::MakeModeKey(arrayKey, registry.ParseModeName(arrayKey, mode));
        std::vector<std::string> kept;
        for (const auto& a : args)
            if (registry.ArgumentPosition(modeKey, NameId(velorin::qtx::ParameterNameTable.ModeArgumentNames, a.first)) >= 0)
                kept.push_back(a.second);
        return kept;
    }

    // One element of a modes array: the mode and some of its arguments.
    std::string ModeElement(const char* key, int arrayKey, std::vector<std::string>& used) {
        // Each branch picks a mode and offers arguments that suit the array as a whole, without
        // regard to the mode picked. TakenArguments removes the ones this mode does not take, so a
        // mode without arguments may end up as an object with nothing but its name.
        const std::string k = key;
        std::vector<std::pair<std::string, std::string>> a;
        // Uses one draw for the decision and a second for the value only if the argument is
        // chosen. Both bounds can occur.
        auto maybe = [&](const char* arg, int lo, int hi) {
            if (Chance(50)) a.emplace_back(arg, IntMember(arg, lo, hi));
        };
        // Stays empty only for a key without a branch below. The keys that ImageParameter and
        // FormatSpecification pass in all have one, so a new key needs its branch here as well.
        const char* mode = "";
        if (k == "BarcodeColourModes") {
            static const char* const n[] = {"BICM_DARK_ON_LIGHT", "BICM_LIGHT_ON_DARK", "BICM_DARK_ON_DARK",
                                            "BICM_LIGHT_ON_LIGHT", "BICM_DARK_LIGHT_MIXED", "BICM_DARK_ON_LIGHT_DARK_SURROUNDING"};
            mode = OneOf(n);
            maybe("LightReflection", 0, 1);
        } else if (k == "BarcodeComplementModes") {
            static const char* const n[] = {"BCM_GENERAL", "BCM_SKIP"};
            mode = OneOf(n);
        } else if (k == "BinarizationModes") {
            // The two modes differ in nearly all their arguments, so the mode is decided first and
            // only its own arguments are drawn.
            if (Chance(60)) {
                mode = "BM_LOCAL_BLOCK";
                maybe("BlockSizeX", 0, 1000);
                maybe("BlockSizeY", 0, 1000);
                maybe("EnableFillBinaryVacancy", 0, 1);
                maybe("ImagePreprocessingModesIndex", -1, 3);
                maybe("ThresholdCompensation", -255, 255);
            } else {
                mode = "BM_THRESHOLD";
                maybe("BinarizationThreshold", -1, 255);
                maybe("ImagePreprocessingModesIndex", -1, 3);
            }
        } else if (k == "ColourClusteringModes") {
            static const char* const n[] = {"CCM_GENERAL_HSV", "CCM_SKIP"};
            mode = OneOf(n);
            maybe("Sensitivity", 1, 9);
        } else if (k == "ColourConversionModes") {
            // With a single mode to choose from, every try after the first in ModesArray is a
            // repeat and adds nothing, so this array ends up with one element.
            mode = "CICM_GENERAL";
            maybe("BlueChannelWeight", -1, 1000);
            maybe("GreenChannelWeight", -1, 1000);
            maybe("RedChannelWeight", -1, 1000);
        } else if (k == "DeformationResistingModes") {
            static const char* const n[] = {"DRM_AUTO", "DRM_GENERAL", "DRM_BROAD_WARP", "DRM_LOCAL_REFERENCE",
                                            "DRM_DEWRINKLE", "DRM_SKIP"};
            mode = OneOf(n);
            maybe("Level", 1, 9);
        } else if (k == "DPMCodeReadingModes") {
            static const char* const n[] = {"DPMCRM_GENERAL", "DPMCRM_SKIP"};
            mode = OneOf(n);
        } else if (k == "GrayscaleTransformationModes") {
            static const char* const n[] = {"GTM_ORIGINAL", "GTM_INVERTED"};
            mode = OneOf(n);
        } else if (k == "ImagePreprocessingModes") {
            static const char* const n[] = {"IPM_GENERAL", "IPM_GRAY_EQUALIZE", "IPM_GRAY_SMOOTH",
                                            "IPM_SHARPEN_SMOOTH", "IPM_MORPHOLOGY", "IPM_SKIP"};
            mode = OneOf(n);
            maybe("Sensitivity", 1, 9);
            maybe("SmoothBlockSizeX", 3, 1000);
            maybe("SmoothBlockSizeY", 3, 1000);
            maybe("SharpenBlockSizeX", 3, 1000);
            maybe("SharpenBlockSizeY", 3, 1000);
            // The comparison is made on a std::string because mode is a plain pointer and == would
            // compare addresses. Chance is only reached for the morphology mode, so the other
            // modes use no draw here.
            if (std::string(mode) == "IPM_MORPHOLOGY" && Chance(50)) {
                static const char* const ops[] = {"Erode", "Dilate", "Open", "Close"};
                a.emplace_back("MorphOperation", Member("MorphOperation", Quote(OneOf(ops))));
            }
        } else if (k == "LocalizationModes") {
            static const char* const n[] = {"LM_AUTO", "LM_CONNECTED_BLOCKS", "LM_STATISTICS", "LM_LINES",
                                            "LM_SCAN_DIRECTLY", "LM_STATISTICS_MARKS", "LM_CENTRE",
                                            "LM_ONED_FAST_SCAN", "LM_SKIP"};
            mode = OneOf(n);
            maybe("ScanStride", 0, 50);
            maybe("ScanDirection", 0, 2);
            maybe("ModuleSize", 0, 30);
            maybe("ConfidenceThreshold", 0, 100);
            maybe("IsOneDStacked", 0, 1);
        } else if (k == "RegionPredetectionModes") {
            static const char* const n[] = {"RPM_AUTO", "RPM_GENERAL", "RPM_GENERAL_RGB_CONTRAST",
                                            "RPM_GENERAL_GRAY_CONTRAST", "RPM_GENERAL_HSV_CONTRAST", "RPM_SKIP"};
            mode = OneOf(n);
            maybe("Sensitivity", 1, 9);
            maybe("MinImageDimension", 16384, 1000000);
            maybe("SpatialIndexBlockSize", 1, 32);
            if (Chance(30)) {
                // The two ranges meet at 50, so the first number never exceeds the second. The
                // list is passed as a quoted string, for example "[12,900]" with its quotes, and
                // not as a JSON array.
                const std::vector<int> v = PickLastFirst({{1, 50}, {50, 10000}});
                a.emplace_back("AspectRatioRange", Member("AspectRatioRange", Quote(IntList(v))));
            }
            if (Chance(30)) {
                const std::vector<int> v = PickLastFirst({{0, 180}, {0, 180}, {0, 180}});
                a.emplace_back("ForeAndBackgroundColours", Member("ForeAndBackgroundColours", Quote(IntList(v))));
            }
        } else if (k == "TextFilterModes") {
            static const char* const n[] = {"TFM_GENERAL_CONTOUR", "TFM_SKIP"};
            mode = OneOf(n);
            maybe("MinImageDimension", 65536, 2000000);
            maybe("Sensitivity", 0, 9);
        } else if (k == "TextResultOrderModes") {
            static const char* const n[] = {"TROM_CONFIDENCE", "TROM_POSITION", "TROM_FORMAT", "TROM_SKIP"};
            mode = OneOf(n);
        } else if (k == "TextureDetectionModes") {
            static const char* const n[] = {"TDM_GENERAL_WIDTH_CONCENTRATION", "TDM_SKIP"};
            mode = OneOf(n);
            maybe("Sensitivity", 1, 9);
        } else if (k == "ScaleUpModes") {
            static const char* const n[] = {"SUM_AUTO", "SUM_LINEAR_INTERPOLATION", "SUM_NEAREST_NEIGHBOUR_INTERPOLATION",
                                            "SUM_SKIP"};
            mode = OneOf(n);
            maybe("AcuteAngleWithXThreshold", -1, 90);
            maybe("ModuleSizeThreshold", 0, 20);
            maybe("TargetModuleSize", 0, 10);
        } else if (k == "DeblurModes") {
            static const char* const n[] = {"DM_DIRECT_BINARIZATION", "DM_THRESHOLD_BINARIZATION", "DM_GRAY_EQUALIZATION",
                                            "DM_SMOOTHING", "DM_MORPHING", "DM_DEEP_ANALYSIS", "DM_SHARPENING", "DM_SKIP"};
            mode = OneOf(n);
        }
        // The library arguments are offered to every mode and pass through the same filter as the
        // others.
        if (Chance(20)) a.emplace_back("LibraryFileName", Member("LibraryFileName", Quote("lib" + std::to_string(Pick(0, 9)))));
        if (Chance(20)) a.emplace_back("LibraryParameters", Member("LibraryParameters", Quote("p=" + std::to_string(Pick(0, 99)))));
        // A mode given twice is mostly refused: give each mode once.
        if (std::find(used.begin(), used.end(), mode) != used.end()) return std::string();
        // Reached only by a mode that is new to this array. The check stands after the arguments,
        // so a repeated mode has used its draws before it is dropped. The list belongs to one
        // ModesArray call, so the same name may appear again in another array of the document.
        used.push_back(mode);
        return Mode(mode, TakenArguments(arrayKey, mode, a));
    }

    std::string ModesArray(const char* key, int arrayKey) {
        std::string s;
        std::vector<std::string> used;
        // This is the number of tries, not of elements: repeated modes come back as an empty
        // string and are skipped. Four tries on an array with two modes give at most two elements.
        // The first try cannot be a repeat, so the array has at least one. The comma depends on
        // the text so far and not on the try.
        const int n = Pick(1, 4);
        for (int i = 0; i < n; ++i) {
            const std::string e = ModeElement(key, arrayKey, used);
            if (!e.empty()) s += (s.empty() ? "" : ",") + e;
        }
        return "[" + s + "]";
    }

    // A key's id is its position in the table of the object that holds it. BarcodeComplementModes
    // occurs in both kinds of object, so it is looked up here among the image parameter keys and
    // in FormatModesArray among those of a format specification.
    std::string ImageModesArray(const char* key) {
        return ModesArray(key, NameId(velorin::qtx::ParameterNameTable.ImageParameterKeys, key));
    }
    std::string FormatModesArray(const char* key) {
        return ModesArray(key, NameId(velorin::qtx::ParameterNameTable.FormatSpecificationKeys, key));
    }

    std::string ImageParameter(const std::vector<std::string>& formats, const std::vector<std::string>& regions) {
        static const char* const formatNames[] = {"BF_ALL", "BF_ONED", "BF_QR_CODE", "BF_PDF417", "BF_DATAMATRIX",
                                                  "BF_AZTEC", "BF_CODE_39", "BF_CODE_128", "BF_EAN_13", "BF_UPC_A",
                                                  "BF_MAXICODE", "BF_GS1_DATABAR", "BF_ITF", "BF_CODABAR", "BF_NULL"};
        static const char* const format2Names[] = {"BF2_NULL", "BF2_POSTALCODE", "BF2_DOTCODE", "BF2_USPSINTELLIGENTMAIL",
                                                   "BF2_POSTNET", "BF2_RM4SCC", "BF2_AUSTRALIANPOST", "BF2_NONSTANDARD_BARCODE"};
        static const char* const irtNames[] = {"IRT_NO_RESULT", "IRT_ORIGINAL_IMAGE", "IRT_COLOUR_CLUSTERED_IMAGE",
                                               "IRT_BINARIZED_IMAGE", "IRT_CONTOUR", "IRT_LINE_SEGMENT",
                                               "IRT_TYPED_BARCODE_ZONE", "IRT_PREDETECTED_REGION"};
        static const char* const phases[] = {"TP_REGION_PREDETECTED", "TP_IMAGE_PREPROCESSED", "TP_IMAGE_BINARIZED",
                                             "TP_BARCODE_LOCALIZED", "TP_BARCODE_TYPE_DETERMINED", "TP_BARCODE_RECOGNIZED"};
        static const char* const coords[] = {"RCT_PIXEL", "RCT_PERCENTAGE"};
        static const char* const modeKeys[] = {"BarcodeColourModes", "BarcodeComplementModes", "BinarizationModes",
                                               "ColourClusteringModes", "ColourConversionModes", "DeformationResistingModes",
                                               "DPMCodeReadingModes", "GrayscaleTransformationModes",
                                               "ImagePreprocessingModes", "LocalizationModes", "RegionPredetectionModes",
                                               "TextFilterModes", "TextResultOrderModes", "TextureDetectionModes",
                                               "ScaleUpModes", "DeblurModes"};
        // Only Name is certain; every other member has its own chance. Members are collected in a
        // fixed order, which fixes the order of the draws, and Object mixes them at the end.
        std::vector<std::string> m;
        m.push_back(Member("Name", Quote("tpl" + std::to_string(Pick(0, 999)))));
        if (Chance(30)) m.push_back(Member("Description", Quote("d" + std::to_string(Pick(0, 99)))));
        if (Chance(50)) m.push_back(IntMember("Timeout", 0, 100000));
        if (Chance(30)) m.push_back(IntMember("MaxAlgorithmThreadCount", 1, 8));
        if (Chance(30)) m.push_back(IntMember("ExpectedBarcodesCount", 0, 20));
        if (Chance(30)) m.push_back(IntMember("ScaleDownThreshold", 8, 10000));
        if (Chance(30)) m.push_back(IntMember("PDFRasterDPI", 100, 3000));
        if (Chance(30)) m.push_back(IntMember("DeblurLevel", 0, 9));
        if (Chance(20)) m.push_back(IntMember("ReturnBarcodeZoneClarity", 0, 1));
        if (Chance(20)) {
            // The first number lies in 0 to 3 and the second in 4 to 9, so the pair is ascending
            // and never equal, for example "2,7". The 7 is drawn before the 2.
            const std::vector<int> v = PickLastFirst({{0, 3}, {4, 9}});
            m.push_back(Member("Pages", Quote(std::to_string(v[0]) + "," + std::to_string(v[1]))));
        }
        if (Chance(30)) m.push_back(Member("TerminatePhase", Quote(OneOf(phases))));
        if (Chance(20)) m.push_back(Member("ResultCoordinateType", Quote(OneOf(coords))));
        if (Chance(60)) m.push_back(Member("BarcodeFormatIds", NameArray(formatNames, 4)));
        if (Chance(40)) m.push_back(Member("BarcodeFormatIds_2", NameArray(format2Names, 3)));
        if (Chance(30)) m.push_back(Member("IntermediateResultTypes", NameArray(irtNames, 3)));
        // With no formats the test stops before Chance and uses no draw. When the member is
        // written it names every format specification of the document.
        if (!formats.empty() && Chance(70)) {
            std::string s = "[";
            for (size_t i = 0; i < formats.size(); ++i) s += (i ? "," : "") + Quote(formats[i]);
            m.push_back(Member("FormatSpecificationNameArray", s + "]"));
        }
        // Only the first region is named, so in a document with two regions "rd1" is defined but
        // not referred to from here.
        if (!regions.empty() && Chance(70)) m.push_back(Member("RegionDefinitionNameArray", "[" + Quote(regions[0]) + "]"));
        // The order of modeKeys is part of the draw sequence, so sorting that list or inserting a
        // key changes the documents.
        for (const char* key : modeKeys)
            if (Chance(25)) m.push_back(Member(key, ImageModesArray(key)));
        // This setting is one mode object and not an array, so it is built without ModeElement and
        // its key is a constant, not a table lookup. Here the arguments are drawn before the mode,
        // the other way round from ModeElement.
        if (Chance(25)) {
            static const char* const n[] = {"TACM_VERIFYING", "TACM_VERIFYING_PATCHING", "TACM_SKIP"};
            std::vector<std::pair<std::string, std::string>> a;
            if (Chance(50)) a.emplace_back("TopTextPercentageSize", IntMember("TopTextPercentageSize", 0, 255));
            if (Chance(50)) a.emplace_back("LeftTextPercentageSize", IntMember("LeftTextPercentageSize", 0, 255));
            const char* mode = OneOf(n);
            m.push_back(Member("TextAssistedCorrectionMode", Mode(mode, TakenArguments(velorin::qtx::IPK_TextAssistedCorrectionMode, mode, a))));
        }
        if (Chance(20)) {
            static const char* const n[] = {"IRSM_MEMORY", "IRSM_FILESYSTEM", "IRSM_BOTH"};
            std::vector<std::pair<std::string, std::string>> a;
            if (Chance(50)) a.emplace_back("FolderPath", Member("FolderPath", Quote("dir" + std::to_string(Pick(0, 9)))));
            if (Chance(50)) a.emplace_back("RecordsetSizeOfLatestImages", IntMember("RecordsetSizeOfLatestImages", 0, 50));
            const char* mode = OneOf(n);
            m.push_back(Member("IntermediateResultSavingMode", Mode(mode, TakenArguments(velorin::qtx::IPK_IntermediateResultSavingMode, mode, a))));
        }
        if (Chance(20)) {
            static const char* const n[] = {"PDFRM_AUTO", "PDFRM_VECTOR", "PDFRM_RASTER"};
            // No arguments are offered, so the object holds nothing but its "Mode" member.
            m.push_back(Member("PDFReadingMode", Mode(OneOf(n), {})));
        }
        return Object(m);
    }

    std::string FormatSpecification(const std::string& name) {
        static const char* const singleFormats[] = {"BF_QR_CODE", "BF_CODE_39", "BF_CODE_128", "BF_PDF417",
                                                    "BF_DATAMATRIX", "BF_EAN_13", "BF_ONED", "BF_ALL"};
        static const char* const mirror[] = {"MM_NORMAL", "MM_MIRROR", "MM_BOTH"};
        // The name comes from Document, which passes the same one on to the references, so it is
        // not drawn here. Name and BarcodeFormatIds are always written.
        std::vector<std::string> m;
        m.push_back(Member("Name", Quote(name)));
        m.push_back(Member("BarcodeFormatIds", NameArray(singleFormats, 2)));
        if (Chance(30)) m.push_back(IntMember("MinQuietZoneWidth", 0, 20));
        if (Chance(30)) m.push_back(IntMember("MinResultConfidence", 0, 100));
        if (Chance(30)) m.push_back(IntMember("DeblurLevel", 0, 9));
        if (Chance(30)) m.push_back(IntMember("RequireStartStopChars", 0, 1));
        if (Chance(30)) m.push_back(IntMember("ReturnPartialBarcodeValue", 0, 1));
        if (Chance(20)) m.push_back(IntMember("FindUnevenModuleBarcode", 0, 1));
        if (Chance(20)) m.push_back(IntMember("EnableQRCodeModel1", 0, 1));
        if (Chance(20)) m.push_back(IntMember("AllModuleDeviation", 0, 10));
        if (Chance(20)) m.push_back(Member("MirrorMode", Quote(OneOf(mirror))));
        // A draw of 4 gives the pattern [0-9]{4}, which contains nothing that Quote would have to
        // escape.
        if (Chance(20)) m.push_back(Member("BarcodeTextRegExPattern", Quote("[0-9]{" + std::to_string(Pick(1, 9)) + "}")));
        if (Chance(30)) m.push_back(Member("BarcodeWidthRangeArray", Ranges(0, 5000)));
        if (Chance(30)) m.push_back(Member("BarcodeAngleRangeArray", Ranges(0, 360)));
        if (Chance(30)) m.push_back(Member("ModuleSizeRangeArray", Ranges(0, 100)));
        if (Chance(30)) m.push_back(Member("BarcodeTextLengthRangeArray", Ranges(0, 200)));
        if (Chance(20)) m.push_back(Member("BarcodeComplementModes", FormatModesArray("BarcodeComplementModes")));
        if (Chance(20)) m.push_back(Member("DeformationResistingModes", FormatModesArray("DeformationResistingModes")));
        return Object(m);
    }

    std::string RegionDefinition(const std::string& name, const std::vector<std::string>& formats) {
        static const char* const formatNames[] = {"BF_ALL", "BF_ONED", "BF_QR_CODE", "BF_PDF417", "BF_DATAMATRIX"};
        std::vector<std::string> m;
        m.push_back(Member("Name", Quote(name)));
        // Top and Left stop at 50 and their opposite sides are drawn from one above them up to
        // 100, so a region is at least one unit wide and high. With a top of 50 the bottom lies in
        // 51 to 100.
        const int top = Pick(0, 50), left = Pick(0, 50);
        m.push_back(Member("Top", std::to_string(top)));
        m.push_back(Member("Left", std::to_string(left)));
        m.push_back(Member("Bottom", std::to_string(Pick(top + 1, 100))));
        m.push_back(Member("Right", std::to_string(Pick(left + 1, 100))));
        // No side exceeds 100, so the same numbers are in range whether they are taken as
        // percentages or not.
        m.push_back(IntMember("MeasuredByPercentage", 0, 1));
        if (Chance(50)) m.push_back(Member("BarcodeFormatIds", NameArray(formatNames, 2)));
        // The names passed in were all defined earlier in Document, so the reference can be
        // resolved; only the first is used.
        if (!formats.empty() && Chance(50)) m.push_back(Member("FormatSpecificationNameArray", "[" + Quote(formats[0]) + "]"));
        return Object(m);
    }

    // The generator's only state. It moves on with each draw, so a second Document call on the
    // same object continues the sequence; to get the document of a seed again, a new Generator is
    // needed.
    std::mt19937 m_rng;
};

}  // namespace templatecorpus
