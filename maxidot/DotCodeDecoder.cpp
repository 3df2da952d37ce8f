/*
 * Turns a matrix of dots into text. Decode settles the orientation, reads nine-dot patterns as
 * codewords, corrects them, removes the mask and then lets DecodeMessage walk the code sets. The
 * order is fixed: reading dots depends on the orientation, correction needs the counts set while
 * reading, and unmasking needs corrected values. Codeword 0 is the mask, the data follows from
 * index 1, and the check codewords come last. The set decoders share one read position and one
 * text buffer, and each returns the set to continue in.
 */
#include "maxidot/DotCodeDecoder.h"

#include <cstdint>
#include <cstdio>

#include "pdf417/PrimeFieldReedSolomon.h"

namespace velorin {
namespace qtx {

namespace {

// The nine-dot pattern of every codeword value, five dots of nine on.
const uint16_t kDotPatterns[113] = {
    0x155, 0x0AB, 0x0AD, 0x0B5, 0x0D5, 0x156, 0x15A, 0x16A, 0x1AA, 0x0AE, 0x0B6, 0x0BA, 0x0D6, 0x0DA, 0x0EA, 0x12B,
    0x12D, 0x135, 0x14B, 0x14D, 0x153, 0x159, 0x165, 0x169, 0x195, 0x1A5, 0x1A9, 0x057, 0x05B, 0x05D, 0x06B, 0x06D,
    0x075, 0x097, 0x09B, 0x09D, 0x0A7, 0x0B3, 0x0B9, 0x0CB, 0x0CD, 0x0D3, 0x0D9, 0x0E5, 0x0E9, 0x12E, 0x136, 0x13A,
    0x14E, 0x15C, 0x166, 0x16C, 0x172, 0x174, 0x196, 0x19A, 0x1A6, 0x1AC, 0x1B2, 0x1B4, 0x1CA, 0x1D2, 0x1D4, 0x05E,
    0x06E, 0x076, 0x07A, 0x09E, 0x0BC, 0x0CE, 0x0DC, 0x0E6, 0x0EC, 0x0F2, 0x0F4, 0x117, 0x11B, 0x11D, 0x127, 0x133,
    0x139, 0x147, 0x163, 0x171, 0x18B, 0x18D, 0x193, 0x199, 0x1A3, 0x1B1, 0x1C5, 0x1C9, 0x1D1, 0x02F, 0x037, 0x03B,
    0x03D, 0x04F, 0x067, 0x073, 0x079, 0x08F, 0x0C7, 0x0E3, 0x0F1, 0x11E, 0x13C, 0x178, 0x18E, 0x19C, 0x1B8, 0x1C6,
    0x1CC};

}  // namespace

DotCodeBlock::~DotCodeBlock() {}

// The index in the table is the codeword value. A pattern without an entry gives -1, which
// CorrectBlock later treats as an erasure.
int LookupDotPattern(int pattern) {
    for (int v = 0; v < 113; ++v)
        if (kDotPatterns[v] == pattern) return v;
    return -1;
}

// Corrects the list in place. Unreadable codewords are set to 0 and their positions passed on as
// erasures, since a known position is cheaper to repair than an unknown error.
bool CorrectBlock(zxing::pdf417::CodewordList& list, int dataSymbols, int* errorsCorrected) {
    std::vector<int32_t> erasures;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].value < 0) {
            list[i].value = 0;
            erasures.push_back(static_cast<int32_t>(i));
        }
    }
    const int checks = static_cast<int>(list.size()) - dataSymbols;
    // Two check codewords are kept in reserve: with 9 of them, at most 7 erasures are accepted.
    if (static_cast<int>(erasures.size()) > checks - 2) return false;
    VLRef<zxing::pdf417::ErrorCorrection> ec(new zxing::pdf417::ErrorCorrection(zxing::pdf417::ErrorCorrection::kDotCode));
    int32_t corrected = 0;
    const bool ok = ec->Decode(list, checks, erasures, corrected);
    if (errorsCorrected) *errorsCorrected = corrected;
    return ok;
}

