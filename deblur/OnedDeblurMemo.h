// Replays of the 1D deblur's two costly steps. A located strip is often decoded more than once
// (once per set of format masks) and the deblur runs the same steps on it each time: a step that
// starts from the same state as an earlier one - every field of the deblur object, the votes, the
// pixels of the strip, the profile and the DataBar group of the area - ends in the same state
// with the same outputs, so it is taken from here. Any difference in that state is a miss.
// The strip itself is warped from the image again under the other masks; the last warp is kept
// with the image pixels it can read, and given again while those, the quad, size and margin hold.
// One memo serves one thread; it lives as long as the decoder of one area.
#pragma once

#include <memory>
#include <vector>

#include "deblur/OnedDebluring.h"

namespace velorin {
namespace qtx {

class OnedDeblurMemo : public VLObjectBase {
public:
    OnedDeblurMemo();
    ~OnedDeblurMemo() override;

    // deblur.BuildElements(), or its outcome from an earlier run from the same state.
    int BuildElements(OneD_Debluring& deblur);
    // deblur.Refit(...) likewise; the outputs are those the run would give.
    int Refit(OneD_Debluring& deblur, int* twoWidthOut, std::vector<DeblurSequenceEntry>& sequenceOut,
              std::vector<DeblurCandidateGroup>& groupsOut, std::vector<DeblurElementOutput>& elementsOut,
              int* moduleSizeOut);

    // WarpQuadToRect(&image, quad, strip, width, height, nullptr, placed, margin, margin) into a new
    // strip, or a copy of the last strip when it was warped with the same quad, size and margin
    // from an image of the same size and kind whose pixels the warp can read are the same.
    VLRef<VLMatrix> WarpStrip(const VLMatrix& image, const int quad[8], int width, int height, int margin,
                              int placed[8]);

    // Steps and warps taken from the memo so far.
    int Replays() const { return replays; }

    struct State;
    struct Entry;
    struct Warp;

private:
    Entry* Find(int step, OneD_Debluring& deblur);
    // A new entry with the state before the step.
    std::unique_ptr<Entry> Begin(int step, OneD_Debluring& deblur);
    // Stores the state after the step unless a stop request may have cut it short.
    void Keep(std::unique_ptr<Entry> entry, OneD_Debluring& deblur, bool stopped);
    void Restore(const Entry& entry, OneD_Debluring& deblur) const;

    std::vector<std::unique_ptr<Entry>> entries;
    // The last copies taken, shared by the states that hold the same pixels or values.
    VLRef<VLMatrix> lastStrip;
    VLRef<VLArray<double>> lastProfile, lastSlope;
    std::unique_ptr<Warp> lastWarp;
    int replays = 0;
};

}  // namespace qtx
}  // namespace velorin
