#include "matrix/CharacterSetText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

#include "matrix/DecoderResult.h"

namespace zxing {
namespace common {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

// The iconv name of a set named as in the ECI table. Shift JIS is read as code page 932, which
// keeps 0x5C and 0x7E the backslash and tilde that senders mean by them.
std::string IconvName(const char* name) {
    if (std::strncmp(name, "ISO8859_", 8) == 0) return std::string("ISO-8859-") + (name + 8);
    if (std::strncmp(name, "Cp", 2) == 0) return std::string("CP") + (name + 2);
    if (std::strcmp(name, "SJIS") == 0) return "CP932";
    return name;
}

bool IsUtf16(const std::string& iconvName) { return iconvName.compare(0, 6, "UTF-16") == 0; }

bool IsAscii(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80) return false;
    return true;
}

// Length of the well-formed UTF-8 sequence at i, 0 when there is none. iconv would pass code
// points above U+10FFFF, which no reader of the text accepts.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
    const auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = at(i);
    if (c < 0x80) return 1;
    const auto trail = [&](size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned t = at(k);
        return k < s.size() && t >= low && t <= high;
    };
    if (c >= 0xC2 && c <= 0xDF) return trail(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return trail(i + 1, low, high) && trail(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return trail(i + 1, low, high) && trail(i + 2) && trail(i + 3) ? 4 : 0;
    }
    return 0;
}

// UTF-8 kept as it is, each byte outside a well-formed sequence replaced.
std::string CheckedUtf8(const std::string& bytes, bool* clean) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) {
            out += kReplacement;
            if (clean) *clean = false;
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

// Converts with iconv; clean tells whether no sequence had to be replaced.
std::string Convert(const std::string& bytes, const std::string& iconvName, bool* clean) {
    if (clean) *clean = true;
    if (bytes.empty()) return std::string();
    if (!IsUtf16(iconvName) && IsAscii(bytes)) return bytes;
    if (iconvName == "UTF-8") return CheckedUtf8(bytes, clean);
    std::string out;
    iconv_t cd = iconv_open("UTF-8", iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (unsigned char c : bytes) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else {
                out += kReplacement;
                if (clean) *clean = false;
            }
        }
        return out;
    }
    // A bad UTF-16 unit spans two bytes; dropping one would misalign the rest.
    const size_t unit = IsUtf16(iconvName) ? 2 : 1;
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        const int error = errno;
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r != static_cast<size_t>(-1) || error == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut at the end.
        const size_t skip = inLeft < unit ? inLeft : unit;
        in += skip;
        inLeft -= skip;
        out += kReplacement;
        if (clean) *clean = false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &o, &oLeft) != static_cast<size_t>(-1))
        out.append(buffer, static_cast<size_t>(o - buffer));
    iconv_close(cd);
    return out;
}

// Code page 932 gives its user-defined lead bytes 0xF0..0xF9 private-use characters: in data
// without a designator they are far likelier Latin-1 letters than Japanese.
bool HasPrivateUse(const std::string& utf8) {
    for (size_t i = 0; i + 2 < utf8.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(utf8[i]), b = static_cast<unsigned char>(utf8[i + 1]);
        if ((a == 0xEE) || (a == 0xEF && b <= 0xA3)) return true;
    }
    return false;
}

// A Shift JIS two-byte character needs one of these lead bytes; the single bytes 0xA1..0xDF
// (half-width katakana) are as well Latin-1 capitals.
bool HasShiftJisLeadByte(const std::string& bytes) {
    for (unsigned char c : bytes)
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) return true;
    return false;
}

}  // namespace

std::string ToUtf8(const std::string& bytes, const char* characterSet) {
    return Convert(bytes, IconvName(characterSet ? characterSet : "US-ASCII"), nullptr);
}

std::string EciToUtf8(const std::string& bytes, int32_t eci) {
    const CharacterSetECI* entry = CharacterSetECI::GetCharacterSetECIByValue(eci);
    return ToUtf8(bytes, entry ? entry->GetName() : "US-ASCII");
}

bool IsValidUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

const char* GuessCharacterSet(const std::string& bytes) {
    if (IsValidUtf8(bytes)) return "UTF-8";
    bool clean = false;
    if (HasShiftJisLeadByte(bytes)) {
        const std::string text = Convert(bytes, "CP932", &clean);
        if (clean && !HasPrivateUse(text)) return "SJIS";
    }
    return "ISO8859_1";
}

size_t Utf8CharacterCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

CharacterSetText::CharacterSetText(const std::string& bytes, int32_t eci,
                                   const std::vector<CharacterSetSwitch>& switches)
    : CharacterSetText(eci) {
    m_bytes = bytes;
    size_t at = 0;
    for (const CharacterSetSwitch& s : switches) {
        at = std::max(at, std::min(s.offset, bytes.size()));
        SwitchAt(at, s.eci);
    }
}

void CharacterSetText::SetCharacterSet(int32_t eci) { SwitchAt(m_bytes.size(), eci); }

void CharacterSetText::SwitchAt(size_t offset, int32_t eci) {
    m_current = eci;
    if (m_runs.back().offset == offset) m_runs.pop_back();
    if (!m_runs.empty() && m_runs.back().eci == eci) return;
    m_runs.push_back({offset, eci});
}

void CharacterSetText::Append(const std::string& piece, int32_t eci) {
    if (piece.empty()) return;
    const int32_t current = m_current;
    SetCharacterSet(eci);
    m_bytes += piece;
    SetCharacterSet(current);
}

std::string CharacterSetText::ToUtf8() const {
    std::string guessed, text;
    bool anyGuessed = false;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].eci != kEciGuessed) continue;
        const size_t end = i + 1 < m_runs.size() ? m_runs[i + 1].offset : m_bytes.size();
        guessed.append(m_bytes, m_runs[i].offset, end - m_runs[i].offset);
        anyGuessed = true;
    }
    const char* guess = anyGuessed ? GuessCharacterSet(guessed) : nullptr;
    text.reserve(m_bytes.size() + m_bytes.size() / 2);
    for (size_t i = 0; i < m_runs.size(); ++i) {
        const size_t end = i + 1 < m_runs.size() ? m_runs[i + 1].offset : m_bytes.size();
        const std::string run = m_bytes.substr(m_runs[i].offset, end - m_runs[i].offset);
        text += m_runs[i].eci == kEciGuessed ? common::ToUtf8(run, guess) : EciToUtf8(run, m_runs[i].eci);
    }
    return text;
}

}  // namespace common
}  // namespace zxing
