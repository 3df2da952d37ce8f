// Element-width fixtures of 1D lines and the runs a scan line would give for them.
#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/ProbeLine.h"

namespace onedtest {

struct LineFixture {
    std::string label;
    std::string expected;
    std::vector<int> modules;  // element widths in modules, space first
};

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::vector<LineFixture> LoadFixtures(const std::string& name) {
    std::vector<LineFixture> out;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/oned/" + name + ".txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        LineFixture f;
        std::string hex, widths;
        std::getline(fields, f.label, '\t');
        std::getline(fields, hex, '\t');
        std::getline(fields, widths);
        f.expected = FromHex(hex);
        std::istringstream w(widths);
        int v;
        while (w >> v) f.modules.push_back(v);
        out.push_back(f);
    }
    return out;
}

// Pixel widths at pixelsPerModule: every edge moved by up to jitter / 2 modules
// (so each width changes by up to jitter modules) and bars grown by growth
// modules (spaces shrunk as much).
inline std::vector<double> PixelWidths(const std::vector<int>& modules, double pixelsPerModule, double jitter,
                                       double growth, std::mt19937* rng) {
    std::uniform_real_distribution<double> d(-jitter / 2, jitter / 2);
    std::vector<double> edges;  // inner edges in modules
    double x = 0.0;
    for (size_t i = 0; i + 1 < modules.size(); ++i) {
        x += modules[i];
        const bool barStarts = i % 2 == 0;  // the list starts with the quiet zone
        edges.push_back(x + (rng && jitter > 0 ? d(*rng) : 0.0) + (barStarts ? -growth / 2 : growth / 2));
    }
    std::vector<double> px;
    px.reserve(modules.size());
    double previous = 0.0;
    for (double e : edges) {
        px.push_back((e - previous) * pixelsPerModule);
        previous = e;
    }
    px.push_back(modules.back() * pixelsPerModule);
    return px;
}

// Runs of a scan line over the pixel widths; widths in unitsPerModule per module.
inline std::vector<velorin::ProbeLineRun> RunsFromPixels(const std::vector<double>& px, double pixelsPerModule,
                                                         int* lineLength, double unitsPerModule = 10.0) {
    std::vector<velorin::ProbeLineRun> runs;
    double x = 0.0;
    int start = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        velorin::ProbeLineRun r{};
        r.runIndex = static_cast<int>(i);
        const int first = static_cast<int>(x + 0.5);
        x += px[i];
        const int last = static_cast<int>(x + 0.5);
        r.length = last - first > 0 ? last - first : 1;
        r.width = static_cast<int>(px[i] * unitsPerModule / pixelsPerModule + 0.5);
        if (r.width < 1) r.width = 1;
        r.startSample = first;
        r.start = start;
        start += r.width;
        r.firstX = first;
        r.lastX = first + r.length - 1;
        r.colour = i % 2 == 0 ? 255 : 0;
        r.lastSample = r.lastX;
        runs.push_back(r);
    }
    if (lineLength) *lineLength = static_cast<int>(x + 0.5);
    return runs;
}

inline std::vector<velorin::ProbeLineRun> ExactRuns(const std::vector<int>& modules, int* lineLength) {
    return RunsFromPixels(PixelWidths(modules, 10.0, 0.0, 0.0, nullptr), 10.0, lineLength);
}

}  // namespace onedtest
