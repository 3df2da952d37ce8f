// Settings objects: the clone every decode makes of its template, and the load of a
// template with many ImageParameter entries (time and peak resident memory).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Korvath.h"
#include "params/ImageParameters.h"
#include "params/TemplateSet.h"

namespace {

// A "3.0" document whose ImageParameterContentArray holds `count` small templates.
std::string ManyEntryTemplate(int count) {
    std::string doc = "{\"Version\":\"3.0\",\"ImageParameterContentArray\":[";
    for (int i = 0; i < count; ++i) {
        if (i) doc += ",";
        doc += "{\"Name\":\"entry" + std::to_string(i) + "\",\"Timeout\":" + std::to_string(1000 + i % 500) +
               ",\"BarcodeFormatIds\":[\"BF_QR_CODE\"],\"ExpectedBarcodesCount\":" + std::to_string(i % 5) + "}";
    }
    return doc + "]}";
}

// Resident-set figures of this process in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Lets the peak resident size start again from the current one.
void ResetPeak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void BM_CloneSettings(benchmark::State& state) {
    CImageParameters settings;
    for (auto _ : state) {
        velorin::VLRef<CImageParameters> clone = settings.Clone();
        benchmark::DoNotOptimize(clone.Get());
        clone.Reset();
    }
}
BENCHMARK(BM_CloneSettings);

// The settings as a decode clones them: a loaded template with its per-format specifications.
void BM_CloneLoadedSettings(benchmark::State& state) {
    CParameterTemplateSet set;
    std::string error;
    if (set.InitFromString("{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"s\"}}", CM_REPLACE_EXISTING,
                           error) != 0)
        state.SkipWithError("template refused");
    const CImageParameters& settings = set.MergedSettings();
    for (auto _ : state) {
        velorin::VLRef<CImageParameters> clone = settings.CloneForRegion("");
        benchmark::DoNotOptimize(clone.Get());
        clone.Reset();
    }
}
BENCHMARK(BM_CloneLoadedSettings);

void BM_LoadManyEntryTemplate(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string doc = ManyEntryTemplate(count);
    double peakMiB = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = StatusKiB("VmRSS");
        {
            velorin::qtx::CBarcodeReader reader;
            const int rc = reader.InitRuntimeSettingsWithString(doc.c_str(), CM_REPLACE_EXISTING);
            if (rc != 0) state.SkipWithError("template refused");
            benchmark::DoNotOptimize(rc);
        }
        peakMiB = (StatusKiB("VmHWM") - before) / 1024.0;
    }
    state.counters["template_MiB"] = doc.size() / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peakMiB;
}
BENCHMARK(BM_LoadManyEntryTemplate)->Arg(1000)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
