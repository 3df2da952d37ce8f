// Bytes -> grey image, PDF417 code area and earlier attempts -> the PDF417 deblur object, driven
// through its module-table entries as the decode stage drives it: vote the attempts, decode
// their voted grid, then run. The mode byte can exhaust the time budget first: every entry must
// then answer null. Mode bit 64 also traces column boundary lines on the image and assembles a
// symbol from bar records made of the bytes after the pixels.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "contour/VLContourImg.h"
#include "pdf417/MicroPDF417Deblur.h"
#include "rectify/PDF417Deblur.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 24 || size > 20000) return 0;
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const bool exhausted = (mode & 1) != 0;
    const int scale = (mode & 8) ? 2 : 1;
    // The largest image is 167 by 103, or 17201 pixels, so the size limit leaves room for all its
    // pixels and the fields around them.
    const int W = 8 + in.Byte() % 160, H = 8 + in.Byte() % 96;

    QTX_CodeArea area(W, H);
    VLPoint_<int> corners[4];
    // Corners are in image units divided by scale and may lie just outside: with W = 8 and scale
    // 2, x runs from -2 to 5.
    for (VLPoint_<int>& c : corners) c = VLPoint_<int>(in.Byte() % (W / scale + 4) - 2, in.Byte() % (H / scale + 4) - 2);
    area.SetCorners(corners);
    area.formatContainer.locatedFormatGroup = LFG_PDF417;
    const uint8_t a = in.Byte();
    // Byte 255 is reserved for INT_MIN; the others give even angles from 0 to 358, for example 200
    // gives 400 % 360 = 40.
    area.angle = a == 255 ? INT_MIN : (a * 2) % 360;
    area.startPatternFound = (mode & 2) != 0;
    area.stopPatternFound = (mode & 4) != 0;
    area.startCodewordWidth = static_cast<float>(in.Byte()) - 20.0f;
    area.stopCodewordWidth = static_cast<float>(in.Byte()) - 20.0f;

    PDF417DeblurCandidateList list;
    const int candidates = (mode >> 4) & 3;
    for (int k = 0; k < candidates; ++k) {
        VLRef<zxing::PDF417DecodeInfo> c(new zxing::PDF417DecodeInfo());
        // The remainder keeps the sign of the signed byte, so rowCount runs from -39 to 39;
        // columnCount and ecLevel can be negative too.
        c->rowCount = static_cast<int8_t>(in.Byte()) % 40;
        c->columnCount = static_cast<int8_t>(in.Byte()) % 12;
        c->ecLevel = static_cast<int8_t>(in.Byte()) % 9;
        c->rowIndicatorSides = in.Byte() & 3;
        c->codewordWidth = static_cast<float>(static_cast<int8_t>(in.Byte()));
        const uint8_t flags = in.Byte();
        c->upsideDown = flags & 1;
        c->compositeLayout = (flags >> 1) & 1;
        c->detectionScore = in.Byte();
        for (int p = 0; p < 4; ++p) {
            c->cornerPoints[p][0] = static_cast<int>(in.Byte()) - 8;
            c->cornerPoints[p][1] = static_cast<int>(in.Byte()) - 8;
        }
        const int votes = in.Byte() % 16;
        // Only a grid with positive dimensions gets tables; otherwise the attempt goes into the
        // list without them.
        if (c->rowCount > 0 && c->columnCount > 0) {
            // Two columns are added for the row indicators. The row pointers point into
            // candidateTable, so both must be replaced together.
            const int w = c->columnCount + 2;
            c->candidateTable = new VLArray<zxing::PDF417CandidateCell>(c->rowCount * w);
            c->candidateRows = new VLArray<zxing::PDF417CandidateCell*>(c->rowCount);
            for (int r = 0; r < c->rowCount; ++r) (*c->candidateRows)[r] = c->candidateTable->Data() + r * w;
            for (int v = 0; v < votes; ++v) {
                // The remainder keeps the index inside the table: with 3 rows and w = 4, cell 5 is
                // row 1, column 1. Several votes may land in one cell, and their values run from
                // -20 to 979.
                const int cell = in.U16() % (c->rowCount * w);
                (*c->candidateTable)[cell].push_back({in.U16() % 1000 - 20, in.I16(), 0});
            }
        }
        list.push_back(VLRef<VLObjectBase>(c.Get()));
    }
    VLRef<VLMatrix> grey(new VLMatrix(H, W, CV_8UC1));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) grey->Mat().at<uint8_t>(y, x) = in.Byte();

    // Declared before deblur and so destroyed after it, which keeps the pointer passed to the
    // create entry valid for the object's whole life.
    VLContourImg region;
    if (exhausted) {
        // The elapsed time of 2 is already past the limit of 1 before any entry is called.
        region.m_timeOutVal = 1;
        region.SetExternalTimeValue(2);
    }
    VLRef<VLObjectBase> deblur;
    CreatePDF417DeblurEntry(&deblur, nullptr, nullptr, &region);
    SetPDF417DeblurCandidateListEntry(deblur, &list);
    float score = 0.0f;
    ProcessPDF417DeblurCandidatesEntry(deblur, &list, &score);
    int rows = -1, columns = -1, level = -1, total = -1;
    GetPDF417DeblurResultEntry(deblur, &rows, &columns, &level, &total);
    PDF417DecodeSlots slots;
    VLRef<zxing::DecoderResult> result;
    // A value still at -1 means the vote gave no usable grid size or level, so there is nothing to
    // decode.
    if (rows != -1 && columns != -1 && level != -1) {
        DecodePDF417DeblurResultEntry(deblur, &result, VLRef<VLObjectBase>(slots.info.Get()), VLRef<VLObjectBase>(),
                                      VLRef<VLObjectBase>(), VLRef<VLObjectBase>(), rows, columns, level,
                                      &slots.codewords);
        if (exhausted) KORVATH_FUZZ_CHECK(!result);
        // The info record filled by the decode becomes the reference for the later run; slots
        // lives in the outer scope, so it is still there then.
        SetPDF417DeblurReferenceEntry(deblur, slots.info.Get());
    }
    // The same area and attempts as a Micro PDF417 area through its own deblur entry.
    {
        // A copy, so that changing the format leaves the area for the PDF417 run below untouched.
        QTX_CodeArea micro(area);
        micro.formatContainer.locatedFormatGroup = LFG_MICRO_PDF417;
        VLRef<zxing::DecoderResult> decoded;
        VLRef<zxing::PDF417DecodeInfo> info(new zxing::PDF417DecodeInfo());
        zxing::pdf417::CodewordList codewords;
        DeblurDecodeMicroPDF417Entry(&decoded, nullptr, nullptr, &region, &list, grey.Get(), &micro, scale,
                                     VLRef<VLObjectBase>(info.Get()), VLRef<VLObjectBase>(), &codewords);
        if (exhausted) KORVATH_FUZZ_CHECK(!decoded);
        // A decoded symbol must also leave its candidate rows and codewords in the caller's
        // objects.
        if (decoded) KORVATH_FUZZ_CHECK(info->candidateRows && !codewords.empty());
    }
    PDF417DecodeSlots runSlots;
    RunPDF417DeblurEntry(deblur, &result, grey.Get(), &area, scale, &runSlots, nullptr, nullptr, nullptr, nullptr);
    // result is shared with the voted-grid decode above, which was already checked to be null when
    // exhausted, so a value here can only come from the run.
    if (exhausted) KORVATH_FUZZ_CHECK(!result);

    if (mode & 64) {
        std::vector<int> columns(in.Byte() % 12);
        // Positions span the whole signed 16-bit range, so most lie far outside the image, and the
        // list itself may be empty.
        for (int& x : columns) x = in.I16();
        std::vector<VL_LineSegmentEnhanced> lines;
        if (PDF417_Deblur::TraceColumnBoundaryLines(*grey, columns, lines))
            KORVATH_FUZZ_CHECK(lines.size() == columns.size());
        std::vector<std::vector<PDFBar>> strips(in.Byte() % 12);
        for (std::vector<PDFBar>& strip : strips) {
            // A PDF417 codeword has four bars and four spaces, so each strip holds 0 to 5 whole
            // codewords.
            strip.resize(8 * static_cast<size_t>(in.Byte() % 6));
            for (PDFBar& bar : strip) {
                bar = PDFBar();
                const uint8_t b = in.Byte();
                // The top bit gives a negative module count, for example 0x85 becomes -123;
                // otherwise the count is 1 to 6, the widths PDF417 allows.
                bar.modules = (b & 0x80) ? static_cast<int8_t>(b) : 1 + b % 6;
                bar.start = in.I16();
                // With bit 0x40 the end is arbitrary and may precede the start; without it the bar
                // spans 0 to 23.
                bar.end = (b & 0x40) ? in.I16() : bar.start + in.Byte() % 24;
            }
        }
        BarCodewordAssembly assembly;
        if (PDF417_Deblur::AssembleCodewordsFromBars(strips, (mode & 128) == 0, (mode & 2) != 0, assembly)) {
            // Checked first because the size check below dereferences the metadata.
            KORVATH_FUZZ_CHECK(assembly.metadata);
            KORVATH_FUZZ_CHECK(static_cast<int>(assembly.values.size()) ==
                               assembly.metadata->GetRowCount() * assembly.metadata->GetColumnCount());
            // Erasures are indices into values, so each must fall inside the assembled grid.
            for (int e : assembly.erasures) KORVATH_FUZZ_CHECK(e >= 0 && e < static_cast<int>(assembly.values.size()));
        }
    }
    return 0;
}
