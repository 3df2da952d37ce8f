// Work the 1D readers repeat on one image, kept by the image's pixels: its openings by a column of
// pixels and the runs of its rows. The tasks of several formats on one binarised image open and
// sample it alike, and the second reading direction opens again the image the first one opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

class OnedImageMemo {
public:
    // The memo the 1D readers of this thread use while the scope lives; none outside one.
    class Scope {
    public:
        explicit Scope(OnedImageMemo* memo);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        OnedImageMemo* outer;
    };
    static OnedImageMemo* Current();

    size_t Size() const { return entries.size(); }

private:
    friend class OnedImageWork;
    struct Opened {
        int top, rows, height;
        VLRef<VLMatrix> image;
    };
    // Binarised candidate images are shared by the tasks of several formats and never written
    // once made, nor are the openings made here: the memo holds them by reference.
    struct Entry {
        VLRef<VLMatrix> source;
        int sightings = 0;  // the works opened on these pixels; rows are kept from the second on
        std::vector<Opened> opened;
        std::unordered_map<uint64_t, std::vector<ProbeLineRun>> runs;  // by the line's ends
    };
    // Past this many bytes of images and runs nothing more is kept.
    static constexpr size_t kMostBytes = size_t(48) << 20;
    size_t bytes = 0;
    std::vector<Entry> entries;
};

// The work on one image, answered from the memo in scope when it holds the same pixels.
class OnedImageWork {
public:
    explicit OnedImageWork(const VLRef<VLMatrix>& image);
    const VLMatrix* Image() const { return image.Get(); }

    // Rows [top, top + rows) opened by a column `height` pixels tall, as an isolated image of
    // those rows: the border beyond them is neutral.
    VLRef<VLMatrix> Open(int top, int rows, int height);
    // The runs of the binary probe line from (x1, y1) to (x2, y2) that starts with the colour of
    // its first point.
    // reserve: the room the line's runs are given at first.
    void SampleRuns(int x1, int y1, int x2, int y2, int reserve, std::vector<ProbeLineRun>& runs);
    // The same without a memo, on any image.
    static void SampleLine(const VLMatrix* image, int x1, int y1, int x2, int y2, int reserve,
                           std::vector<ProbeLineRun>& runs);

private:
    OnedImageMemo::Entry* Kept() const;
    VLRef<VLMatrix> Make(int top, int rows, int height) const;
    VLRef<VLMatrix> image;
    OnedImageMemo* memo = nullptr;
    size_t entry = static_cast<size_t>(-1);  // the image's record in the memo
};

}  // namespace qtx
}  // namespace velorin
