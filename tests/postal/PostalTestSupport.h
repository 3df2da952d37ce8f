// Shared helpers of the postal decoder tests: templates with postal formats, the zint fixtures
// of tests/data/postal and decoders that keep the bar list they were handed.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "params/FormatParameters.h"
#include "params/ImageParameters.h"
#include "postal/FourStateBarcodeDecoder.h"
#include "postal/PostalDecoding.h"
#include "postal/TwoStateBarcodeDecoder.h"
#include "postal/TwoTrackPharmaCodeDecoder.h"

namespace postaltest {

using namespace velorin;
using namespace velorin::qtx;
typedef VLPoint_<int> P;

// Bits 0x100000 to 0x1000000 plus 0x8. A test takes a format out by clearing its bit, as
// kAllPostal & ~0x8 does for the two-track Pharmacode.
const int32_t kAllPostal = 0x1F00000 | 0x8;

// A template reading the given second-mask formats; each spec is (format bit, mirror mode).
inline VLRef<CImageParameters> Params(int32_t mask2 = kAllPostal, const std::vector<std::pair<int32_t, int>>& specs = {},
                                      const char* australiaTable = nullptr) {
    VLRef<CImageParameters> p(new CImageParameters());
    // The first mask is cleared so that only formats of the second one are asked for.
    p->SetBarcodeFormatIds(0);
    p->SetBarcodeFormatIds_2(static_cast<uint32_t>(mask2));
    std::vector<CFormatParameters> list;
    for (const auto& s : specs) {
        CFormatParameters f;
        f.SetBarcodeFormatIds(0);
        f.SetBarcodeFormatIds_2(s.first);
        f.SetMirrorMode(s.second);
        // The table reaches only a spec for 0x800000; without such a spec the argument has no
        // effect.
        if (australiaTable && s.first == 0x800000) f.SetAustralianPostEncodingTable(australiaTable);
        list.push_back(f);
    }
    if (!specs.empty()) p->SetFormatParametersList(list);
    return p;
}

inline VLRef<QTX_CodeArea> Area(int width, int height, int angle = 0, float moduleSize = 3.0f, int kind = 3) {
    VLRef<QTX_CodeArea> a(new QTX_CodeArea(width, height));
    // Corners are pixel positions, hence width - 1, and run from the top left by way of the top
    // right. The angle below is only stored: the corners stay upright whatever it is.
    const P c[4] = {P(0, 0), P(width - 1, 0), P(width - 1, height - 1), P(0, height - 1)};
    a->SetCorners(c);
    a->formatContainer.locatedFormatGroup = 512;
    a->angle = angle;
    a->moduleSize = moduleSize;
    a->postalKind = kind;
    return a;
}

inline std::vector<int> Digits(const std::string& s) {
    std::vector<int> v;
    for (char c : s) v.push_back(c - '0');
    return v;
}

inline BarStateList Bars(const std::vector<int>& states, int confidence = 90) {
    BarStateList bars;
    for (int s : states) {
        BarStateRecord b{s, 0, 0, confidence};
        SetBarState(b, s);
        bars.push_back(b);
    }
    return bars;
}

// Each bar fills 32 columns of row 0, lowest bit first: state 3 in bar 2 sets columns 64 and 65,
// read back as 1 + 2. The result must have its samplingMatrix, since it is dereferenced without a
// test.
inline std::vector<int> StatesOf(const zxing::Result& r) {
    std::vector<int> states;
    const zxing::BitMatrix& m = *r.samplingMatrix;
    for (size_t i = 0; i < m.GetWidth() / 32; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < 32; ++b)
            if (m.Get(32 * i + static_cast<size_t>(b), 0)) v |= 1u << b;
        states.push_back(static_cast<int>(v));
    }
    return states;
}

struct StateFixture {
    std::string symbology, input, text;
    std::vector<int> states;
};

// Reads one tab-separated line per fixture, in the order of the struct's fields. Blank lines are
// dropped through their empty symbology, and a file that does not open gives an empty list.
inline std::vector<StateFixture> LoadStateFixtures() {
    std::vector<StateFixture> out;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/postal/states.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        StateFixture f;
        std::string states;
        std::getline(fields, f.symbology, '\t');
        std::getline(fields, f.input, '\t');
        std::getline(fields, f.text, '\t');
        std::getline(fields, states, '\t');
        f.states = Digits(states);
        if (!f.symbology.empty()) out.push_back(f);
    }
    return out;
}

