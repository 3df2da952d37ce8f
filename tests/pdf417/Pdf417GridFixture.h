// PDF417 symbols from zint's module dumps (tests/data/pdf417grids), drawn into a binary image and
// read into a detection result as the symbol driver would: every cell read on each image row of
// its symbol row, the row-indicator columns merged into the symbol's metadata. Cells can be read
// wrong, left unread or read two ways before the columns are built.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/VLMatrix.h"
#include "pdf417/DetectionResult.h"
#include "pdf417/DetectionResultRowIndicatorColumn.h"
#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/RowIndicatorMerge.h"
#include "scripts/ZintDump.h"

namespace pdf417test {

struct GridFixture {
    std::string name;
    int columns = 0;  // data columns
    int ecLevel = 0;
    std::string text;
    int segmentIndex = -1;
    std::string fileId;
};

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::vector<GridFixture> ReadGridManifest() {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/pdf417grids/manifest.tsv");
    std::vector<GridFixture> fixtures;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        GridFixture f;
        std::string hex;
        std::getline(fields, f.name, '\t');
        fields >> f.columns >> f.ecLevel >> hex >> f.segmentIndex >> f.fileId;
        f.text = FromHex(hex);
        if (f.fileId == "-") f.fileId.clear();
        if (!f.name.empty()) fixtures.push_back(f);
    }
    return fixtures;
}

// The module rows of a dump, each padded to whole hex digits.
inline std::vector<std::vector<int>> ReadGridModules(const std::string& name) {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/pdf417grids/" + name + ".txt");
    return ReadZintDump(in, 0);
}

// How one cell is read on the image rows of its symbol row.
struct CellReading {
    enum Kind { kWrong, kUnread, kTwoWays } kind;
    int row;
    int column;  // 0 the left row indicator, 1 .. columns the data, columns + 1 the right one
    int other;   // kWrong, kTwoWays: the value read instead on some rows
};

class GridSymbol {
public:
    static constexpr int kModule = 2;     // pixels per module
    static constexpr int kRowHeight = 4;  // image rows per symbol row
    static constexpr int kQuiet = 4;      // modules of quiet zone

    GridSymbol(const GridFixture& fixture) : m_fixture(fixture), m_modules(ReadGridModules(fixture.name)) {
        rows = static_cast<int>(m_modules.size());
        columns = fixture.columns;
        const int width = 17 * (columns + 4) + 1;
        for (auto& r : m_modules) r.resize(static_cast<size_t>(width), 0);
        image = velorin::VLRef<velorin::VLMatrix>(
            new velorin::VLMatrix((rows + 2) * kRowHeight, (width + 2 * kQuiet) * kModule, 0));
        for (int y = 0; y < image->Rows(); ++y) {
            uint8_t* line = image->Ptr<uint8_t>(y);
            const int r = y / kRowHeight - 1;
            for (int x = 0; x < image->Cols(); ++x) {
                const int m = x / kModule - kQuiet;
                const bool dark = r >= 0 && r < rows && m >= 0 && m < width && m_modules[static_cast<size_t>(r)][static_cast<size_t>(m)];
                line[x] = dark ? 0 : 255;
            }
        }
        values.assign(static_cast<size_t>(rows), std::vector<int>(static_cast<size_t>(columns + 2), -1));
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < columns + 2; ++k) values[static_cast<size_t>(r)][static_cast<size_t>(k)] = Value(Pattern(r, k));
    }

    // The 17-module pattern of cell (row, column), first module highest.
    int Pattern(int row, int column) const {
        int p = 0;
        for (int i = 0; i < 17; ++i) p = (p << 1) | m_modules[static_cast<size_t>(row)][static_cast<size_t>(17 * (column + 1) + i)];
        return p;
    }
    static int Value(int pattern) { return zxing::pdf417::LookupCodewordBySymbol(pattern).first; }
    int Top() const { return kRowHeight; }
    int Bottom() const { return (rows + 1) * kRowHeight - 1; }
    int StartX(int column) const { return (kQuiet + 17 * (column + 1)) * kModule; }

    // The eight corner points of the driver: start and stop pattern, codeword area.
    std::vector<velorin::VLRef<zxing::ResultPoint>> Corners() const {
        auto p = [](int x, int y) { return velorin::VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x, y)); };
        const int left = kQuiet * kModule, right = StartX(columns + 3) + 18 * kModule - 1;
        const int areaLeft = StartX(0), areaRight = StartX(columns + 2) - 1;
        return {p(left, Top()),      p(left, Bottom()),      p(right, Top()),      p(right, Bottom()),
                p(areaLeft, Top()), p(areaLeft, Bottom()), p(areaRight, Top()), p(areaRight, Bottom())};
    }

    // The detection result with the given readings; null when the row indicators give no metadata.
    velorin::VLRef<zxing::pdf417::DetectionResult> Detect(const std::vector<CellReading>& readings = {}) const {
        using namespace zxing::pdf417;
        const auto corners = Corners();
        velorin::VLRef<BoundingBox> box(new BoundingBox(image, corners[4], corners[5], corners[6], corners[7]));
        std::vector<velorin::VLRef<DetectionResultColumn>> built;
        for (int k = 0; k < columns + 2; ++k) {
            velorin::VLRef<DetectionResultColumn> column =
                k == 0 || k == columns + 1
                    ? velorin::VLRef<DetectionResultColumn>(new DetectionResultRowIndicatorColumn(box, k == 0))
                    : velorin::VLRef<DetectionResultColumn>(new DetectionResultColumn(box));
            for (int y = Top(); y <= Bottom(); ++y) {
                const int r = (y - Top()) / kRowHeight;
                const int within = (y - Top()) % kRowHeight;
                const int bucket = 3 * (r % 3);
                int value = values[static_cast<size_t>(r)][static_cast<size_t>(k)];
                bool unread = false;
                for (const CellReading& c : readings) {
                    if (c.row != r || c.column != k) continue;
                    if (c.kind == CellReading::kWrong || (c.kind == CellReading::kTwoWays && within < kRowHeight / 2))
                        value = c.other;
                    unread = c.kind == CellReading::kUnread;
                }
                const int symbol = LookupSymbolForCodeword(value, bucket);
                velorin::VLRef<Codeword> cw(new Codeword(StartX(k), StartX(k) + 17 * kModule, bucket,
                                                         unread ? Pattern(r, k) : value, y, -1.0f, 1,
                                                         unread ? -1 : symbol));
                column->SetCodeword(y, cw);
            }
            built.push_back(column);
        }
        velorin::VLRef<DetectionResultRowIndicatorColumn> left(
            static_cast<DetectionResultRowIndicatorColumn*>(built.front().Get()));
        velorin::VLRef<DetectionResultRowIndicatorColumn> right(
            static_cast<DetectionResultRowIndicatorColumn*>(built.back().Get()));
        velorin::VLRef<DetectionResult> result = MergeRowIndicatorColumns(left, right);
        if (!result) return result;
        result->SetBoundingBox(box);
        for (int k = 0; k < columns + 2; ++k) result->SetDetectionResultColumn(k, built[static_cast<size_t>(k)]);
        result->SetRowIndicatorColumns(left, right);
        result->SetRowHeight(kRowHeight);
        result->SetHasLeftRowIndicator(true);
        return result;
    }

    int rows = 0;
    int columns = 0;
    std::vector<std::vector<int>> values;  // per row: left indicator, data, right indicator
    velorin::VLRef<velorin::VLMatrix> image;

private:
    GridFixture m_fixture;
    std::vector<std::vector<int>> m_modules;
};

}  // namespace pdf417test
