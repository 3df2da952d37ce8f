// Text detection over the contour blocks of one region: whether they are printed text, the
// typical character size, and the table of operations through which the region stages
// drive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "blocks/ContourClassifierBase.h"
#include "contour/ContourIndexes.h"
#include "contour/VLContourImg.h"
#include "geometry/LineSegment.h"
#include "core/ModuleLoader.h"
#include "core/VLObject.h"

namespace velorin {

// Verdict bits of a contour statistics record's flags word.
enum ContourVerdict : uint32_t {
    kVerdictAztecCentre = 0x1,
    kVerdictTableGrid = 0x2,
    kVerdictOneDBar = 0x4,
    kVerdictQRFinder = 0x8,
    kVerdictDataMatrix = 0x10,
    kVerdictUnclaimed = 0x20,
    kVerdictTiny = 0x40,
    kVerdictOversized = 0x80,
    kVerdictTextStroke = 0x100,
    kVerdictMaxiCodeUsed = 0x200,
    kVerdictPdf417Bar = 0x400,
    kVerdictDataBar = 0x800,
    kVerdictPostalBar = 0x1000,
};

// Per block-list position: box centre and the two anchors a line runs through (the middles
// of the left and right sides when the width is the character size, else of top and bottom).
struct TextAnchorSet {
    std::vector<VLPoint_<int>> centres;
    std::vector<VLPoint_<int>> starts;
    std::vector<VLPoint_<int>> ends;
};

// One vote of the orientation estimate: an angle 0..179 and its weight.
struct TextAngleVote {
    int32_t angle;
    int32_t weight;
};

// One member of a traced text line: its block-list position and its first and last pixel
// along the line (0, 0 for members of a grown line).
struct TextLineRecord {
    int32_t position;
    int32_t start;
    int32_t end;
};

// A per-position mark that one search clears in constant time.
struct TextSearchScratch {
    std::vector<uint32_t> stamps;
    uint32_t current = 1;
    void Clear(size_t size);
    bool IsMarked(size_t p) const { return stamps[p] == current; }
    void Mark(size_t p) { stamps[p] = current; }
};

// The values one ray extension derives once and every search of it uses.
struct TextRaySearch {
    bool horizontal;
    bool backward;
    int reach;           // b: the character size times the gap factor
    int largestGap;      // a
    int crossTolerance;  // c
    float slope;         // q
    float sizeJump;      // 0.7 of the side reference
    int meanCross;       // e, the running mean cross size
    int crossSize;       // S
    int charWidth;
    int charHeight;
};

// The point of the line at the border coordinate x (atX) or y; false when the line runs
// parallel to that border or meets it beyond any image.
bool PointOnLineAt(const VL_LineSegmentEnhanced& line, int coordinate, bool atX, VLPoint_<int>& out);

class VLTextDetection : public VLContourTypeClassifierBase {
public:
    explicit VLTextDetection(VLContourImg* image);

    // Back to the construction values over the current blocks.
    void Reset();
    void DetectText();
    // Sets the stroke mark of a record not yet judged.
    static void JudgeStrokeShape(VLContourInfo& record);
    // Character-size mode 0 none, 1 width, 2 height, 3 both.
    int ComputeCharSize(const std::vector<VLContourInfo>& records, const std::vector<int32_t>& contours, int& width,
                        int& height, int bound, int halfWidth, bool windowTest, bool keepBoth) const;
    void FindTouchingCharacters(std::vector<VLContourInfo>& records, int& direction, double& ratio) const;
    void RecoverSmallCharacters(std::vector<VLContourInfo>& records, std::vector<int32_t>& candidates, int& width,
                                int& height, int& bound, int mode) const;
    void RecoverLargeCharacters(std::vector<VLContourInfo>& records, std::vector<int32_t>& candidates, int& width,
                                int& height, int& bound, int mode) const;
    // The region's contour spatial index, made empty (64-pixel cells) when it has none.
    VLRef<VLSpatialIndexOfContours> GetContourSpatialIndex();
    void UpdateGridSize();

