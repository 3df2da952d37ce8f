// Shared helpers of the JPEG, GIF and TIFF reader tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/VLLogger.h"

#include "imaging/ImageFile.h"
#include "imaging/VLImage.h"

namespace codectest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/images/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads through a memory stream; the node sees exactly size bytes.
template <typename Node>
velorin::VLRef<velorin::VLImage> LoadFromMemory(const Bytes& data) {
    Node node;
    node.SetStream(new velorin::VLImage_MemIO(data.data(), static_cast<uint32_t>(data.size())));
    return node.Load();
}

// Loads through a file stream over a temporary copy of the bytes.
template <typename Node>
velorin::VLRef<velorin::VLImage> LoadFromFile(const Bytes& data) {
    FILE* file = std::tmpfile();
    if (!file) return velorin::VLRef<velorin::VLImage>();
    std::fwrite(data.data(), 1, data.size(), file);
    std::rewind(file);
    velorin::VLRef<velorin::VLImage> image;
    {
        Node node;
        node.SetStream(new velorin::VLImage_FileIO(file));
        image = node.Load();
    }
    std::fclose(file);
    return image;
}

// Byte of the pixel at (x, y), y counted from the top of the picture.
inline const uint8_t* PixelAt(const velorin::VLImage* image, int x, int y) {
    const int bytesPerPixel = velorin::VLImage::GetBitsPerPixel(image) / 8;
    return velorin::VLImage::GetScanLine(image, velorin::VLImage::GetHeight(image) - 1 - y) + x * bytesPerPixel;
}

inline int BitAt(const velorin::VLImage* image, int x, int y) {
    const uint8_t* row = velorin::VLImage::GetScanLine(image, velorin::VLImage::GetHeight(image) - 1 - y);
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Decodes a buffer through the page entry point and records every page.
struct PageLog {
    struct Page {
        int index;
        int bitCount;
        int width;
        int height;
        int orientation;
    };
    std::vector<Page> pages;
    int pageCount = -1;
    int result = 0;
};

inline int RecordPage(void* user, const unsigned char* dib, int, int pageIndex, int*, int, int orientation) {
    const velorin::VLBitmapInfoHeader* header = reinterpret_cast<const velorin::VLBitmapInfoHeader*>(dib);
    static_cast<PageLog*>(user)->pages.push_back(
        {pageIndex, header->biBitCount, header->biWidth, header->biHeight, orientation});
    return 0;
}

inline PageLog DecodePages(const Bytes& data) {
    PageLog log;
    int count = 0;
    log.result = velorin::DecodeImageMemoryPages(data.data(), static_cast<int>(data.size()), &log, nullptr,
                                                 RecordPage, nullptr, &count, nullptr, 0);
    log.pageCount = count;
    return log;
}

// Sends every log line to <test tmp>/<name>/Korvath.log while it lives;
// Text() reads what was logged.
class ScopedLogLines {
public:
    explicit ScopedLogLines(const std::string& name)
        : m_dir(std::string(KORVATH_TEST_TMP) + "/" + name + "/"),
          m_logger(velorin::VLLogger::GetInstance()),
          m_oldDir(m_logger.GetLogDirectory()),
          m_oldMode(m_logger.GetMode()),
          m_oldLevel(m_logger.GetLevel()) {
        std::filesystem::create_directories(m_dir);
        std::filesystem::remove(m_dir + "Korvath.log");
        m_logger.SetLogDirectory(m_dir);
        m_logger.SetLevel(99);
        m_logger.SetMode(velorin::VLLogger::kModeLogLines);
    }
    ~ScopedLogLines() {
        m_logger.SetMode(m_oldMode);
        m_logger.SetLevel(m_oldLevel);
        m_logger.SetLogDirectory(m_oldDir);
    }
    std::string Text() const {
        std::ifstream in(m_dir + "Korvath.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_dir;
    velorin::VLLogger& m_logger;
    std::string m_oldDir;
    int m_oldMode;
    int m_oldLevel;
};

}  // namespace codectest
