// Reads the barcodes of image and PDF files with one reader and prints what it found.
// `ReadBarcodes --help` describes the options, the output and the exit codes.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Korvath.h"

using velorin::qtx::CBarcodeReader;

namespace {

// Decodes the files named on the command line and prints their barcodes as readable text or TSV.
// main reads all arguments first, has FormatMasks turn --formats into two bit masks, and then sets
// up a single reader, template before masks, so that the masks win. For each file it decodes,
// prints the optional time and zone lines, and then fetches, prints and frees the text results
// before going on to the next file. Results go to stdout and errors to stderr, so the output can
// be piped while failures stay visible.
const char kUsage[] =
    "usage: ReadBarcodes [OPTION]... FILE...\n"
    "\n"
    "Reads the barcodes of image files (BMP, PNG, JPEG, TIFF with all its pages, GIF) and PDF\n"
    "files with one reader and prints them.\n"
    "\n"
    "Options:\n"
    "  -t, --template FILE  settings from a JSON template (in place of the default template)\n"
    "  --formats LIST       read only these formats: names separated by commas, with or without\n"
    "                       their BF_ or BF2_ prefix, in any case (QR_CODE,EAN_13 or\n"
    "                       BF_ONED,BF2_DOTCODE); applied on top of -t\n"
    "  --tsv                one tab-separated line per barcode (below)\n"
    "  --bytes              add each barcode's raw bytes as hexadecimal\n"
    "  --time               add one FILE<TAB>#time_ms<TAB>MS line per file: the milliseconds of\n"
    "                       the decode call alone, for benchmarks\n"
    "  --zones              add one FILE<TAB>#zone<TAB>FORMAT<TAB>X1,Y1,X2,Y2,X3,Y3,X4,Y4 line per\n"
    "                       located zone the template keeps in memory (IRT_TYPED_BARCODE_ZONE\n"
    "                       with IRSM_MEMORY), decoded or not: location rates for benchmarks\n"
    "  -h, --help           print this text\n"
    "  --                   every later argument is a file, even one starting with -\n"
    "\n"
    "Output: per file \"FILE: N barcode(s) in MS ms\", then per barcode its format and text, its\n"
    "page (counted from 0, as the template's Pages; 0 for a one-page image), its four corners\n"
    "and, with --bytes, its bytes. With --tsv, one line per barcode:\n"
    "  FILE<TAB>FORMAT<TAB>TEXT<TAB>PAGE            (--bytes adds <TAB>HEX)\n"
    "The text is UTF-8. Backslash, tab, line feed, carriage return and every other control\n"
    "character in it are written as \\\\, \\t, \\n, \\r and \\xHH, so a barcode is always one line.\n"
    "\n"
    "Exit codes: 0 when every file decoded (a time-out counts: what it found is printed),\n"
    "1 when a file or the template failed (the error code and its text go to stderr),\n"
    "2 for bad usage.\n"
    "\n"
    "Example:\n"
    "  ReadBarcodes --formats QR_CODE,CODE_128 --tsv photo.jpg scan.pdf\n";

// Prints the zones the reader holds from the latest decode, so it has to run before the next file
// is decoded. A failed call or a null array prints nothing and does not affect the exit code.
void PrintZones(CBarcodeReader& reader, const std::string& name) {
    tagIntermediateResultArray* results = nullptr;
    if (reader.GetIntermediateResults(&results) != 0 || !results) return;
    for (int i = 0; i < results->resultsCount; ++i) {
        const tagIntermediateResult& r = *results->results[i];
        // The entries are untyped pointers; the cast below is valid only for this result type, so
        // others must be skipped first.
        if (r.resultType != IRT_TYPED_BARCODE_ZONE) continue;
        for (int k = 0; k < r.resultsCount; ++k) {
            const tagLocalizationResult& z = *static_cast<const tagLocalizationResult*>(r.results[k]);
            // A zone whose first format mask is 0 but whose second is set has its name in the
            // second string.
            const char* format = z.barcodeFormat == 0 && z.barcodeFormat_2 != 0 ? z.barcodeFormatString_2
                                                                                : z.barcodeFormatString;
            std::printf("%s\t#zone\t%s\t%d,%d,%d,%d,%d,%d,%d,%d\n", name.c_str(), format ? format : "", z.x1, z.y1,
                        z.x2, z.y2, z.x3, z.y3, z.x4, z.y4);
        }
    }
    CBarcodeReader::FreeIntermediateResults(&results);
}

// Returns the exit code for bad usage, so that main can print and leave in one statement. A null
// argument also drops the space before it.
int UsageError(const char* what, const char* argument) {
    std::fprintf(stderr, "ReadBarcodes: %s%s%s\nTry 'ReadBarcodes --help'.\n", what, argument ? " " : "",
                 argument ? argument : "");
    return 2;
}

// Every control character escaped, so that one barcode stays on one line and in one field.
std::string Escape(const char* text) {
    std::string out;
    // A null text is treated as empty.
    for (const char* p = text ? text : ""; *p; ++p) {
        // Must be unsigned: bytes of multi-byte UTF-8 characters are 0x80 and above, and as
        // negative values of a signed char they would pass the test for c < 0x20 and be escaped.
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            // The backslash is escaped too, so that a tab (\t) and a literal backslash followed by
            // t (\\t) stay distinct in the output.
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // Room for backslash, x, two digits and the terminator: byte 0x1B becomes
                    // \x1B.
                    char hex[5];
                    std::snprintf(hex, sizeof(hex), "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// Puts the separator between bytes only, not at the ends: 0x0A, 0xFF give "0A FF" with a space and
// "0AFF" with an empty separator. With length 0 the pointer is not touched.
std::string Hex(const uint8_t* bytes, int length, const char* separator) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02X", bytes[i]);
        if (i > 0) out += separator;
        out += hex;
    }
    return out;
}

// The format masks a list of names stands for. The engine's template reader judges each name
// (and its prefix, when none was given), so the names are the template's own.
bool FormatMasks(const std::string& list, int* mask1, int* mask2, std::string* unknown) {
    *mask1 = 0;
    *mask2 = 0;
    size_t start = 0;
    // The last name ends at list.size(), which sets start one past it and ends the loop. Empty
    // names, as in "QR_CODE,,EAN_13", are skipped, so a list of commas alone succeeds with both
    // masks 0; main has to catch that case.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        start = end + 1;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name.empty()) continue;
        std::vector<std::string> tries;
        if (name.rfind("BF_", 0) == 0 || name.rfind("BF2_", 0) == 0) {
            tries.push_back(name);
        } else {
            // Without a prefix the first group is tried before the second, and the first name the
            // engine accepts ends the search.
            tries.push_back("BF_" + name);
            tries.push_back("BF2_" + name);
        }
        bool found = false;
        for (const std::string& t : tries) {
            const bool second = t.rfind("BF2_", 0) == 0;
            // Each try names the format in its own group and the NULL entry in the other, so that
            // the settings read back carry just this format.
            const std::string json = std::string("{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"formats\",") +
                                     "\"BarcodeFormatIds\":[\"" + (second ? "BF_NULL" : t) + "\"]," +
                                     "\"BarcodeFormatIds_2\":[\"" + (second ? t : "BF2_NULL") + "\"]}}";
            // A new reader for each try, so no setting from an earlier name can reach the masks.
            CBarcodeReader probe;
            tagPublicRuntimeSettings settings;
            if (probe.InitRuntimeSettingsWithString(json.c_str(), CM_REPLACE_EXISTING, nullptr, 0) != 0 ||
                probe.GetRuntimeSettings(&settings) != 0)
                continue;
            *mask1 |= settings.barcodeFormatIds;
            *mask2 |= settings.barcodeFormatIds_2;
            found = true;
            break;
        }
        if (!found) {
            *unknown = name;
            return false;
        }
    }
    return true;
}

// Prefers the engine's detailed message and falls back to the general text of the code when detail
// is null or empty. Callers therefore start their buffers as empty strings.
void PrintError(const char* source, int code, const char* detail = nullptr) {
    std::fprintf(stderr, "%s: %s (%d)\n", source, detail && *detail ? detail : CBarcodeReader::GetErrorString(code),
                 code);
}

}  // namespace

