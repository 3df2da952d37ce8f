// Small builders shared by the QR and Micro QR decoder tests.
#pragma once

#include <string>

#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"

// Bits written most significant first, padded with zeros to whole bytes (and to minBytes).
struct Bits {
    std::string bits;
    Bits& Put(int value, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) ? '1' : '0');
        return *this;
    }
    zxing::ByteArrayRef Bytes(size_t minBytes = 0) const {
        std::string b = bits;
        while (b.size() % 8 || b.size() < minBytes * 8) b.push_back('0');
        zxing::ByteArrayRef out = zxing::NewByteArrayOf(b.size() / 8);
        for (size_t i = 0; i < b.size(); ++i)
            if (b[i] == '1') (*out)[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
        return out;
    }
};

inline velorin::VLRef<zxing::BitMatrix> Transposed(const zxing::BitMatrix& m) {
    velorin::VLRef<zxing::BitMatrix> t(new zxing::BitMatrix(m.GetHeight(), m.GetWidth()));
    for (size_t y = 0; y < m.GetHeight(); ++y)
        for (size_t x = 0; x < m.GetWidth(); ++x)
            if (m.Get(x, y)) t->Set(y, x);
    return t;
}
