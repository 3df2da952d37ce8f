// Openings of 1D code images by a column of pixels, kept by the input's pixels and the opening's
// rows and height. The tasks of several formats on one binarised image open it alike, and the
// second reading direction opens again what the first one opened.
#pragma once

#include <cstddef>
#include <vector>

#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

class ColumnOpeningMemo {
public:
    // The memo the 1D readers of this thread use while the scope lives; none outside one.
    class Scope {
    public:
        explicit Scope(ColumnOpeningMemo* memo);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ColumnOpeningMemo* outer;
    };
    static ColumnOpeningMemo* Current();

    size_t Size() const { return entries.size(); }

private:
    friend class ColumnOpenings;
    struct Opened {
        int top, rows, height;
        VLRef<VLMatrix> image;
    };
    struct Entry {
        VLRef<VLMatrix> source;  // the memo's own copy
        std::vector<Opened> opened;
    };
    // Images larger than this many bytes in all are opened each time.
    static constexpr size_t kMostBytes = size_t(48) << 20;
    size_t bytes = 0;
    std::vector<Entry> entries;
};

// The openings of one image: rows [top, top + rows) opened by a column `height` pixels tall, each
// made as an isolated image of those rows, the border beyond them neutral. Answered from the
// memo in scope when it holds the same pixels.
class ColumnOpenings {
public:
    explicit ColumnOpenings(const VLRef<VLMatrix>& image);
    VLRef<VLMatrix> Open(int top, int rows, int height);

private:
    VLRef<VLMatrix> Make(int top, int rows, int height) const;
    VLRef<VLMatrix> image;
    ColumnOpeningMemo* memo = nullptr;
    ColumnOpeningMemo::Entry* Kept() const;
    size_t entry = static_cast<size_t>(-1);  // the image's record in the memo
};

}  // namespace qtx
}  // namespace velorin
