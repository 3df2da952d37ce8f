// The deblur path of a located PDF417 or Micro PDF417 area, and the decode infos that earlier
// attempts on a PDF417 area keep for it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "contour/GreyPreprocess.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DecodeSeams.h"
#include "decode/DeblurModeImages.h"
#include "imaging/GeometricTransforms.h"
#include "modules/QTXModuleLoader.h"
#include "pdf417/PDF417DecodeConfidence.h"
#include "pdf417/PDF417ResultMetadata.h"
#include "pdf417/SymbolRegeneration.h"
#include "region/QtxImgROI.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

namespace {

// The value serves as the result's format and also picks, at the end of PDF417OnlyDeblurDecode,
// which way the module matrix is rebuilt.
constexpr int32_t kFormatPDF417 = 0x2000000;
constexpr int32_t kFormatMicroPDF417 = 0x80000;

}  // namespace

// Pours the candidate votes of the earlier decode infos that fit an R by C symbol into one grid,
// so that attempts which each failed add up cell by cell. The grid is reset first, so votes from
// before the call do not count. C is two more than the data columns, as the later columns - 2
// shows.
void BuildCodewordGrid(const std::vector<VLRef<VLObjectBase>>& records, PDF417ValueGrid& grid, int R, int C) {
    grid.Reset(R, C);
    for (const VLRef<VLObjectBase>& ref : records) {
        const zxing::PDF417DecodeInfo* info = static_cast<const zxing::PDF417DecodeInfo*>(ref.Get());
        // Votes of an info made for another size would land in the wrong cells. For C = 12 only
        // column counts of 10 and 11 pass.
        if (!info || info->rowCount != R || (info->columnCount != C - 2 && info->columnCount != C - 1)) continue;
        if (!info->candidateRows || !info->candidateTable || info->candidateRows->Length() < R) continue;
        // The table is taken as equal rows: 120 cells over 10 rows give a width of 12. The max
        // keeps an empty row list from dividing by zero.
        const int width = info->candidateTable->Length() / std::max(1, info->candidateRows->Length());
        // Positions are optional, and used only when their table is as long as the candidate
        // table, so that one index k fits both.
        const bool withPositions = info->positionRows && info->positionTable &&
                                   info->positionRows->Length() >= R &&
                                   info->positionTable->Length() == info->candidateTable->Length();
        for (int r = 0; r < R; ++r) {
            const zxing::PDF417CandidateCell* row = (*info->candidateRows)[r];
            const zxing::PDF417PositionCell* positions = withPositions ? (*info->positionRows)[r] : nullptr;
            if (!row) continue;
            // Stopping at the smaller of the two widths keeps a narrow record from being read, and
            // the grid from being written, past the end of a row.
            for (int k = 0; k < C && k < width; ++k)
                for (size_t v = 0; v < row[k].size(); ++v) {
                    const zxing::PDF417CandidateRecord& vote = row[k][v];
                    // The record keeps its own counts: a later pour counts the same votes again.
                    zxing::pdf417::BarcodeVote tally;
                    tally.count = vote.voteCount;
                    tally.symbol = vote.symbol;
                    zxing::pdf417::PositionList list;
                    // A cell can hold fewer position lists than votes; a vote beyond them is still
                    // added, with an empty list.
                    if (positions && v < positions[k].size())
                        for (const zxing::PDF417ReadPosition& p : positions[k][v]) list.emplace_back(p.startColumn, p.imageRow);
                    (*grid.rows)[r][k].AddValueWithCount(vote.value, tally, positions ? &list : nullptr);
                }
        }
    }
}

// Unpacks two confidences from one number: the ten-thousands go to reportedConfidence, the
// remainder to the confidence itself. 830075 gives 83 and 75; a fraction is cut off first.
void SplitDeblurConfidence(zxing::Result& result, float combined) {
    const int c = static_cast<int>(combined);
    result.reportedConfidence = c / 10000;
    result.SetConfidence(c % 10000);
}

