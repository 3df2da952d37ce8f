// Judging decoded results against the template, counting them and the stop rule.
#include <algorithm>
#include <regex>

#include "matrix/CharacterSetText.h"
#include "oned/OnedFormats.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

// Gives decoded results a verdict under the template and keeps the run's tally of accepted ones.
// FilterResultsAndCheckStop walks a region's units: IsResultCounted judges each result once, by
// CheckResultText, confidence and wanted formats, and IsDecodingFinished then holds the tally
// against the expected count and raises the stop flag. The tally in the run and the counted mark
// on a result must agree, so whoever takes a counted result out of a list lowers the tally too, as
// the two removal functions at the end do.
constexpr uint32_t kOnedFormats = 0x3007FFu;
constexpr int kNoLimit = 2147483647;

// An empty list holds every value.
bool ListHolds(const std::vector<ValueRange>& ranges, int value) {
    if (ranges.empty()) return true;
    for (const ValueRange& r : ranges)
        if (r.Contains(value)) return true;
    return false;
}

// A format without parameters of its own is judged by the template's default ones; without a
// template the answer is null, which CheckResultText takes as no restrictions.
const CFormatParameters* FindSpecification(CImageParameters* params, int32_t format) {
    if (!params) return nullptr;
    const CFormatParameters* spec = params->FindFormatParameters(format);
    return spec ? spec : params->GetDefaultFormatParameters();
}

int ByteCount(const zxing::ByteArrayRef& bytes) { return bytes ? bytes->Length() : 0; }

}  // namespace

// The second format is looked up only when the first is 0. 15 is both the answer without
// parameters and the floor: a configured 10 still gives 15, a configured 40 gives 40.
int GetFormatMinResultConfidence(CImageParameters* params, int32_t format, int32_t format2) {
    const CFormatParameters* spec = nullptr;
    if (params) {
        if (format != 0)
            spec = params->FindFormatParameters(format);
        else if (format2 != 0)
            spec = params->FindFormatParameters_2(format2);
        if (!spec) spec = params->GetDefaultFormatParameters();
    }
    if (!spec) return 15;
    return std::max(15, static_cast<int>(spec->GetMinResultConfidence()));
}

// Every test must pass, and an empty range list passes any value. The first test needs no
// parameters, so it also applies when spec is null.
bool QtxImgROI::CheckResultText(const zxing::Result& result, const CFormatParameters* spec) {
    const int width = result.GetBarcodeWidth(), height = result.GetBarcodeHeight();
    // A text of at most 4 bytes is refused when its zone is more than four times as wide as high:
    // 500 by 100 fails, 400 by 100 passes. Testing the height first keeps the division off zero.
    if (static_cast<uint32_t>(result.GetBarcodeFormat()) == 0x200u && result.GetText().size() <= 4 && height != 0 &&
        static_cast<float>(width) / static_cast<float>(height) > 4.0f)
        return false;
    if (!spec) return true;
    if (!ListHolds(spec->GetBarcodeBytesLengthRangeArray(), ByteCount(result.GetRawBytes())))
        return false;
    // Text lengths count characters: the text is UTF-8.
    if (!ListHolds(spec->GetBarcodeTextLengthRangeArray(),
                   static_cast<int>(zxing::common::Utf8CharacterCount(result.GetText()))))
        return false;
    if (!ListHolds(spec->GetModuleSizeRangeArray(), result.GetModuleSize())) return false;
    if (!ListHolds(spec->GetBarcodeAngleRangeArray(), result.GetAngle())) return false;
    if (!ListHolds(spec->GetBarcodeWidthRangeArray(), width)) return false;
    if (!ListHolds(spec->GetBarcodeHeightRangeArray(), height)) return false;
    // With widths that alternate between bar and space and begin with a bar, half of the count
    // rounded up is the number of bars: 59 widths give 30, none give 0.
    if (!ListHolds(spec->GetBarcodeZoneBarCountRangeArray(), (static_cast<int>(result.elementWidths.size()) + 1) / 2))
        return false;
    // The ratio is in percent, cut to a whole number: 150 by 100 gives 150. A minimum below 1
    // turns the test off.
    const int minRatio = spec->GetMinRatioOfBarcodeZoneWidthToHeight();
    if (minRatio >= 1) {
        // A zone without height has no ratio to meet.
        if (height == 0 || static_cast<int>(width * 100.0 / height) < minRatio) return false;
    }
    const std::regex* pattern = spec->GetCompiledTextPattern();
    if (!pattern) return true;
    if (std::regex_match(result.GetText(), *pattern)) return true;
    // The pattern must match a whole string, not a part of it. When the text fails, the bytes up
    // to the first zero get a second try, candidate bytes before raw ones; without bytes the
    // pattern is tried on an empty string.
    const zxing::ByteArrayRef bytes =
        ByteCount(result.GetCandidateBytes()) > 0 ? result.GetCandidateBytes() : result.GetRawBytes();
    std::string second;
    for (int i = 0; i < ByteCount(bytes) && (*bytes)[i] != 0; ++i) second.push_back(static_cast<char>((*bytes)[i]));
    return std::regex_match(second, *pattern);
}

// Formats outside the mask are firm at any confidence; those inside it must reach
// kFirmOnedConfidence.
bool IsFirmResult(const zxing::Result& result) {
    return (static_cast<uint32_t>(result.GetBarcodeFormat()) & kOnedFormats) == 0 ||
           result.GetConfidence() >= kFirmOnedConfidence;
}

