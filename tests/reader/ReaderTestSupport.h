// Shared helpers of the reader tests: results handed to regions through the region decode
// hook, and small image and template builders.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Korvath.h"
#include "matrix/DecoderResult.h"
#include "matrix/Result.h"
#include "region/QtxImgROI.h"

namespace readertest {

// Format name and text of every result of the reader's last decode, in result order.
typedef std::vector<std::pair<std::string, std::string>> FormatTexts;
inline FormatTexts CollectFormatTexts(velorin::qtx::CBarcodeReader& reader) {
    FormatTexts found;
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    if (!results) return found;
    for (int i = 0; i < results->resultsCount; ++i) {
        // The public records are packed: their pointers are read by value.
        const char* format = results->results[i]->barcodeFormatString;
        const char* text = results->results[i]->barcodeText;
        found.emplace_back(format ? format : "", text ? text : "");
    }
    velorin::qtx::CBarcodeReader::FreeTextResults(&results);
    return found;
}

// The time limit runs on the wall clock: a reader whose results, not its speed, are under test
// gets ten minutes, so that a loaded machine never cuts a slow sanitizer-build decode short.
constexpr int kAllTheTimeNeeded = 600000;
inline void AllowAllTheTimeNeeded(velorin::qtx::CBarcodeReader& reader) {
    tagPublicRuntimeSettings settings;
    ASSERT_EQ(0, reader.GetRuntimeSettings(&settings));
    settings.timeout = kAllTheTimeNeeded;
    char error[256] = {0};
    ASSERT_EQ(0, reader.UpdateRuntimeSettings(&settings, error, sizeof(error))) << error;
}

// DecodeFile (expected to answer 0), then the results as above.
inline FormatTexts DecodeFileTexts(velorin::qtx::CBarcodeReader& reader, const std::string& path) {
    EXPECT_EQ(0, reader.DecodeFile(path.c_str(), "")) << path;
    return CollectFormatTexts(reader);
}

using velorin::VLRef;
using velorin::qtx::QtxImgROI;

// The function every decoded region runs, once per region decode, in place of its first
// localisation driver while a RegionScript is alive.
class RegionScript {
public:
    explicit RegionScript(std::function<void(QtxImgROI&)> fn) {
        std::lock_guard<std::mutex> lock(Mutex());
        Function() = std::move(fn);
        QtxImgROI::SetLocalizationDriverHook(&Call);
    }
    ~RegionScript() {
        QtxImgROI::SetLocalizationDriverHook(nullptr);
        std::lock_guard<std::mutex> lock(Mutex());
        Function() = nullptr;
    }
    RegionScript(const RegionScript&) = delete;
    RegionScript& operator=(const RegionScript&) = delete;

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::function<void(QtxImgROI&)>& Function() {
        static std::function<void(QtxImgROI&)> f;
        return f;
    }
    static void Call(QtxImgROI& region, const velorin::qtx::LocalizationModeEntry&) {
        // Later drivers of the same region decode pass. Addresses and region ids repeat from
        // one decode to the next (freed memory is reused), the decode serial does not.
        thread_local uint64_t lastDecode = 0;
        if (region.m_decodeSerial == lastDecode) return;
        lastDecode = region.m_decodeSerial;
        std::function<void(QtxImgROI&)> fn;
        {
            std::lock_guard<std::mutex> lock(Mutex());
            fn = Function();
        }
        if (fn) fn(region);
    }
};

// Files a decoded result in the region as a located unit.
inline void AddResult(QtxImgROI& region, const VLRef<zxing::Result>& result) {
    VLRef<velorin::qtx::QTXCodeAreaUnit> unit(new velorin::qtx::QTXCodeAreaUnit(8, 8, region.m_binarizationCount));
    unit->result = result.Get();
    region.m_codeAreaUnits.push_back(unit);
}

// A decoded result with the quadrilateral (x0, y0) .. (x3, y3).
inline VLRef<zxing::Result> MakeResult(int format1, int format2, const std::string& text, int confidence,
                                       std::vector<float> corners) {
    zxing::ResultPointList points;
    for (size_t i = 0; i + 1 < corners.size(); i += 2)
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(corners[i], corners[i + 1], true)));
    VLRef<zxing::Result> r(new zxing::Result(text, zxing::NewByteArrayOf(text.size(), text.data()),
                                             zxing::ByteArrayRef(), points, format1, 0, 0, 0, 0));
    r->barcodeFormat2 = format2;
    r->confidence = confidence;
    return r;
}

// Axis-parallel square quadrilateral.
inline std::vector<float> Square(float x, float y, float side) {
    return {x, y, x + side, y, x + side, y + side, x, y + side};
}

inline std::vector<unsigned char> GreyImage(int width, int height, unsigned char value = 200) {
    return std::vector<unsigned char>(static_cast<size_t>(width) * height, value);
}

// Owns an array handed out by the reader.
struct ResultsHolder {
    tagTextResultArray* array = nullptr;
    ~ResultsHolder() { velorin::qtx::CBarcodeReader::FreeTextResults(&array); }
    int Count() const { return array ? array->resultsCount : -1; }
    tagTextResult& operator[](int i) const { return *array->results[i]; }
};

inline std::string DataPath(const std::string& name) { return std::string(KORVATH_TEST_DATA) + "/" + name; }

// The rows of a fixture table (one case a line, fields separated by tabs); fails the test when
// the file is missing or holds no row.
inline std::vector<std::vector<std::string>> ReadFixtureTable(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    EXPECT_TRUE(in.is_open()) << path;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == '\t')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        rows.push_back(fields);
    }
    EXPECT_FALSE(rows.empty()) << path;
    return rows;
}

// The rows of a fixture table whose header line starts with '#', without that line.
inline std::vector<std::vector<std::string>> ReadFixtureIndex(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::vector<std::string>& row : ReadFixtureTable(path))
        if (row[0].compare(0, 1, "#") != 0) rows.push_back(row);
    return rows;
}

// Every format and one of the second group (BF2_...), with all the time a page needs.
inline void RequestEveryFormatAnd(velorin::qtx::CBarcodeReader& reader, const std::string& format2) {
    const std::string settings = "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"p\", \"BarcodeFormatIds\": "
                                 "[\"BF_ALL\"], \"BarcodeFormatIds_2\": [\"" + format2 + "\"]}}";
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(settings.c_str(), CM_REPLACE_EXISTING));
    AllowAllTheTimeNeeded(reader);
}

// The formats and deformation-resisting modes given (each a list of quoted names), with all the
// time a deformed symbol needs; no modes keeps the default template.
inline void UseDeformationModes(velorin::qtx::CBarcodeReader& reader, const std::string& formats, const char* modes) {
    if (modes) {
        const std::string settings = "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"deform\",\"BarcodeFormatIds\":[" +
                                     formats + "],\"DeformationResistingModes\":[" + modes + "]}}";
        char error[256] = {0};
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(settings.c_str(), CM_REPLACE_EXISTING, error, sizeof(error)))
            << error;
    }
    AllowAllTheTimeNeeded(reader);
}

}  // namespace readertest
