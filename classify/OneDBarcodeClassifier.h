// Classifier of linear codes: five probe lines across the area must cross the
// bars at the same relative positions, and the bar and space widths must not
// all be alike.
#pragma once

#include <cstdint>
#include <vector>

#include "classify/BarcodeFormatClassifier.h"
#include "geometry/ProbeLine.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

// Widths of the elements of one colour.
struct ElementWidthHistogram {
    int32_t elementCount = 0;
    int32_t baseWidth = 0;
    int32_t distinctCount = 0;
    int32_t distinctWidths[256] = {};  // offsets from the base, in order of first appearance
    int32_t counts[256] = {};          // per width offset

    void Add(int width);
    void Remove(int width);
    int Mode() const;  // most frequent width, the smaller on a tie; 0 when empty
};

struct OneDFeatureRecord {
    const VLMatrix* image = nullptr;
    VL_Quad quad;
    uint8_t sideGoodFlags[4] = {0, 0, 0, 0};
    bool resampled = false;
    std::vector<VL_BinaryImageProbeLine> probeLines;
    int32_t badLineCount = INT32_MIN;
    int32_t fewRunLineCount = INT32_MIN;
    bool linearBitTrusted = false;
    int32_t pairScores[4] = {0, 0, 0, 0};
    bool isOned = false;
    int32_t elementKind = 0;    // 1: widths are not those of a linear code
    int32_t evidenceMode = 2;   // 0 strong untrusted agreement, 1 linear, 2 none
    int32_t elementCount = INT32_MIN;
    int32_t barCount = INT32_MIN;
    float moduleSize = 1.17549435e-38f;
    float confidence = 0.0f;
    CImageParameters* imageParameters = nullptr;
};

class OneDBarcodeClassifier : public SingleFormatClassifier {
public:
    OneDBarcodeClassifier(QtxImgROI* region, const QTX_CodeArea* area, CImageParameters* imageParameters);

    void ComputeFeatures() override;
    bool ApplyVerdict(QTX_CodeArea& target) override;
    void AfterVerdict() override {}

    // Steps shared with the DataBar classifier.
    static void InitFeatureRecord(OneDFeatureRecord& record, const VLMatrix* image, const VL_Quad& quad,
                                  CImageParameters* imageParameters, bool linearBitTrusted,
                                  const uint8_t sideGoodFlags[4]);
    static void ProbeFiveLines(OneDFeatureRecord& record);
    static void AnalyseLinearFeatures(OneDFeatureRecord& record, bool elementAnalysis);

    // Decision from the four neighbouring-pair scores. `rescored` is the second
    // scoring, taken when the record still trusts the linear bit after the first.
    // best and bestIndex carry the best first score and its line.
    static void JudgePairScores(OneDFeatureRecord& record, const int first[4], const int* rescored, int& best,
                                int& bestIndex);

    // 0 undecided, 1 the widths are not those of a linear code, 2 like 1 but
    // overruled by strong line agreement. Without a record, fewer than 20
    // elements answer 0 and the threshold is taken from the last argument.
    static int JudgeElementWidths(const ElementWidthHistogram& black, const ElementWidthHistogram& white, int n,
                                  OneDFeatureRecord* record = nullptr, float* outValue = nullptr,
                                  bool skipFirstStage = false, float moduleHint = 0.0f, float threshold = 0.0f);
    // Adds the line's runs; with skipWhiteEnds a white first or last run is left out.
    static void CollectElementWidths(const VL_BinaryImageProbeLine& line, ElementWidthHistogram& black,
                                     ElementWidthHistogram& white, bool skipWhiteEnds);
    // Mean width of the narrowest quarter of the runs; -1 with fewer than 30 runs.
    static float EstimateNarrowWidth(const std::vector<VL_BinaryImageProbeLine>& lines);

    const std::vector<OneDFeatureRecord>& GetFeatureRecords() const { return featureRecords; }

private:
    bool linearBitTrusted;
    bool orientationKnown;
    bool probeAlongEdge0;
    std::vector<OneDFeatureRecord> featureRecords;
};

}  // namespace qtx
}  // namespace velorin
