// DotCode from images at the reader: each listed image is thresholded, handed to the DotCode
// reader with its symbol's quadrilateral as the located area, and, when that finds nothing, cut
// out upright and handed to the deblur path as the decode stage does. Counters give the read rate
// of each condition with and without the deblur path and the median milliseconds per image.
//
// The list is KORVATH_DOTCODE_CORPUS/corpus.txt when that variable names a folder written by
// `scripts/make-maxidot-fixtures.py --dotcode-corpus FOLDER SAMPLES` (condition, file, text in
// hex, module size, four corners a line), else the committed tests/data/maxidot/dot-images.txt.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "decode/MaxiCodeDotCodeReaders.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/VLMatrix.h"
#include "maxidot/DotCodeDeblur.h"

using velorin::VLMatrix;
using velorin::VLRef;

namespace {

struct DotImage {
    std::string condition;
    std::string path;
    std::string text;
    float module = 0;
    VLPoint_<int> corners[4];
};

std::vector<DotImage> LoadList() {
    std::vector<DotImage> list;
    const char* corpus = std::getenv("KORVATH_DOTCODE_CORPUS");
    const std::string folder = corpus ? std::string(corpus) : std::string(KORVATH_TEST_DATA) + "/maxidot";
    std::ifstream in(folder + (corpus ? "/corpus.txt" : "/dot-images.txt"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        DotImage image;
        std::string file, hex;
        if (corpus) fields >> image.condition;
        fields >> file >> hex >> image.module;
        for (VLPoint_<int>& p : image.corners) fields >> p.x >> p.y;
        if (!fields) continue;
        if (!corpus) image.condition = file.substr(0, file.rfind('.'));
        image.path = folder + "/" + file;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            image.text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        list.push_back(image);
    }
    return list;
}

// Clockwise on screen from the corner nearest the top-left, grown by a module.
void LocatedQuad(const DotImage& image, VLPoint_<int> out[4]) {
    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i) c[i] = image.corners[i];
    const long turn = static_cast<long>(c[1].x - c[0].x) * (c[2].y - c[1].y) -
                      static_cast<long>(c[1].y - c[0].y) * (c[2].x - c[1].x);
    if (turn < 0) std::swap(c[1], c[3]);
    int first = 0;
    for (int i = 1; i < 4; ++i)
        if (c[i].x + c[i].y < c[first].x + c[first].y) first = i;
    const float cx = (c[0].x + c[1].x + c[2].x + c[3].x) / 4.0f, cy = (c[0].y + c[1].y + c[2].y + c[3].y) / 4.0f;
    for (int i = 0; i < 4; ++i) {
        const VLPoint_<int>& p = c[(first + i) % 4];
        const float dx = p.x - cx, dy = p.y - cy, len = std::max(1.0f, std::sqrt(dx * dx + dy * dy));
        out[i] = VLPoint_<int>(static_cast<int>(p.x + image.module * dx / len),
                               static_cast<int>(p.y + image.module * dy / len));
    }
}

// The reader on the thresholded image; then the deblur path on the area cut out upright.
std::string ReadOne(const DotImage& image, bool deblur) {
    int error = 0;
    VLRef<VLMatrix> grey(VLMatrix::LoadFromFile(image.path.c_str(), &error, 2));
    if (error != 0 || !grey || grey->IsEmpty()) return std::string();
    VLRef<VLMatrix> binary(new VLMatrix());
    cv::threshold(grey->Mat(), binary->Mat(), 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    VLPoint_<int> q[4];
    LocatedQuad(image, q);
    velorin::qtx::QTX_CodeArea area(grey->Cols(), grey->Rows());
    area.SetCorners(q);
    area.moduleSize = image.module;
    velorin::qtx::DotCodeReader reader(nullptr, nullptr, &area, nullptr);
    VLRef<VLMatrix> moduleGrey;
    VLRef<zxing::Result> result = reader.Decode(binary, grey, moduleGrey);
    if (result) return result->GetText();
    if (!deblur) return std::string();
    const auto side = [&](int a, int b) { return std::hypot(q[b].x - q[a].x, q[b].y - q[a].y); };
    const int w = static_cast<int>(std::max(side(0, 1), side(3, 2))), h = static_cast<int>(std::max(side(1, 2), side(0, 3)));
    const int margin = static_cast<int>(image.module) + 10;
    std::vector<VLPoint_<float>> from, to;
    const int rect[4][2] = {{margin, margin}, {margin + w, margin}, {margin + w, margin + h}, {margin, margin + h}};
    VLPoint_<int> upright[4];
    for (int i = 0; i < 4; ++i) {
        from.emplace_back(static_cast<float>(q[i].x), static_cast<float>(q[i].y));
        to.emplace_back(static_cast<float>(rect[i][0]), static_cast<float>(rect[i][1]));
        upright[i] = VLPoint_<int>(rect[i][0], rect[i][1]);
    }
    VLRef<VLMatrix> transform;
    velorin::GetPerspectiveTransform(&transform, from, to);
    if (!transform) return std::string();
    VLRef<VLMatrix> cut(new VLMatrix());
    velorin::VLWarpPerspective(grey.Get(), cut.Get(), transform.Get(), w + 2 * margin, h + 2 * margin, 1, 255);
    velorin::qtx::DeblurDotCode path(cut, upright, nullptr, nullptr, nullptr, image.module);
    return path.result ? path.result->GetText() : std::string();
}

void BM_DotCodeImages(benchmark::State& state) {
    const bool deblur = state.range(0) != 0;
    const std::vector<DotImage> list = LoadList();
    if (list.empty()) state.SkipWithError("no DotCode images listed");
    std::map<std::string, std::pair<int, int>> rates;  // condition: read, total
    int wrong = 0;
    std::vector<double> times;
    for (auto _ : state) {
        rates.clear();
        times.clear();
        wrong = 0;
        for (const DotImage& image : list) {
            const auto start = std::chrono::steady_clock::now();
            const std::string text = ReadOne(image, deblur);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            std::pair<int, int>& r = rates[image.condition];
            ++r.second;
            if (text == image.text) ++r.first;
            else if (!text.empty()) ++wrong;
        }
    }
    int read = 0;
    for (const auto& r : rates) {
        state.counters[r.first] = 100.0 * r.second.first / std::max(1, r.second.second);
        read += r.second.first;
    }
    state.counters["all"] = 100.0 * read / std::max<size_t>(1, list.size());
    state.counters["wrong"] = wrong;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
}
BENCHMARK(BM_DotCodeImages)->Arg(0)->Arg(1)->ArgName("deblur")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
