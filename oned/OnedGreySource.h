// The grey image a binary image of a 1D area was thresholded from, made known to the 1D readers
// of this thread while a decode of that binary image runs (the readers receive the binary image
// alone).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

class OnedGreySource {
public:
    // grey: of the same size and place as binary, or null.
    OnedGreySource(const VLMatrix* grey, const VLMatrix* binary);
    ~OnedGreySource();
    OnedGreySource(const OnedGreySource&) = delete;
    OnedGreySource& operator=(const OnedGreySource&) = delete;

    // The grey image binary was made from, when known on this thread; else null.
    static const VLMatrix* Of(const VLMatrix* binary);
    // A text the binary image's runs read and its grey edges refuted, with the format bits of its
    // family (EAN/UPC, Code 128), kept by the innermost scope of the thread.
    static void Refute(int64_t family, const std::string& text);
    const std::vector<std::pair<int64_t, std::string>>& RefutedTexts() const { return refuted; }

private:
    std::vector<std::pair<int64_t, std::string>> refuted;
    const VLMatrix* grey;
    const VLMatrix* binary;
    const OnedGreySource* outer;
};

}  // namespace qtx
}  // namespace velorin
