/*
 * Remembers morphological openings of image rows so that equal requests on equal pixels are
 * computed once. A Scope makes a memo current for its thread; a ColumnOpenings built meanwhile
 * finds or adds its image there, and Open then returns a kept result or makes one. Without a memo
 * or room in it, Open still works but computes each time.
 */
#include "oned/ColumnOpeningMemo.h"

#include "imaging/PixelFilters.h"
#include "imaging/SamePixels.h"

namespace velorin {
namespace qtx {

namespace {
thread_local ColumnOpeningMemo* innermost = nullptr;

size_t PixelBytes(const VLMatrix& m) { return m.Mat().total() * m.Mat().elemSize(); }
}  // namespace

// Scopes nest, so they must end in reverse order on the thread that opened them.
ColumnOpeningMemo::Scope::Scope(ColumnOpeningMemo* memo) : outer(innermost) { innermost = memo; }

ColumnOpeningMemo::Scope::~Scope() { innermost = outer; }

ColumnOpeningMemo* ColumnOpeningMemo::Current() { return innermost; }

ColumnOpenings::ColumnOpenings(const VLRef<VLMatrix>& source) : image(source), memo(ColumnOpeningMemo::Current()) {
    if (!memo || !image || image->IsEmpty()) return;
    for (size_t i = 0; i < memo->entries.size(); ++i) {
        const VLMatrix& kept = *memo->entries[i].source;
        if (kept.IsBinary() == image->IsBinary() && SamePixels(kept.Mat(), image->Mat())) {
            entry = i;
            return;
        }
    }
    // Sources and results share one byte limit; nothing is evicted.
    if (memo->bytes + PixelBytes(*image) > ColumnOpeningMemo::kMostBytes) return;
    memo->bytes += PixelBytes(*image);
    // The clone keeps the key unchanged if the caller later alters its image.
    memo->entries.push_back(ColumnOpeningMemo::Entry{VLMatrix::Clone(*image), {}});
    entry = memo->entries.size() - 1;
}

ColumnOpeningMemo::Entry* ColumnOpenings::Kept() const {
    // An index survives growth of the vector, which would invalidate a stored pointer.
    return memo && entry < memo->entries.size() ? &memo->entries[entry] : nullptr;
}

VLRef<VLMatrix> ColumnOpenings::Open(int top, int rows, int height) {
    ColumnOpeningMemo::Entry* kept = Kept();
    if (kept)
        for (const ColumnOpeningMemo::Opened& o : kept->opened)
            if (o.top == top && o.rows == rows && o.height == height) return o.image;
    VLRef<VLMatrix> made = Make(top, rows, height);
    if (kept && made) {
        const size_t more = PixelBytes(*made);
        if (memo->bytes + more <= ColumnOpeningMemo::kMostBytes) {
            memo->bytes += more;
            kept->opened.push_back(ColumnOpeningMemo::Opened{top, rows, height, made});
        }
    }
    return made;
}

VLRef<VLMatrix> ColumnOpenings::Make(int top, int rows, int height) const {
    VLRef<VLMatrix> out;
    if (!image || image->IsEmpty() || top < 0 || rows <= 0 || top + rows > image->Rows()) return out;
    // The opening of a view would read the rows around it: the rows are copied out alone.
    VLRef<VLMatrix> part = VLMatrix::FromRawMatrix(image->Mat().rowRange(top, top + rows));
    part->SetBinary(image->IsBinary());
    ApplyMorphology(&out, part.Get(), MORPH_INDEX_OPEN, 0, 1, height);
    return out;
}

}  // namespace qtx
}  // namespace velorin