    // ---- character lines ----
    // Centre, start and end anchor of every block-list position.
    void ComputeAnchorPoints(TextAnchorSet& anchors) const;
    // The (2 radius + 1)^2 cell offsets, ring by ring from (0, 0).
    static void BuildSpiralCellOffsets(int radius, int& count, std::vector<int>& dx, std::vector<int>& dy);
    // Block-list positions of the characters that continue the seed as a line; orientation
    // mode for the orientation estimate, marking mode for the text-line marking.
    std::vector<int32_t> GrowTextLine(int seed, const TextAnchorSet& anchors, std::vector<uint8_t>& done,
                                      std::vector<uint8_t>& cellClosed, std::vector<uint8_t>& cellDirection,
                                      int charWidth, int charHeight, bool orientationMode);

    // ---- text orientation ----
    void EstimateTextOrientation(std::vector<VLContourInfo>& records);
    int EstimateSideLengthModes(std::vector<VLContourInfo>& records, int32_t& modeA, int32_t& modeB) const;
    // Enough votes to evaluate: 20 of them, or a weight above 55 (votes of angles 0..179).
    static bool IsVoteDue(const std::vector<TextAngleVote>& votes);
    void VoteTextAngle(const std::vector<TextAngleVote>& votes);
    void ClassifyTextAngle(int angle);

    // ---- text-line marking ----
    void MarkTextLines(std::vector<uint8_t>& textMarks);
    void TraceTextLine(std::vector<int32_t> members, int seed, const VL_LineSegment& axis,
                       std::vector<uint8_t>& textMarks, TextSearchScratch& scratch, const TextAnchorSet& anchors,
                       std::vector<uint8_t>& processed, int charWidth, int charHeight, bool axisMode);
    VL_LineSegment GetContourAxis(int contour);
    void KeepDominantParent(std::vector<TextLineRecord>& line);
    void AcceptTextLine(const std::vector<TextLineRecord>& line, std::vector<uint8_t>& textMarks, bool vertical,
                        int charWidth, int charHeight) const;

    // ---- character search along a ray ----
    // Cross-size ratio of a block that may hold several touching characters; -1 for one too
    // thick to be a row of them.
    float EstimateMergedCharRatio(int w1, int h1, int contour, int charWidth, int charHeight);
    void ExtendLineAlongRay(std::vector<TextLineRecord>& results, int& anchor, VLPoint_<int>& point,
                            VLPoint_<int>& farPoint, VL_LineSegmentEnhanced& ray, const std::vector<uint8_t>& textMarks,
                            TextSearchScratch& scratch, const TextAnchorSet& anchors, int crossSize, bool horizontal,
                            bool backward, int charWidth, int charHeight);
    int SearchCharsAlongRay(std::vector<TextLineRecord>& found, int anchor, const VLPoint_<int>& point,
                            const VL_LineSegmentEnhanced& ray, const TextRaySearch& search,
                            const std::vector<uint8_t>& textMarks, TextSearchScratch& scratch,
                            const TextAnchorSet& anchors, VLPoint_<int>& newPoint);
    static void SortUniqueIndices(std::vector<int32_t>& values);

    // ---- bar protection and long strokes ----
    void ProtectBarSequences(std::vector<VLContourInfo>& records, std::vector<uint8_t>& keepMarks);
    void MarkLongStrokes(std::vector<uint8_t>& textMarks, bool across);

