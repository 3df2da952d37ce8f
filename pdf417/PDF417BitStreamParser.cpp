/*
 * Turns a symbol's codewords into message bytes and UTF-8 text with a loop driven by mode
 * codewords. DecodePdf417Codewords checks the data range, takes the first data codeword as the
 * mode and hands over to the routine for that mode. The routine appends to one shared
 * CharacterSetText and returns the index where decoding goes on; the codeword there becomes the
 * next mode. Values below 900 are data, higher ones switch, shift or end a mode. Text runs are
 * collected first and then decoded by a sub-mode machine, numeric runs and macro segment numbers
 * share one base-900 conversion, and composite data takes a separate base-928 path.
 */
#include "pdf417/PDF417BitStreamParser.h"

#include <algorithm>
#include <cstdint>

#include "matrix/CharacterSetText.h"
#include "pdf417/DecimalDigits.h"
#include "pdf417/GS1CompositeSeams.h"

namespace zxing {
namespace pdf417 {

using velorin::VLRef;

namespace {

constexpr int32_t kTextLatch = 900;
constexpr int32_t kByteLatch = 901;
constexpr int32_t kNumericLatch = 902;
constexpr int32_t kByteShift = 913;
constexpr int32_t kCompositeFlag = 920;
constexpr int32_t kMacroTerminator = 922;
constexpr int32_t kMacroOptionalField = 923;
constexpr int32_t kByteLatch6 = 924;
constexpr int32_t kEciUserDefined = 925;
constexpr int32_t kEciGeneral = 926;
constexpr int32_t kEciCharacterSet = 927;
constexpr int32_t kMacroControlBlock = 928;
// Not a codeword: the mode of GS1 Composite data that starts without a mode codeword.
constexpr int32_t kCompositeData = 929;
// In the text compaction's value list: an ECI designator, its value in the byte list.
constexpr int32_t kTextEciMark = -1;

constexpr int32_t kMaxCodeword = 928;
constexpr int32_t kSegmentCountDesignator = 1;

// Indexed by the sub-mode value itself: 0 to 9 are digits, 10 is '&' and 24 is '^'. Values from 25
// up are switches or shifts and must not reach this lookup.
const char kMixedChars[25] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '&', '\r', '\t',
                              ',', ':', '#', '-', '.', '$', '/', '+', '%', '*', '=', '^'};
const char kPunctChars[29] = {';', '<', '>', '@', '[', '\\', ']', '_', '`', '~', '!', '\r', '\t', ',', ':',
                              '\n', '-', '.', '$', '/', '"', '|', '*', '(', ')', '?', '{', '}', '\''};

bool IsEci(int32_t value) { return value >= kEciUserDefined && value <= kEciCharacterSet; }

// Codewords that end a compaction without being part of it.
bool EndsCompaction(int32_t value) {
    // A codeword listed here is left unread by the compaction that meets it, so the main loop
    // finds it again as its next mode. Text and numeric compaction test for their own latch before
    // asking, so a repeated latch does not end their run.
    switch (value) {
        case kTextLatch:
        case kByteLatch:
        case kNumericLatch:
        case kMacroTerminator:
        case kMacroOptionalField:
        case kByteLatch6:
        case kMacroControlBlock:
            return true;
        default:
            return IsEci(value);
    }
}

// The ECI designator at index with its parameter codewords, all within count; after is the index
// past them. False for a designator cut off by the data count or a parameter of 900 or more.
bool ReadEci(const CodewordList& codewords, int32_t index, int32_t count, int32_t& eci, int32_t& after) {
    const int32_t designator = codewords[index].value;
    const int32_t parameters = designator == kEciGeneral ? 2 : 1;
    // The last parameter must lie inside the data, not in the check codewords behind it. With
    // count 5, a 927 at index 4 fails because its parameter would be at index 5.
    if (index + parameters >= count) return false;
    const int32_t first = codewords[index + 1].value;
    if (first >= 900) return false;
    if (designator == kEciGeneral) {
        const int32_t second = codewords[index + 2].value;
        if (second >= 900) return false;
        // The three designators cover adjacent ranges without overlap: 927 gives 0 to 899, 926
        // starts at (0 + 1) * 900 + 0 = 900 and ends at 900 * 900 + 899 = 810899, and 925 goes on
        // from 810900.
        eci = (first + 1) * 900 + second;
    } else if (designator == kEciUserDefined) {
        eci = 810900 + first;
    } else {
        eci = first;
    }
    after = index + 1 + parameters;
    return true;
}

// The last two are shifts that hold for a single value. While one is active, prior holds the
// sub-mode to return to, so it must be set whenever a shift is entered.
enum SubMode { kAlpha, kLower, kMixed, kPunct, kAlphaShift, kPunctShift };

// The text sub-mode machine over the collected values; starts in Alpha.
void DecodeTextCompaction(const std::vector<int32_t>& values, const std::vector<int32_t>& byteValues,
                          common::CharacterSetText& text) {
    std::string& out = text.Bytes();
    SubMode mode = kAlpha;
    SubMode prior = kAlpha;
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t v = values[i];
        // The mark only changes the character set of what follows. The sub-mode is kept, so a
        // designator in the middle of lower-case text does not send the machine back to Alpha.
        if (v == kTextEciMark) {
            text.SetCharacterSet(byteValues[i]);
            continue;
        }
        const char byte = static_cast<char>(byteValues[i] & 0xFF);
        switch (mode) {
            case kAlpha:
            case kLower:
                if (v < 26) {
                    out.push_back(static_cast<char>((mode == kAlpha ? 'A' : 'a') + v));
                } else if (v == 26) {
                    out.push_back(' ');
                } else if (v == 27) {
                    if (mode == kAlpha) {
                        mode = kLower;
                    } else {
                        // From Lower, 27 capitalises one value only, while from Alpha it latches.
                        // The values 27, 0, 27, 1, 2 give "aBc": latch to Lower, 'a', shift, 'B',
                        // and back to Lower for 'c'.
                        prior = kLower;
                        mode = kAlphaShift;
                    }
                } else if (v == 28) {
                    mode = kMixed;
                } else if (v == 29) {
                    // A trailing 29 works as padding. Codeword 29 splits into 0 and 29, which
                    // writes 'A' and then enters a shift that no value follows, so nothing more
                    // comes out.
                    prior = mode;
                    mode = kPunctShift;
                } else if (v == kByteShift) {
                    out.push_back(byte);
                } else if (v == kTextLatch && mode == kLower) {
                    mode = kAlpha;
                }
                break;
            case kMixed:
                if (v < 25) {
                    out.push_back(kMixedChars[v]);
                } else if (v == 25) {
                    mode = kPunct;
                } else if (v == 26) {
                    out.push_back(' ');
                } else if (v == 27) {
                    mode = kLower;
                } else if (v == 28 || v == kTextLatch) {
                    mode = kAlpha;
                } else if (v == 29) {
                    prior = kMixed;
                    mode = kPunctShift;
                } else if (v == kByteShift) {
                    out.push_back(byte);
                }
                break;
            case kPunct:
                if (v < 29) {
                    out.push_back(kPunctChars[v]);
                } else if (v == 29 || v == kTextLatch) {
                    mode = kAlpha;
                } else if (v == kByteShift) {
                    out.push_back(byte);
                }
                break;
            case kAlphaShift:
                if (v < 26) {
                    out.push_back(static_cast<char>('A' + v));
                    mode = prior;
                } else if (v == 26) {
                    out.push_back(' ');
                    mode = prior;
                } else if (v == kTextLatch) {
                    mode = kAlpha;
                } else {
                    mode = prior;
                }
                break;
            case kPunctShift:
                if (v < 29) {
                    out.push_back(kPunctChars[v]);
                    mode = prior;
                } else if (v == 29 || v == kTextLatch) {
                    mode = kAlpha;
                } else {
                    if (v == kByteShift) out.push_back(byte);
                    mode = prior;
                }
                break;
        }
    }
}

// Text compaction from index; returns the index of the codeword that ended it.
int32_t TextCompaction(const CodewordList& codewords, int32_t index, common::CharacterSetText& text, int32_t count) {
    std::vector<int32_t> values;
    std::vector<int32_t> byteValues;
    // No codeword adds more than two entries, so this is enough room for the whole run. The clamp
    // keeps a negative difference from turning into a huge size_t.
    values.reserve(2 * static_cast<size_t>(std::max(count - index, 0)));
    byteValues.reserve(values.capacity());
    bool end = false;
    while (index < count && !end) {
        const int32_t c = codewords[index].value;
        if (c < 900) {
            // Each data codeword holds two base-30 values, the high one first: 63 gives 2 and 3,
            // which is "CD" in Alpha. Two zeros go into byteValues because both lists are read
            // with the same index.
            values.push_back(c / 30);
            values.push_back(c % 30);
            byteValues.insert(byteValues.end(), 2, 0);
            ++index;
            continue;
        }
        switch (c) {
            case kTextLatch:
                // A text latch within text does not end the run, but it must reach the sub-mode
                // machine, where it resets the other sub-modes to Alpha.
                values.push_back(kTextLatch);
                byteValues.push_back(0);
                ++index;
                break;
            case kByteShift:
                // The shifted byte is the next data codeword; a shift without one carries nothing.
                if (index + 1 >= count) {
                    index = count;
                    break;
                }
                values.push_back(kByteShift);
                // The codeword after the shift is consumed whatever its value, even one that would
                // otherwise be a latch. The sub-mode machine keeps only its low eight bits.
                byteValues.push_back(codewords[index + 1].value);
                index += 2;
                break;
            case kEciUserDefined:
            case kEciGeneral:
            case kEciCharacterSet: {
                int32_t eci = 0;
                int32_t after = 0;
                // A designator cut short is left to the caller, which refuses it.
                if (!ReadEci(codewords, index, count, eci, after)) {
                    end = true;
                    break;
                }
                values.push_back(kTextEciMark);
                byteValues.push_back(eci);
                index = after;
                break;
            }
            default:
                if (EndsCompaction(c)) {
                    end = true;
                } else {
                    ++index;  // 903 to 928 without a meaning here
                }
                break;
        }
    }
    DecodeTextCompaction(values, byteValues, text);
    return index;
}

void AppendSixBytes(std::string& out, int64_t value) {
    // Most significant byte first. Five base-900 digits can exceed 48 bits, and whatever lies
    // above bit 47 is not written. The codewords 0, 0, 0, 0, 65 give five zero bytes and then 'A'.
    for (int shift = 40; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Byte compaction from index; returns the index of the codeword after it.
// Mode 924 packs whole groups; 901, and Micro PDF417's default, ends with single bytes.
int32_t ByteCompaction(int32_t mode, const CodewordList& codewords, int32_t index, common::CharacterSetText& text,
                       int32_t count, bool composite) {
    std::string& out = text.Bytes();
    if (mode == kByteLatch6) {
        // Whole groups of five codewords, six bytes each; a short group at the end is dropped.
        int64_t value = 0;
        int counted = 0;
        while (index < count) {
            const int32_t v = codewords[index].value;
            if (v <= 899) {
                // The group is read as a base-900 number, most significant codeword first. It
                // stays below 900^5, far inside 64 bits. Codewords of 900 and above that do not
                // end the run are passed over without being counted.
                value = value * 900 + v;
                ++counted;
            } else if (EndsCompaction(v)) {
                break;
            }
            ++index;
            if (counted == 5) {
                AppendSixBytes(out, value);
                value = 0;
                counted = 0;
            }
        }
    } else {
        // Groups of five codewords give six bytes; the codewords of a group that the data ends
        // before completing are one byte each.
        const int32_t first = codewords[index].value;
        if (EndsCompaction(first)) return index;  // a latch is never a byte
        ++index;
        // The loop holds one codeword in current and looks at the one after it, because a group is
        // packed only when more data follows it. The codewords 65 to 69 at the end of the data
        // give the five bytes "ABCDE"; with a sixth codeword, 70, the first five become six packed
        // bytes and 70 alone becomes 'F'.
        std::vector<int32_t> group;
        int64_t value = 0;
        if (index < count) {
            int32_t current = first;
            for (;;) {
                group.push_back(current);
                const int32_t next = codewords[index].value;
                // Tested before the value is extended and the group flushed, so five codewords
                // right before a latch stay single bytes, just as they do at the end of the data.
                if (EndsCompaction(next)) break;
                value = value * 900 + current;
                if (group.size() == 5) {
                    AppendSixBytes(out, value);
                    group.clear();
                    value = 0;
                }
                ++index;
                if (index == count) {
                    // The last codeword has only been looked at so far and must be added here, or
                    // the final byte of the message would be lost.
                    if (next <= 899) group.push_back(next);
                    break;
                }
                current = next;
            }
        } else if (first <= 899) {
            group.push_back(first);
        }
        for (int32_t v : group)
            if (v <= 255) out.push_back(static_cast<char>(v));
    }
    // The whole message buffer is passed, including bytes that earlier runs appended, not just the
    // bytes of this run.
    if (composite) DecodeCompositeBits(out);
    return index;
}

// Numeric compaction from index; returns the index after it, or -1 for a group that does not
// convert.
int32_t NumericCompaction(const CodewordList& codewords, int32_t index, common::CharacterSetText& text, int32_t count) {
    std::vector<int32_t> group;
    while (index < count) {
        const int32_t v = codewords[index].value;
        bool end = false;
        bool latch = false;
        if (v < 900) {
            group.push_back(v);
            ++index;
        } else if (v == kNumericLatch) {
            latch = true;
            ++index;
        } else if (EndsCompaction(v)) {
            end = true;
        } else {
            ++index;
        }
        if (index >= count) end = true;
        // Fifteen codewords hold up to 44 digits behind the leading 1, so each such group is
        // converted on its own. A repeated latch, a terminating codeword or the end of the data
        // flushes a shorter one. The group can be empty here, for instance when a latch comes
        // right after a full group; it converts to no digits and is not an error.
        if (end || latch || group.size() % 15 == 0) {
            std::string digits;
            if (!DecodeBase900toBase10(group, digits)) return -1;
            text.Bytes() += digits;
            group.clear();
        }
        if (end) break;
    }
    return index;
}

// Writes the n low bits of value at bit position of buffer, most significant first.
bool SetBits(std::vector<uint16_t>& buffer, int32_t position, int32_t n, uint32_t value) {
    // A position past 1600 is refused before anything is written, and this failure is what makes
    // UnpackBase928Bits return -1.
    if (position > 1600 || n > 16) return false;
    if (n <= 0) return true;
    if (position < 0 || static_cast<size_t>(position) + static_cast<size_t>(n) > 16 * buffer.size()) return false;
    // Bit 0 of the stream is the top bit of word 0, and a value may straddle two words: three bits
    // at position 14 go to the two lowest bits of word 0 and the top bit of word 1. Zeros are
    // written as well as ones, so old content does not show through.
    for (int32_t b = 0; b < n; ++b) {
        const int32_t at = position + b;
        const uint16_t mask = static_cast<uint16_t>(1u << (15 - at % 16));
        if ((value >> (n - 1 - b)) & 1u)
            buffer[static_cast<size_t>(at / 16)] |= mask;
        else
            buffer[static_cast<size_t>(at / 16)] &= static_cast<uint16_t>(~mask);
    }
    return true;
}

// The GS1 Composite data of codewords[start] up to count, decoded by the method its first bits
// select. Returns the number of data bits, or -1.
int32_t DecodeBase928Composite(const CodewordList& codewords, int32_t start, common::CharacterSetText& text,
                               int32_t count) {
    std::string bits;
    const int32_t total = UnpackBase928Bits(codewords, start, count, bits);
    // A first bit of 1 needs a second one to choose between methods 10 and 11, so a stream with
    // only that bit is refused. The caller ignores the -1; the text is still empty then, and that
    // is what makes the decode fail.
    if (total < 1 || (bits[0] == '1' && total < 2)) return -1;
    const int method = bits[0] == '0' ? 0 : (bits[1] == '1' ? 11 : 10);
    text.Bytes().clear();
    // The one or two selector bits are cut off first, so the field decoder starts at the first bit
    // of its own data.
    DecodeCompositeFieldBits(method, bits.substr(method == 0 ? 1 : 2), text.Bytes());
    return total;
}

}  // namespace

bool DecodeBase900toBase10(const std::vector<int32_t>& values, std::string& text) {
    // Horner's rule: exact for any number of values (a table of powers would end somewhere).
    DecimalDigits sum(0);
    for (int32_t v : values) {
        sum.MultiplyBy(900);
        sum.Add(DecimalDigits(v));
    }
    const std::string digits = sum.ToString();
    // Zero, which an empty list also gives, counts as valid and yields no digits.
    // NumericCompaction relies on this when it flushes an empty group.
    if (digits == "0") {
        text.clear();
        return true;
    }
    // The leading 1 protects the zeros behind it, which a plain number would lose. The values 1
    // and 100 make 1 * 900 + 100 = 1000, and dropping the 1 leaves "000".
    if (digits[0] != '1') return false;
    text = digits.substr(1);
    return true;
}

int32_t UnpackBase928Bits(const CodewordList& codewords, int32_t start, int32_t count, std::string& bits) {
    bits.clear();
    if (start < 0 || count < 0) return -1;
    if (static_cast<size_t>(count) > codewords.size()) count = static_cast<int32_t>(codewords.size());
    std::vector<uint16_t> buffer(static_cast<size_t>(count), 0);
    int32_t total = 0;
    int32_t group = 0;
    for (int32_t i = start; i < count; i += 7, ++group) {
        // Only the last group can be shorter than seven, so group g always starts at bit 69 * g.
        const int32_t k = std::min(7, count - i);
        uint32_t limbs[5] = {0, 0, 0, 0, 0};  // 16 bits each, least significant first
        for (int32_t j = 0; j < k; ++j) {
            uint32_t carry = static_cast<uint32_t>(codewords[i + j].value);
            for (uint32_t& limb : limbs) {
                // One step of multiplying an 80-bit number by 928 and adding the codeword, limb by
                // limb. Each product plus carry stays well below 32 bits, so the high half can be
                // passed on as the next carry.
                const uint32_t v = limb * 928 + carry;
                limb = v & 0xFFFF;
                carry = v >> 16;
            }
        }
        const int32_t width = 10 * k - 1;
        int32_t position = 69 * group;
        // Limbs go out from the most significant down, and the topmost one in use gives only the
        // bits the width leaves it. Three codewords make 29 bits: 13 from limb 1, then 16 from
        // limb 0. A full group takes 5 bits from limb 4 and 16 from each of the others.
        for (int32_t l = 4; l >= 0; --l) {
            const int32_t low = 16 * l;
            if (width <= low) continue;
            const int32_t n = std::min(16, width - low);
            if (!SetBits(buffer, position, n, limbs[l])) return -1;
            position += n;
        }
        total = position;
    }
    for (int32_t at = 0; at < total; ++at)
        bits.push_back((buffer[static_cast<size_t>(at / 16)] >> (15 - at % 16)) & 1 ? '1' : '0');
    return total;
}

bool DecodeMacroBlock(const CodewordList& codewords, int32_t index, PDF417ResultMetadata& metadata, int32_t& next,
                      int32_t count) {
    if (index < 0 || count < 0) return false;
    if (static_cast<size_t>(count) > codewords.size()) count = static_cast<int32_t>(codewords.size());
    if (count - index < 2) return false;
    std::string segment;
    if (!DecodeBase900toBase10({codewords[index].value, codewords[index + 1].value}, segment)) return false;
    // Two codewords make at most six decimal digits, so the result fits an int. The codewords 111
    // and 100 give 100000, hence "00000" and segment 0. An empty string must not reach stoi, which
    // throws on it.
    metadata.SetSegmentIndex(segment.empty() ? 0 : std::stoi(segment));

    std::string fileId;
    int32_t i = index + 2;
    for (; i < count && codewords[i].value <= 899; ++i) {
        const int32_t v = codewords[i].value;
        // Each codeword is written as exactly three digits with leading zeros, so 17 becomes
        // "017". The first codeword of 900 or more ends the file id.
        fileId.push_back(static_cast<char>('0' + v / 100));
        fileId.push_back(static_cast<char>('0' + v / 10 % 10));
        fileId.push_back(static_cast<char>('0' + v % 10));
    }
    metadata.SetFileId(fileId);
    next = i;
    if (i >= count) return true;

    if (codewords[i].value == kMacroTerminator) {
        metadata.SetLastSegment(true);
        next = i + 1;
    } else if (codewords[i].value == kMacroOptionalField) {
        // Each optional field: 923, its designator, its data.
        std::vector<int32_t> optional;
        int32_t j = i + 1;
        bool designator = true;
        while (j < count) {
            const int32_t v = codewords[j].value;
            if (v == kMacroOptionalField) {
                designator = true;
                ++j;
                continue;
            }
            if (v == kMacroTerminator) {
                metadata.SetLastSegment(true);
                ++j;
                break;
            }
            // Another mode codeword ends the block without being consumed, so the main loop goes
            // on from it.
            if (v >= 900) break;
            // All fields go into one flat list, designators included, with nothing to mark where
            // one field ends and the next begins.
            optional.push_back(v);
            ++j;
            // A 1 means segment count only directly after a 923; elsewhere it is ordinary field
            // data. For 923, 1, 111, 103 the value is 111 * 900 + 103 = 100003, so the count is 3.
            // Those two codewords are skipped and do not enter the optional data.
            if (designator && v == kSegmentCountDesignator) {
                std::string segments;
                if (j + 2 > count || !DecodeBase900toBase10({codewords[j].value, codewords[j + 1].value}, segments))
                    return false;
                metadata.SetSegmentCount(segments.empty() ? 0 : std::stoi(segments));
                j += 2;
            }
            designator = false;
        }
        metadata.SetOptionalData(optional);
        next = j;
    }
    return true;
}

VLRef<DecoderResult> DecodePdf417Codewords(const CodewordList& codewords, int32_t ecLevel, int32_t count,
                                           bool microFlag, bool compositeFlag) {
    const int32_t length = static_cast<int32_t>(std::min<size_t>(codewords.size(), INT32_MAX));
    if (!microFlag) {
        if (length < 1) return VLRef<DecoderResult>();
        // The descriptor comes from the symbol, so it is as open to error as any codeword; the
        // bounds check below must come before it is used to index the list.
        count = codewords[0].value;
    }
    if (count < 0 || count > length) return VLRef<DecoderResult>();
    for (int32_t i = 0; i < count; ++i)
        if (codewords[i].value < 0 || codewords[i].value > kMaxCodeword) return VLRef<DecoderResult>();
    const int32_t start = microFlag ? 0 : 1;
    if (start >= count) return VLRef<DecoderResult>();

    VLRef<PDF417ResultMetadata> metadata(new PDF417ResultMetadata());
    common::CharacterSetText text(common::kEciIso8859_1);
    const int32_t first = codewords[start].value;
    bool composite = compositeFlag;
    int32_t mode = compositeFlag ? kCompositeData : first;
    int32_t next = start + 1;
    // Codeword 920 in first place marks the message as composite, and the codeword after it takes
    // over as the mode, even when compositeFlag had already selected the base-928 path.
    if (first == kCompositeFlag) {
        if (start + 1 >= length) return VLRef<DecoderResult>();
        composite = true;
        mode = codewords[start + 1].value;
        next = start + 2;
    }

    // Data without a latch: text, for Micro PDF417 bytes.
    auto defaultCompaction = [&](int32_t at) {
        return microFlag ? ByteCompaction(codewords[at].value, codewords, at, text, count, false)
                         : TextCompaction(codewords, at, text, count);
    };
    // The compaction an ECI designator interrupted, which goes on after it (0: the default).
    int32_t resume = 0;
    // A data codeword in the mode's place is itself data: as the last one it still counts.
    while (next < count || (next == count && mode < kTextLatch)) {
        // next is the index just after the mode codeword. The loop condition means a latch is
        // handled only if at least one codeword follows it, which ByteCompaction needs because it
        // reads its first codeword unchecked. A PDF417 list of 2, 63 gets in through the second
        // half of the condition and gives "CD".
        int32_t g = next;
        switch (mode) {
            case kTextLatch:
                g = TextCompaction(codewords, g, text, count);
                resume = mode;
                break;
            case kByteLatch:
            case kByteLatch6:
                g = ByteCompaction(mode, codewords, g, text, count, composite);
                resume = mode;
                break;
            case kNumericLatch:
                g = NumericCompaction(codewords, g, text, count);
                resume = mode;
                break;
            case kByteShift:
                text.Bytes().push_back(static_cast<char>(codewords[g].value & 0xFF));
                ++g;
                break;
            case kMacroTerminator:
            case kMacroOptionalField:
                return VLRef<DecoderResult>();
            case kMacroControlBlock:
                // g is passed twice, as the start by value and as the place for the result by
                // reference, so writing the result cannot disturb the index being read.
                if (!DecodeMacroBlock(codewords, g, *metadata, g, count)) return VLRef<DecoderResult>();
                break;
            case kCompositeData:
                // Decoding begins at start and not at g, because this mode is not taken from a
                // codeword and the first one already belongs to the data.
                DecodeBase928Composite(codewords, start, text, count);
                break;
            case kEciUserDefined:
            case kEciGeneral:
            case kEciCharacterSet: {
                int32_t eci = 0;
                if (!ReadEci(codewords, g - 1, count, eci, g)) return VLRef<DecoderResult>();
                text.SetCharacterSet(eci);
                // Data right after the designator continues the compaction it interrupted.
                if (g < count && codewords[g].value < 900) {
                    if (resume != 0) {
                        // A byte run under 901 that is cut by a designator goes on as 901 after
                        // it. Going back to the loop with the old mode avoids reading the data
                        // codeword at g as a new mode.
                        mode = resume;
                        next = g;
                        continue;
                    }
                    g = defaultCompaction(g);
                }
                break;
            }
            default:
                // The value in the mode's place was no mode but the first data codeword, so the
                // compaction steps back to include it.
                g = defaultCompaction(g - 1);
                resume = 0;
                break;
        }
        // A component marked by compositeFlag is handled by a single routine; whatever follows is
        // not read as a new mode.
        if (compositeFlag) break;
        if (g < 0) return VLRef<DecoderResult>();
        if (g >= count) break;
        mode = codewords[g].value;
        next = g + 1;
    }

    const std::string& bytes = text.Bytes();
    // A stream with nothing but a macro control block or designators ends here as null, and its
    // metadata is dropped with it.
    if (bytes.empty()) return VLRef<DecoderResult>();
    VLRef<DecoderResult> result(new DecoderResult(NewByteArrayOf(bytes.size(), bytes.data()), text.ToUtf8(),
                                                  ByteSegmentList(static_cast<size_t>(0)), std::to_string(ecLevel)));
    result->SetPDF417Metadata(metadata);
    result->pdf417Flag = composite;
    return result;
}

}  // namespace pdf417
}  // namespace zxing
