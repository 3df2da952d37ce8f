// Classifier of Aztec areas: finds the bull's eye by its run pattern on lines across the area,
// confirms it with crossing lines and ring and centre-line checks, and keeps Aztec (dropping QR)
// only when one is found.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "classify/BarcodeFormatClassifier.h"
#include "classify/QRCodeClassifier.h"
#include "geometry/ProbeLine.h"

namespace velorin {
namespace qtx {

// The bull's eye as the area records it.
struct AztecFinderEvidence {
    float moduleSize = -1.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
    VLPoint_<int> corners[4];  // corner k lies toward corner k of the area
    int32_t score = -1;
    int32_t kind = 2;  // 0 full range, 1 compact, 2 none
};

// One bull's-eye run pattern on one line: the finder-hit record with the pattern's module count
// (11 for kind 0, nine runs; 7 for kind 1, five runs) and its module width.
struct BullseyeHit : FinderHit {
    int32_t moduleCount = 7;
    float module = 0.0f;
};

// The hits of one bull's eye; kind 2 when the confirmation failed.
using BullseyeHitGroup = FinderHitGroup;

class AztecCodeClassifier : public SingleFormatClassifier {
public:
    AztecCodeClassifier(QtxImgROI* region, const QTX_CodeArea* area);

    void ComputeFeatures() override;
    bool ApplyVerdict(QTX_CodeArea& target) override;
    void AfterVerdict() override {}

    // Adds the bull's-eye hits of one line to hits; true when one was added.
    static bool FindBullseyeHitsOnLine(const VL_BinaryImageProbeLine& line, int lineIndex, bool along, int linePos,
                                       bool extend, std::vector<BullseyeHit>& hits);
    // Mean score of a confirmed group's hits.
    static int GroupConfidence(const BullseyeHitGroup& group);
    static void AddBullseyeHitToGroup(BullseyeHitGroup& group, const std::vector<BullseyeHit>& hits, int hitIndex);

    const AztecFinderEvidence& GetEvidence() const { return evidence; }
    int GetConfidence() const { return confidence; }
    const std::vector<BullseyeHit>& GetHits() const { return hits; }
    const std::vector<BullseyeHitGroup>& GetGroups() const { return groups; }

private:
    void GroupBullseyeHits(int along, int across);
    bool BullseyeHitFitsGroup(const BullseyeHitGroup& group, const BullseyeHit& hit, int along, int across) const;
    void MarkFullBullseyeGroup(BullseyeHitGroup& group) const;
    bool ConfirmBullseyeGroup(BullseyeHitGroup& group);
    // Builds a line and adds its bull's-eye hits (FindBullseyeHitsOnLine).
    bool ScanLine(const BinaryProbeLineParams& params, bool along, int linePos, bool extend);
    // Every line is built in the storage of the one before: only one is in use at a time.
    const VL_BinaryImageProbeLine& BuildScratchLine(const BinaryProbeLineParams& params);
    // linePos of a line starting at p: r (along lines, measured on edge 3) or s (cross lines, on edge 0).
    int LinePosition(const VLPoint_<int>& p, bool along) const;

    AztecFinderEvidence evidence;
    uint8_t confidence;
    int32_t lineCount = 0;  // lines scanned so far; a hit names its line by this number
    std::optional<VL_BinaryImageProbeLine> scratchLine;
    std::vector<BullseyeHit> hits;
    std::vector<BullseyeHitGroup> groups;
};

}  // namespace qtx
}  // namespace velorin
