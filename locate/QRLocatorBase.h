// Finder-pattern records shared by the QR locators, and the assembly of three
// linked patterns into a QR code area.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

struct QRPatternRecord {
    QRPatternRecord();

    VL_LineSegmentEnhanced probes[4];  // probe i runs outward from the midpoint of side i
    VL_LineSegmentEnhanced edges[4];   // edge i: corner i -> corner i + 1
    int32_t sideScores[4];             // 100 timing along it, 60 next to one, 20 inner, -99 outer
    uint8_t sideOrder[4];              // best side first
    VLPoint_<int> corners[4];
    int32_t links[4];  // pattern linked across side i; -1 none
    VLPoint_<int> centre;
    uint8_t linkScore;
    int32_t score;  // the maker's score, 0..100
    bool used;
    float area;
    float moduleSize;  // below 1: unset
    int32_t linkedSide;
    int32_t secondLinkedSide;
    uint8_t aspectClass;  // 0..2; 255 unset
    CodeAreaLineRecord timingRecords[2];
    uint8_t timingCorner;
    int32_t type;         // 1 QR, 2 Micro QR, 3 undecided
    uint8_t confidence;
};

// Partner, top-left, partner; kind 0 equal legs, -1 the first partner's
// leg longer, 1 the second's.
struct QRPatternTriple {
    int32_t firstPartner;
    int32_t topLeft;
    int32_t secondPartner;
    int32_t kind;
};

class QTXQRLocatorBase : public virtual QTXBarcodeZoneLocatorBase {
public:
    explicit QTXQRLocatorBase(VLContourImg* region) : QTXBarcodeZoneLocatorBase(region) {}
    ~QTXQRLocatorBase() override = default;

    // Completes a record from its corners and centre: probes, edges, area,
    // side scores and order, timing records, type and module size.
    void AnalysePatternSides(QRPatternRecord& record) const;
    // Links the patterns into triples and appends one QR area per triple.
    void AssembleQRPatterns(std::vector<QRPatternRecord>& patterns, std::vector<VLRef<QTX_CodeArea>>& areas,
                            bool verify);
    // Pattern-index cells under a 20-degree sector of the given length in
    // front of the probe.
    void GetSectorCells(const VL_LineSegmentEnhanced& probe, std::vector<VLPoint_<int>>& cells, int length) const;
    void GetPatternsInCells(const std::vector<VLPoint_<int>>& cells, std::vector<int>& out, int own) const;
    // Score 0..100; above 74 A and the partner are linked.
    int LinkPatterns(std::vector<int>& candidates, std::vector<QRPatternRecord>& patterns, int a, int side,
                     bool check) const;
    bool CheckLinkPath(const QRPatternRecord& a, const QRPatternRecord& b, int sideA, int sideB) const;
    // Areas from linked pairs left out of triples (QR, confidence 90); the count.
    int SupplementPatternForType1(std::vector<QRPatternRecord>& patterns, std::vector<VLRef<QTX_CodeArea>>& areas);
    // Areas from single patterns left over, by the pattern's type; the count.
    int SupplementPatternForType3(std::vector<QRPatternRecord>& patterns, std::vector<VLRef<QTX_CodeArea>>& areas);
    // The pattern's inner corner; moves the record's probes.
    int GuessPatternOrientation(QRPatternRecord& record) const;
    // 1 or 3: the side of the pair line on which the symbol lies.
    int DecidePairSide(const VL_LineSegmentEnhanced& line, const QRPatternRecord& a, const QRPatternRecord& b) const;
    void CompletePairCorners(const QRPatternRecord& a, const QRPatternRecord& b, VLPoint_<int> corners[4],
                             const int slots[3], int outerA, int outerB, bool sideThree) const;
    // Whether the runs along the segment look like a timing pattern of module x.
    bool CheckTimingRuns(const VL_LineSegmentEnhanced& segment, float moduleSize) const;
    // -2 rejected, else the triple's kind.
    int JudgeTriple(const std::vector<QRPatternRecord>& patterns, int a, int p, int q) const;
    bool FormTriple(std::vector<QRPatternRecord>& patterns, QRPatternTriple& triple, int a) const;
    // False when another pattern of similar size lies inside the triple's area.
    bool CheckTripleArea(const std::vector<QRPatternRecord>& patterns, const QRPatternTriple& triple) const;
    // False (the area untouched but for the corner evidence) when the
    // partners' far edges do not meet near the image.
    bool BuildCodeAreaFromTriple(QTX_CodeArea& area, const QRPatternTriple& triple,
                                 const std::vector<QRPatternRecord>& patterns) const;

    // The region's pattern index, made on first use.
    VLSpatialIndexOfPolygons* PatternIndex() const;
    int ImageWidth() const;
    int ImageHeight() const;
};

// out = centre + R(angle) (point - centre) scale; y down, so a positive angle turns clockwise on screen.
void RotateScalePoint(const VLPoint_<int>& centre, const VLPoint_<int>& point, VLPoint_<int>& out, float angle,
                      float scale);

// Writes pattern data into corner slot k of an area's QR corner evidence.
void WritePatternEvidence(QTX_CodeArea& area, int slot, const QRPatternRecord& pattern, int anchor);

}  // namespace qtx
}  // namespace velorin