int main(int argc, char** argv) {
    const char* templatePath = nullptr;
    const char* formats = nullptr;
    bool tsv = false;
    bool bytes = false;
    bool timeLines = false;
    bool zoneLines = false;
    std::vector<const char*> files;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A lone "-" counts as a file name, and so does everything after "--".
        if (optionsDone || a[0] != '-' || a[1] == '\0') {
            files.push_back(a);
        } else if (std::strcmp(a, "--") == 0) {
            optionsDone = true;
        } else if (std::strcmp(a, "-t") == 0 || std::strcmp(a, "--template") == 0) {
            if (i + 1 >= argc) return UsageError("option needs a value:", a);
            // The next argument is taken as the value whatever it looks like, so "-t --tsv" reads
            // a template called --tsv. If an option is repeated, the last value holds.
            templatePath = argv[++i];
        } else if (std::strcmp(a, "--formats") == 0) {
            if (i + 1 >= argc) return UsageError("option needs a value:", a);
            formats = argv[++i];
        } else if (std::strcmp(a, "--tsv") == 0) {
            tsv = true;
        } else if (std::strcmp(a, "--bytes") == 0) {
            bytes = true;
        } else if (std::strcmp(a, "--time") == 0) {
            timeLines = true;
        } else if (std::strcmp(a, "--zones") == 0) {
            zoneLines = true;
        } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return UsageError("unknown option", a);
        }
    }
    if (files.empty()) return UsageError("no file given", nullptr);

    int mask1 = 0, mask2 = 0;
    // Checked before the reader is set up, so an unknown format ends with code 2 even if the
    // template would fail as well.
    if (formats) {
        std::string unknown;
        if (!FormatMasks(formats, &mask1, &mask2, &unknown)) return UsageError("unknown format", unknown.c_str());
        if (mask1 == 0 && mask2 == 0) return UsageError("no format in", formats);
    }

    CBarcodeReader reader;
    if (templatePath) {
        char error[512] = "";
        const int code = reader.InitRuntimeSettingsWithFile(templatePath, CM_REPLACE_EXISTING, error, sizeof(error));
        if (code != 0) {
            PrintError(templatePath, code, error);
            return 1;
        }
    }
    if (formats) {
        tagPublicRuntimeSettings settings;
        char error[512] = "";
        // Starts from the settings in force, so whatever the template set apart from the formats
        // survives the update.
        int code = reader.GetRuntimeSettings(&settings);
        if (code == 0) {
            // Both masks are replaced, even by 0: "--formats QR_CODE" also drops any second-group
            // formats the template had chosen.
            settings.barcodeFormatIds = mask1;
            settings.barcodeFormatIds_2 = mask2;
            code = reader.UpdateRuntimeSettings(&settings, error, sizeof(error));
        }
        if (code != 0) {
            PrintError("--formats", code, error);
            return 1;
        }
    }

    bool allDecoded = true;
    for (const char* file : files) {
        // A steady clock cannot jump when the system time is changed. The interval closes right
        // after DecodeFile, so escaping and printing are not counted.
        const auto start = std::chrono::steady_clock::now();
        const int code = reader.DecodeFile(file, "");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The cast cuts off the fraction: 12.9 ms shows as 12 in the heading, while --time prints
        // 12.900.
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        // In TSV mode a tab or line feed in the file name would break the columns, so the name is
        // escaped like the barcode text.
        const std::string name = tsv ? Escape(file) : std::string(file);
        // Printed before the code is checked, so files that fail to decode get a time line too.
        if (timeLines)
            std::printf("%s\t#time_ms\t%.3f\n", name.c_str(),
                        std::chrono::duration<double, std::milli>(elapsed).count());
        // A time-out is not a failure here: its message goes to stderr, but the results found so
        // far are still printed and allDecoded stays true. Any other error skips to the next file
        // and makes the exit code 1.
        if (code != 0 && code != KV_ERR_RECOGNITION_TIMEOUT) {
            PrintError(file, code);
            allDecoded = false;
            continue;
        }
        if (code == KV_ERR_RECOGNITION_TIMEOUT) PrintError(file, code);
        if (zoneLines) PrintZones(reader, name);

        tagTextResultArray* results = nullptr;
        const int got = reader.GetAllTextResults(&results);
        if (got != 0) {
            PrintError(file, got);
            allDecoded = false;
            continue;
        }
        // This heading also appears for a file with no barcodes, whereas in TSV mode such a file
        // adds no barcode line.
        if (!tsv) std::printf("%s: %d barcode(s) in %lld ms\n", file, results->resultsCount, ms);
        for (int i = 0; i < results->resultsCount; ++i) {
            const tagTextResult* r = results->results[i];
            const tagLocalizationResult* loc = r->localizationResult;
            // A result of the second format group names itself there.
            const char* format = r->barcodeFormat == 0 && r->barcodeFormat_2 != 0 ? r->barcodeFormatString_2
                                                                                    : r->barcodeFormatString;
            // Without a localization result the page is given as 0 and the corner line below is
            // left out.
            const int page = loc ? loc->pageNumber : 0;
            const std::string text = Escape(r->barcodeText);
            if (tsv) {
                std::printf("%s\t%s\t%s\t%d", name.c_str(), format ? format : "", text.c_str(), page);
                if (bytes) std::printf("\t%s", Hex(r->barcodeBytes, r->barcodeBytesLength, "").c_str());
                std::printf("\n");
                continue;
            }
            std::printf("  [%d] %s: %s\n", i + 1, format ? format : "", text.c_str());
            if (loc)
                std::printf("      page %d, corners (%d,%d) (%d,%d) (%d,%d) (%d,%d)\n", page, loc->x1, loc->y1, loc->x2,
                            loc->y2, loc->x3, loc->y3, loc->x4, loc->y4);
            if (bytes)
                std::printf("      bytes (%d): %s\n", r->barcodeBytesLength,
                            Hex(r->barcodeBytes, r->barcodeBytesLength, " ").c_str());
        }
        // Must come after the last use of r, loc and format, which all point into these results;
        // only text is a copy of its own.
        CBarcodeReader::FreeTextResults(&results);
    }
    return allDecoded ? 0 : 1;
}
