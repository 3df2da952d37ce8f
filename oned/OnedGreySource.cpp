/*
 * Keeps a per-thread chain of scopes that pair a binary image with its grey source. A constructor
 * links itself in front and the destructor restores the scope before it, so scopes must end in
 * reverse order of creation.
 */
#include "oned/OnedGreySource.h"

#include <algorithm>

namespace velorin {
namespace qtx {

namespace {
thread_local const OnedGreySource* innermost = nullptr;
}

OnedGreySource::OnedGreySource(const VLMatrix* g, const VLMatrix* b) : grey(g), binary(b), outer(innermost) {
    innermost = this;
}

OnedGreySource::~OnedGreySource() { innermost = outer; }

const VLMatrix* OnedGreySource::Of(const VLMatrix* image) {
    // The match is by address, not by pixels, so a copy of the binary image finds nothing.
    for (const OnedGreySource* s = innermost; s; s = s->outer)
        if (s->binary == image && s->grey && image && !s->grey->IsEmpty() && s->grey->Channels() == 1 &&
            s->grey->Cols() == image->Cols() && s->grey->Rows() == image->Rows())
            return s->grey;
    return nullptr;
}

void OnedGreySource::Refute(int64_t family, const std::string& text) {
    if (!innermost) return;
    std::vector<std::pair<int64_t, std::string>>& list = const_cast<OnedGreySource*>(innermost)->refuted;
    const std::pair<int64_t, std::string> entry(family, text);
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

}  // namespace qtx
}  // namespace velorin
