// Row lines of a PDF417 symbol whose row count nobody reported: per codeword column a profile of
// how much consecutive image rows differ, its peaks as row boundaries, the row pitch from their
// gaps, the per-column lists aligned into one grid of row lines and its holes filled.
#include <algorithm>
#include <cmath>

#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

// Turns the spread of a smoothed profile into the peak height threshold. The last formula serves
// spreads from 0.1 to 10 as well as those above 30: 5 gives 6, 15 gives 12, 25 gives 18.5 and 40
// gives 27.
float PeakThresholdFromSpread(float F) {
    if (F < 0.1f) return 3.0f;
    if (F > 10.0f && F <= 20.0f) return 0.8f * F;
    if (F > 20.0f && F <= 30.0f) return (F - 10.0f) * 0.7f + 8.0f;
    return (F - 20.0f) * 0.6f + 15.0f;
}

// Entry i of a column's profile is the mean absolute difference between image rows top + i and top
// + i + 1, so a boundary between symbol rows shows as a peak. Dividing by the clipped width makes
// narrow and wide columns comparable. Columns outside the image, and the last image row, which has
// no successor, keep 0. The pixels are read as 8-bit single-channel values.
void PDF417_Deblur::ComputeRowDifferenceProfiles(const VLMatrix& image, int top, int bottom,
                                                 const std::vector<int>& boundaries,
                                                 std::vector<std::vector<float>>& profiles) const {
    const int K = static_cast<int>(boundaries.size()) - 1;
    profiles.assign(std::max(K, 0), std::vector<float>(std::max(bottom - top, 0), 0.0f));
    for (int c = 0; c < K; ++c) {
        const int x0 = std::max(0, boundaries[c]), x1 = std::min(image.Cols(), boundaries[c + 1]);
        if (x1 <= x0) continue;
        for (int y = top; y < bottom && y + 1 < image.Rows(); ++y) {
            const uint8_t* a = image.Mat().ptr<uint8_t>(y);
            const uint8_t* b = image.Mat().ptr<uint8_t>(y + 1);
            int sum = 0;
            for (int x = x0; x < x1; ++x) sum += std::abs(b[x] - a[x]);
            profiles[c][y - top] = static_cast<float>(sum) / static_cast<float>(x1 - x0);
        }
    }
}

// Averages over 2r + 1 entries with the centre counted twice, hence the divisor 2r + 2. With r = 1
// the values 2, 6, 4 give (6 + 2 + 6 + 4) / 4 = 4.5. The outer r entries at both ends stay 0, as
// does a whole profile shorter than the window.
void PDF417_Deblur::SmoothProfiles(const std::vector<std::vector<float>>& profiles, int K, int D, int r,
                                   std::vector<std::vector<float>>& smoothed) {
    smoothed.assign(std::max(K, 0), std::vector<float>(std::max(D, 0), 0.0f));
    if (D < 2 * r + 1) return;
    for (int c = 0; c < K; ++c)
        for (int i = r; i <= D - r - 1; ++i) {
            float s = profiles[c][i];
            for (int k = i - r; k <= i + r; ++k) s += profiles[c][k];
            smoothed[c][i] = s / static_cast<float>(2 * r + 2);
        }
}

