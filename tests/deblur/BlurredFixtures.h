// Blurred 2D fixtures of tests/data/deblur/<folder>/: the JSON sidecar of each image (text,
// pixels a module, symbol corners) and the reader texts with and without deep analysis.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ReaderTexts.h"
#include "imaging/VLMatrix.h"

namespace blurred {

struct Sidecar {
    std::string name, file, text;
    float px = 0;
    float corners[4][2] = {};
    bool model1 = false;
};

inline std::string JsonString(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": \"");
    if (at == std::string::npos) return "";
    const size_t start = at + key.size() + 5;
    return json.substr(start, json.find('"', start) - start);
}

inline Sidecar ReadSidecar(const std::string& dir, const std::string& name) {
    std::ifstream in(dir + name + ".json");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string json = ss.str();
    Sidecar s;
    s.name = name;
    s.file = JsonString(json, "file");
    s.text = JsonString(json, "text");
    s.model1 = json.find("\"model1\": true") != std::string::npos;
    const size_t px = json.find("\"px\": ");
    if (px != std::string::npos) s.px = std::strtof(json.c_str() + px + 6, nullptr);
    const size_t at = json.find("\"corners\"");
    if (at == std::string::npos) return s;
    const char* p = json.c_str() + at + 10;
    for (int i = 0; i < 8; ++i) {
        while (*p && !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-')) ++p;
        char* end = nullptr;
        s.corners[i / 2][i % 2] = std::strtof(p, &end);
        p = end;
    }
    return s;
}

// Every sidecar of the folder but the upright ones kept for exact sampling checks.
inline std::vector<Sidecar> Fixtures(const std::string& dir) {
    std::vector<Sidecar> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 && name.find("upright") == std::string::npos)
            out.push_back(ReadSidecar(dir, name.substr(0, name.size() - 5)));
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const Sidecar& a, const Sidecar& b) { return a.name < b.name; });
    return out;
}

// The bounding box {top, bottom, left, right} of the sidecar's corners, as the decode stage
// passes it.
inline void BoxOf(const Sidecar& s, int box[4]) {
    box[0] = box[2] = 1 << 20;
    box[1] = box[3] = 0;
    for (const auto& c : s.corners) {
        box[0] = std::min(box[0], static_cast<int>(c[1]));
        box[1] = std::max(box[1], static_cast<int>(c[1]));
        box[2] = std::min(box[2], static_cast<int>(c[0]));
        box[3] = std::max(box[3], static_cast<int>(c[0]));
    }
}

inline velorin::VLRef<velorin::VLMatrix> Load(const std::string& path) {
    int error = 0;
    return velorin::VLMatrix::LoadFromFile(path.c_str(), &error, 0);
}

inline std::vector<std::string> ReadFile(const std::string& file, bool deepAnalysis) {
    // The default modes of a matrix code less deep analysis.
    static const int32_t withoutDeep[10] = {128, 2, 1, 8, 4, 16, 0, 0, 0, 0};
    return ReadTexts(file, deepAnalysis ? nullptr : withoutDeep);
}

inline bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace blurred
