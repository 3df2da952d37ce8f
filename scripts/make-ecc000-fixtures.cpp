// Prints the DataMatrix ECC 000-140 symbols of the image fixtures, built with the test tree's
// encoder (no other generator makes these): per symbol one line
// NAME<TAB>TEXT<TAB>LEVEL(0-4)<TAB>SIZE<TAB>MODULE PX<TAB>ANGLE, then SIZE rows of 0/1 (1 = dark).
// make-ecc000-fixtures.sh renders them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/matrix/Ecc000To140Encoder.h"

namespace {

struct Fixture {
    const char* name;
    const char* text;
    int format, eccLevel, size, module;
    double angle;
};

// eccLevel 1..5 is ECC 000, 050, 080, 100, 140; formats 1..6 as the decoder numbers them.
const Fixture kFixtures[] = {
    {"ecc000_13_digits", "20261214", 1, 1, 13, 6, 0},
    {"ecc050_37_upper", "KORVATH READS ECC FIFTY", 2, 2, 37, 5, -35},
    {"ecc080_21_bytes", "ecc{080}~", 6, 3, 21, 4, 45},
    {"ecc100_17_ascii", "Ecc 1", 5, 4, 17, 3, 30},
    {"ecc140_23_digits", "1402026", 1, 5, 23, 4, 20},
};

}  // namespace

int main() {
    for (const Fixture& f : kFixtures) {
        velorin::VLRef<zxing::BitMatrix> symbol = ecc000test::EncodeSymbol(f.text, f.format, f.eccLevel, f.size);
        // A text too long for its symbol would be cut: such a fixture would test nothing.
        velorin::VLRef<zxing::DecoderResult> back = zxing::datamatrix::DataMatrixEcc000To140Decoder(0).Decode(symbol);
        if (!back || back->GetText() != f.text) {
            std::fprintf(stderr, "%s does not decode back from its grid\n", f.name);
            if (std::getenv("KEEP_GOING") == nullptr) return 1;
            continue;
        }
        std::printf("%s\t%s\t%d\t%d\t%d\t%g\n", f.name, f.text, f.eccLevel - 1, f.size, f.module, f.angle);
        for (int y = 0; y < f.size; ++y) {
            std::string row;
            for (int x = 0; x < f.size; ++x) row += symbol->Get(static_cast<size_t>(x), static_cast<size_t>(y)) ? '1' : '0';
            std::printf("%s\n", row.c_str());
        }
    }
    return 0;
}
