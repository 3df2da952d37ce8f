// Micro QR (M1-M4) read-out: the single format-information copy, the version from the size and
// the codewords, with the 4-bit last data codeword of M1 and M3.
#pragma once

#include "matrix/QRBitMatrixParser.h"

namespace zxing {
namespace qrcode {

class MicroQRBitMatrixParser : public BitMatrixParser {
public:
    // Null when the height is below 11 or even.
    static velorin::VLRef<MicroQRBitMatrixParser> Create(const velorin::VLRef<BitMatrix>& bitMatrix);
    ~MicroQRBitMatrixParser() override;

    velorin::VLRef<FormatInformation> ReadFormatInformation();
    QRVersion* ReadVersion();
    // Unmasks the matrix and collects the codewords; null on failure.
    ByteArrayRef ReadCodewords();
    bool Remask();

    // Index of the codeword that carries only 4 bits, -1 for none.
    static int HalfCodewordIndex(int versionNumber, const ErrorCorrectionLevel& level);

private:
    explicit MicroQRBitMatrixParser(const velorin::VLRef<BitMatrix>& bitMatrix);
};

}  // namespace qrcode
}  // namespace zxing
