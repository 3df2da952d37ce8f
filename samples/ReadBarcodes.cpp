// Reads the barcodes of image files with one reader and prints what it found.
//
//   ReadBarcodes [-t TEMPLATE.json] [--tsv] [--time] FILE...
//
// Default output: per file the number of barcodes and the time taken, then each barcode's
// format, text and four corners. With --tsv exactly one line per barcode:
// FILE<TAB>FORMAT<TAB>TEXT, with backslash, tab and newline in TEXT written as \\, \t, \n.
// --time adds one line per file, FILE<TAB>#time_ms<TAB>MS: the milliseconds of the decode call
// alone (no start-up, no result copying), for benchmarks.
// Exit code 0 when every decode answered success or a time-out, 1 otherwise, 2 for bad usage.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Korvath.h"

using velorin::qtx::CBarcodeReader;

namespace {

void Usage() { std::fprintf(stderr, "usage: ReadBarcodes [-t TEMPLATE.json] [--tsv] [--time] FILE...\n"); }

std::string EscapeField(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            default: out += *p; break;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* templatePath = nullptr;
    bool tsv = false;
    bool timeLines = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0) {
            if (i + 1 >= argc) {
                Usage();
                return 2;
            }
            templatePath = argv[++i];
        } else if (std::strcmp(argv[i], "--tsv") == 0) {
            tsv = true;
        } else if (std::strcmp(argv[i], "--time") == 0) {
            timeLines = true;
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            Usage();
            return 0;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        Usage();
        return 2;
    }

    CBarcodeReader reader;
    if (templatePath) {
        char error[512] = "";
        const int code = reader.InitRuntimeSettingsWithFile(templatePath, CM_REPLACE_EXISTING, error, sizeof(error));
        if (code != 0) {
            std::fprintf(stderr, "%s: %s (%d)\n", templatePath, error[0] ? error : CBarcodeReader::GetErrorString(code),
                         code);
            return 1;
        }
    }

    bool allDecoded = true;
    for (const char* file : files) {
        const auto start = std::chrono::steady_clock::now();
        const int code = reader.DecodeFile(file, "");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        if (timeLines)
            std::printf("%s\t#time_ms\t%.3f\n", file, std::chrono::duration<double, std::milli>(elapsed).count());
        if (code != 0 && code != KV_ERR_RECOGNITION_TIMEOUT) {
            std::fprintf(stderr, "%s: %s (%d)\n", file, CBarcodeReader::GetErrorString(code), code);
            allDecoded = false;
            continue;
        }
        if (code == KV_ERR_RECOGNITION_TIMEOUT)
            std::fprintf(stderr, "%s: %s (%d)\n", file, CBarcodeReader::GetErrorString(code), code);

        tagTextResultArray* results = nullptr;
        const int got = reader.GetAllTextResults(&results);
        if (got != 0) {
            std::fprintf(stderr, "%s: %s (%d)\n", file, CBarcodeReader::GetErrorString(got), got);
            allDecoded = false;
            continue;
        }
        if (!tsv) std::printf("%s: %d barcode(s) in %lld ms\n", file, results->resultsCount, ms);
        for (int i = 0; i < results->resultsCount; ++i) {
            const tagTextResult* r = results->results[i];
            const tagLocalizationResult* loc = r->localizationResult;
            if (tsv) {
                std::printf("%s\t%s\t%s\n", file, r->barcodeFormatString, EscapeField(r->barcodeText).c_str());
            } else {
                std::printf("  [%d] %s: %s\n", i + 1, r->barcodeFormatString, r->barcodeText);
                std::printf("      corners (%d,%d) (%d,%d) (%d,%d) (%d,%d)\n", loc->x1, loc->y1, loc->x2, loc->y2,
                            loc->x3, loc->y3, loc->x4, loc->y4);
            }
        }
        CBarcodeReader::FreeTextResults(&results);
    }
    return allDecoded ? 0 : 1;
}