// Scans with three indices: a is the last accepted turning point, b the candidate and c the probe
// ahead of it. A candidate counts once it differs from both by at least a third of h, so small
// ripples are passed over. For 0, 0, 5, 0, 0, 0, 0, 0 with r = 1 and h = 3 the list receives 3.
void PDF417_Deblur::FindProfilePeaks(const float* v, int D, std::vector<int>& list, int r, float h) {
    const float t = h / 3.0f;
    int a = r, b = r + 1, c = r + 2, i = r + 1;
    if (c >= D) return;
    while (i < D - 2 - r) {
        const float d1 = v[b] - v[a], d2 = v[b] - v[c];
        // b is still too close to a, or lies on a slope between a and c, so the candidate moves
        // on.
        if (std::fabs(d1) < t || d1 * d2 < 0.0f) {
            ++i;
            b = i;
            c = i + 1;
        } else if (std::fabs(d2) < t) {
            // b already stands out from a but not yet from c: b is held while c looks further,
            // which carries the scan across flat tops and bottoms.
            ++i;
            c = i + 1;
        } else {
            if (d1 > 0.0f) {
                int best = a;
                for (int k = a; k <= c - 1; ++k)
                    if (v[k] > v[best]) best = k;
                // Entry i compares rows i and i + 1, so adding 1 names the first row after the
                // change.
                list.push_back(1 + best);
            }
            // Valleys are not listed but still become the new reference point, from which the next
            // rise is measured.
            a = b;
            b = c;
            i = c;
            c = i + 1;
        }
        if (c >= D) break;
    }
    // The loop can end on a rise whose far side was never seen; the higher of b and c is then
    // taken as the last peak.
    if (c < D && (v[c] > v[a] + t || v[b] > v[a] + t)) list.push_back(1 + (v[c] > v[b] ? c : b));
}

// Drops a boundary when the rows directly above and below it are nearly identical. The list must
// still hold positions relative to top, so this has to run before the caller shifts them to image
// rows.
void PDF417_Deblur::DropFlatBoundaries(const VLMatrix& image, const std::vector<int>& boundaries, int column, int top,
                                       std::vector<int>& list) {
    const int x0 = boundaries[column], x1 = boundaries[column + 1];
    // The inset keeps the column's edges out of the comparison: for bounds 100 and 140 it is 5,
    // and pixels 105 to 134 are compared. If the inset leaves no width, the whole list is dropped.
    const int e = static_cast<int>(0.1 * (x1 - x0) + 1);
    const int a = std::max(0, x0 + e), b = std::min(image.Cols(), x1 - e);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](int k) {
                                  if (!(x0 + e < x1 - e)) return true;
                                  const int y1 = top + k + 1, y0 = top + k - 1;
                                  if (y0 < 0 || y1 >= image.Rows()) return true;
                                  int sum = 0;
                                  for (int x = a; x < b; ++x)
                                      sum += std::abs(image.Mat().ptr<uint8_t>(y1)[x] - image.Mat().ptr<uint8_t>(y0)[x]);
                                  return sum < 2;
                              }),
               list.end());
}

// Pools the gaps between successive boundaries of the columns and takes a median as the row pitch.
// Fewer than 10 gaps are refused, and *P is untouched on a false return.
bool PDF417_Deblur::EstimateRowPitch(const std::vector<std::vector<int>>& lists, int K, int* P) {
    std::vector<int> gaps;
    for (int c = 0; c < K && c < static_cast<int>(lists.size()); ++c)
        for (size_t i = 1; i < lists[c].size(); ++i) gaps.push_back(lists[c][i] - lists[c][i - 1]);
    const int n = static_cast<int>(gaps.size());
    if (!(n >= 20 || (n >= 10 && gaps.back() - gaps.front() <= 1))) return false;
    std::sort(gaps.begin(), gaps.end());
    const int m = gaps[n / 2];
    // e is the first sorted gap above half the median. Shorter gaps come from split boundaries,
    // and (n + e) / 2 is the median of what is left.
    int e = 0;
    for (int i = 0; i < n; ++i)
        if (2 * gaps[i] > m) {
            e = i;
            break;
        }
    *P = gaps[(n + e) / 2];
    // Many short gaps pull the median down, so the median of the gaps above m is tried. With five
    // gaps of 2, ten of 10 and five of 14, m = 10, e = 5 and e2 = 15; index 17 then gives a pitch
    // of 14.
    if (5 * e > n && *P == m) {
        int e2 = e;
        for (int i = e + 1; i < n; ++i)
            if (gaps[i] > m) {
                e2 = i;
                break;
            }
        *P = gaps[std::min((n + e2) / 2, n - 1)];
    }
    return true;
}

