// Which four-state format a classified bar list is, its reading (normal, turned, mirrored or a
// window of a longer list) and the result.
#include <algorithm>

#include "params/FormatParameters.h"
#include "params/ImageParameters.h"
#include "postal/FourStateBarcodeDecoder.h"
#include "postal/FourStateFormatDecoders.h"

namespace velorin {
namespace qtx {
namespace {

// An id outside the three cases gives a null reference, which DecodeBarStates answers with an
// empty result.
VLRef<QTXMultiFourStateBarcodeDecoder> MakeFormatDecoder(int64_t format) {
    switch (format) {
        case kPostalUspsIntelligentMail: return VLRef<QTXMultiFourStateBarcodeDecoder>(new QTXUSPSIntelligentMailDecoder);
        case kPostalRoyalMail: return VLRef<QTXMultiFourStateBarcodeDecoder>(new QTXUKRoyalMailDecoder);
        case kPostalAustraliaPost: return VLRef<QTXMultiFourStateBarcodeDecoder>(new QTXAustralianPostDecoder);
        default: return VLRef<QTXMultiFourStateBarcodeDecoder>();
    }
}

// Australia Post start/stop pairs (an ascender followed by a tracker): from the first pair's
// first bar to the last pair's second bar, as [first, last]; false without a pair.
bool FindStartStopSpan(const BarStateList& bars, size_t* first, size_t* last, size_t stopAtLength) {
    bool found = false;
    // The first pair fixes the start, and later pairs move just the end. With stopAtLength 67,
    // pairs at 3 and 68 give 69 - 3 + 1 = 67 bars and end the search; with 0 the widest span wins.
    for (size_t i = 0; i + 1 < bars.size(); ++i) {
        if (bars[i].state != 1 || bars[i + 1].state != 3) continue;
        if (!found) {
            *first = i;
            *last = i + 1;
            found = true;
        } else {
            *last = i + 1;
        }
        if (stopAtLength && *last - *first + 1 == stopAtLength) return true;
    }
    // A wanted length that was not met is a failure even though first and last may have been
    // written, so a caller must not use them after false.
    return found && !stopAtLength;
}

}  // namespace

std::string QTXFourStateBarcodeDecoder::AustraliaPostEncodingTable() const {
    const CFormatParameters* spec = imageParams ? imageParams->FindFormatParameters_2(kPostalAustraliaPost) : nullptr;
    return spec ? spec->GetAustralianPostEncodingTable() : std::string();
}

bool QTXFourStateBarcodeDecoder::DetectFourStateFormat(const BarStateList& bars, bool& upsideDown) {
    const size_t n = bars.size();
    // Four bars keep the first two and the last two apart, and n - 2 on an unsigned size cannot
    // wrap.
    if (n < 4) return false;
    const int s0 = bars[0].state, s1 = bars[1].state, sL1 = bars[n - 2].state, sL = bars[n - 1].state;
    // The opening pair must come back in the same order at the end, and its two states must
    // differ. States 1 and 3 count as upright in either order, since a mirrored list has them
    // swapped; states 2 and 3 count as turned.
    if (n == 37 || n == 52 || n == 67) {
        if (s0 == s1 || s0 != sL1 || s1 != sL) return false;
        if ((s0 == 1 && s1 == 3) || (s0 == 3 && s1 == 1)) {
            upsideDown = false;
        } else if ((s0 == 3 && s1 == 2) || (s0 == 2 && s1 == 3)) {
            upsideDown = true;
        } else {
            return false;
        }
        formatWord = kPostalAustraliaPost;
        return true;
    }
    // Here the length alone decides, and upsideDown keeps the caller's value.
    if (n == 65) {
        formatWord = kPostalUspsIntelligentMail;
        return true;
    }
    // A start bar, a stop bar and four bars per character give lengths such as 4 * 9 + 2 = 38. The
    // lengths 37, 52, 65 and 67 leave 1, 0, 1 and 3, so no length fits two formats.
    if (n % 4 != 2) return false;
    if ((s0 == 1 && sL == 0) || (s0 == 0 && sL == 1)) {
        upsideDown = false;
    } else if ((s0 == 2 && sL == 0) || (s0 == 0 && sL == 2)) {
        upsideDown = true;
    } else {
        return false;
    }
    formatWord = kPostalRoyalMail;
    return true;
}

// On success bars shrinks to the window that was read, and AssembleResult later gets that window.
// On failure bars stays whole, which lets DecodeBarStates turn the list and search again.
bool QTXFourStateBarcodeDecoder::SearchFormatWindows(std::string& text, BarStateList& bars,
                                                     const std::string& encodingTable, bool& upsideDown,
                                                     std::vector<int32_t>& decoderConfidences) {
    const size_t n = bars.size();
    const bool australia = IsFormatRequested(kPostalAustraliaPost);
    if (n >= 66) {
        // The second search of DecodeBarStates passes upsideDown as true and so skips these
        // windows.
        if (IsFormatRequested(kPostalUspsIntelligentMail) && !upsideDown) {
            // A list of 70 bars gives six windows, k from 0 to 5, and the first that decodes wins.
            for (size_t k = 0; k + 65 <= n; ++k) {
                BarStateList window(bars.begin() + static_cast<std::ptrdiff_t>(k),
                                    bars.begin() + static_cast<std::ptrdiff_t>(k + 65));
                QTXUSPSIntelligentMailDecoder decoder;
                // The flag is local to the window, so a failed window leaves the caller's
                // upsideDown alone.
                bool windowUpsideDown = false;
                if (decoder.DecodeStates(text, window, encodingTable, windowUpsideDown)) {
                    formatWord = kPostalUspsIntelligentMail;
                    upsideDown = windowUpsideDown;
                    bars = window;
                    decoderConfidences = decoder.confidences;
                    return true;
                }
            }
        }
        size_t first = 0, last = 0;
        if (australia && FindStartStopSpan(bars, &first, &last, 67)) {
            BarStateList span(bars.begin() + static_cast<std::ptrdiff_t>(first),
                              bars.begin() + static_cast<std::ptrdiff_t>(last + 1));
            QTXAustralianPostDecoder decoder;
            if (decoder.DecodeStates(text, span, encodingTable, upsideDown)) {
                formatWord = kPostalAustraliaPost;
                bars = span;
                decoderConfidences = decoder.confidences;
                return true;
            }
        }
        return false;
    }
    size_t first = 0, last = 0;
    if (!australia || !FindStartStopSpan(bars, &first, &last, 0)) return false;
    const size_t length = last - first + 1;
    // The list has at most 65 bars here, so a span of 67 cannot occur and the two shorter lengths
    // remain.
    if (length != 37 && length != 52) return false;
    BarStateList span(bars.begin() + static_cast<std::ptrdiff_t>(first),
                      bars.begin() + static_cast<std::ptrdiff_t>(last + 1));
    QTXAustralianPostDecoder decoder;
    if (!decoder.DecodeStates(text, span, encodingTable, upsideDown)) return false;
    formatWord = kPostalAustraliaPost;
    bars = span;
    decoderConfidences = decoder.confidences;
    return true;
}

VLRef<zxing::Result> QTXFourStateBarcodeDecoder::DecodeBarStates(BarStateList& bars, bool, bool upsideDown,
                                                                  PostalProbeLines*) {
    // Reset before the first return, so that a failed call does not keep the mirrored flag of an
    // earlier reading.
    lastReadingMirrored = false;
    if (bars.size() < 10) return VLRef<zxing::Result>();
    const std::string table = AustraliaPostEncodingTable();
    std::string text;
    std::vector<int32_t> decoderConfidences;
    bool mirrored = false;
    if (DetectFourStateFormat(bars, upsideDown)) {
        // The list is turned before decoding, while upsideDown stays true for the corners and the
        // angle of the result.
        if (upsideDown) TurnBarList(bars);
        VLRef<QTXMultiFourStateBarcodeDecoder> decoder = MakeFormatDecoder(formatWord);
        const int32_t format = static_cast<int32_t>(formatWord);
        // A list recognised as a format that was not requested ends here; the window search is not
        // tried for it.
        if (!decoder || !IsFormatRequested(format)) return VLRef<zxing::Result>();
        bool hasSpecification = false;
        const int mode = FormatMirrorMode(format, &hasSpecification);
        bool ok = false;
        // Mode 1, or no specification, reads the list as it stands; mode 2 reads it reversed; any
        // other mode tries it as it stands first and mirrored after a failure.
        if (!hasSpecification || mode == 1) {
            ok = decoder->DecodeStates(text, bars, table, upsideDown);
        } else if (mode == 2) {
            std::reverse(bars.begin(), bars.end());
            ok = decoder->DecodeStates(text, bars, table, upsideDown);
            mirrored = ok;
        } else {
            ok = decoder->DecodeStates(text, bars, table, upsideDown);
            if (!ok) {
                text.clear();
                if (format == kPostalUspsIntelligentMail) {
                    // For this format the mirrored try swaps states 1 and 2 and keeps the bar
                    // order; the other formats reverse the order and keep the states.
                    for (BarStateRecord& b : bars) b.state = b.state == 1 ? 2 : (b.state == 2 ? 1 : b.state);
                    upsideDown = false;
                } else {
                    std::reverse(bars.begin(), bars.end());
                }
                ok = decoder->DecodeStates(text, bars, table, upsideDown);
                mirrored = ok;
            }
        }
        if (!ok) return VLRef<zxing::Result>();
        decoderConfidences = decoder->confidences;
    } else {
        if (!SearchFormatWindows(text, bars, table, upsideDown, decoderConfidences)) {
            // The failed search may have left text behind, so it is cleared before the turned list
            // is searched.
            text.clear();
            TurnBarList(bars);
            upsideDown = true;
            if (!SearchFormatWindows(text, bars, table, upsideDown, decoderConfidences)) return VLRef<zxing::Result>();
        }
    }
    confidences = decoderConfidences;
    std::string raw = text;
    if (formatWord == kPostalAustraliaPost) {
        // The bytes hold the fields without their separators.
        raw.clear();
        int commas = 0;
        for (char c : text) {
            if (c == ',') {
                ++commas;
                continue;
            }
            // Commas go everywhere, but spaces go just after the second comma: "A B,12,C D"
            // becomes "A B12CD".
            if (c == ' ' && commas >= 2) continue;
            raw += c;
        }
    }
    int corners[8] = {0};
    ComputeResultCorners(corners, 0, 0, false, upsideDown);
    VLRef<zxing::Result> result = AssembleResult(text, raw, corners, ComputeResultAngle(upsideDown), bars);
    result->isMirrored = mirrored ? 1 : 0;
    lastReadingMirrored = mirrored;
    return result;
}

}  // namespace qtx
}  // namespace velorin
