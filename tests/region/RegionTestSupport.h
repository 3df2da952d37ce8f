// Shared helpers of the region tests: a scripted decode stage and localisation driver, and
// small builders of templates, areas and results.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Korvath.h"
#include "decode/CodeAreaDecoder.h"
#include "matrix/DecoderResult.h"
#include "region/QtxImgROI.h"

namespace regiontest {


using velorin::VLRef;
using velorin::qtx::CodeAreaDecoder;
using velorin::qtx::QTX_CodeArea;
using velorin::qtx::QTXCodeAreaUnit;
using velorin::qtx::QtxImgROI;

// One call of the decode stage as the fake decoder saw it.
struct DecodeCall {
    std::string name;
    int group;
    std::vector<int> deblurModes;  // empty: no list handed over
    // Tells a null list from an empty one, since deblurModes stays empty in both cases.
    bool deblurListGiven;
    int remaining;
};

// Stands in for the decode stage while alive; decide() may put a result on the unit.
class FakeDecoder {
public:
    // Gets the unit being decoded and the caller's result list. Neither is filled on its behalf,
    // so a callback that simulates a decode sets unit.result and appends to the list itself.
    typedef std::function<void(QTXCodeAreaUnit&, zxing::ResultList&)> Decide;
    explicit FakeDecoder(Decide decide = Decide()) {
        // Only one instance may be alive at a time: a second one would take over this slot, and
        // the first destructor to run would unhook both.
        Current() = this;
        m_decide = std::move(decide);
        // The hook goes in last, when the slot and the callback are ready for a call.
        CodeAreaDecoder::SetDecodeHook(&Hook);
    }
    ~FakeDecoder() {
        // The hook goes before the slot is cleared, so a later decode cannot reach a destroyed
        // object.
        CodeAreaDecoder::SetDecodeHook(nullptr);
        Current() = nullptr;
    }
    // The slot holds this object's address, and a copy's destructor would unhook the original.
    FakeDecoder(const FakeDecoder&) = delete;
    FakeDecoder& operator=(const FakeDecoder&) = delete;

    std::vector<DecodeCall> calls;

private:
    // A static inside an inline member function gives every test file that includes this header
    // the same slot, with no separate definition.
    static FakeDecoder*& Current() {
        static FakeDecoder* current = nullptr;
        return current;
    }
    static void Hook(CodeAreaDecoder& decoder, zxing::ResultList& results, zxing::ResultList&, QTXCodeAreaUnit& unit,
                     int remaining, const std::vector<velorin::qtx::DeblurModeEntry>* deblur) {
        FakeDecoder* self = Current();
        if (!self) return;
        // The call is recorded before the callback runs, so group is the value handed over even if
        // the callback changes the area. The unit must have an area.
        DecodeCall call{decoder.GetName(), unit.area->formatContainer.locatedFormatGroup, {}, deblur != nullptr,
                        remaining};
        if (deblur)
            for (const velorin::qtx::DeblurModeEntry& e : *deblur) call.deblurModes.push_back(e.Mode);
        self->calls.push_back(call);
        // Without a callback the call is still recorded and the unit stays undecoded.
        if (self->m_decide) self->m_decide(unit, results);
    }
    Decide m_decide;
};

// Stands in for every localisation driver while alive.
class FakeDriver {
public:
    typedef std::function<void(QtxImgROI&, const velorin::qtx::LocalizationModeEntry&)> Run;
    explicit FakeDriver(Run run) {
        Current() = std::move(run);
        QtxImgROI::SetLocalizationDriverHook(&Hook);
    }
    ~FakeDriver() {
        QtxImgROI::SetLocalizationDriverHook(nullptr);
        // Emptying the function also drops its captures, which may refer to locals of the finished
        // test.
        Current() = nullptr;
    }
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

private:
    // The callback itself sits in the static slot, so the object has no state of its own and,
    // again, only one may be alive at a time.
    static Run& Current() {
        static Run run;
        return run;
    }
    static void Hook(QtxImgROI& region, const velorin::qtx::LocalizationModeEntry& entry) {
        if (Current()) Current()(region, entry);
    }
};

// The raw bytes are built from the same characters as the text. For a format of the second mask,
// pass 0 as format and the value as format2.
inline VLRef<zxing::Result> MakeResult(int format, const std::string& text, int confidence, int format2 = 0) {
    VLRef<zxing::Result> r(new zxing::Result(text, zxing::NewByteArrayOf(text.size(), text.data()),
                                             zxing::ByteArrayRef(), {}, format, 0));
    r->barcodeFormat2 = format2;
    r->confidence = confidence;
    return r;
}

// An axis-parallel area of the given group.
inline VLRef<QTX_CodeArea> MakeArea(int x, int y, int w, int h, int group, int imageSize = 4096) {
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(imageSize, imageSize));
    // Corners run clockwise on screen from the top left: MakeArea(20, 0, 9, 9, 8) gives (20,0),
    // (29,0), (29,9), (20,9).
    const VLPoint_<int> corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    area->SetCorners(corners);
    area->formatContainer.locatedFormatGroup = group;
    return area;
}

inline VLRef<QTXCodeAreaUnit> MakeUnit(const VLRef<QTX_CodeArea>& area, int binarizationCount = 0) {
    return VLRef<QTXCodeAreaUnit>(new QTXCodeAreaUnit(area, binarizationCount));
}

// Attaches the result without judging it, so no run's count changes here.
inline VLRef<QTXCodeAreaUnit> DecodedUnit(const VLRef<QTX_CodeArea>& area, const VLRef<zxing::Result>& result,
                                          int binarizationCount = 0) {
    VLRef<QTXCodeAreaUnit> unit = MakeUnit(area, binarizationCount);
    unit->result = result.Get();
    return unit;
}

// An expected count of 0 sets no target.
inline VLRef<CImageParameters> Template(int expected = 0) {
    VLRef<CImageParameters> p(new CImageParameters());
    p->SetExpectedBarcodesCount(expected);
    return p;
}

// A region of the template with its own run record.
inline QtxImgROI MakeRegion(const VLRef<CImageParameters>& params, int width = 64, int height = 64) {
    QtxImgROI region("r", velorin::VLRect{0, 0, width, height}, params);
    // A fresh record starts with nothing counted and the stop flag clear, so regions sharing a
    // template do not share counts.
    region.m_runTimeParameter = new velorin::qtx::CRunTimeParameter();
    return region;
}

}  // namespace regiontest
