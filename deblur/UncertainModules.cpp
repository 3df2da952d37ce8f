/*
 * Builds a list of the modules whose colour confidence is low and replays the grid with those
 * modules recoloured, one combination after another, until a decode succeeds. Prepare reads
 * colours and confidences and sets up the enumerator; NextCandidate then overlays one combination
 * on the stored colours and writes the whole grid into the shared matrix. Nothing is produced
 * until Prepare has found at least one uncertain module. RetryUncertainModules runs that loop
 * around the caller's decode and puts the decided colouring back on failure.
 */
#include "deblur/UncertainModules.h"

#include <algorithm>
#include <utility>

namespace velorin {
namespace qtx {

UncertainModuleEnumerator::UncertainModuleEnumerator(const VLArray<ModuleState>* states_, int rows_, int cols_,
                                                     VLRef<zxing::BitMatrix> matrix_)
    : states(states_), rows(rows_), cols(cols_), matrix(matrix_) {}

void UncertainModuleEnumerator::Prepare() {
    const int n = rows > 0 && cols > 0 ? rows * cols : 0;
    // Leaves uncertainCount at -1, which NextCandidate and RetryUncertainModules take as nothing
    // to try.
    if (!states || states->Length() < n) return;
    colours.assign(static_cast<size_t>(n), kModuleUndecided);
    std::vector<std::pair<int, int>> confident;  // (confidence, index)
    for (int i = 0; i < n; ++i) {
        const ModuleState& s = (*states)[i];
        colours[static_cast<size_t>(i)] = s.first;
        // A negative confidence keeps the module out of the candidates; its colour still goes into
        // the grid.
        if (s.second >= 0) confident.emplace_back(s.second, i);
    }
    std::sort(confident.begin(), confident.end());
    const int m = static_cast<int>(confident.size());
    const int k = m / 10;
    // Too few confidences for the two means: every module that has one is a candidate.
    bool all = k == 0;
    int T = 0;
    if (!all) {
        long long low = 0, high = 0;
        for (int i = 0; i < k; ++i) {
            low += confident[static_cast<size_t>(i)].first;
            high += confident[static_cast<size_t>(m - 1 - i)].first;
        }
        // Halfway between the mean of the lowest tenth and that of the highest: means of 10 and 90
        // give 50. With ten or more equal confidences none lies below it, so the list stays empty.
        T = static_cast<int>((low / k + high / k) >> 1);
    }
    const double limit = 0.2 * n;
    uncertain.clear();
    for (const auto& p : confident) {
        if (!all && p.first >= T) continue;
        uncertain.push_back(p.second);
        // The input is sorted, so the cut drops the more certain ones. The test follows the push:
        // 441 modules (limit 88.2) yield at most 89.
        if (uncertain.size() > limit) break;
    }
    if (uncertain.empty()) return;
    uncertainCount = static_cast<int>(uncertain.size());
    choices.clear();
    m_groups.clear();
    for (int i = 0; i < uncertainCount; ++i) {
        const int index = uncertain[static_cast<size_t>(i)];
        // Anything but dark counts as light here, so an undecided module is tried light first.
        const int colour = colours[static_cast<size_t>(index)] == kModuleDark ? 0 : 1;
        ModuleColourChoice choice;
        choice.candidates = {colour, 1 - colour};
        choice.confidence = (*states)[index].second;
        choice.ordinal = i;
        choices.push_back(choice);
        VLCandidateGroup g;
        g.candidates = choice.candidates;
        g.key = choice.confidence;
        g.slot = choice.ordinal;
        m_groups.push_back(g);
    }
    enumerator.Init(2, &m_groups, true, false);
    if (!matrix) matrix = VLRef<zxing::BitMatrix>(new zxing::BitMatrix(static_cast<size_t>(cols), static_cast<size_t>(rows)));
}

bool UncertainModuleEnumerator::NextCandidate() {
    if (uncertainCount < 0 || !matrix || !enumerator.Next()) return false;
    for (int i = 0; i < uncertainCount; ++i)
        colours[static_cast<size_t>(uncertain[static_cast<size_t>(i)])] = enumerator.values[static_cast<size_t>(i)];
    WriteDarkModules(colours, *matrix);
    return true;
}

void UncertainModuleEnumerator::WriteDarkModules(const std::vector<int>& values, zxing::BitMatrix& m) const {
    // The decoder must see exactly this colouring, not one accumulated over earlier candidates.
    for (int r = 0; r < rows && static_cast<size_t>(r) < m.GetHeight(); ++r)
        for (int c = 0; c < cols && static_cast<size_t>(c) < m.GetWidth(); ++c) {
            const size_t x = static_cast<size_t>(c), y = static_cast<size_t>(r);
            if (m.Get(x, y) != (values[static_cast<size_t>(r * cols + c)] == 0)) m.Flip(x, y);
        }
}

bool RetryUncertainModules(const ImageModuleInfo& info, VLRef<zxing::BitMatrix> matrix, int limit,
                           const std::function<bool()>& decode) {
    if (!matrix || !info.states) return false;
    UncertainModuleEnumerator modules(info.states.Get(), info.rows, info.cols, matrix);
    modules.Prepare();
    if (modules.uncertainCount < 0) return false;
    for (int i = 0; i < limit; ++i) {
        if (!modules.NextCandidate()) break;
        if (decode()) return true;
    }
    // Rebuilt from info because the enumerator's own colours now hold the last candidate.
    std::vector<int> decided(static_cast<size_t>(info.rows) * info.cols);
    for (int r = 0; r < info.rows; ++r)
        for (int c = 0; c < info.cols; ++c) decided[static_cast<size_t>(info.Index(r, c))] = info.State(r, c).first;
    modules.WriteDarkModules(decided, *matrix);
    return false;
}

}  // namespace qtx
}  // namespace velorin
