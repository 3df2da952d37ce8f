/*
 * Drives the decoding of a QR grid from modules to text. Decode chooses the orientations to try
 * from the mirror mode, and DecodeParser runs one attempt: format, version, codewords, error
 * correction, bit stream. Both attempts share one parser, whose matrix is unmasked and possibly
 * transposed in place, so state must be restored between them. CorrectBlocks repairs the
 * Reed-Solomon blocks one by one and joins their data codewords for the bit-stream parser.
 */
#include "matrix/QRDecoder.h"

#include <cstring>

#include "matrix/QRDecodedBitStreamParser.h"

namespace zxing {
namespace qrcode {

using velorin::VLArray;
using velorin::VLRef;

QRCodeDecoderMetaData::~QRCodeDecoderMetaData() {}

// Transposing keeps the corner on the diagonal and exchanges the other two, hence the swap of the
// outer points. Fewer than three points are left alone.
void QRCodeDecoderMetaData::ApplyMirroredCorrection(ResultPointList& points) const {
    if (!m_mirrored || points.size() < 3) return;
    std::swap(points[0], points[2]);
}

Decoder::Decoder(int mirrorMode, bool model1)
    : m_rsDecoder(&GenericGF::QR_CODE_FIELD_256), m_skipMirroredRetry(false), m_model1(model1), m_mirrorMode(mirrorMode) {}

namespace {

// The mirrored reading: format and version read transposed, then the grid transposed.
bool PrepareMirroredReading(BitMatrixParser& parser) {
    // SetMirror() clears the cached values, so both reads really look at the grid again, with
    // swapped coordinates. They must precede Mirror(): afterwards CopyBit() would swap a grid that
    // is already turned. ReadCodewords() then uses the cached values on the turned grid.
    parser.SetMirror(true);
    if (!parser.ReadFormatInformation() || !parser.ReadVersion()) return false;
    parser.Mirror();
    return true;
}

}  // namespace

VLRef<DecoderResult> Decoder::Decode(const VLRef<BitMatrix>& bitMatrix, bool ignoreVersionInformation) {
    VLRef<BitMatrixParser> parser = BitMatrixParser::Create(bitMatrix, m_model1, ignoreVersionInformation);
    if (!parser) return VLRef<DecoderResult>();
    VLRef<DecoderResult> result;
    if (m_mirrorMode == kMirrorNormal) {
        result = DecodeParser(*parser);
    } else if (m_mirrorMode == kMirrorBoth) {
        result = DecodeParser(*parser);
        if (!result) {
            // The first attempt may have fallen back to Model 2 and cleared the flag, so the
            // mirrored attempt starts again as Model 1.
            if (m_model1) parser->SetModel1(true);
            if (m_skipMirroredRetry) return VLRef<DecoderResult>();
            // Needs the format cached by the first attempt, so it has to come before the mirrored
            // preparation resets it.
            if (!parser->Remask()) return VLRef<DecoderResult>();
            if (!PrepareMirroredReading(*parser)) return VLRef<DecoderResult>();
            result = DecodeParser(*parser);
        }
    } else if (m_mirrorMode == kMirrorMirror) {
        if (!PrepareMirroredReading(*parser)) return VLRef<DecoderResult>();
        result = DecodeParser(*parser);
    }
    // Keeps the model the parser settled on, so a Model 1 decoder that fell back here starts its
    // next call as Model 2.
    m_model1 = parser->IsModel1();
    // Masks the grid again, but a grid turned by Mirror() stays transposed.
    parser->Remask();
    if (result) result->mirrored = parser->IsMirror();
    return result;
}

VLRef<DecoderResult> Decoder::DecodeParser(BitMatrixParser& parser) {
    VLRef<FormatInformation> format = parser.ReadFormatInformation();
    if (!format) return VLRef<DecoderResult>();
    QRVersion* version = parser.ReadVersion();
    if (!version) return VLRef<DecoderResult>();
    const ErrorCorrectionLevel& level = format->GetErrorCorrectionLevel();
    ByteArrayRef codewords = parser.ReadCodewords();
    if (!codewords || codewords->Length() == 0) return VLRef<DecoderResult>();
    int codewordCount = 0, errorCount = 0;
    ByteArrayRef data = CorrectBlocks(codewords, version, level, codewordCount, errorCount);
    if (!data) return VLRef<DecoderResult>();
    VLRef<DecoderResult> result = DecodedBitStreamParser::Decode(data, version, level);
    if (result) {
        result->SetCodewordCount(codewordCount);
        result->SetErrorsCorrected(errorCount);
    }
    return result;
}

// One block beyond repair fails the whole symbol. The counts cover all blocks, check codewords
// included: version 5 at level Q reports 134 codewords while 62 data bytes are returned.
ByteArrayRef Decoder::CorrectBlocks(const ByteArrayRef& codewords, const QRVersion* version,
                                   const ErrorCorrectionLevel& level, int& codewordCount, int& errorCount) {
    std::vector<VLRef<DataBlock>> blocks = DataBlock::GetDataBlocks(codewords, version, level);
    if (blocks.empty()) return ByteArrayRef();
    size_t totalData = 0;
    for (const VLRef<DataBlock>& block : blocks) totalData += static_cast<size_t>(block->GetNumDataCodewords());
    ByteArrayRef data = NewByteArrayOf(totalData);
    size_t offset = 0;
    codewordCount = 0;
    errorCount = 0;
    for (const VLRef<DataBlock>& block : blocks) {
        int errors = 0;
        const int numData = block->GetNumDataCodewords();
        if (!CorrectErrors(block->GetCodewords(), numData, errors)) return ByteArrayRef();
        codewordCount += block->GetCodewords()->Length();
        errorCount += errors;
        // Data codewords lead each block, so copying numData bytes leaves the check codewords out.
        std::memcpy(data->Data() + offset, block->GetCodewords()->Data(), static_cast<size_t>(numData));
        offset += static_cast<size_t>(numData);
    }
    return data;
}

// Repairs one block in place. With n = 33 and numData = 15 there are 18 check codewords, enough to
// correct up to 9 wrong codewords. The bytes are widened to int for the Reed-Solomon decoder, and
// just the data part is written back.
bool Decoder::CorrectErrors(const ByteArrayRef& codewords, int numData, int& errorsCorrected) {
    const int n = codewords->Length();
    if (numData < 0 || numData > n) return false;
    VLRef<VLArray<int>> ints(new VLArray<int>(n));
    for (int i = 0; i < n; ++i) (*ints)[static_cast<size_t>(i)] = (*codewords)[static_cast<size_t>(i)];
    if (!m_rsDecoder.Decode(ints, n - numData, &errorsCorrected)) return false;
    for (int i = 0; i < numData; ++i)
        (*codewords)[static_cast<size_t>(i)] = static_cast<unsigned char>((*ints)[static_cast<size_t>(i)]);
    return true;
}

}  // namespace qrcode
}  // namespace zxing
