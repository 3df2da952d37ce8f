#include "scan/BridgedRow.h"

#include <algorithm>

namespace velorin {
namespace qtx {

namespace {

// Noise on a flat area binarizes into flecks of one to three pixels. A real bar or space
// continues above or below itself and is left alone.
constexpr int kLongestFleck = 3;

}  // namespace

bool BridgeRowFlecks(const VLMatrix& image, int y, int left, int right, std::vector<uint8_t>& out) {
    out.clear();
    if (image.IsEmpty() || y < 0 || y >= image.Rows()) return false;
    const int cols = image.Cols();
    left = std::max(left, 0);
    right = std::min(right, cols - 1);
    const uint8_t* row = image.Ptr<uint8_t>(y);
    out.assign(row, row + cols);
    const uint8_t* up = y > 0 ? image.Ptr<uint8_t>(y - 1) : nullptr;
    const uint8_t* down = y + 1 < image.Rows() ? image.Ptr<uint8_t>(y + 1) : nullptr;
    bool changed = false;
    int x = left;
    while (x <= right) {
        const uint8_t colour = row[x];
        int e = x;
        while (e < right && row[e + 1] == colour) ++e;
        // Only a run with the other colour on both sides can be a fleck inside it.
        if (x > left && e < right && e - x + 1 <= kLongestFleck) {
            const uint8_t around = out[static_cast<size_t>(x) - 1];
            bool bridged = around != colour;  // not the rest of a run a fleck before it joined
            for (int k = x; k <= e && bridged; ++k) bridged = (up && up[k] == around) || (down && down[k] == around);
            if (bridged) {
                std::fill(out.begin() + x, out.begin() + e + 1, around);
                changed = true;
            }
        }
        x = e + 1;
    }
    return changed;
}

}  // namespace qtx
}  // namespace velorin