// Answers 1 for counted, 0 for kept but not counted, -1 for rejected. The judged mark makes a
// second call answer 0, so a result seen again cannot raise the tally twice. The text rules come
// first, so a result that breaks them is rejected even when its confidence is also too low.
int QtxImgROI::IsResultCounted(zxing::Result& result, CImageParameters* params, CRunTimeParameter* run) {
    const int minimum = GetFormatMinResultConfidence(params, result.GetBarcodeFormat(), result.GetBarcodeFormat2());
    if (result.judged) return 0;
    result.judged = true;
    const uint32_t format = static_cast<uint32_t>(result.GetBarcodeFormat());
    const uint32_t format2 = static_cast<uint32_t>(result.GetBarcodeFormat2());
    const uint32_t f1 = params ? params->GetBarcodeFormatIds() : 0u;
    const uint32_t f2 = params ? params->GetBarcodeFormatIds_2() : 0u;
    int answer;
    if (!CheckResultText(result, FindSpecification(params, result.GetBarcodeFormat()))) {
        answer = -1;
    } else if (result.GetConfidence() < minimum) {
        answer = 0;
    } else if ((format & kOnedFormats) != 0 && zxing::common::Utf8CharacterCount(result.GetText()) < 4) {
        answer = 0;
    } else if (!IsFirmResult(result)) {
        answer = 0;
    } else if ((f1 == 0 && f2 == 0) || (f1 != 0 && (format & f1) != 0) || (f2 != 0 && (format2 & f2) != 0)) {
        if (run) ++run->countedResults;
        answer = 1;
    } else {
        answer = 0;
    }
    // A template asking for UPC-A alone never takes an EAN-13 reading of it.
    if (format == 0x20u && f1 == 0x80u) {
        // The count must follow the unit: a counted result taken back is uncounted.
        if (answer == 1 && run) --run->countedResults;
        answer = -1;
    }
    // Remembered so that a later removal knows whether the tally has to go down.
    result.counted = answer == 1;
    return answer;
}

// With 3 expected, the third counted result ends the run. With 0 expected, one result is enough if
// atLeastOne is set, otherwise there is no limit. The flag stays up once raised, even if a removal
// lowers the tally afterwards.
bool QtxImgROI::IsDecodingFinished(CImageParameters* params, CRunTimeParameter* run, bool atLeastOne) {
    if (!run) return false;
    if (run->stopFlag) return true;
    const int expected = params ? params->GetExpectedBarcodesCount() : 0;
    int limit;
    if (atLeastOne)
        limit = expected > 0 ? expected : 1;
    else
        limit = expected != 0 ? expected : kNoLimit;
    if (run->countedResults < limit) return false;
    run->stopFlag = true;
    return true;
}

bool QtxImgROI::FilterResultsAndCheckStop(QtxImgROI& region, CImageParameters* params, CRunTimeParameter* run,
                                          bool atLeastOne, bool markOnly) {
    if (run && run->stopFlag) return true;
    CodeAreaUnitList& units = region.m_codeAreaUnits;
    for (size_t i = 0; i < units.size();) {
        // Held by value: the list may be edited below.
        VLRef<QTXCodeAreaUnit> unit = units[i];
        zxing::Result* result = unit ? GetUnitResult(*unit) : nullptr;
        if (result && IsResultCounted(*result, params, run) == -1) {
            if (markOnly) {
                // Marking keeps the unit in the list, so the positions of the others do not shift.
                unit->flags |= kUnitRejected;
            } else {
                // A rejected result is not in the tally, so it can be erased without lowering it.
                // The index stays, as the next unit has moved into this place.
                units.erase(units.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        }
        ++i;
    }
    return IsDecodingFinished(params, run, atLeastOne);
}

// Works from the units alone, not from the run's tally. The answer can drop below zero when more
// results qualify than were expected, and stays huge when no number was given.
int QtxImgROI::GetRemainingExpectedCount(CImageParameters* params, const CodeAreaUnitList& units) {
    int expected = params ? params->GetExpectedBarcodesCount() : 0;
    if (expected == 0) expected = kNoLimit;
    for (const VLRef<QTXCodeAreaUnit>& unit : units) {
        const zxing::Result* result = unit ? GetUnitResult(*unit) : nullptr;
        if (result && IsFirmResult(*result) &&
            result->GetConfidence() >
                GetFormatMinResultConfidence(params, result->GetBarcodeFormat(), result->GetBarcodeFormat2()))
            --expected;
    }
    return expected;
}

void QtxImgROI::CollectResults(zxing::ResultList& out) const {
    for (const VLRef<QTXCodeAreaUnit>& unit : m_codeAreaUnits) {
        if (!unit || !unit->result) continue;
        zxing::Result* r = GetUnitResult(*unit);
        // A reading is refuted when it shares a format bit with an entry and has exactly the same
        // text.
        auto refutes = [r](const std::pair<int64_t, std::string>& refuted) {
            return (r->GetBarcodeFormat() & refuted.first) && r->GetText() == refuted.second;
        };
        if (r && std::any_of(m_greyRefutedOnedTexts.begin(), m_greyRefutedOnedTexts.end(), refutes)) continue;
        out.push_back(VLRef<zxing::Result>(r));
    }
}

// Unlike RemoveResultAt, this leaves a unit without a result in the list.
void RemoveCodeAreaUnit(CodeAreaUnitList& units, CRunTimeParameter* run, size_t index) {
    if (index >= units.size()) return;
    const zxing::Result* result = units[index] ? GetUnitResult(*units[index]) : nullptr;
    if (!result) return;
    if (result->counted && run) --run->countedResults;
    units.erase(units.begin() + static_cast<std::ptrdiff_t>(index));
}

void RemoveResultAt(zxing::ResultList& results, CRunTimeParameter* run, size_t index) {
    if (index >= results.size()) return;
    if (results[index] && results[index]->counted && run) --run->countedResults;
    results.erase(results.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace qtx
}  // namespace velorin
