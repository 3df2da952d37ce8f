// List Viterbi decoder of the convolutional codes of DataMatrix ECC 050, 080, 100 and 140: at
// most 64 surviving paths whatever the number of code states.
#pragma once

#include <cstdint>
#include <vector>

#include "matrix/DecoderResult.h"

namespace zxing {
namespace datamatrix {

// Code of one level: k input bits and n output bits per step, R register bits, n output masks
// (the first gives the most significant output bit).
struct ConvolutionalCode {
    int k;
    int n;
    int R;
    uint32_t masks[4];

    // Levels 2..5 (ECC 050, 080, 100, 140); null for any other.
    static const ConvolutionalCode* ForLevel(int eccLevel);
    // The n-bit output of the register value v.
    uint32_t Output(uint32_t v) const;
};

class ConvolutionalViterbiDecoder {
public:
    static const int kMaxPaths = 64;

    // Decoding starts after headerBits bits of the stream; false for an unknown level.
    bool Setup(const ByteArrayRef& stream, int eccLevel, int headerBits);
    // The inputs of the best path, k bits a step, packed most significant bit first (never null).
    ByteArrayRef Decode();

    // Paths in the list now (for tests of the list's growth).
    int PathCount() const { return static_cast<int>(m_paths.size()); }
    // One step: reads a symbol and extends the paths; false once the stream is used up.
    bool Step();

private:
    struct Path {
        int metric;
        uint32_t time;
        int32_t history;  // last input node, -1 for none
        uint32_t state;
        bool mark;
    };
    struct Node {
        int32_t parent;
        uint8_t input;
    };

    uint32_t ReadSymbol();
    void Extend(size_t slot, uint32_t received);
    bool IsDead(const Path& p) const;

    const ConvolutionalCode* m_code = nullptr;
    ByteArrayRef m_stream;
    int m_length = 0;
    int m_byteIndex = 0;
    int m_bitIndex = 7;
    std::vector<Path> m_paths;
    Path m_held[kMaxPaths];
    std::vector<Node> m_nodes;  // input histories shared by the paths that branch from them
};

}  // namespace datamatrix
}  // namespace zxing
