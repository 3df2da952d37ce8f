/*
 * Finds the input bits whose encoding differs from the received bits in the fewest places, as far
 * as a bounded list of paths can tell. Setup must succeed first and leaves one path in state 0;
 * Decode then runs Step until the stream is used up, and Step has Extend branch the listed paths
 * on each symbol. Old and new paths share one list during a step: time tells them apart, mark
 * makes Step pass over a path, and m_held keeps a candidate whose slot is still needed. Histories
 * are chains of nodes that Decode follows back from the path of lowest metric.
 */
#include "matrix/ConvolutionalViterbiDecoder.h"

#include <climits>

namespace zxing {
namespace datamatrix {

namespace {

const ConvolutionalCode kCodes[4] = {
    {3, 4, 12, {0x84B, 0x4A6, 0x3E4, 0xFD1}},
    {2, 3, 24, {0xA32B49, 0x61A4F8, 0xD46B11, 0}},
    {1, 2, 16, {0xA7E1, 0xDA17, 0, 0}},
    {1, 4, 14, {0x224B, 0x267D, 0x3B57, 0x3B5F}},
};

int Parity(uint32_t v) { return __builtin_popcount(v) & 1; }

}  // namespace

const ConvolutionalCode* ConvolutionalCode::ForLevel(int eccLevel) {
    return eccLevel >= 2 && eccLevel <= 5 ? &kCodes[eccLevel - 2] : nullptr;
}

uint32_t ConvolutionalCode::Output(uint32_t v) const {
    uint32_t out = 0;
    for (int i = 0; i < n; ++i) out = (out << 1) | static_cast<uint32_t>(Parity(v & masks[i]));
    return out;
}

bool ConvolutionalViterbiDecoder::Setup(const ByteArrayRef& stream, int eccLevel, int headerBits) {
    m_code = ConvolutionalCode::ForLevel(eccLevel);
    if (!m_code || !stream || headerBits < 0) return false;
    m_stream = stream;
    m_length = stream->Length();
    m_byteIndex = headerBits / 8;
    // Bits are taken from the top of a byte down: after 19 header bits, reading starts in byte 2
    // at bit 4.
    m_bitIndex = 7 - headerBits % 8;
    m_paths.clear();
    m_paths.reserve(kMaxPaths);
    m_paths.push_back(Path{0, 0, -1, 0, false});
    // In m_held a set mark means that nothing is held for the slot.
    for (Path& h : m_held) h = Path{0, 0, -1, 0, true};
    m_nodes.clear();
    return true;
}

uint32_t ConvolutionalViterbiDecoder::ReadSymbol() {
    uint32_t x = 0;
    int read = 0;
    const unsigned char* data = m_stream->Data();
    while (read < m_code->n && m_byteIndex < m_length) {
        x = (x << 1) | ((data[m_byteIndex] >> m_bitIndex) & 1u);
        ++read;
        if (--m_bitIndex < 0) {
            m_bitIndex = 7;
            ++m_byteIndex;
        }
    }
    // A symbol cut by the end of the stream is completed with zero bits.
    return x << (m_code->n - read);
}

bool ConvolutionalViterbiDecoder::IsDead(const Path& p) const { return p.time == 0 && p.metric == INT_MAX; }

bool ConvolutionalViterbiDecoder::Step() {
    if (!m_code || m_byteIndex >= m_length) return false;
    const uint32_t x = ReadSymbol();
    // Fixed before the loop, since paths appended by Extend already include this symbol.
    const size_t count = m_paths.size();
    for (size_t i = 0; i < count; ++i) {
        Path& p = m_paths[i];
        if (p.mark) {
            p.mark = false;
            continue;
        }
        if (IsDead(p)) continue;
        Extend(i, x);
    }
    return true;
}

void ConvolutionalViterbiDecoder::Extend(size_t slot, uint32_t received) {
    const ConvolutionalCode& code = *m_code;
    // A copy, because the slot may be overwritten while later branches still need the old path.
    const Path P = m_paths[slot];
    const uint32_t t = P.time;
    bool pInSlot = true;
    const int shift = code.R - code.k;
    const uint32_t inputs = 1u << code.k;
    for (uint32_t j = 0; j < inputs; ++j) {
        // The state is the low R - k bits and the input goes above them. With k = 3 and R = 12, j
        // is shifted by 9, and v >> 3 leaves the next 9-bit state.
        const uint32_t v = (j << shift) | P.state;
        // The cost of a branch is the number of differing bits: output 1011 against received 1001
        // adds 1.
        const int d = __builtin_popcount((code.Output(v) ^ received) & 0xFFu);
        m_nodes.push_back(Node{P.history, static_cast<uint8_t>(j)});
        Path C{P.metric + d, t + 1, static_cast<int32_t>(m_nodes.size() - 1), v >> code.k, false};

        // 1. A candidate held back for this slot meets the first branch.
        if (j == 0 && !m_held[slot].mark) {
            // The held candidate could not enter while this path was waiting to be extended. If
            // the first branch reaches the same state, the lower metric wins; otherwise the held
            // one takes the slot and the branch looks for another place below.
            Path& held = m_held[slot];
            if (held.state == C.state) {
                if (held.metric < C.metric) C = held;
            } else {
                m_paths[slot] = held;
                m_paths[slot].mark = false;
                pInSlot = false;
            }
            held.mark = true;
        }
        // 2. A path with the same state.
        size_t q = 0;
        for (; q < m_paths.size(); ++q)
            if (m_paths[q].state == C.state) break;
        if (q < m_paths.size() && !(j == 0 && q == slot)) {
            Path& Q = m_paths[q];
            if (Q.time == t) {
                // That path has not been extended by this symbol yet, so overwriting it would lose
                // its branches. The better candidate waits in m_held instead.
                Path& held = m_held[q];
                if (held.mark || C.metric < held.metric) {
                    held = C;
                    held.mark = false;
                }
            } else if (C.metric < Q.metric) {
                if (q == slot) pInSlot = false;
                Q = C;
                Q.mark = q > slot;
            }
            continue;
        }
        // 3. The first branch takes over its own path's slot.
        if (j == 0 && pInSlot) {
            m_paths[slot] = C;
            pInSlot = false;
            continue;
        }
        // 4. Room in the list.
        if (m_paths.size() < static_cast<size_t>(kMaxPaths)) {
            m_paths.push_back(C);
            continue;
        }
        // 5. Replace a stale path, else the worst one.
        size_t victim = m_paths.size();
        for (size_t s = 0; s < m_paths.size(); ++s)
            if (m_paths[s].time < t) {
                victim = s;
                break;
            }
        int victimMetric = INT_MAX;
        if (victim == m_paths.size()) {
            victim = 0;
            for (size_t s = 1; s < m_paths.size(); ++s)
                if (m_paths[s].metric > m_paths[victim].metric) victim = s;
            victimMetric = m_paths[victim].metric;
        }
        if (C.metric >= victimMetric) continue;
        // Taking the slot also ends the wait of a candidate held for it, so the better of the two
        // moves in.
        Path& held = m_held[victim];
        Path occupant = (!held.mark && held.metric < C.metric) ? held : C;
        held.mark = true;
        occupant.mark = victim > slot;
        if (victim == slot) pInSlot = false;
        m_paths[victim] = occupant;
    }
    if (pInSlot) {
        // No branch took the slot over. Time 0 with INT_MAX is what IsDead looks for, and any real
        // metric beats it when the slot is reused.
        m_paths[slot] = Path{INT_MAX, 0, -1, P.state, true};
        m_held[slot].mark = true;
    }
}

ByteArrayRef ConvolutionalViterbiDecoder::Decode() {
    while (Step()) {
    }
    size_t best = 0;
    for (size_t i = 1; i < m_paths.size(); ++i)
        if (m_paths[i].metric < m_paths[best].metric) best = i;
    if (m_paths.empty()) return NewByteArrayOf(0);
    const Path& winner = m_paths[best];
    std::vector<uint8_t> inputs;
    // The chain runs from the last input to the first, so the packing below goes through the list
    // backwards.
    for (int32_t node = winner.history; node >= 0; node = m_nodes[static_cast<size_t>(node)].parent)
        inputs.push_back(m_nodes[static_cast<size_t>(node)].input);
    const int k = m_code ? m_code->k : 1;
    const size_t bitCount = inputs.size() * static_cast<size_t>(k);
    // Rounded up to whole bytes: 3 steps of 3 bits are 9 bits and need 2 bytes.
    ByteArrayRef out = NewByteArrayOf((bitCount + 7) / 8);
    size_t bit = 0;
    for (size_t i = inputs.size(); i-- > 0;)
        for (int b = k - 1; b >= 0; --b, ++bit)
            if ((inputs[i] >> b) & 1) (*out)[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
    return out;
}

}  // namespace datamatrix
}  // namespace zxing
