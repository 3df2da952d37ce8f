/*
 * Turns the corrected data codewords of a symbol into bytes and text. Decode loops over segments:
 * the ASCII segment reads until a latch, a pad or the end of the data and reports the next mode,
 * while a segment in another encodation runs to its own end and hands control back to ASCII. The
 * segments share one BitSource, so each starts where the last one stopped, and they append to the
 * one byte buffer held by the CharacterSetText. A segment that returns false makes the whole
 * result null, with no partial text.
 */
#include "matrix/DataMatrixDecodedBitStreamParser.h"

#include "matrix/CharacterSetText.h"

namespace zxing {
namespace datamatrix {

using velorin::VLRef;

namespace {

// Indexed by C40 value. Entries 0 to 2 are placeholders: those values select shift 1 to 3 and are
// handled before the lookup, so digits start at 4 and letters at 14.
const char kC40BasicSet[40] = {'*', '*', '*', ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                               'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N',
                               'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};
const char kTextBasicSet[40] = {'*', '*', '*', ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
                                'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'};
// Shift 2 values 0 to 26 (27 is FNC1, 30 Upper Shift).
const char kShift2Set[27] = {'!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.',
                             '/', ':', ';', '<', '=', '>', '?', '@', '[', '\\', ']', '^', '_'};
const char kTextShift3Set[32] = {'`', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
                                 'V', 'W', 'X', 'Y', 'Z', '{', '|', '}', '~', 127};

const int kPad = 129;
const int kFnc1 = 232;
const int kStructuredAppend = 233;
const int kReaderProgramming = 234;
const int kUpperShift = 235;
const int kMacro05 = 236;
const int kMacro06 = 237;
const int kEci = 241;
const int kUnlatch = 254;

// The literal is split because a hex escape takes in all hex digits that follow it, so the 05
// would become part of the escape. The header is 7 characters long, the count passed to append.
const char kMacro05Header[] = "[)>\x1e" "05\x1d";
const char kMacro06Header[] = "[)>\x1e" "06\x1d";
const char kMacroTrailer[] = "\x1e\x04";

inline void Append(std::string& s, int value) { s.push_back(static_cast<char>(static_cast<unsigned char>(value))); }

enum PairRead { PAIR_VALUES, PAIR_END, PAIR_FAILED };

// The next C40, Text or X12 codeword pair as three values below 40. The segment ends at the end
// of the data, before a single last codeword (which is ASCII) and at an unlatch.
PairRead ReadPair(BitSource& bits, int values[3]) {
    const int64_t available = bits.Available();
    if (available == 0 || available == 8) return PAIR_END;
    int firstByte = 0;
    if (!bits.ReadBits(8, firstByte)) return PAIR_FAILED;
    if (firstByte == kUnlatch) return PAIR_END;
    int secondByte = 0;
    if (!bits.ReadBits(8, secondByte)) return PAIR_FAILED;
    // The pair holds 1600 * v0 + 40 * v1 + v2 + 1. Codewords 91 and 11 give 23306, hence 14, 22
    // and 26, which is AIM in C40.
    const int fullBitValue = (firstByte << 8) + secondByte - 1;
    // The bound is 40 * 40 * 40, so each value stays below 40 and can index a basic set; two zero
    // codewords give -1 and fail.
    if (fullBitValue < 0 || fullBitValue >= 64000) return PAIR_FAILED;
    values[0] = fullBitValue / 1600;
    values[1] = (fullBitValue / 40) % 40;
    values[2] = fullBitValue % 40;
    return PAIR_VALUES;
}

// ISO/IEC 16022 255-state unrandomising of Base 256 codeword c at 1-based position pos.
inline int Unrandomize255State(int c, int64_t pos) {
    // The mask is 1 to 255 and depends only on the position. At position 1 it is 150, so codeword
    // 150 yields 0 and codeword 10 yields 10 - 150 + 256 = 116.
    int pseudoRandom = static_cast<int>((149 * pos) % 255) + 1;
    int value = c - pseudoRandom;
    return value >= 0 ? value : value + 256;
}

}  // namespace

VLRef<DecoderResult> DecodedBitStreamParser::Decode(const ByteArrayRef& bytes) {
    if (!bytes) return VLRef<DecoderResult>();
    BitSource bits(bytes);
    // ISO-8859-1 until an ECI designator names another set.
    common::CharacterSetText text(common::kEciIso8859_1);
    std::string& result = text.Bytes();
    result.reserve(static_cast<size_t>(bytes->Length()) * 2);
    std::string resultTrailer;
    const int totalBytes = bytes->Length();
    Mode mode = ASCII_ENCODE;
    do {
        if (mode == ASCII_ENCODE) {
            if (!DecodeAsciiSegment(bits, text, resultTrailer, totalBytes, mode))
                return VLRef<DecoderResult>();
        } else {
            bool ok = false;
            switch (mode) {
                case C40_ENCODE: ok = DecodeC40OrTextSegment(bits, result, false); break;
                case TEXT_ENCODE: ok = DecodeC40OrTextSegment(bits, result, true); break;
                case ANSIX12_ENCODE: ok = DecodeAnsiX12Segment(bits, result); break;
                case EDIFACT_ENCODE: ok = DecodeEdifactSegment(bits, result); break;
                case BASE256_ENCODE: ok = DecodeBase256Segment(bits, result); break;
                default: break;
            }
            if (!ok) return VLRef<DecoderResult>();
            mode = ASCII_ENCODE;
        }
    } while (mode != PAD_ENCODE && bits.Available() > 0);
    // A macro's trailer closes the whole message, whatever encodations came after the header, so
    // it is held back until the loop is done. Added before ToUtf8, it is in both the raw bytes and
    // the text.
    result += resultTrailer;
    return new DecoderResult(NewByteArrayOf(result.size(), result.data()), text.ToUtf8());
}

// Reads codewords until one changes the mode, reported in next. After a pad Decode reads nothing
// more; when the data runs out, next stays ASCII_ENCODE and the bit count ends Decode's loop.
bool DecodedBitStreamParser::DecodeAsciiSegment(BitSource& bits, common::CharacterSetText& text,
                                                std::string& resultTrailer, int totalBytes, Mode& next) {
    std::string& result = text.Bytes();
    bool upperShift = false;
    next = ASCII_ENCODE;
    while (bits.Available() >= 8) {
        const int64_t position = bits.GetByteOffset();
        int oneByte = 0;
        if (!bits.ReadBits(8, oneByte)) return false;
        if (oneByte == 0) return false;
        if (oneByte <= 128) {
            // Codeword 66 is 'A' (65); after an upper shift it is 193. The shift covers a single
            // character, hence the reset.
            Append(result, upperShift ? oneByte - 1 + 128 : oneByte - 1);
            upperShift = false;
            continue;
        }
        if (oneByte == kPad) {
            next = PAD_ENCODE;
            return true;
        }
        if (oneByte <= 229) {
            // 130 to 229 are the pairs 00 to 99: 172 gives 42 and appends 4 and 2. Both digits are
            // written, so a leading zero is kept.
            int value = oneByte - 130;
            Append(result, '0' + value / 10);
            Append(result, '0' + value % 10);
            continue;
        }
        switch (oneByte) {
            case 230: next = C40_ENCODE; return true;
            case 231: next = BASE256_ENCODE; return true;
            case 238: next = ANSIX12_ENCODE; return true;
            case 239: next = TEXT_ENCODE; return true;
            case 240: next = EDIFACT_ENCODE; return true;
            case kFnc1: Append(result, 29); break;
            case kStructuredAppend: {
                // Symbol sequence indicator and the two file identification codewords.
                int skipped = 0;
                if (!bits.ReadBits(24, skipped)) return false;
                break;
            }
            case kReaderProgramming:
                // Only the first codeword of a symbol may mark it as a reader programming symbol;
                // the message that follows is decoded like any data.
                if (position != 0) return false;
                break;
            case kUpperShift: upperShift = true; break;
            case kMacro05:
            case kMacro06:
                result.append(oneByte == kMacro05 ? kMacro05Header : kMacro06Header, 7);
                resultTrailer.assign(kMacroTrailer, 2);
                break;
            case kEci: {
                // The designator takes one, two or three codewords by the range of the first.
                int c1 = 0;
                if (!bits.ReadBits(8, c1) || c1 == 0 || c1 > 253) return false;
                int more = c1 <= 127 ? 0 : (c1 <= 191 ? 1 : 2);
                int c[2] = {1, 1};
                for (int i = 0; i < more; ++i)
                    if (!bits.ReadBits(8, c[i]) || c[i] == 0 || c[i] > 254) return false;
                // The three ranges join without a gap: codeword 127 gives 126, 128 then 1 gives
                // 127, 191 then 254 gives 16382, and 192, 1, 1 gives 16383.
                int32_t value;
                if (more == 0) value = c1 - 1;
                else if (more == 1) value = (c1 - 128) * 254 + (c[0] - 1) + 127;
                else value = (c1 - 192) * 64516 + (c[0] - 1) * 254 + (c[1] - 1) + 16383;
                text.SetCharacterSet(value);
                break;
            }
            case kUnlatch:
                // Not an ASCII value; tolerated only as a redundant unlatch closing the data.
                if (position != totalBytes - 1) return false;
                break;
            default: return false;  // 242 to 253 and 255 are not used in ASCII encodation
        }
    }
    return true;
}

bool DecodedBitStreamParser::DecodeC40OrTextSegment(BitSource& bits, std::string& result, bool text) {
    const char* basicSet = text ? kTextBasicSet : kC40BasicSet;
    // Both states live outside the pair loop, because a shift may be the last value of one pair
    // and its character the first of the next. A shift still pending when the segment ends is
    // dropped without error.
    bool upperShift = false;
    int shift = 0;
    int cValues[3];
    for (;;) {
        const PairRead read = ReadPair(bits, cValues);
        if (read != PAIR_VALUES) return read == PAIR_END;
        for (int cValue : cValues) {
            // Upper shift stays set across the shift values that select the next character's set.
            // In C40 the values 1, 30, 14 pick shift 2, set upper shift and append 65 + 128 = 193.
            const int plus = upperShift ? 128 : 0;
            switch (shift) {
                case 0:
                    if (cValue < 3) {
                        shift = cValue + 1;
                    } else {
                        Append(result, basicSet[cValue] + plus);
                        upperShift = false;
                    }
                    break;
                case 1:
                    Append(result, cValue + plus);
                    upperShift = false;
                    shift = 0;
                    break;
                case 2:
                    if (cValue < 27) {
                        Append(result, kShift2Set[cValue] + plus);
                        upperShift = false;
                    } else if (cValue == 27) {
                        Append(result, 29);  // FNC1
                    } else if (cValue == 30) {
                        upperShift = true;
                    } else {
                        return false;
                    }
                    shift = 0;
                    break;
                case 3:
                    if (text) {
                        if (cValue >= 32) return false;
                        Append(result, kTextShift3Set[cValue] + plus);
                    } else {
                        Append(result, cValue + 96 + plus);
                    }
                    upperShift = false;
                    shift = 0;
                    break;
                default: return false;
            }
        }
    }
}

// X12 has no shift state: each value is one character. Value 4 gives 48, which is '0', and 14
// gives 65, which is 'A'.
bool DecodedBitStreamParser::DecodeAnsiX12Segment(BitSource& bits, std::string& result) {
    int cValues[3];
    for (;;) {
        const PairRead read = ReadPair(bits, cValues);
        if (read != PAIR_VALUES) return read == PAIR_END;
        for (int cValue : cValues) {
            if (cValue == 0) Append(result, '\r');
            else if (cValue == 1) Append(result, '*');
            else if (cValue == 2) Append(result, '>');
            else if (cValue == 3) Append(result, ' ');
            else if (cValue < 14) Append(result, cValue + 44);
            else if (cValue < 40) Append(result, cValue + 51);
            else return false;
        }
    }
}

bool DecodedBitStreamParser::DecodeEdifactSegment(BitSource& bits, std::string& result) {
    // One or two last codewords are ASCII.
    while (bits.Available() > 16) {
        // Four 6-bit values fill three codewords, so each round of the outer loop starts on a byte
        // boundary, and more than 16 bits left means at least 24.
        for (int i = 0; i < 4; ++i) {
            int edifactValue = 0;
            if (!bits.ReadBits(6, edifactValue)) return false;
            if (edifactValue == 0x1F) {  // unlatch: the rest of this byte is padding
                // When the unlatch is the fourth value, the offset is 0 and bitsLeft is 8, so
                // there is no padding; skipping 8 bits then would swallow an ASCII codeword.
                const int bitsLeft = 8 - bits.GetBitOffset();
                if (bitsLeft != 8) {
                    int skipped = 0;
                    if (!bits.ReadBits(bitsLeft, skipped)) return false;
                }
                return true;
            }
            // The missing seventh bit is derived from the sixth: 1 becomes 0x41, 'A', while 0x30
            // stays '0'.
            if ((edifactValue & 0x20) == 0) edifactValue |= 0x40;
            Append(result, edifactValue);
        }
    }
    return true;
}

bool DecodedBitStreamParser::DecodeBase256Segment(BitSource& bits, std::string& result) {
    // Positions count from 1 over all data codewords, not from the start of the segment. The
    // counter must advance with each length and data codeword, as one missed step would unmask all
    // later bytes wrongly.
    int64_t codewordPosition = bits.GetByteOffset() + 1;
    int d1 = 0;
    if (!bits.ReadBits(8, d1)) return false;
    d1 = Unrandomize255State(d1, codewordPosition++);
    int64_t count;
    // A length of 0 means the segment takes the rest of the data. From 250 up a second codeword
    // joins in: 251 and 44 give 250 * 2 + 44 = 544.
    if (d1 == 0) {
        count = bits.Available() / 8;
    } else if (d1 < 250) {
        count = d1;
    } else {
        int d2 = 0;
        if (!bits.ReadBits(8, d2)) return false;
        count = 250 * (d1 - 249) + Unrandomize255State(d2, codewordPosition++);
    }
    for (int64_t i = 0; i < count; ++i) {
        if (bits.Available() < 8) return false;
        int b = 0;
        if (!bits.ReadBits(8, b)) return false;
        Append(result, Unrandomize255State(b, codewordPosition++));
    }
    return true;
}

}  // namespace datamatrix
}  // namespace zxing