    VLContourImg* m_image;  // not owned
    bool m_detected;
    std::vector<int32_t> m_charCandidates;
    std::vector<VLRect> m_candidateRects;
    int32_t m_charWidth;
    int32_t m_charHeight;
    int32_t m_modalSideA;
    int32_t m_modalSideB;
    int32_t m_gridRows;
    int32_t m_gridCols;
    int32_t m_gridCellCount;
    int32_t m_isNearHorizontal;
    int32_t m_textDirection;
    int32_t m_textAngle;
    int32_t m_charSizeMode;
    int32_t m_sideSizeMode;
    int32_t m_lineAxis;
    bool m_strictSpacing;
    int32_t m_minLineMembers;
    int32_t m_minGroupCount;
    float m_lineGapFactor;
    float m_minSpacingRatio;
    float m_maxSpacingRatio;
    // Line growing's marks, kept between seeds: a fresh pair a seed cost time in the block count.
    TextSearchScratch m_growInLine;
    TextSearchScratch m_growExamined;
};

namespace qtx {

typedef VLRef<VLTextDetection> TextDetectionRef;

// The text-detection operations, one per table position.
struct TextDetectionFunctionTable {
    void (*createTextDetection)(TextDetectionRef* out, VLContourImg* image) = nullptr;                 // 0
    void (*detectText)(TextDetectionRef detection) = nullptr;                                         // 1
    void (*estimateTextOrientation)(TextDetectionRef detection, std::vector<VLContourInfo>* records) = nullptr;  // 2
    void (*resetTextDetection)(TextDetectionRef detection) = nullptr;                                 // 3
    void (*protectBarSequences)(TextDetectionRef detection, std::vector<VLContourInfo>* records,
                                std::vector<uint8_t>* marks) = nullptr;                               // 4
    void (*markTextLines)(TextDetectionRef detection, std::vector<uint8_t>* marks) = nullptr;         // 5
    void (*markLongStrokes)(TextDetectionRef detection, std::vector<uint8_t>* marks, uint8_t flag) = nullptr;  // 6
    int (*getMaxCharSize)(TextDetectionRef detection) = nullptr;                                      // 7
    int (*getCharSizeMode)(TextDetectionRef detection) = nullptr;                                     // 8
    int (*getCharWidth)(TextDetectionRef detection) = nullptr;                                        // 9
    int (*getCharHeight)(TextDetectionRef detection) = nullptr;                                       // 10
    std::vector<int32_t>* (*getCharCandidates)(TextDetectionRef detection) = nullptr;                 // 11
    void (*getCandidateRects)(TextDetectionRef detection, std::vector<VLRect>** out) = nullptr;       // 12
    int (*getTextDirection)(TextDetectionRef detection) = nullptr;                                    // 13
    int (*getNearHorizontal)(TextDetectionRef detection) = nullptr;                                   // 14
    int (*getTextAngle)(TextDetectionRef detection) = nullptr;                                        // 15
    void (*getContourSpatialIndex)(TextDetectionRef detection, VLRef<VLSpatialIndexOfContours>* out) = nullptr;  // 16
    void (*judgeStrokeShape)(TextDetectionRef detection, VLContourInfo* record) = nullptr;            // 17
};

class VLTextDetectionModuleLoader : public VLModuleLoaderBase {
public:
    static VLTextDetectionModuleLoader& GetInstance();

    // Fills the table once per process; concurrent first callers bind it once.
    void BindBuiltinFunctions();
    bool IsBound() const { return m_tableBound.load(std::memory_order_acquire); }

    void CreateTextDetection(TextDetectionRef* out, VLContourImg* image);
    void DetectText(TextDetectionRef detection);
    void EstimateTextOrientation(TextDetectionRef detection, std::vector<VLContourInfo>* records);
    void ResetTextDetection(TextDetectionRef detection);
    void ProtectBarSequences(TextDetectionRef detection, std::vector<VLContourInfo>* records,
                             std::vector<uint8_t>* marks);
    void MarkTextLines(TextDetectionRef detection, std::vector<uint8_t>* marks);
    void MarkLongStrokes(TextDetectionRef detection, std::vector<uint8_t>* marks, bool flag);
    int GetMaxCharSize(TextDetectionRef detection);     // -1 when empty
    int GetCharSizeMode(TextDetectionRef detection);    // -1 when empty
    int GetCharWidth(TextDetectionRef detection);       // -1 when empty
    int GetCharHeight(TextDetectionRef detection);      // -1 when empty
    std::vector<int32_t>* GetCharCandidates(TextDetectionRef detection);  // null when empty
    void GetCandidateRects(TextDetectionRef detection, std::vector<VLRect>** out);
    int GetTextDirection(TextDetectionRef detection);   // 0 when empty
    int GetNearHorizontal(TextDetectionRef detection);  // 0 when empty
    int GetTextAngle(TextDetectionRef detection);       // 0 when empty
    void GetContourSpatialIndex(TextDetectionRef detection, VLRef<VLSpatialIndexOfContours>* out);
    void JudgeStrokeShape(TextDetectionRef detection, VLContourInfo* record);

private:
    std::atomic<bool> m_tableBound{false};
    TextDetectionFunctionTable m_table;
};

}  // namespace qtx
}  // namespace velorin