DotCodeDecoder::DotCodeDecoder(int32_t mode_)
    : mode(mode_), mask(0), codewordCount(0), dataCount(0), checkCount(0), orientation(0) {}

// Frame coordinates are those of the symbol turned upright. Orientations 2 and 3 are quarter
// turns, so width and height change places.
int DotCodeDecoder::FrameWidth() const {
    return static_cast<int>(orientation >= 2 ? matrix->GetHeight() : matrix->GetWidth());
}

int DotCodeDecoder::FrameHeight() const {
    return static_cast<int>(orientation >= 2 ? matrix->GetWidth() : matrix->GetHeight());
}

// Maps an upright column and row to the matrix; mirroring is applied first, in the frame. In a
// matrix 10 wide and 7 high with orientation 2, the frame is 7 x 10 and its dot (0, 0) is read at
// x = 0, y = 6. Positions outside the matrix read as no dot.
int DotCodeDecoder::GetDot(int c, int r, bool mirrored) const {
    const int width = static_cast<int>(matrix->GetWidth()), height = static_cast<int>(matrix->GetHeight());
    if (mirrored) c = FrameWidth() - 1 - c;
    int x, y;
    switch (orientation) {
        case 1: x = width - 1 - c; y = height - 1 - r; break;
        case 2: x = r; y = height - 1 - c; break;
        case 3: x = width - 1 - r; y = c; break;
        default: x = c; y = r; break;
    }
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return matrix->Get(x, y) ? 1 : 0;
}

// Dots sit where column plus row is even, and the upright frame has an even height. Its top row
// therefore holds dots in even columns and its bottom row in odd ones, and a half turn swaps the
// two. An odd matrix height means a quarter turn, so the left and right columns are compared
// instead. A tie keeps the unturned choice, 0 or 2.
void DotCodeDecoder::DetectOrientation() {
    const int width = static_cast<int>(matrix->GetWidth()), height = static_cast<int>(matrix->GetHeight());
    int a = 0, b = 0, c = 0, d = 0;
    if (height % 2 == 0) {
        for (int x = 0; x < width; ++x) {
            const int top = matrix->Get(x, 0), bottom = matrix->Get(x, height - 1);
            (x % 2 == 0 ? a : b) += top;
            (x % 2 == 0 ? c : d) += bottom;
        }
        orientation = a - b < c - d ? 1 : 0;
    } else {
        for (int y = 0; y < height; ++y) {
            const int left = matrix->Get(0, y), right = matrix->Get(width - 1, y);
            (y % 2 == 0 ? a : b) += left;
            (y % 2 == 0 ? c : d) += right;
        }
        orientation = a - b < c - d ? 3 : 2;
    }
}

