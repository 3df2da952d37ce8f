// Outcomes of reads that depend only on a binarised image, the area's geometry and a few
// settings. A clean image binarises alike at every threshold and block size, and each deblur
// mode lists the same candidates again: a repeat of a read on identical input would give the
// same outcome, so the first outcome is kept and the repeat answered from it. The Micro PDF417
// deblur keeps its RAP layout fits in one as well, on copies of its work images.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "geometry/CodeArea.h"
#include "imaging/SamePixels.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// What the 1D and DataBar readers take from an area: its corners and sides, module size, angle
// and the width of the image it lies in.
std::vector<int64_t> AreaGeometryWords(const QTX_CodeArea& area);

// Candidate images are shared by the tasks of several formats and never written once made, so
// the memo holds them by reference.
template <class Outcome>
class RepeatedReadMemo {
public:
    // The outcome kept for this image and these words; null when none is.
    const Outcome* Find(const VLRef<VLMatrix>& image, const std::vector<int64_t>& words) const {
        return image ? Find(*image, words) : nullptr;
    }
    const Outcome* Find(const VLMatrix& image, const std::vector<int64_t>& words) const {
        for (const Entry& e : entries)
            if (e.words == words && (e.image.Get() == &image || SamePixels(e.image->Mat(), image.Mat())))
                return &e.outcome;
        return nullptr;
    }
    void Keep(const VLRef<VLMatrix>& image, std::vector<int64_t> words, Outcome outcome) {
        if (image) entries.push_back(Entry{image, std::move(words), std::move(outcome)});
    }

private:
    struct Entry {
        VLRef<VLMatrix> image;
        std::vector<int64_t> words;
        Outcome outcome;
    };
    std::vector<Entry> entries;
};

}  // namespace qtx
}  // namespace velorin