// Adds the symbol's own top or bottom edge where the band touches the image border, since the
// smoothed profile is 0 at its ends and shows no peak there. Corners run top left, top right,
// bottom right, bottom left. The lists must already hold image rows, because they are compared
// with the corner coordinates.
void PDF417_Deblur::AddOuterBoundaries(const VLMatrix& image, const VLPoint_<float> corners[4],
                                       const std::vector<int>& boundaries, std::vector<std::vector<int>>& lists, int K,
                                       int P, bool topFlag, bool bottomFlag) {
    const VLPoint_<float>& tl = corners[0];
    const VLPoint_<float>& tr = corners[1];
    const VLPoint_<float>& br = corners[2];
    const VLPoint_<float>& bl = corners[3];
    // edgeY divides by the horizontal length of the edge, so a nearly vertical edge that is needed
    // ends the call for both sides.
    if ((topFlag && std::fabs(tr.x - tl.x) < 0.1f) || (bottomFlag && std::fabs(bl.x - br.x) < 0.1f)) return;
    auto edgeY = [](const VLPoint_<float>& a, const VLPoint_<float>& b, int x) {
        const float slope = (b.y - a.y) / (b.x - a.x);
        return static_cast<int>(a.y + (x - a.x) * slope + 0.5f);
    };
    for (int c = 0; c < K; ++c) {
        std::vector<int>& list = lists[c];
        if (list.empty()) continue;
        const std::pair<int, int> range(boundaries[c], boundaries[c + 1]);
        if (topFlag) {
            const int y = edgeY(tl, tr, boundaries[c]);
            const int d = list.front() - y;
            // The edge must lie about one row away from the nearest boundary: with P = 12,
            // distances from 6 to 18 pass. A nearer one would duplicate that boundary, a farther
            // one would leave a row out.
            if (0.5f * P <= d && d <= 1.5f * P && HasRowContrast(image, y, range)) list.insert(list.begin(), y);
        }
        if (bottomFlag) {
            const int y = edgeY(br, bl, boundaries[c]);
            const int d = y - list.back();
            if (0.5f * P <= d && d <= 1.5f * P && HasRowContrast(image, y, range)) list.push_back(y);
        }
    }
}