void DotCodeDecoder::ReadCodewords(bool mirrored) {
    codewords.clear();
    const int W = FrameWidth(), H = FrameHeight();
    // One dimension has to be odd and the other even; otherwise the list stays empty, which Decode
    // takes as failure.
    if ((W + H) % 2 == 0) return;
    // The upper dot is the high bit, so on and off give mask 2.
    const int maskValue = 2 * GetDot(0, 2, mirrored) + GetDot(0, 4, mirrored);
    codewords.push_back({maskValue, maskValue});
    int pattern = 0, dots = 0;
    for (int k = 0; k < W; ++k) {
        // Column 0 starts at row 6 because its dots at rows 2 and 4 are the mask and the one at
        // row 0 is held back. The narrowed ranges leave out five dots near the corners, which are
        // read last.
        const int start = k == 0 ? 6 : (k == W - 1 ? 2 : k % 2);
        const int end = k == 0 ? H - 2 : ((k == 1 || k == W - 2) ? H - 1 : H);
        for (int r = start; r < end; r += 2) {
            pattern = (pattern << 1) | GetDot(k, r, mirrored);
            if (++dots == 9) {
                codewords.push_back({LookupDotPattern(pattern), pattern});
                pattern = 0;
                dots = 0;
            }
        }
    }
    const int leftover = dots;
    // The five held-back dots can complete a pattern only if at least four dots are pending. A 15
    // x 8 frame yields 53 dots in the scan: five patterns and 8 left over, so one held-back dot
    // completes the sixth.
    if (leftover >= 4) {
        const int corners[5][2] = {{0, H - 2}, {W - 2, H - 1}, {1, H - 1}, {W - 1, 0}, {0, 0}};
        for (int i = 0; i < 9 - leftover; ++i) pattern = (pattern << 1) | GetDot(corners[i][0], corners[i][1], mirrored);
        codewords.push_back({LookupDotPattern(pattern), pattern});
    }
    // A valid symbol never holds a multiple of three elements: the last pattern is surplus.
    if (codewords.size() % 3 == 0 && codewords.size() > 1) codewords.pop_back();
    // With the mask included, 7 codewords give 6 without it, 7 / 3 + 2 = 4 checks and 2 data
    // codewords. Very short lists give a negative data count, which Decode rejects.
    const int v = static_cast<int>(codewords.size());
    codewordCount = v - 1;
    checkCount = v / 3 + 2;
    dataCount = codewordCount - checkCount;
}

// Deals the codewords out in turn, so block i takes entries i, i + count and so on. The roundings
// hand any surplus to the first blocks: 221 codewords make two blocks of 111 and 110.
std::vector<VLRef<DotCodeBlock>> DotCodeDecoder::SplitIntoBlocks(const zxing::pdf417::CodewordList& list,
                                                                 int dataSymbols) const {
    std::vector<VLRef<DotCodeBlock>> blocks;
    const int n = static_cast<int>(list.size());
    const int count = (n + 111) / 112;
    for (int i = 0; i < count; ++i) {
        const int total = (n + count - 1 - i) / count;
        const int data = (dataSymbols + count - 1 - i) / count;
        VLRef<DotCodeBlock> block(new DotCodeBlock(total, data));
        for (int k = i; k < n; k += count) block->codewords.push_back(list[k]);
        blocks.push_back(block);
    }
    return blocks;
}

// Up to 112 codewords are corrected in place as one block. Longer lists are split, and only the
// data part of each block is written back, so the check codewords stay as read. One failed block
// fails the whole list, which may by then be partly changed.
bool DotCodeDecoder::CorrectErrors(zxing::pdf417::CodewordList& list, int dataSymbols, int* errorsCorrected) {
    int sum = 0;
    if (list.size() <= 112) {
        const bool ok = CorrectBlock(list, dataSymbols, &sum);
        if (errorsCorrected) *errorsCorrected = sum;
        return ok;
    }
    const std::vector<VLRef<DotCodeBlock>> blocks = SplitIntoBlocks(list, dataSymbols);
    const int count = static_cast<int>(blocks.size());
    for (int i = 0; i < count; ++i) {
        DotCodeBlock& block = *blocks[i];
        int corrected = 0;
        if (!CorrectBlock(block.codewords, block.dataCount, &corrected)) return false;
        for (int k = 0; k < block.dataCount; ++k) list[i + k * count].value = block.codewords[k].value;
        sum += corrected;
    }
    if (errorsCorrected) *errorsCorrected = sum;
    return true;
}

