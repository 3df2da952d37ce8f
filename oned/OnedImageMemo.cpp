/*
 * Answers repeated openings and line samplings of one image from the memo that is in scope on the
 * thread. An OnedImageWork finds or adds the entry of its image when it is built; Open and
 * SampleRuns then look there first and compute on a miss. Images and runs share one byte budget,
 * and a result that no longer fits is still returned, only not kept. Without a memo the same calls
 * just compute.
 */
#include "oned/OnedImageMemo.h"

#include "imaging/PixelFilters.h"
#include "imaging/SamePixels.h"

namespace velorin {
namespace qtx {

namespace {
thread_local OnedImageMemo* innermost = nullptr;

size_t PixelBytes(const VLMatrix& m) { return m.Mat().total() * m.Mat().elemSize(); }

// The line's ends as one key; none outside 16 bits each.
bool LineKey(int x1, int y1, int x2, int y2, uint64_t* key) {
    // A value of 65536 would spill into the next field and give two lines the same key.
    for (int v : {x1, y1, x2, y2})
        if (v < 0 || v > 0xFFFF) return false;
    *key = static_cast<uint64_t>(x1) | static_cast<uint64_t>(y1) << 16 | static_cast<uint64_t>(x2) << 32 |
           static_cast<uint64_t>(y2) << 48;
    return true;
}
}  // namespace

OnedImageMemo::Scope::Scope(OnedImageMemo* memo) : outer(innermost) { innermost = memo; }

OnedImageMemo::Scope::~Scope() { innermost = outer; }

OnedImageMemo* OnedImageMemo::Current() { return innermost; }

OnedImageWork::OnedImageWork(const VLRef<VLMatrix>& source) : image(source), memo(OnedImageMemo::Current()) {
    if (!memo || !image || image->IsEmpty()) return;
    std::vector<OnedImageMemo::Entry>& entries = memo->entries;
    // Comparing addresses is cheap, so the same object is sought before pixels are compared.
    for (size_t i = 0; i < entries.size() && entry == static_cast<size_t>(-1); ++i)
        if (entries[i].source.Get() == image.Get()) entry = i;
    for (size_t i = 0; i < entries.size() && entry == static_cast<size_t>(-1); ++i) {
        const VLMatrix& kept = *entries[i].source;
        if (kept.IsBinary() == image->IsBinary() && SamePixels(kept.Mat(), image->Mat())) entry = i;
    }
    // An image over the budget gets no entry: the index keeps its largest value, which Kept()
    // turns into null.
    if (entry == static_cast<size_t>(-1)) {
        // Held here, the image outlives its task.
        if (memo->bytes + PixelBytes(*image) > OnedImageMemo::kMostBytes) return;
        memo->bytes += PixelBytes(*image);
        entries.push_back(OnedImageMemo::Entry{image, 0, {}, {}});
        entry = entries.size() - 1;
    }
    ++entries[entry].sightings;
}

// The work keeps an index, not a pointer, because adding entries may move them in memory.
OnedImageMemo::Entry* OnedImageWork::Kept() const {
    return memo && entry < memo->entries.size() ? &memo->entries[entry] : nullptr;
}

VLRef<VLMatrix> OnedImageWork::Open(int top, int rows, int height) {
    OnedImageMemo::Entry* kept = Kept();
    if (kept)
        for (const OnedImageMemo::Opened& o : kept->opened)
            if (o.top == top && o.rows == rows && o.height == height) return o.image;
    VLRef<VLMatrix> made = Make(top, rows, height);
    if (kept && made) {
        const size_t more = PixelBytes(*made);
        if (memo->bytes + more <= OnedImageMemo::kMostBytes) {
            memo->bytes += more;
            // This use of kept has to come before the push into entries below, which may
            // reallocate and leave the pointer dangling.
            kept->opened.push_back(OnedImageMemo::Opened{top, rows, height, made});
            // Rows are sampled from the opening next: its own record.
            memo->entries.push_back(OnedImageMemo::Entry{made, 0, {}, {}});
        }
    }
    return made;
}

VLRef<VLMatrix> OnedImageWork::Make(int top, int rows, int height) const {
    VLRef<VLMatrix> out;
    // A range outside the image gives a null reference, which Open returns without keeping it.
    if (!image || image->IsEmpty() || top < 0 || rows <= 0 || top + rows > image->Rows()) return out;
    // The opening of a view would read the rows around it: the rows are copied out alone.
    VLRef<VLMatrix> part = VLMatrix::FromRawMatrix(image->Mat().rowRange(top, top + rows));
    part->SetBinary(image->IsBinary());
    ApplyMorphology(&out, part.Get(), MORPH_INDEX_OPEN, 0, 1, height);
    return out;
}

void OnedImageWork::SampleRuns(int x1, int y1, int x2, int y2, int reserve, std::vector<ProbeLineRun>& runs) {
    OnedImageMemo::Entry* kept = Kept();
    uint64_t key = 0;
    // An image one work uses alone is sampled as it comes.
    const bool keyed = kept && kept->sightings > 1 && LineKey(x1, y1, x2, y2, &key);
    // Keeping runs starts with the second work on the same pixels, when sightings reaches 2.
    if (keyed) {
        const auto found = kept->runs.find(key);
        if (found != kept->runs.end()) {
            runs = found->second;
            return;
        }
    }
    SampleLine(image.Get(), x1, y1, x2, y2, reserve, runs);
    // The cost is an estimate: the runs' own bytes and a flat 64 for each line, so 50 runs count
    // as 50 run sizes plus 64.
    const size_t more = runs.size() * sizeof(ProbeLineRun) + 64;
    if (keyed && memo->bytes + more <= OnedImageMemo::kMostBytes) {
        memo->bytes += more;
        kept->runs.emplace(key, runs);
    }
}

void OnedImageWork::SampleLine(const VLMatrix* image, int x1, int y1, int x2, int y2, int reserve,
                               std::vector<ProbeLineRun>& runs) {
    // A row within the image: its runs straight from the pixels, without the probe line's points.
    if (y1 == y2 && UsableImage(image) && image->IsInside(x1, y1) && image->IsInside(x2, y2)) {
        runs.clear();
        if (reserve > 0) runs.reserve(static_cast<size_t>(reserve));
        SampleRowRuns(*image, y1, x1, x2, runs);
        return;
    }
    BinaryProbeLineParams params;
    params.image = image;
    params.start = VLPoint_<int>(x1, y1);
    params.end = VLPoint_<int>(x2, y2);
    params.runReserve = reserve;
    params.startColour = 2;
    VL_BinaryImageProbeLine line(params, 0);
    // The probe line dies on return, so its runs can be moved out instead of copied.
    runs = std::move(line.runs);
}

}  // namespace qtx
}  // namespace velorin
