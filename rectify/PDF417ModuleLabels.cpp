// Dark/light labels of the narrow samples of a codeword cell, settled so that the number of
// equal neighbouring pairs approaches what eight elements leave.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

namespace {

float Darkness(const float* A, const float* B, int sample) { return A[sample - 1] + B[sample - 1]; }

// Settles pair `pair` and gives sample `sample` the label; nothing when the pair is settled.
void SettleAndLabel(int pair, int sample, int label, int* labels, uint8_t* settled, int* count) {
    if (settled[pair]) return;
    settled[pair] = 1;
    labels[sample] = label;
    ++*count;
}

}  // namespace

void PDF417_Deblur::LabelModules(int n, int* labels, const float* A, const float* B, uint8_t* settled,
                                 float upperThreshold, float lowerThreshold, int target, int* settledCount,
                                 bool fullPass) {
    if (n < 1) return;
    labels[0] = 0;
    labels[n - 1] = 1;
    for (int i = 1; i < n - 1; ++i)
        labels[i] = A[i - 1] <= lowerThreshold ? 1 : (B[i - 1] >= upperThreshold ? 0 : 2);
    *settledCount = 0;
    if (n < 2) return;
    std::memset(settled, 0, static_cast<size_t>(n - 1));
    int r = 0;
    const int lastPair = n - 2;
    for (int j = 0; j <= lastPair; ++j) {
        if (labels[j] == labels[j + 1] && labels[j] != 2) {
            if (!settled[j]) {
                settled[j] = 1;
                ++*settledCount;
                ++r;
            }
            // An odd run reaching the cell's end can only grow to the left.
            if (j == lastPair && (r & 1) && r <= n - 2) {
                for (int k = j - r; k >= 0; --k)
                    if (!settled[k]) {
                        SettleAndLabel(k, k, labels[j], labels, settled, settledCount);
                        break;
                    }
            }
        } else {
            if (r & 1) {
                // An odd run of equal pairs leaves an element of an odd sample count: widen it by one.
                const int s = j - r;
                const int label = labels[j];
                bool left;
                if (s <= 1) {
                    left = false;
                } else if (j == lastPair) {
                    left = true;
                } else {
                    const float DL = Darkness(A, B, s - 1), DR = Darkness(A, B, j + 1);
                    left = label == 0 ? DL > DR : !(DL > DR);
                }
                if (left)
                    SettleAndLabel(s - 1, s - 1, label, labels, settled, settledCount);
                else
                    SettleAndLabel(j, j + 1, label, labels, settled, settledCount);
            }
            r = 0;
        }
        if (!fullPass && *settledCount == target) break;
    }
}

void PDF417_Deblur::ResolveUndecidedLabels(int n, int* labels, const float* A, const float* B, uint8_t* settled,
                                           float threshold, int target, int* settledCount) {
    std::vector<std::pair<int, float>> open;
    for (int i = 1; i < n - 1; ++i)
        if (labels[i] == 2) open.emplace_back(i, std::fabs(Darkness(A, B, i) - threshold));
    std::stable_sort(open.begin(), open.end(), CompareSecondFloatAsc);
    // The clearest samples first.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const int i = it->first;
        const int label = threshold > Darkness(A, B, i) ? 1 : 0;
        labels[i] = label;
        if (label == labels[i - 1] && !settled[i - 1]) {
            settled[i - 1] = 1;
            ++*settledCount;
        }
        if (label == labels[i + 1] && !settled[i]) {
            settled[i] = 1;
            ++*settledCount;
        }
        if (*settledCount == target) break;
    }
}

}  // namespace qtx
}  // namespace velorin