// Micro PDF417 goes through a single loader entry. PDF417 first tries to decode the summed votes
// of earlier attempts, and runs the deblur on the grey image when that way is closed or fails.
// Both branches leave d, rows, columns and slots for the shared code that builds the result. Null
// comes back for another format group, a missing grey image, an exit request seen on the way, or
// no decode.
VLRef<zxing::Result> PDF417OnlyDeblurDecode(CodeAreaDecoder& decoder, const VLRef<VLMatrix>& fullGrey,
                                            CImageParameters* params, BinCandidateTask& task, QTX_CodeArea& area,
                                            int scale, bool fromLines) {
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    QtxImgROI* region = decoder.GetRegion();
    VLContourImgBase* stop = region;
    const int G = area.formatContainer.locatedFormatGroup;
    if ((G != 2 && G != 128) || !fullGrey) return VLRef<zxing::Result>();
    CodeAreaDecodeUnit* unit = decoder.pUnit.Get();
    PDF417DecodeSlots slots;
    VLRef<zxing::DecoderResult> d;
    int32_t format = kFormatPDF417;
    unsigned char layout = 0;
    std::vector<VLRef<VLObjectBase>> none;
    // This is a reference to the unit's own list, so the sort below reorders what the unit holds;
    // without a unit it binds to the empty local list.
    std::vector<VLRef<VLObjectBase>>& kept = unit ? unit->pdf417DecodeInfos : none;
    VLRef<VLObjectBase> deblur;
    int rows = -1, columns = -1, level = -1, total = -1;
    if (G == 128) {
        format = kFormatMicroPDF417;
        // The entry fills the decode info's cell lists and the codeword list the regeneration reads,
        // and answers the composite layout of the earlier attempts.
        bool compositeLayout = false;
        d = loader.DeblurDecodeMicroPDF417(params, &task.taskFormatMasks, stop, &kept, fullGrey.Get(), &area, scale,
                                           VLRef<VLObjectBase>(slots.info.Get()),
                                           region ? region->MicroRapFits() : VLRef<VLObjectBase>(),
                                           &slots.codewords, &compositeLayout);
        layout = compositeLayout ? 1 : 0;
        if (d) {
            rows = d->pdf417Rows;
            columns = d->pdf417Columns;
        }
    } else {
        // Ascending order puts the highest detection score last. A null entry counts as 0, and
        // equal scores keep their order.
        std::stable_sort(kept.begin(), kept.end(), [](const VLRef<VLObjectBase>& a, const VLRef<VLObjectBase>& b) {
            const auto* x = static_cast<const zxing::PDF417DecodeInfo*>(a.Get());
            const auto* y = static_cast<const zxing::PDF417DecodeInfo*>(b.Get());
            return (x ? x->detectionScore : 0.0f) < (y ? y->detectionScore : 0.0f);
        });
        loader.CreatePDF417Deblur(&deblur, params, &task.taskFormatMasks, stop);
        loader.SetPDF417DeblurCandidateList(deblur, &kept);
        float score = 0.0f;
        loader.ProcessPDF417DeblurCandidates(deblur, &kept, &score);
        loader.GetPDF417DeblurResult(deblur, &rows, &columns, &level, &total);
        // The votes can be decoded directly only while the unit has infos but no result, and with
        // rows, columns and level all known; -1 stands for unknown.
        const bool gridPath = unit && !kept.empty() && unit->results.empty() && rows != -1 && columns != -1 &&
                              level != -1;
        if (gridPath) {
            PDF417ValueGrid grid;
            BuildCodewordGrid(kept, grid, rows, columns);
            if (stop && VLContourImgBase::IsNeedExiting(stop)) return VLRef<zxing::Result>();
            // The binarised crop at full scale.
            const float f = unit->fScaleUpFactor;
            // The factor belongs to the unit, so it is 1 only while the image is prepared and is
            // put back before the next point where this method can return.
            unit->fScaleUpFactor = 1.0f;
            PrepareLocBinImg(*unit, task.scaleUpMode);
            if (unit->pLocBinImg && f > 0.0f && unit->fScaleUpFactor > 0.0f) {
                // Covers the enlargement that the preparation did not do itself: for f = 3 and a
                // factor of 1.5 afterwards, by is 2. Nearest-neighbour sampling brings no
                // in-between greys into the binary image.
                const double by = f / unit->fScaleUpFactor;
                ScaleImageByMode(task.scaleUpMode, unit->pLocBinImg, unit->pLocBinImg, cv::INTER_NEAREST, by, by);
            }
            unit->fScaleUpFactor = f;
            if (unit->pLocBinImg && grid.rows)
                d = zxing::pdf417::PDF417ScanningDecoder::Decode(unit->pLocBinImg, *slots.info, slots.codewords, rows,
                                                                 columns, level, &task.taskFormatMasks, -1, nullptr,
                                                                 grid.rows->Data(), params, stop, false, nullptr);
            // A stop asked for during the decode drops its outcome, even a good one.
            if (stop && VLContourImgBase::IsNeedExiting(stop)) return VLRef<zxing::Result>();
            // The votes of attempts that each failed: a decode that spent the check codewords on
            // them counts as none.
            if (d && zxing::pdf417::SpentCorrectionBudget(level, d->GetErasures(), d->GetErrorsCorrected()))
                d = VLRef<zxing::DecoderResult>();
            if (d) {
                d->pdf417Confidence = std::trunc(d->pdf417SecondConfidence);
                // The shared code below reads the size back from d, so the size this decode was
                // run with has to be stored there.
                d->pdf417Rows = rows;
                d->pdf417Columns = columns;
            } else {
                // The info of the failed grid decode must be handed over before slots is replaced,
                // because slots.info is a different object afterwards.
                loader.SetPDF417DeblurReference(deblur, slots.info.Get());
                slots = PDF417DecodeSlots();
                d = loader.RunPDF417Deblur(deblur, fullGrey.Get(), &area, scale, &slots, nullptr, nullptr, nullptr,
                                           nullptr);
            }
        } else {
            d = loader.RunPDF417Deblur(deblur, fullGrey.Get(), &area, scale, &slots, nullptr, nullptr, nullptr,
                                       nullptr);
        }
        if (d) {
            rows = d->pdf417Rows;
            columns = d->pdf417Columns;
        }
    }
    (void)fromLines;
    if (!d) return VLRef<zxing::Result>();

    zxing::ResultPointList points;
    for (const VLPoint_<int>& c : area.corners)
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(static_cast<float>(c.x * scale),
                                                                          static_cast<float>(c.y * scale))));
    cv::RotatedRect box;
    InitRotatedBoxFromQuad(box, area.corners, area.angle);
    float pattern = 0.0f;
    int widths = 0;
    for (float w : {area.startCodewordWidth, area.stopCodewordWidth})
        if (w > 0.0f) {
            pattern += w;
            ++widths;
        }
    // A start or stop width of 0 or less is left out of the mean. With neither present, the module
    // size times 17, the modules in one codeword, stands in.
    pattern = widths ? pattern / static_cast<float>(widths) : std::max(area.moduleSize, 0.0f) * 17.0f;
    // Times 2 over 34 is a division by 17. Widths of 34 and 36 average 35, about 2.06 per module;
    // at scale 2 that is 4.12, rounded to 4.
    const int moduleSize = static_cast<int>(pattern * 2.0f / 34.0f * static_cast<float>(scale) + 0.5f);
    VLRef<zxing::Result> result(new zxing::Result(d->GetText(), d->GetRawBytes(), d->GetBytesWithMacroPrefix(), points,
                                                  format, moduleSize, static_cast<int>(box.size.width * scale),
                                                  static_cast<int>(box.size.height * scale), area.angle));
    const std::string ec = d->GetECLevel();
    const int ecLevel = ec.empty() ? 0 : ec[0] - '0';
    result->SetErrorCorrectionLevel(ecLevel);
    VLRef<zxing::BitMatrix> matrix;
    if (format == kFormatPDF417) {
        tagPDF417Details details;
        std::memset(&details, 0, sizeof(details));
        details.moduleSize = moduleSize;
        details.rows = rows;
        details.columns = columns;
        details.errorCorrectionLevel = ecLevel;
        details.hasLeftRowIndicator = area.startPatternFound ? 1 : 0;
        details.hasRightRowIndicator = area.stopPatternFound ? 1 : 0;
        result->SetFormatDetails(format, &details);
        // A candidate list with fewer rows than the symbol is withheld, as the regeneration is
        // told to work on that many rows.
        const zxing::PDF417CandidateCell* const* candidateRows =
            slots.info && slots.info->candidateRows && slots.info->candidateRows->Length() >= rows
                ? slots.info->candidateRows->Data()
                : nullptr;
        // Two columns come off to get the data columns, so a count of 2 or less leaves none and
        // the matrix stays null.
        if (columns > 2 && rows > 0)
            matrix = zxing::pdf417::RegeneratePdf417Matrix(nullptr, candidateRows, slots.codewords, columns - 2, rows,
                                                           ecLevel);
    } else {
        // The layout depends on the composite flag as well as on the size, which is why the flag
        // was kept from the decode.
        const int v = loader.LookupMicroPDF417Layout(columns - 2, rows, layout != 0);
        matrix = loader.RegenerateMicroPDF417Matrix(
            &slots.codewords, VLRef<VLObjectBase>(),
            slots.info ? VLRef<VLObjectBase>(slots.info->candidateRows.Get()) : VLRef<VLObjectBase>(), columns - 2,
            rows, v);
    }
    SplitDeblurConfidence(*result, d->pdf417SecondConfidence);
    result->SetSamplingMatrix(matrix);
    return result;
}

