// A small DataMatrix ECC 000-140 encoder for the tests (no generator exists for these symbols):
// data fields, CRC, convolutional coding, randomising and module placement after the published
// rules, written through the decoder's own tables.
#pragma once

#include <string>
#include <vector>

#include "matrix/BitMatrix.h"
#include "matrix/ConvolutionalViterbiDecoder.h"
#include "matrix/DataMatrixEcc000To140Decoder.h"

namespace ecc000test {

using zxing::datamatrix::ConvolutionalCode;
using zxing::datamatrix::DataMatrixEcc000To140Decoder;

struct BitList {
    std::vector<int> bits;
    void Msb(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    }
    void Lsb(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bits.push_back((v >> i) & 1);
    }
};

// The bits of format (1..6), CRC, length and data, as the decoder reads them after the header.
inline BitList PayloadBits(const std::string& text, int format) {
    BitList out;
    out.Msb(static_cast<uint32_t>(format - 1), 5);
    out.Msb(DataMatrixEcc000To140Decoder::Crc(format, text), 16);
    out.Lsb(static_cast<uint32_t>(text.size()), 9);
    int base = 0, groupChars = 0, groupBits = 0;
    const int* lastBits = nullptr;
    const char* alphabet = nullptr;
    if (DataMatrixEcc000To140Decoder::BaseLayout(format, base, groupChars, groupBits, lastBits, alphabet)) {
        const std::string chars(alphabet);
        for (size_t g = 0; g < text.size(); g += static_cast<size_t>(groupChars)) {
            const size_t count = std::min(text.size() - g, static_cast<size_t>(groupChars));
            uint32_t value = 0;
            for (size_t i = count; i-- > 0;)
                value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(chars.find(text[g + i]));
            out.Lsb(value, count == static_cast<size_t>(groupChars) ? groupBits : lastBits[count - 1]);
        }
    } else {
        for (char ch : text) out.Lsb(static_cast<unsigned char>(ch), format == 5 ? 7 : 8);
    }
    return out;
}

inline BitList ConvolutionalEncode(const BitList& in, int eccLevel, int steps) {
    const ConvolutionalCode& code = *ConvolutionalCode::ForLevel(eccLevel);
    BitList out;
    uint32_t state = 0;
    size_t pos = 0;
    for (int s = 0; s < steps; ++s) {
        uint32_t j = 0;
        for (int b = 0; b < code.k; ++b, ++pos) j = (j << 1) | static_cast<uint32_t>(pos < in.bits.size() ? in.bits[pos] : 0);
        const uint32_t v = (j << (code.R - code.k)) | state;
        out.Msb(code.Output(v), code.n);
        state = v >> code.k;
    }
    return out;
}

// The n x n symbol (n odd, 9..49): solid left column and bottom row, alternating top row and
// right column, the randomised stream in the data region. eccLevel 1..5 (ECC 000..140).
inline velorin::VLRef<zxing::BitMatrix> EncodeSymbol(const std::string& text, int format, int eccLevel, int n) {
    static const uint32_t kHeaders[4] = {0x38038, 0x381C7, 0x381FF, 0x38E3F};
    const int c = n - 2, dataBits = c * c, byteCount = (dataBits + 7) / 8;
    BitList stream;
    const BitList payload = PayloadBits(text, format);
    if (eccLevel == 1) {
        stream.Msb(0, 7);  // the decoder takes any other 7 bits as the ECC 000 header
        stream.bits.insert(stream.bits.end(), payload.bits.begin(), payload.bits.end());
    } else {
        stream.Msb(kHeaders[eccLevel - 2], 19);
        const ConvolutionalCode& code = *ConvolutionalCode::ForLevel(eccLevel);
        const int steps = (8 * byteCount - 19 + code.n - 1) / code.n;
        const BitList coded = ConvolutionalEncode(payload, eccLevel, steps);
        stream.bits.insert(stream.bits.end(), coded.bits.begin(), coded.bits.end());
    }
    stream.bits.resize(static_cast<size_t>(8 * byteCount), 0);
    const unsigned char* master = DataMatrixEcc000To140Decoder::MasterRandomStream();
    for (int i = 0; i < 8 * byteCount; ++i) stream.bits[static_cast<size_t>(i)] ^= (master[i / 8] >> (7 - i % 8)) & 1;
    velorin::VLRef<zxing::BitMatrix> m(new zxing::BitMatrix(static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i) {
        m->Set(0, static_cast<size_t>(i));
        m->Set(static_cast<size_t>(i), static_cast<size_t>(n - 1));
        if (i % 2 == 0) {
            m->Set(static_cast<size_t>(i), 0);
            m->Set(static_cast<size_t>(n - 1), static_cast<size_t>(i));
        }
    }
    const std::vector<uint16_t>& table = DataMatrixEcc000To140Decoder::PlacementTable(n);
    for (int r = 0; r < c; ++r)
        for (int x = 0; x < c; ++x)
            if (stream.bits[table[static_cast<size_t>(r * c + x)]]) m->Set(static_cast<size_t>(x + 1), static_cast<size_t>(r + 1));
    return m;
}

}  // namespace ecc000test