// Must follow error correction, because the check codewords cover the masked values and the mask
// itself.
void DotCodeDecoder::RemoveMask() {
    mask = codewords.empty() ? 0 : codewords[0].value;
    if (mask == 0) return;
    const int step = mask == 1 ? 3 : (mask == 2 ? 7 : 17);
    int weight = 0;
    // The weight of the first data codeword is 0, so the loop starts at index 2. With mask 2 the
    // step is 7, and a value of 5 there becomes 5 - 7 = -2, wrapped to 111. Check codewords are
    // left alone.
    for (int i = 2; i <= dataCount && i < static_cast<int>(codewords.size()); ++i) {
        weight = (weight + step) % 113;
        int value = (codewords[i].value - weight) % 113;
        if (value < 0) value += 113;
        codewords[i].value = value;
    }
}

VLRef<zxing::DecoderResult> DotCodeDecoder::Decode(const VLRef<zxing::BitMatrix>& bits) {
    VLRef<zxing::DecoderResult> none;
    // Below five rows or columns the mask dot at row 4 would not exist.
    if (!bits || bits->GetWidth() < 5 || bits->GetHeight() < 5) return none;
    matrix = bits;
    DetectOrientation();
    bool mirrored = mode == 2;
    ReadCodewords(mirrored);
    if (codewords.empty() || dataCount < 0) return none;
    int errors = 0;
    if (!CorrectErrors(codewords, dataCount + 1, &errors)) {
        // Mode 1 allows only the plain reading and mode 2 only the mirrored one; any other mode
        // tries plain first, then mirrored. The second reading refills the list, so leftovers of
        // the failed correction do no harm. The orientation still holds, since the frame width is
        // odd and mirroring keeps each column even or odd.
        if (mode == 1 || mode == 2) return none;
        mirrored = true;
        ReadCodewords(true);
        if (codewords.empty() || dataCount < 0) return none;
        if (!CorrectErrors(codewords, dataCount + 1, &errors)) return none;
    }
    RemoveMask();
    VLRef<zxing::DecoderResult> result = DecodeMessage();
    if (!result) return none;
    result->SetCodewordCount(static_cast<int32_t>(codewords.size()));
    result->SetErrorsCorrected(errors);
    result->mirrored = mirrored;
    return result;
}

// ---- message ----

int DotCodeDecoder::Next() {
    if (counter < 0 || counter >= static_cast<int>(codewords.size())) return -1;
    return codewords[counter++].value;
}

// Reads the next count codewords in another set and then returns to the caller's loop. With the
// shift flag set, the called decoder refuses codewords that would latch or shift again.
bool DotCodeDecoder::RunShift(Step set, int count) {
    const int end = counter + count;
    // A shift may read check codewords but never past the list.
    if (end > static_cast<int>(codewords.size())) return false;
    Step r;
    switch (set) {
        case kSetA: r = DecodeCodeSetA(end, true); break;
        case kSetB: r = DecodeCodeSetB(end, true); break;
        default: r = DecodeCodeSetC(end, true); break;
    }
    return r != kFail;
}