// Brings the positions of a kept decode info back from the decoded image to the caller's. It
// changes the info in place, so it must run once per info: a second call would scale it again. A
// result without an info is left alone.
void KeepPdf417DecodeInfo(zxing::Result& result, int, float scaleUpFactor, const VLMatrix* transform, int scale) {
    zxing::PDF417DecodeInfo* info = static_cast<zxing::PDF417DecodeInfo*>(result.pdf417DecodeInfo.Get());
    if (!info) return;
    if (scaleUpFactor > 0.0f && info->codewordWidth > 0.0f) info->codewordWidth /= scaleUpFactor;
    cv::Mat inverse;
    // Only a 3 by 3 transform is undone; otherwise the corners are just multiplied by scale. The
    // reads below need its elements to be doubles.
    if (transform && !transform->IsEmpty() && transform->Rows() == 3 && transform->Cols() == 3)
        inverse = transform->Mat().inv();
    for (auto& p : info->cornerPoints) {
        // A negative x marks a corner that was not found, as DecodeAll writes it, and must stay
        // negative.
        if (p[0] < 0) continue;
        double x = p[0], y = p[1];
        if (!inverse.empty()) {
            const double w = inverse.at<double>(2, 0) * x + inverse.at<double>(2, 1) * y + inverse.at<double>(2, 2);
            // A point whose divisor vanishes has no finite image, so it keeps its old, unscaled
            // coordinates.
            if (std::fabs(w) < 1e-12) continue;
            const double nx = (inverse.at<double>(0, 0) * x + inverse.at<double>(0, 1) * y + inverse.at<double>(0, 2)) / w;
            const double ny = (inverse.at<double>(1, 0) * x + inverse.at<double>(1, 1) * y + inverse.at<double>(1, 2)) / w;
            x = nx;
            y = ny;
        }
        // Clamping at 0 keeps a corner that maps just outside the image from looking like a
        // missing one: x = -3.2 at scale 2 becomes 0, not -6.
        p[0] = std::max(0, static_cast<int>(x * scale));
        p[1] = std::max(0, static_cast<int>(y * scale));
    }
}

}  // namespace qtx
}  // namespace velorin
