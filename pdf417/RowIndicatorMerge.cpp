/*
 * Settles a symbol's column count, row count and error-correction level by voting, because single
 * row-indicator codewords may be misread. The main path starts at MergeRowIndicatorColumns, which
 * adds up both columns' votes, lets each column drop codewords that disagree, and joins their
 * adjusted boxes into a detection result. A second path votes from weighted codewords instead, and
 * both pass through MostVoted and CheckedBarcodeMetadata. The width check can later replace a
 * column count that does not fit the box.
 */
#include "pdf417/RowIndicatorMerge.h"

namespace zxing {
namespace pdf417 {

using velorin::VLRef;

// The row count arrives in two parts that are added here. A vote that found nothing arrives as
// INT_MIN and is refused by the sign tests.
VLRef<BarcodeMetadata> CheckedBarcodeMetadata(int32_t columns, int32_t upper, int32_t lower, int32_t ecLevel) {
    if (columns < 1 || upper < 0 || lower < 0 || ecLevel < 0) return VLRef<BarcodeMetadata>();
    // Added in 64 bits, so two large parts cannot overflow before the range test.
    const int64_t rows = static_cast<int64_t>(upper) + lower;
    if (rows < 3 || rows > 90) return VLRef<BarcodeMetadata>();
    return VLRef<BarcodeMetadata>(new BarcodeMetadata(columns, upper, lower, ecLevel));
}

int32_t MostVoted(const std::map<int32_t, BarcodeVote>& votes) {
    int32_t best = INT_MIN;
    int32_t bestCount = INT_MIN;
    for (const auto& v : votes) {
        // The map runs in ascending order and only a strictly higher count wins, so 4 and 7 with
        // three votes each give 4.
        if (v.second.count > bestCount) {
            bestCount = v.second.count;
            best = v.first;
        }
    }
    return best;
}

// The four vote maps stand in the order columns, upper rows, lower rows, level. The codewords are
// removed only after both columns have voted, so the first column's clean-up cannot affect the
// result.
VLRef<BarcodeMetadata> VoteBarcodeMetadata(const VLRef<DetectionResultRowIndicatorColumn>& left,
                                           const VLRef<DetectionResultRowIndicatorColumn>& right) {
    std::vector<std::map<int32_t, BarcodeVote>> votes;
    if (left) votes = left->GetBarcodeMetadataCandidates();
    if (votes.empty()) {
        if (right) votes = right->GetBarcodeMetadataCandidates();
    } else if (right) {
        const std::vector<std::map<int32_t, BarcodeVote>> more = right->GetBarcodeMetadataCandidates();
        if (!more.empty()) {
            if (votes.size() != 4 || more.size() != 4) return VLRef<BarcodeMetadata>();
            // Counts for the same value are added, so agreement between the two sides outweighs a
            // misreading on one. A value seen only on the right gets its own entry.
            for (size_t k = 0; k < 4; ++k)
                for (const auto& v : more[k]) votes[k][v.first].count += v.second.count;
        }
    }
    if (votes.size() != 4) return VLRef<BarcodeMetadata>();
    VLRef<BarcodeMetadata> metadata =
        CheckedBarcodeMetadata(MostVoted(votes[0]), MostVoted(votes[1]), MostVoted(votes[2]), MostVoted(votes[3]));
    if (!metadata) return metadata;
    if (left) left->RemoveIncorrectCodewords(left->GetCodewords(), *metadata);
    if (right) right->RemoveIncorrectCodewords(right->GetCodewords(), *metadata);
    return metadata;
}

// Slot 0 belongs to the box's first row, which may lie above its top edge. Each missing count
// starts as the whole margin and loses one for each undecoded slot, walking inwards from the outer
// end. With first row 100, top edge 105 and slot 3 the first decoded, 5 - 3 = 2 rows are added
// above.
VLRef<BoundingBox> AdjustBoundingBox(const VLRef<DetectionResultRowIndicatorColumn>& column) {
    if (!column || !column->GetBoundingBox()) return VLRef<BoundingBox>();
    const BoundingBox& box = *column->GetBoundingBox();
    if (box.GetFirstRow() < 0 || !box.IsValid()) return VLRef<BoundingBox>();
    const CodewordSlots& slots = column->GetCodewords();
    const int32_t count = static_cast<int32_t>(slots.size());
    const int32_t top = box.GetMinY() - box.GetFirstRow();
    const int32_t bottom = box.GetMaxY() - box.GetFirstRow();
    int32_t missingStart = top;
    int32_t missingEnd = box.GetLastRow() - box.GetMaxY();
    for (int32_t i = 0; i < top && i < count; ++i) {
        if (IsDecoded(slots[static_cast<size_t>(i)])) break;
        --missingStart;
    }
    // Stops at the box's bottom edge, so if no slot below it is decoded the count falls to 0 when
    // the slots reach the last row.
    for (int32_t i = count - 1; i > bottom && i >= 0 && !IsDecoded(slots[static_cast<size_t>(i)]); --i) --missingEnd;
    if (missingStart == 0 && missingEnd == 0) return VLRef<BoundingBox>();
    return box.AddMissingRows(missingStart, missingEnd, column->IsLeft());
}

VLRef<DetectionResult> MergeRowIndicatorColumns(const VLRef<DetectionResultRowIndicatorColumn>& left,
                                                const VLRef<DetectionResultRowIndicatorColumn>& right) {
    if (!left && !right) return VLRef<DetectionResult>();
    // Voting comes before the boxes are adjusted because it drops codewords, and a dropped
    // codeword should not stretch a box.
    const VLRef<BarcodeMetadata> metadata = VoteBarcodeMetadata(left, right);
    if (!metadata) return VLRef<DetectionResult>();
    const VLRef<BoundingBox> box = BoundingBox::Merge(AdjustBoundingBox(left), AdjustBoundingBox(right));
    return VLRef<DetectionResult>(new DetectionResult(metadata, box, false));
}

VLRef<BarcodeMetadata> GetBarcodeMetadataFromCodewords(const std::vector<WeightedCodeword>& left,
                                                       const std::vector<WeightedCodeword>& right, bool useLeft,
                                                       bool useRight) {
    BarcodeValue columns, upper, lower, ecLevel;
    auto vote = [](BarcodeValue& cell, int32_t value, const WeightedCodeword& entry) {
        BarcodeVote v{entry.weight, entry.codeword->GetSymbol()};
        cell.AddValueWithCount(value, v);
    };
    auto walk = [&](const std::vector<WeightedCodeword>& entries, int32_t sideOffset) {
        for (const WeightedCodeword& entry : entries) {
            if (!IsDecoded(entry.codeword)) continue;
            // The second remainder keeps c in 0 .. 29 even for a negative value, as C++ remainders
            // take the sign of the dividend. The row number below is treated the same way.
            const int32_t c = ((entry.codeword->GetValue() % 30) + 30) % 30;
            // The row picks what the codeword says. A value of 47 has c = 17: it votes for upper
            // part 52 in case 0, level 5 and lower part 2 in case 1, or 18 columns otherwise.
            switch ((((entry.codeword->GetRowNumber() + sideOffset) % 3) + 3) % 3) {
            case 0:
                vote(upper, c * 3 + 1, entry);
                break;
            case 1:
                vote(ecLevel, c / 3, entry);
                vote(lower, c % 3, entry);
                break;
            default:
                vote(columns, c + 1, entry);
                break;
            }
        }
    };
    if (useLeft) walk(left, 0);
    // The right side carries the same facts shifted by two rows: its row 1 gives (1 + 2) % 3 = 0
    // and votes for the upper part, while row 1 on the left votes for level and lower part.
    if (useRight) walk(right, 2);
    const std::map<int32_t, BarcodeVote> strong[4] = {columns.GetStrongValues(), upper.GetStrongValues(),
                                                      lower.GetStrongValues(), ecLevel.GetStrongValues()};
    for (const auto& s : strong)
        if (s.empty()) return VLRef<BarcodeMetadata>();
    return CheckedBarcodeMetadata(MostVoted(strong[0]), MostVoted(strong[1]), MostVoted(strong[2]), MostVoted(strong[3]));
}

bool CheckColumnCountAgainstWidth(DetectionResult& result, int32_t minCodewordWidth, int32_t maxCodewordWidth) {
    if (minCodewordWidth <= 0 || maxCodewordWidth <= 0 || !result.GetBoundingBox()) return false;
    const BoundingBox& box = *result.GetBoundingBox();
    const float width = static_cast<float>(box.GetMaxX() - box.GetMinX());
    const float k = width / static_cast<float>(minCodewordWidth);
    const float l = width / static_cast<float>(maxCodewordWidth);
    // The box width also covers the two row-indicator columns, so they are added before comparing
    // and taken off again when the count is stored.
    const int32_t columns = result.GetBarcodeColumnCount() + 2;
    // k is the column count at the narrowest codeword, l at the widest, with two columns of
    // tolerance either way. For width 340 and codewords of 17 to 20, k = 20 and l = 17: 25 voted
    // columns make 27, above 22, and are replaced by 17, while 16 make 18 and stay.
    if (!(k > 2.0f && l > 2.0f) || !(static_cast<float>(columns) > k + 2.0f || static_cast<float>(columns) < l - 2.0f))
        return false;
    result.SetBarcodeColumnCount(static_cast<int32_t>((static_cast<double>(k) + l) * 0.5 + 0.5) - 2);
    return true;
}

}  // namespace pdf417
}  // namespace zxing
