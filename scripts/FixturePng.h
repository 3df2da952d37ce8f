// An 8-bit grey PNG writer for the fixture generators (OpenCV's image codecs are not installed).
#pragma once

#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <zlib.h>

// Builds a PNG file from a grey matrix. WritePng sends the signature, then passes header, deflated
// pixels and an empty end marker in that order through Chunk, which frames each with big-endian
// numbers from PutU32.
inline void PutU32(std::vector<unsigned char>& v, unsigned x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<unsigned char>(x >> s));
}

inline void Chunk(FILE* f, const char* type, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> v;
    PutU32(v, static_cast<unsigned>(data.size()));
    v.insert(v.end(), type, type + 4);
    v.insert(v.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, hence the skip of four bytes.
    const unsigned crc = static_cast<unsigned>(crc32(0, v.data() + 4, static_cast<uInt>(v.size() - 4)));
    PutU32(v, crc);
    std::fwrite(v.data(), 1, v.size(), f);
}

inline bool WritePng(const cv::Mat& img, const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    static const unsigned char sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::fwrite(sig, 1, 8, f);
    std::vector<unsigned char> ihdr;
    PutU32(ihdr, static_cast<unsigned>(img.cols));
    PutU32(ihdr, static_cast<unsigned>(img.rows));
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey
    Chunk(f, "IHDR", ihdr);
    std::vector<unsigned char> raw;
    for (int y = 0; y < img.rows; ++y) {
        // Each PNG row starts with a filter byte; 0 means unfiltered, so a 3x2 image gives 8 raw
        // bytes.
        raw.push_back(0);
        raw.insert(raw.end(), img.ptr<unsigned char>(y), img.ptr<unsigned char>(y) + img.cols);
    }
    // len goes in as the buffer's capacity and comes back as the compressed size.
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> z(len);
    compress2(z.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 9);
    z.resize(len);
    Chunk(f, "IDAT", z);
    Chunk(f, "IEND", {});
    std::fclose(f);
    return true;
}
