/*
 * Holds the basic upkeep of a region: construction, memberwise copying, clearing, mode names for
 * logs, and small helpers for judging results and stacking bit matrices. A region takes its id
 * from a process-wide counter when built, keeps located units with their results, and drops block
 * references when its contour data is cleared. The localisation hook is shared by all regions, so
 * setting it affects each of them.
 */
#include "region/QtxImgROI.h"

#include <algorithm>
#include <cstdio>

#include "pdf417/MicroPDF417Deblur.h"
#include "region/IntermediateResults.h"

namespace velorin {
namespace qtx {

namespace {
// Region ids restart with every image reset; two images may number regions at once, so the
// counter is atomic (the ids of one image stay consecutive: it builds its regions alone).
std::atomic<int32_t> g_roiIdCounter(0);
}  // namespace

std::atomic<LocalizationDriverHook> QtxImgROI::s_driverHook(nullptr);

// The cast is unchecked, so a unit's result slot must hold a zxing::Result or nothing; an empty
// slot gives null.
zxing::Result* GetUnitResult(const QTXCodeAreaUnit& unit) { return static_cast<zxing::Result*>(unit.result.Get()); }

QtxImgROI::QtxImgROI(const std::string& name, const VLRect& rect, const VLRef<CImageParameters>& imageParameters)
    : m_intermediateResults(nullptr),
      m_decodeFromIntermediateResults(false),
      m_roiId(g_roiIdCounter.fetch_add(1)),
      m_imageParameters(imageParameters),
      m_regionName(name),
      m_textureDetected(false),
      m_predetectedThreshold(-1),
      m_imageResults(nullptr),
      m_rpmColourArgumentIndex(0),
      m_binarizationCount(-1),
      m_localizationMode(2),
      m_startTime(0),
      m_frameMode(false),
      m_predetectedRegionId(-1),
      m_framePad(0),
      m_decodeSerial(0) {
    // The rectangle is inherited, so it is assigned here and cannot stand in the initialiser list.
    m_roiRect = rect;
}

// A copy has the same region id and decode serial as its source, and its raw pointers refer to the
// same caller-owned lists.
QtxImgROI::QtxImgROI(const QtxImgROI& other) = default;
QtxImgROI& QtxImgROI::operator=(const QtxImgROI& other) = default;

QtxImgROI::~QtxImgROI() { ReleaseTextAreas(); }

// Only the member lists are emptied; the units, their areas and their results stay, because later
// modes still compare new areas with them.
void QtxImgROI::ClearDerived() {
    VLContourImg::ClearDerived();
    // The 1D block indexes point into block lists that no longer exist.
    for (VLRef<QTXCodeAreaUnit>& unit : m_codeAreaUnits)
        if (unit && unit->area) unit->area->memberList.clear();
}

const VLRef<VLObjectBase>& QtxImgROI::MicroRapFits() {
    if (!m_microRapFits) m_microRapFits = VLRef<VLObjectBase>(new MicroRapFitMemo());
    return m_microRapFits;
}

void QtxImgROI::ReleaseTextAreas() { m_textAreas.clear(); }

void QtxImgROI::ResetRoiIdCounter() { g_roiIdCounter.store(0); }

void QtxImgROI::SetLocalizationDriverHook(LocalizationDriverHook hook) { s_driverHook.store(hook); }

std::string QtxImgROI::GetLocalizationModeName(int mode) {
    // The unsigned cast lets a negative int match the top-bit case. Modes are compared whole, so a
    // combination such as 2 | 4 = 6 falls to the default.
    switch (static_cast<uint32_t>(mode)) {
        case 0: return "SKIP";
        case 1: return "Auto";
        case 2: return "CONNECTED_BLOCKS";
        case 4: return "STATISTICS";
        case 8: return "LINES";
        case 16: return "SCAN_DIRECTLY";
        case 32: return "STATISTICS_MARKS";
        case 64: return "STATISTICS_POSTAL_CODE";
        case 128: return "CENTRE";
        case 256: return "ONED_FAST_SCAN";
        case 0x80000000u: return "REV";
        default: return "unkown";
    }
}

std::string QtxImgROI::GetPreprocessingModeName(int mode, int index) {
    const char* name;
    switch (static_cast<uint32_t>(mode)) {
        case 0: name = "IPM_SKIP"; break;
        case 1: name = "IPM_AUTO"; break;
        case 2: name = "IPM_GENERAL"; break;
        case 4: name = "IPM_GRAY_EQUALIZE"; break;
        case 8: name = "IPM_GRAY_SMOOTH"; break;
        case 16: name = "IPM_SHARPEN_SMOOTH"; break;
        case 32: name = "IPM_MORPHOLOGY"; break;
        case 0x80000000u: name = "IPM_REV"; break;
        default: name = "unkown"; break;
    }
    char text[64];
    // Mode 2 with index 1 gives "IPM_GENERAL1". The longest name plus any int fits the buffer.
    std::snprintf(text, sizeof(text), "%s%d", name, index);
    return text;
}

std::string QtxImgROI::GetBinarizationModeName(int index) {
    char text[32];
    std::snprintf(text, sizeof(text), "binMode%d", index);
    return text;
}

void FillImageIntermediateResult(const VLRef<VLMatrix>& image, tagIntermediateResult* record) {
    AttachImageToIntermediateResult(image, record);
}

bool IsResultReliable(const zxing::Result* result) {
    if (!result) return false;
    const uint32_t format = static_cast<uint32_t>(result->GetBarcodeFormat());
    const bool weakFamily = (format & 0x3007FFu) != 0 || (format & 0x3F800u) != 0 ||
                            (static_cast<uint32_t>(result->GetBarcodeFormat2()) & 4u) != 0;
    // The weak families need a confidence of at least 16, so 15 fails; every format must also pass
    // IsFirmResult.
    return (!weakFamily || result->GetConfidence() > 15) && IsFirmResult(*result);
}

VLRef<zxing::BitMatrix> StackBitMatrices(const zxing::BitMatrix& first, const zxing::BitMatrix& second) {
    VLRef<zxing::BitMatrix> out(new zxing::BitMatrix(std::max(first.GetWidth(), second.GetWidth()),
                                                     first.GetHeight() + second.GetHeight()));
    size_t row = 0;
    // The second matrix is written first and so ends up on top. With first 100x30 and second
    // 80x10, the output is 100x40: second fills rows 0 to 9, first starts at row 10, and both are
    // aligned at column 0.
    for (const zxing::BitMatrix* m : {&second, &first}) {
        for (size_t y = 0; y < m->GetHeight(); ++y, ++row) {
            for (size_t x = 0; x < m->GetWidth(); ++x)
                if (m->Get(x, y)) out->Set(x, row);
        }
    }
    return out;
}

}  // namespace qtx
}  // namespace velorin
