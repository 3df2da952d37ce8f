/*
 * Looks up earlier line reads by hash, then compares settings and runs in full, so a hash
 * collision cannot return another row's read. Find leaves its hash in the memo and Add files the
 * new entry under it, so Add must follow a Find with the same arguments.
 */
#include "oned/LineReadMemo.h"

#include <cstring>

namespace velorin {
namespace qtx {

namespace {

uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

uint64_t HashLine(const std::vector<ProbeLineRun>& runs, const LineReadSettings& settings) {
    uint64_t h = 1469598103934665603ull;
    // Words go in by pairs, so kWords must stay even: at 40 the last step takes words 38 and 39.
    for (int i = 0; i < LineReadSettings::kWords; i += 2)
        h = Mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(settings.words[i])) << 32) |
                       static_cast<uint32_t>(settings.words[i + 1]));
    // Runs differing only in other fields share a hash; SameLineRuns tells them apart.
    for (const ProbeLineRun& r : runs)
        h = Mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(r.length)) << 32) |
                       (static_cast<uint32_t>(r.startSample) ^ (static_cast<uint32_t>(r.colour) << 24)));
    return h;
}

bool SameSettings(const LineReadSettings& a, const LineReadSettings& b) {
    return std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

}  // namespace

bool SameLineRuns(const std::vector<ProbeLineRun>& a, const std::vector<ProbeLineRun>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const ProbeLineRun& p = a[i];
        const ProbeLineRun& q = b[i];
        if (p.length != q.length || p.colour != q.colour || p.startSample != q.startSample || p.width != q.width ||
            p.start != q.start || p.firstX != q.firstX || p.lastX != q.lastX || p.lastSample != q.lastSample ||
            p.runIndex != q.runIndex)
            return false;
    }
    return true;
}

const LineRead* LineReadMemo::Find(const std::vector<ProbeLineRun>& runs, const LineReadSettings& settings) {
    lastHash = HashLine(runs, settings);
    for (const Entry& e : entries)
        if (e.hash == lastHash && SameSettings(e.settings, settings) && SameLineRuns(e.runs, runs)) return &e.read;
    return nullptr;
}

LineRead* LineReadMemo::Add(const std::vector<ProbeLineRun>& runs, const LineReadSettings& settings) {
    // Nothing is evicted at 512 entries; those held are still found.
    if (entries.size() >= kMostEntries) return nullptr;
    // Growth can move the entries, invalidating pointers from earlier Find and Add calls.
    entries.push_back(Entry{lastHash, runs, settings, LineRead()});
    return &entries.back().read;
}

}  // namespace qtx
}  // namespace velorin