// The read position has already moved past this codeword, so a counter of 2 means it was the first
// data codeword. Value 109 is accepted without output.
bool DotCodeDecoder::DecodeFunctionCodeword(int value) {
    if (value == 107) {
        // FNC1 as the first codeword marks a message that is not GS1 data; it is no character.
        if (counter != 2) text += '\x1D';
    } else if (value == 108) {
        if (counter > dataCount) return true;
        const int c1 = Next();
        int number = c1;
        if (c1 >= 40) {
            const int c2 = counter <= dataCount ? Next() : 0;
            const int c3 = counter <= dataCount ? Next() : 0;
            // 12769 is 113 squared, so c2 and c3 are base-113 digits. Codewords 40, 1, 2 give 0 +
            // 113 + 2 + 40 = 155, written as a line break and 000155. A first value below 40 is
            // the number itself.
            number = (c1 - 40) * 12769 + c2 * 113 + c3 + 40;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06d", number);
        text += '\n';
        text += buf;
    }
    return true;
}

bool DotCodeDecoder::DecodeUpperShiftA() {
    const int v = Next();
    if (v < 0 || v > 95) return false;
    // The set A character plus 128: value 33 stands for 'A' (65) in set A and gives 193 here,
    // while 64 to 95 give 128 to 159.
    text += static_cast<char>(v < 64 ? v + 160 : v + 64);
    return true;
}

bool DotCodeDecoder::DecodeUpperShiftB() {
    const int v = Next();
    if (v < 0 || v > 95) return false;
    text += static_cast<char>(v + 160);
    return true;
}

// Handles the values that mean the same in sets A, B and C. What remains after the upper shifts,
// 112, switches to binary.
DotCodeDecoder::Step DotCodeDecoder::DecodeCommonCodeword(int v) {
    if (v <= 109) {
        DecodeFunctionCodeword(v);
        return kContinue;
    }
    if (v == 110) return DecodeUpperShiftA() ? kContinue : kFail;
    if (v == 111) return DecodeUpperShiftB() ? kContinue : kFail;
    return kBinary;
}

DotCodeDecoder::Step DotCodeDecoder::DecodeCodeSetA(int end, bool shift) {
    while (counter < end) {
        const int v = Next();
        if (v < 0) return kFail;
        if (shift && v >= 96) return kFail;
        if (v <= 63) {
            text += static_cast<char>(v + 32);
        } else if (v <= 95) {
            text += static_cast<char>(v - 64);
        } else if (v <= 101) {
            // 96 to 101 borrow one to six codewords from set B, so 98 borrows three.
            if (!RunShift(kSetB, v - 95)) return kFail;
        } else if (v == 102) {
            return kSetB;
        } else if (v <= 105) {
            if (!RunShift(kSetC, v - 101)) return kFail;
        } else if (v == 106) {
            return kSetC;
        } else {
            const Step common = DecodeCommonCodeword(v);
            if (common != kContinue) return common;
        }
    }
    return kEndOfData;
}

DotCodeDecoder::Step DotCodeDecoder::DecodeCodeSetB(int end, bool shift) {
    while (counter < end) {
        const int position = counter;
        const int v = Next();
        if (v < 0) return kFail;
        if (shift && v >= 101) return kFail;
        if (v <= 95) {
            text += static_cast<char>(v + 32);
        } else if (v == 96) {
            text += "\r\n";
        } else if (v <= 100) {
            // A message opened by a latch to B and a macro codeword carries the macro header.
            if (!shift && position == 2 && codewords[1].value == 106) {
                if (v == 100) {
                    const int year = Next();
                    if (year < 0 || year > 99) return kFail;
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "%02d", year);
                    text += std::string("[)>\x1E") + buf;
                    trailer = "\x04";
                } else {
                    static const char* const kFormats[3] = {"05", "06", "12"};
                    // The two trailers are only remembered here; DecodeMessage appends the trailer
                    // after the last data codeword.
                    text += std::string("[)>\x1E") + kFormats[v - 97] + "\x1D";
                    trailer = "\x1E\x04";
                }
            } else {
                static const char kControls[4] = {'\t', '\x1C', '\x1D', '\x1E'};
                text += kControls[v - 97];
            }
        } else if (v == 101) {
            if (!RunShift(kSetA, 1)) return kFail;
        } else if (v == 102) {
            return kSetA;
        } else if (v <= 105) {
            if (!RunShift(kSetC, v - 101)) return kFail;
        } else if (v == 106) {
            return kSetC;
        } else {
            const Step common = DecodeCommonCodeword(v);
            if (common != kContinue) return common;
        }
    }
    return kEndOfData;
}

