// Shared helpers of the decode-stage tests: a region with images, located areas and results,
// 1D format records, and stand-ins for module-table entries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Korvath.h"
#include "decode/CodeAreaDecoder.h"
#include "matrix/DecoderResult.h"
#include "modules/QTXModuleLoader.h"
#include "region/QtxImgROI.h"

namespace stagetest {

using velorin::VLMatrix;
using velorin::VLRef;
using velorin::qtx::BinCandidateTask;
using velorin::qtx::BinCandidateTaskList;
using velorin::qtx::CodeAreaDecoder;
using velorin::qtx::CodeAreaDecodeUnit;
using velorin::qtx::CodeAreaNestedRecord;
using velorin::qtx::QTX_CodeArea;
using velorin::qtx::QTXCodeAreaUnit;
using velorin::qtx::QtxImgROI;

// Corners run clockwise from the top left, with the far ones at x + w and y + h. Module size 2 and
// angle 0 are fixed; a test that needs other values changes them on the returned area.
inline VLRef<QTX_CodeArea> MakeArea(int x, int y, int w, int h, int group, int imageW = 1000, int imageH = 800) {
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(imageW, imageH));
    const VLPoint_<int> corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    area->SetCorners(corners);
    area->formatContainer.locatedFormatGroup = group;
    area->moduleSize = 2.0f;
    area->angle = 0;
    return area;
}

inline VLRef<zxing::Result> MakeResult(int format, const std::string& text, int confidence,
                                       const std::vector<VLPoint_<float>>& points = {}) {
    zxing::ResultPointList pts;
    for (const VLPoint_<float>& p : points) pts.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(p.x, p.y, true)));
    // The bytes are taken from the text with its explicit length, so a zero byte inside the text
    // does not cut them short.
    VLRef<zxing::Result> r(new zxing::Result(text, zxing::NewByteArrayOf(text.size(), text.data()),
                                             zxing::ByteArrayRef(), pts, format, 0));
    r->confidence = confidence;
    return r;
}

inline CodeAreaNestedRecord OnedRecord(int32_t format, int32_t score0, int32_t score1, int32_t overall = 0) {
    CodeAreaNestedRecord r;
    velorin::qtx::SetOnedRecordFormats(r, format, 0);
    velorin::qtx::SetOnedRecordScore(r, 0, score0);
    velorin::qtx::SetOnedRecordScore(r, 1, score1);
    // Written last and directly, so the given overall value stands whatever the two score setters
    // leave in this word.
    r.scoreWords[2] = overall;
    return r;
}

// A white image with a dark bar pattern: bars of the given widths (pixels), one module apart.
inline VLRef<VLMatrix> GreyImage(int width, int height, uint8_t value = 255) {
    // The matrix takes rows before columns, hence height first. One value fills the whole image,
    // and a test that needs a pattern draws it afterwards.
    VLRef<VLMatrix> m(new VLMatrix(height, width, CV_8UC1));
    m->Mat().setTo(value);
    return m;
}

// A region of the template whose images are all the given grey image (scale 1, origin 0, 0).
struct RegionFixture {
    explicit RegionFixture(const VLRef<CImageParameters>& p, int width = 1000, int height = 800)
        : params(p), region("r", velorin::VLRect{0, 0, width, height}, p) {
        region.m_runTimeParameter = new velorin::qtx::CRunTimeParameter();
        SetImage(GreyImage(width, height));
    }
    // The three grey slots share one matrix, so a later write to it shows in all three. The binary
    // image is a separate matrix made here and does not follow such a write; call this again after
    // changing pixels. The threshold is strict: 128 becomes 0 and 129 becomes 255.
    void SetImage(const VLRef<VLMatrix>& grey) {
        region.m_fullResolutionImage = grey;
        region.m_grayImage = grey;
        region.m_preprocessedImage = grey;
        VLRef<VLMatrix> binary(new VLMatrix());
        cv::threshold(grey->Mat(), binary->Mat(), 128, 255, cv::THRESH_BINARY);
        binary->SetBinary(true);
        region.m_binaryImage = binary;
        region.m_scale = 1;
    }
    VLRef<CImageParameters> params;
    QtxImgROI region;
};

inline VLRef<CImageParameters> Template(uint32_t formats = 0x3007FF, uint32_t formats2 = 0) {
    VLRef<CImageParameters> p(new CImageParameters());
    p->SetBarcodeFormatIds(formats);
    p->SetBarcodeFormatIds_2(formats2);
    return p;
}

// Replaces module-table entries of the process loader while alive and puts the table back after.
class ModuleTableScope {
public:
    // Takes a copy of the whole table, so a test may overwrite any number of entries. Scopes
    // nested in one another unwind correctly because the inner one is destroyed first.
    ModuleTableScope() : m_saved(Table()) {}
    ~ModuleTableScope() { Table() = m_saved; }
    // A copied scope would write its saved table back a second time, possibly over entries set in
    // between.
    ModuleTableScope(const ModuleTableScope&) = delete;
    ModuleTableScope& operator=(const ModuleTableScope&) = delete;

    static velorin::qtx::QTXModuleFunctionTable& Table() {
        velorin::qtx::QTXModuleLoader& loader = velorin::qtx::QTXModuleLoader::GetInstance();
        // Binding comes before the table is handed out, so that the constructor saves a bound
        // table to put back.
        loader.BindModuleFunctions();
        return loader.*Access::Position();
    }

private:
    // Reaches a member that is not public without changing the loader. A derived class may name an
    // inherited protected member, and the resulting pointer to member has the base class type, so
    // it applies to the loader itself. No Access object is ever created.
    struct Access : velorin::qtx::QTXModuleLoader {
        static velorin::qtx::QTXModuleFunctionTable velorin::qtx::QTXModuleLoader::*Position() {
            return &Access::m_table;
        }
    };
    velorin::qtx::QTXModuleFunctionTable m_saved;
};

}  // namespace stagetest