struct CropFixture {
    std::string file, symbology, text;
    int angle = 0;
    int bar = 0;
    std::vector<P> referencePoints;
};

inline std::vector<CropFixture> LoadCropFixtures() {
    std::vector<CropFixture> out;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/postal/crops.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        CropFixture f;
        std::string angle, bar, points;
        std::getline(fields, f.file, '\t');
        std::getline(fields, f.symbology, '\t');
        std::getline(fields, f.text, '\t');
        std::getline(fields, angle, '\t');
        std::getline(fields, bar, '\t');
        std::getline(fields, points, '\t');
        // Must stay ahead of the conversions: std::stoi throws on an empty string, so a blank line
        // would end the test.
        if (f.file.empty()) continue;
        f.angle = std::stoi(angle);
        f.bar = std::stoi(bar);
        std::istringstream ps(points);
        std::string p;
        // Points are split at white space, then at the comma: "12,34 56,78" gives (12, 34) and
        // (56, 78).
        while (ps >> p) {
            const size_t comma = p.find(',');
            f.referencePoints.push_back(P(std::stoi(p.substr(0, comma)), std::stoi(p.substr(comma + 1))));
        }
        out.push_back(f);
    }
    return out;
}

inline std::vector<int> FixtureStates(const std::string& symbology, const std::string& input) {
    for (const StateFixture& f : LoadStateFixtures())
        if (f.symbology == symbology && f.input == input) return f.states;
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with an
    // empty list. The ASSERT macros cannot be used here, as they need a function returning void.
    ADD_FAILURE() << symbology << " " << input << " not in the fixtures";
    return {};
}

// A run of a probe line, in 1/10000 of the line.
inline ProbeLineRun Span(int start, int width, int colour) {
    ProbeLineRun r{};
    r.start = start;
    r.width = width;
    r.colour = colour;
    return r;
}

inline VLRef<VLMatrix> WhiteImage(int width, int height) {
    // VLMatrix takes rows before columns, the other way round from this function's parameters.
    VLRef<VLMatrix> m(new VLMatrix(height, width, CV_8UC1));
    m->Mat().setTo(255);
    return m;
}

inline VLRef<VLMatrix> LoadBinary(const std::string& file) {
    int error = 0;
    // The error code goes no further, so a caller has to test the image itself, as with IsEmpty().
    VLRef<VLMatrix> image = VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA) + "/postal/" + file).c_str(), &error, 0);
    image->SetBinary(true);
    return image;
}

inline bool IsFourState(const std::string& s) {
    return s == "USPS_IMAIL" || s == "AUSPOST" || s == "AUSREPLY" || s == "AUSROUTE" || s == "AUSREDIRECT" ||
           s == "RM4SCC";
}

// The Australia Post text holds the FCC and the parity values around the fields zint took in.
inline std::string ComparableText(const std::string& symbology, const std::string& text) {
    if (symbology.compare(0, 3, "AUS") != 0) return text;
    // Cuts at the outermost commas, so commas inside stay: "11,12,AB,7" gives "12,AB". With no
    // comma or a single one the text comes back whole.
    const size_t a = text.find(','), b = text.rfind(',');
    if (a == std::string::npos || b == a) return text;
    return text.substr(a + 1, b - a - 1);
}

// A four-state decoder that keeps the bar list handed to its format selection.
class CapturingFourStateDecoder : public QTXFourStateBarcodeDecoder {
public:
    using QTXFourStateBarcodeDecoder::QTXFourStateBarcodeDecoder;
    VLRef<zxing::Result> DecodeBarStates(BarStateList& bars, bool fromLines, bool upsideDown,
                                         PostalProbeLines* lines) override {
        // Copied before the base class runs, which gets the list by reference and may change it. A
        // further call replaces the copy, while the counter keeps rising.
        captured = bars;
        ++calls;
        return QTXFourStateBarcodeDecoder::DecodeBarStates(bars, fromLines, upsideDown, lines);
    }
    BarStateList captured;
    int calls = 0;
};

}  // namespace postaltest