// Each value up to 99 is a digit pair, so 7 becomes "07". Called from DecodeBinary, the third flag
// lifts the shift limit, so values from 100 up are handled as usual; a latch among them merely
// ends the digits early.
DotCodeDecoder::Step DotCodeDecoder::DecodeCodeSetC(int end, bool shift, bool inBinary) {
    while (counter < end) {
        const int v = Next();
        if (v < 0) return kFail;
        if (shift && !inBinary && v >= 100) return kFail;
        if (v <= 99) {
            text += static_cast<char>('0' + v / 10);
            text += static_cast<char>('0' + v % 10);
        } else if (v == 100) {
            // Stands for a fixed frame around six digits: "17", three digit pairs, then "10".
            text += "17";
            if (!RunShift(kSetC, 3)) return kFail;
            text += "10";
        } else if (v == 101) {
            return kSetA;
        } else if (v <= 105) {
            if (!RunShift(kSetB, v - 101)) return kFail;
        } else if (v == 106) {
            return kSetB;
        } else {
            const Step common = DecodeCommonCodeword(v);
            if (common != kContinue) return common;
        }
    }
    return kEndOfData;
}

// Regroups base-103 codewords into base-259 values, six codewords to five values, in 64 bits
// because six digits exceed 32. A shorter tail of n codewords gives n - 1 values: 1 and 10 make 1
// * 103 + 10 = 113, the letter q. Values above 255 are no characters and are dropped.
DotCodeDecoder::Step DotCodeDecoder::DecodeBinary(int end) {
    uint64_t accumulator = 0;
    int pending = 0;
    auto flush = [&](int count) {
        uint64_t rest = accumulator;
        int values[5];
        for (int i = count - 1; i >= 0; --i) {
            values[i] = static_cast<int>(rest % 259);
            rest /= 259;
        }
        for (int i = 0; i < count; ++i)
            if (values[i] <= 255) text += static_cast<char>(values[i]);
        // What is left after the divisions seeds the next group; it is 0 for any group below 259
        // to the fifth power.
        return rest;
    };
    int terminator = -1;
    while (counter < end) {
        const int v = Next();
        if (v < 0) return kFail;
        if (v <= 102) {
            accumulator = accumulator * 103 + static_cast<uint64_t>(v);
            if (++pending == 6) {
                accumulator = flush(5);
                pending = 0;
            }
        } else if (v <= 108) {
            // 103 to 108 insert two to seven codewords of digits; 103 - 101 = 2.
            const int shiftEnd = counter + v - 101;
            if (shiftEnd > static_cast<int>(codewords.size())) return kFail;
            if (DecodeCodeSetC(shiftEnd, true, true) == kFail) return kFail;
        } else {
            terminator = v;
            break;
        }
    }
    // The tail is written before the terminator is handled, so the space for 112 lands behind the
    // last byte.
    if (pending == 1)
        text += static_cast<char>(accumulator & 0xFF);
    else if (pending >= 2)
        flush(pending - 1);
    switch (terminator) {
        case 109: return kSetA;
        case 110: return kSetB;
        case 111: return kSetC;
        case 112: text += ' '; return kSetC;
        default: return kEndOfData;
    }
}

VLRef<zxing::DecoderResult> DotCodeDecoder::DecodeMessage() {
    text.clear();
    trailer.clear();
    // Index 0 is the mask, so reading starts at 1, and the first set is C. Every pass consumes at
    // least one codeword, so the loop ends. With no data codewords the result is an empty text,
    // not a null.
    counter = 1;
    const int end = dataCount + 1;
    Step step = kSetC;
    while (counter <= dataCount) {
        Step next;
        switch (step) {
            case kSetA: next = DecodeCodeSetA(end, false); break;
            case kSetB: next = DecodeCodeSetB(end, false); break;
            case kBinary: next = DecodeBinary(end); break;
            default: next = DecodeCodeSetC(end, false); break;
        }
        if (next == kFail) return VLRef<zxing::DecoderResult>();
        if (next == kEndOfData) {
            counter = end;
        } else {
            step = next;
        }
    }
    text += trailer;
    zxing::ByteArrayRef bytes = zxing::NewByteArrayOf(text.size(), text.data());
    return VLRef<zxing::DecoderResult>(new zxing::DecoderResult(bytes, text));
}

}  // namespace qtx
}  // namespace velorin