// Joins boundaries less than half a pitch apart into their mean. The index stays put after a
// merge, so the mean is tested against the next entry: with P = 12, the entries 40, 44, 47 become
// 42, 47 and then 44.
void PDF417_Deblur::MergeCloseBoundaries(std::vector<std::vector<int>>& lists, int K, int P) {
    const int half = P / 2;
    for (int c = 0; c < K && c < static_cast<int>(lists.size()); ++c) {
        std::vector<int>& list = lists[c];
        for (size_t i = 1; i < list.size();) {
            if (list[i] - list[i - 1] < half) {
                list[i - 1] = (list[i - 1] + list[i]) >> 1;
                list.erase(list.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
}

// A lane is a run of neighbouring columns that shares one search window. Wide symbols need several
// because a tilt adds up: over a width of 85 pitches, a slope of 1 in 85 moves a row line by a
// full pitch.
int PDF417_Deblur::ChooseLaneCount(const std::vector<int>& boundaries, int G, int K, int P) {
    const int W = boundaries.empty() ? 0 : boundaries.back() - boundaries.front();
    if (K >= 15 && G >= 45 && W > 125 * P) return 3;
    if (G > 14 && K > 7 && W > 85 * P) return 2;
    return 1;
}

// Averages the row height over the columns, from first to last line, leaving out the smallest and
// the largest value once there are five columns. The grid must be complete, as a -1 in either line
// would distort the result.
float PDF417_Deblur::TrimmedAverageRowHeight(int K, int G, const std::vector<std::vector<int>>& grid) {
    if (K < 1 || G < 2) return 0.0f;
    std::vector<float> h;
    for (int c = 0; c < K; ++c) h.push_back(static_cast<float>(grid[c][G - 1] - grid[c][0]) / static_cast<float>(G - 1));
    std::sort(h.begin(), h.end());
    size_t a = 0, b = h.size();
    if (K >= 5) {
        ++a;
        --b;
    }
    float s = 0.0f;
    for (size_t i = a; i < b; ++i) s += h[i];
    return s / static_cast<float>(b - a);
}

// Accepts leftover candidates of one row line that agree with a filled neighbour. The direct
// neighbour must be filled; the one beyond it serves as a second reference. A value accepted in a
// sweep supports the next column, and the second sweep carries this to the left.
void PDF417_Deblur::FillColumnGapsFromCandidates(const std::vector<int>& cand, int K, int line, int tol,
                                                 std::vector<std::vector<int>>& grid) {
    if (K < 2) return;
    auto take = [&](int i, int n1, int n2) {
        if (grid[i][line] != -1 || cand[i] < 0 || grid[n1][line] < 0) return;
        if (std::abs(cand[i] - grid[n1][line]) <= tol)
            grid[i][line] = cand[i];
        else if (n2 >= 0 && grid[n2][line] >= 0 && std::abs(cand[i] - grid[n2][line]) <= tol)
            grid[i][line] = cand[i];
    };
    for (int i = 1; i < K; ++i) take(i, i - 1, i >= 2 ? i - 2 : -1);
    for (int i = K - 2; i >= 0; --i) take(i, i + 1, i < K - 2 ? i + 2 : -1);
}

// Fills holes by preference from the lines above and below, then from both side columns, then from
// one side. Lines at 60 and 81 give 70 between them. Reading from grid and writing to out keeps a
// filled value from feeding another in the same pass.
void PDF417_Deblur::FillGridHolesFromNeighbours(int K, int G, std::vector<std::vector<int>>& grid) {
    std::vector<std::vector<int>> out = grid;
    for (int c = 0; c < K; ++c)
        for (int k = 0; k < G; ++k) {
            if (grid[c][k] != -1) continue;
            if (k > 0 && k < G - 1 && grid[c][k - 1] >= 0 && grid[c][k + 1] >= 0)
                out[c][k] = (grid[c][k - 1] + grid[c][k + 1]) >> 1;
            else if (c > 0 && c < K - 1 && grid[c - 1][k] >= 0 && grid[c + 1][k] >= 0)
                out[c][k] = (grid[c - 1][k] + grid[c + 1][k]) >> 1;
            else if (c > 0 && grid[c - 1][k] >= 0)
                out[c][k] = grid[c - 1][k];
            else if (c < K - 1 && grid[c + 1][k] >= 0)
                out[c][k] = grid[c + 1][k];
        }
    grid = out;
}

// Completes what the neighbours could not fill. A column with at least one known line is extended
// by the pitch above and below and interpolated in between; a column with none copies a whole
// neighbour. If no column has a known line, the grid stays at -1, which the caller tests.
void PDF417_Deblur::CompleteGridRows(int H, int K, int G, int pitch, std::vector<std::vector<int>>& grid) {
    for (int c = 0; c < K; ++c) {
        std::vector<int>& p = grid[c];
        int f = -1;
        for (int k = 0; k < G; ++k)
            if (p[k] >= 0) {
                f = k;
                break;
            }
        if (f < 0) continue;
        if (G >= 2)
            for (int k = 0; k < f; ++k) p[k] = std::max(0, p[f] - (f - k) * pitch);
        int e = f;
        for (int j = f + 1; j < G; ++j) {
            if (p[j] < 0) continue;
            if (j - e > 1) {
                const float slope = static_cast<float>(p[j] - p[e]) / static_cast<float>(j - e);
                for (int k = 1; k < j - e; ++k)
                    p[e + k] = static_cast<int>(static_cast<double>(p[e] + k * slope) + 0.5);
            }
            e = j;
        }
        for (int m = 1; e + m < G; ++m) p[e + m] = std::min(H - 1, p[e] + m * pitch);
    }
    if (K < 2) return;
    for (int c = 0; c <= K - 2; ++c) {
        if (grid[c][0] != -1) continue;
        for (int o = c + 1; o < K; ++o)
            if (grid[o][0] >= 0) {
                std::copy(grid[o].begin(), grid[o].begin() + G, grid[c].begin());
                break;
            }
    }
    for (int c = K - 1; c >= 1; --c) {
        if (grid[c][0] != -1) continue;
        for (int o = c - 1; o >= 0; --o)
            if (grid[o][0] >= 0) {
                std::copy(grid[o].begin(), grid[o].begin() + G, grid[c].begin());
                break;
            }
    }
}

// Builds the grid line by line: windows around the lane centres pick one candidate per column,
// agreeing candidates are accepted, and their mean plus the pitch places the next window. On entry
// *G is the upper limit of lines, on return the number in use. The lists must be ascending.
bool PDF417_Deblur::AlignRowBoundaries(const VLMatrix&, std::vector<std::vector<int>>& lists, int K, int P, int* G,
                                       const std::vector<int>& J, int L, const PDF417PatternRecord& pattern,
                                       std::vector<std::vector<int>>& grid, int bandBottom) {
    if (K < 1 || L < 1 || P < 1) return false;
    // With P = 12 a window reaches 7 pixels to either side of its centre, and positions agree
    // within 2 pixels.
    const int w = static_cast<int>(0.5 * P + 1), m = static_cast<int>(0.1 * P + 1);
    // A line is accepted while fewer than A columns lack a candidate. With both end patterns
    // found, two columns are enough; otherwise 10 columns give A = 7, so at least four must see
    // the line.
    const int A = (pattern.startFound && pattern.stopFound) ? K - 1 : static_cast<int>(0.8 * K - 1);
    // Rounded up so that the lanes cover the columns: 16 columns in 3 lanes give 6, 6 and 4.
    const int per = (K + L - 1) / L;
    std::vector<size_t> read(K, 0);
    std::vector<int> centre(J.begin(), J.end()), sum(L, 0), count(L, 0);
    centre.resize(L, J.empty() ? 0 : J.back());
    std::vector<int> cand(K, -1), previous(K, -1);
    auto lane = [&](int c) { return std::min(c / per, L - 1); };
    auto gather = [&](bool consumeAll) {
        int found = 0;
        for (int c = 0; c < K; ++c) {
            cand[c] = -1;
            // Entries at or above the window's upper limit are skipped for good and a taken entry
            // is consumed, while one below the window waits for a later line. This relies on the
            // windows moving down.
            const int lo = centre[lane(c)] - w, hi = centre[lane(c)] + w;
            std::vector<int>& list = lists[c];
            while (read[c] < list.size() && list[read[c]] <= lo) ++read[c];
            if (read[c] < list.size() && list[read[c]] < hi) {
                cand[c] = list[read[c]++];
                ++found;
            }
        }
        (void)consumeAll;
        return found;
    };
    auto accept = [&](int c, int line) {
        grid[c][line] = cand[c];
        sum[lane(c)] += cand[c];
        ++count[lane(c)];
    };
    auto acceptLine = [&](int line, bool relaxed) {
        std::vector<int> cols;
        for (int c = 0; c < K; ++c)
            if (cand[c] >= 0) cols.push_back(c);
        const int n = static_cast<int>(cols.size());
        auto stepFits = [&](int c) {
            // Lets a column vouch for itself: its candidate must lie one pitch, within m, from its
            // own previous line, and its cell must still be empty.
            return line > 0 && grid[c][line - 1] >= 0 && grid[c][line] < 0 &&
                   std::abs(std::abs(cand[c] - grid[c][line - 1]) - P) <= m;
        };
        for (int i = 0; i < n;) {
            // Three successive candidates that agree start a run, so one or two stray peaks cannot
            // set a line. The run then grows while neighbours agree or, in relaxed mode, while a
            // column's own step fits.
            if (i + 2 < n && std::abs(cand[cols[i]] - cand[cols[i + 1]]) <= m &&
                std::abs(cand[cols[i + 1]] - cand[cols[i + 2]]) <= m) {
                for (int k = 0; k < 3; ++k) accept(cols[i + k], line);
                int j = i + 3;
                while (j < n && (std::abs(cand[cols[j]] - cand[cols[j - 1]]) <= m || (relaxed && stepFits(cols[j])))) {
                    accept(cols[j], line);
                    ++j;
                }
                i = j;
            } else {
                if (relaxed)
                    for (int k = i; k < std::min(i + 3, n); ++k)
                        if (stepFits(cols[k])) accept(cols[k], line);
                ++i;
            }
        }
        FillColumnGapsFromCandidates(cand, K, line, m, grid);
    };
    // Row line 0: move the windows down until a column sees an entry; past the band there is none.
    while (gather(true) == 0) {
        bool inside = false;
        for (int& c : centre) {
            c += P;
            inside = inside || c - w <= bandBottom;
        }
        if (!inside) return false;
    }
    acceptLine(0, false);
    {
        int s = 0, n = 0;
        for (int c = 0; c < K; ++c)
            if (cand[c] >= 0) {
                s += cand[c];
                ++n;
            }
        if (n > 0)
            for (int& c : centre) c = s / n;
    }
    previous = cand;
    for (int line = 1; line < *G; ++line) {
        for (int i = 0; i < L; ++i) {
            if (count[i] > 0) {
                centre[i] = static_cast<int>(static_cast<float>(sum[i]) / count[i] + 0.5f + P);
            } else {
                std::vector<int> held;
                for (int c = 0; c < K; ++c)
                    if (lane(c) == i && previous[c] >= 0) held.push_back(previous[c]);
                // A lane without accepted entries leans on its previous candidates, without the
                // smallest and the largest, averaged with the old centre. A centre of 48 and a
                // mean of 52 with P = 12 give 62.
                if (held.size() > 3) {
                    std::sort(held.begin(), held.end());
                    float t = 0.0f;
                    for (size_t k = 1; k + 1 < held.size(); ++k) t += static_cast<float>(held[k]);
                    t /= static_cast<float>(held.size() - 2);
                    centre[i] = static_cast<int>((centre[i] + t) * 0.5f + 0.5f + P);
                } else {
                    centre[i] += P;
                }
            }
            sum[i] = count[i] = 0;
        }
        gather(false);
        int missing = 0;
        for (int c = 0; c < K; ++c)
            if (cand[c] < 0) ++missing;
        if (missing < A) {
            acceptLine(line, true);
        } else if (line >= *G / 2 - 2) {
            *G = line;
            break;
        }
        previous = cand;
    }
    // Neighbour values come first because they are measured; extrapolation by the pitch covers
    // what remains, limited to bandBottom.
    FillGridHolesFromNeighbours(K, *G, grid);
    CompleteGridRows(bandBottom + 1, K, *G, P, grid);
    return true;
}

// Runs the whole chain from the difference profiles to the finished grid. The search band exceeds
// the corners by 5 * s pixels and is clipped to the image. The order matters: peaks give the
// pitch, the pitch drives merging and alignment, and the height test needs the completed grid.
bool PDF417_Deblur::FindRowGridByProfiles(VLMatrix& image, const VLPoint_<float> corners[4], int s, int callerScale,
                                          const std::vector<int>& boundaries, const PDF417PatternRecord& pattern,
                                          PDF417RowGrid& rowGrid) {
    const int Himg = image.Rows();
    int top = static_cast<int>(std::min(corners[0].y, corners[1].y)) - 5 * s;
    int bottom = static_cast<int>(std::max(corners[2].y, corners[3].y)) + 5 * s;
    top = std::min(std::max(top, 0), Himg - 1);
    bottom = std::min(std::max(bottom, 0), Himg - 1);
    const bool upscaled = s != callerScale;
    const int D = bottom - top;
    // The minimum equals the smoothing window, 2 * radius + 1, below which the profile would be
    // all zeros.
    if (D <= 0 || D < (upscaled ? 5 : 3)) return false;
    const int K = static_cast<int>(boundaries.size()) - 1;
    if (K < 1) return false;
    std::vector<std::vector<float>> profiles, smoothed;
    ComputeRowDifferenceProfiles(image, top, bottom, boundaries, profiles);
    if (NeedExit()) return false;
    const int radius = upscaled ? 2 : 1;
    SmoothProfiles(profiles, K, D, radius, smoothed);
    std::vector<std::vector<int>> lists(K);
    for (int c = 0; c < K; ++c) {
        if (CheapStop()) return false;
        std::vector<float> sorted;
        if (D <= 600) {
            sorted = smoothed[c];
            std::sort(sorted.begin(), sorted.end());
        } else {
            // Tall bands are sampled to limit the sorting: D = 1000 takes every second entry, 500
            // in total. The spread F then runs from the 5 % to the 95 % point instead of 10 % to
            // 90 %.
            for (int i = 0; i < D; i += D / 600 + 1) sorted.push_back(smoothed[c][i]);
            std::sort(sorted.begin(), sorted.end());
        }
        const int n = static_cast<int>(sorted.size());
        const float F = D <= 600 ? sorted[std::min(static_cast<int>(0.9 * D), n - 1)] - sorted[static_cast<int>(0.1 * D)]
                                 : sorted[std::min(static_cast<int>(0.95 * n), n - 1)] - sorted[static_cast<int>(0.05 * n)];
        FindProfilePeaks(smoothed[c].data(), D, lists[c], radius, PeakThresholdFromSpread(F));
        DropFlatBoundaries(image, boundaries, c, top, lists[c]);
        for (int& y : lists[c]) y += top;
    }
    int P = 0;
    if (!EstimateRowPitch(lists, K, &P) || P < 3) return false;
    if (top == 0 || bottom == Himg - 1) AddOuterBoundaries(image, corners, boundaries, lists, K, P, top == 0, bottom == Himg - 1);
    MergeCloseBoundaries(lists, K, P);
    // The extra four lines leave room for the margins and a slightly overestimated pitch;
    // alignment lowers G when the lines run out.
    int G = D / P + 4;
    std::vector<std::vector<int>> grid(K, std::vector<int>(G, -1));
    const int L = ChooseLaneCount(boundaries, G, K, P);
    if (L < 1) return false;
    std::vector<int> J(L);
    for (int i = 0; i < L; ++i)
        J[i] = static_cast<int>(corners[0].y + (2 * i + 1) * (corners[1].y - corners[0].y) / (2.0f * L));
    if (!AlignRowBoundaries(image, lists, K, P, &G, J, L, pattern, grid, bottom)) return false;
    if (NeedExit()) return false;
    const float mh = TrimmedAverageRowHeight(K, G, grid);
    // G lines enclose G - 1 rows. The members are set before the final test, so they hold this
    // value even on a false return.
    rows = rowsInUse = G - 1;
    rowGrid.Reset(G, K, RowCell(-1, 0));
    for (int j = 0; j < G; ++j)
        for (int c = 0; c < K; ++c) rowGrid.Line(j)[c] = RowCell(grid[c][j], 0);
    // Four lines make three rows, the fewest a PDF417 symbol can have.
    return !(mh < 3.0f || G < 4 || grid[0][0] == -1);
}

// Returns a null reference when no usable grid was found; otherwise the codewords are read through
// the grid with the same column boundaries.
VLRef<zxing::DecoderResult> PDF417_Deblur::SegmentRowsByProfiles(VLMatrix& image, const VLPoint_<float> corners[4],
                                                                 int s, int callerScale, std::vector<int>& boundaries,
                                                                 const PDF417PatternRecord& pattern,
                                                                 PDF417DecodeSlots& slots) {
    PDF417RowGrid rowGrid;
    if (!FindRowGridByProfiles(image, corners, s, callerScale, boundaries, pattern, rowGrid))
        return VLRef<zxing::DecoderResult>();
    return ReadCodewordGrid(image, boundaries, rowGrid, pattern, slots);
}

}  // namespace qtx
}  // namespace velorin
