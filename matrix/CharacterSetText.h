// Decoded symbol bytes as UTF-8 text. A symbol's message is a run of bytes whose character set
// is fixed by the symbology, switched by ECI designators or, for unlabelled QR byte data, guessed;
// every symbol decoder keeps its bytes here and converts them once when it finishes its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zxing {
namespace common {

// ECI values the decoders use without a designator in the symbol.
constexpr int32_t kEciIso8859_1 = 3;
constexpr int32_t kEciShiftJis = 20;
constexpr int32_t kEciUtf8 = 26;
constexpr int32_t kEciAscii = 27;
// GB 2312 characters have the same two bytes in GB 18030.
constexpr int32_t kEciGb18030 = 29;
// Byte data without a designator: UTF-8 when valid, else Shift JIS when it reads as such, else
// ISO-8859-1.
constexpr int32_t kEciGuessed = -1;

// Bytes in a character set named as in the ECI table ("ISO8859_1", "SJIS", "Cp437", ...) or by a
// name iconv knows, as UTF-8. An invalid or cut sequence gives one U+FFFD per byte it spans, so
// nothing that follows it is lost; a set iconv cannot open keeps ASCII and replaces every other byte.
std::string ToUtf8(const std::string& bytes, const char* characterSet);

// The same by ECI value; a value the ECI table does not hold keeps ASCII and replaces the rest.
std::string EciToUtf8(const std::string& bytes, int32_t eci);

// The character set the common readers assume for byte data without a designator: "UTF-8" when
// the bytes are valid UTF-8, "SJIS" when they hold a Shift JIS two-byte character and read as
// Shift JIS throughout, otherwise "ISO8859_1".
const char* GuessCharacterSet(const std::string& bytes);

// Whether bytes are well-formed UTF-8 (every decoded text is).
bool IsValidUtf8(const std::string& bytes);

// Code points in a UTF-8 text (a malformed byte counts as one).
size_t Utf8CharacterCount(const std::string& text);

// Where the character set changes: bytes from offset on are in the set of eci.
struct CharacterSetSwitch {
    size_t offset;
    int32_t eci;
};

// The bytes of one message with the character set each run of them is in.
class CharacterSetText {
public:
    explicit CharacterSetText(int32_t eci = kEciGuessed) : m_current(eci) { m_runs.push_back({0, eci}); }
    // bytes with the switches a decoder recorded while it wrote them, starting in eci.
    CharacterSetText(const std::string& bytes, int32_t eci, const std::vector<CharacterSetSwitch>& switches);

    // Bytes appended from now on are in the set of eci.
    void SetCharacterSet(int32_t eci);
    int32_t CharacterSet() const { return m_current; }

    // The unconverted bytes; a decoder may append to them in the current set.
    std::string& Bytes() { return m_bytes; }
    const std::string& Bytes() const { return m_bytes; }

    // A piece in a set of its own (Kanji, digits); the current set stays in force after it.
    void Append(const std::string& piece, int32_t eci);

    // Every run converted by its set; guessed runs share one guess over all of their bytes.
    std::string ToUtf8() const;

private:
    void SwitchAt(size_t offset, int32_t eci);

    std::string m_bytes;
    std::vector<CharacterSetSwitch> m_runs;  // offsets ascending; the last run reaches the end
    int32_t m_current;
};

}  // namespace common
}  // namespace zxing
