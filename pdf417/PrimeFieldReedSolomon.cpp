/*
 * Repairs a received block of codewords by arithmetic modulo a prime. ModulusGF turns products
 * into additions of logarithms, and ModulusPoly builds normalised polynomials on it. Decode
 * refuses malformed blocks, takes the syndromes and stops if they are all zero. Otherwise
 * SolvePrimeErasures finds the wrong positions, CorrectErrata works out and subtracts the error
 * values, and the syndromes are taken again to confirm the result. BlockSyndromes keeps the last
 * block per thread, so calls with nearly the same block are cheap.
 */
#include "pdf417/PrimeFieldReedSolomon.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zxing {
namespace pdf417 {

using velorin::VLRef;
typedef VLRef<ModulusPoly> PolyRef;

// The powers run one step past a full cycle: for a generator of the whole group, exp[modulus - 1]
// is 1 again. Inverse(1) reads exactly that entry, because log(1) is 0.
ModulusGF::ModulusGF(int32_t modulus, int32_t generator)
    : m_exp(static_cast<size_t>(modulus), 0), m_log(static_cast<size_t>(modulus), 0), m_modulus(modulus) {
    int32_t x = 1;
    for (int32_t i = 0; i < modulus; ++i) {
        m_exp[i] = x;
        x = (x * generator) % modulus;
    }
    // Stops before the repeated 1 at the end of the power table, which would otherwise overwrite
    // log(1) = 0 with modulus - 1.
    for (int32_t i = 0; i < modulus - 1; ++i) m_log[m_exp[i]] = i;
}

ModulusGF::~ModulusGF() {}

const ModulusGF ModulusGF::PDF417_GF(929, 3);
const ModulusGF ModulusGF::DOTCODE_GF(113, 3);

PolyRef ModulusGF::Zero() const { return PolyRef(new ModulusPoly(this, {0})); }

PolyRef ModulusGF::One() const { return PolyRef(new ModulusPoly(this, {1})); }

PolyRef ModulusGF::MakeTerm(int32_t degree, int32_t coefficient) const {
    if (degree < 0) return PolyRef();
    if (coefficient == 0) return Zero();
    std::vector<int32_t> coefficients(static_cast<size_t>(degree) + 1, 0);
    coefficients[0] = coefficient;
    return PolyRef(new ModulusPoly(this, std::move(coefficients)));
}

// Normalising here is what lets GetDegree and IsZero look only at the size and the first
// coefficient. {0, 0, 5, 1} becomes {5, 1} with degree 1, and zero is held as the single
// coefficient 0, so the vector is never empty.
ModulusPoly::ModulusPoly(const ModulusGF* field, std::vector<int32_t> coefficients) : m_field(field) {
    size_t first = 0;
    while (first < coefficients.size() && coefficients[first] == 0) ++first;
    if (first == coefficients.size()) {
        m_coefficients.assign(1, 0);
    } else {
        coefficients.erase(coefficients.begin(), coefficients.begin() + static_cast<std::ptrdiff_t>(first));
        m_coefficients = std::move(coefficients);
    }
}

ModulusPoly::~ModulusPoly() {}

PolyRef ModulusPoly::Self() const { return PolyRef(new ModulusPoly(m_field, m_coefficients)); }

// Horner's rule from the highest coefficient down, with shortcuts for 0 (the constant term) and 1
// (the sum of the coefficients). In GF(929), {2, 5} at 3 gives 2 * 3 + 5 = 11.
int32_t ModulusPoly::Evaluate(int32_t a) const {
    if (a == 0) return GetCoefficient(0);
    if (a == 1) {
        int32_t sum = 0;
        for (int32_t c : m_coefficients) sum = m_field->Add(sum, c);
        return sum;
    }
    int32_t value = m_coefficients[0];
    const int32_t p = m_field->GetSize();
    if (a < 1 || a >= p) {
        for (size_t i = 1; i < m_coefficients.size(); ++i)
            value = m_field->Add(m_field->Multiply(a, value), m_coefficients[i]);
        return value;
    }
    // Horner's rule with the reductions as subtractions: the syndromes of every candidate
    // symbol run through here, and a division per step was most of their time.
    const int32_t order = p - 1, logA = m_field->Log(a);
    for (size_t i = 1; i < m_coefficients.size(); ++i) {
        int32_t product = 0;
        // Zero has no logarithm, so its product stays 0 without a table lookup.
        if (value >= 1) {
            int32_t e = logA + m_field->Log(value);
            // Both logarithms are at most p - 2, so their sum is below twice the order and one
            // subtraction reduces it fully. The same holds for product + c below, where both terms
            // are less than p.
            if (e >= order) e -= order;
            product = m_field->Exp(e);
        }
        const int32_t c = m_coefficients[i];
        if (c >= 0 && c < p) {
            value = product + c;
            if (value >= p) value -= p;
        } else {
            value = (product + c) % p;
        }
    }
    return value;
}

// Coefficients are stored highest first, so the shorter operand is aligned at the far end: {1, 2,
// 3} plus {4, 5} has offset 1 and gives {1, 6, 8}. Leading terms that cancel are dropped by the
// constructor.
PolyRef ModulusPoly::Add(const PolyRef& other) const {
    if (!other || other->m_field != m_field) return PolyRef();
    if (IsZero()) return other->Self();
    if (other->IsZero()) return Self();
    const std::vector<int32_t>* longer = &m_coefficients;
    const std::vector<int32_t>* shorter = &other->m_coefficients;
    if (longer->size() < shorter->size()) std::swap(longer, shorter);
    std::vector<int32_t> sum(*longer);
    const size_t offset = longer->size() - shorter->size();
    for (size_t i = 0; i < shorter->size(); ++i) sum[offset + i] = m_field->Add((*shorter)[i], (*longer)[offset + i]);
    return PolyRef(new ModulusPoly(m_field, std::move(sum)));
}

PolyRef ModulusPoly::Subtract(const PolyRef& other) const {
    if (!other || other->m_field != m_field) return PolyRef();
    if (other->IsZero()) return Self();
    return Add(other->Negate());
}

PolyRef ModulusPoly::Negate() const {
    std::vector<int32_t> negated(m_coefficients.size());
    for (size_t i = 0; i < m_coefficients.size(); ++i) negated[i] = m_field->Subtract(0, m_coefficients[i]);
    return PolyRef(new ModulusPoly(m_field, std::move(negated)));
}

PolyRef ModulusPoly::Multiply(const PolyRef& other) const {
    if (!other || other->m_field != m_field) return PolyRef();
    if (IsZero() || other->IsZero()) return m_field->Zero();
    const std::vector<int32_t>& a = m_coefficients;
    const std::vector<int32_t>& b = other->m_coefficients;
    std::vector<int32_t> product(a.size() + b.size() - 1, 0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            product[i + j] = m_field->Add(product[i + j], m_field->Multiply(a[i], b[j]));
    return PolyRef(new ModulusPoly(m_field, std::move(product)));
}

PolyRef ModulusPoly::Scale(int32_t scalar) const {
    if (scalar == 0) return m_field->Zero();
    if (scalar == 1) return Self();
    std::vector<int32_t> scaled(m_coefficients.size());
    for (size_t i = 0; i < m_coefficients.size(); ++i) scaled[i] = m_field->Multiply(m_coefficients[i], scalar);
    return PolyRef(new ModulusPoly(m_field, std::move(scaled)));
}

// Raising the degree only appends zeros at the low end: {1, 2} times 3x^2 gives {3, 6, 0, 0}.
PolyRef ModulusPoly::MultiplyByTerm(int32_t degree, int32_t coefficient) const {
    if (degree < 0) return PolyRef();
    if (coefficient == 0) return m_field->Zero();
    std::vector<int32_t> product(m_coefficients.size() + static_cast<size_t>(degree), 0);
    for (size_t i = 0; i < m_coefficients.size(); ++i) product[i] = m_field->Multiply(m_coefficients[i], coefficient);
    return PolyRef(new ModulusPoly(m_field, std::move(product)));
}

ErrorCorrection::ErrorCorrection(int32_t mode)
    : m_field(mode == kDotCode ? &ModulusGF::DOTCODE_GF : &ModulusGF::PDF417_GF), m_mode(mode) {}

ErrorCorrection::~ErrorCorrection() {}

namespace {

// The first codeword becomes the highest coefficient. Leading zero codewords are dropped by the
// polynomial, which changes its degree but not its value at any point.
PolyRef BlockPoly(const ModulusGF* field, const CodewordList& codewords) {
    std::vector<int32_t> values(codewords.size());
    for (size_t i = 0; i < codewords.size(); ++i) values[i] = codewords[i].value;
    return PolyRef(new ModulusPoly(field, std::move(values)));
}

bool AllZero(const std::vector<int32_t>& values) {
    return std::all_of(values.begin(), values.end(), [](int32_t v) { return v == 0; });
}

}  // namespace

std::vector<int32_t> BlockSyndromes(const ModulusGF& field, const CodewordList& codewords, int32_t r) {
    // A search over ambiguous codewords asks again and again with one or two values changed: the
    // last block's syndromes, kept per thread, move by the changed terms alone. Syndrome j is the
    // sum of c_i 3^(j (n - 1 - i)) in the field, so the update is exact.
    // A field is known by its modulus and generator: equal ones have equal tables.
    struct Last {
        // Modulus 0 marks an empty record, since neither field used here has that size.
        int32_t modulus = 0, generator = 0;
        int32_t r = 0;
        std::vector<int32_t> values, syndromes;
    };
    thread_local Last last;
    const int32_t p = field.GetSize(), order = p - 1;
    const size_t n = codewords.size();
    const size_t count = r > 0 ? static_cast<size_t>(r) : 0;
    bool inField = true;
    // A value outside the field has no valid difference to work with, so such a block neither uses
    // the record nor is stored in it.
    for (const CodewordEntry& c : codewords) inField = inField && c.value >= 0 && c.value < p;
    const int32_t generator = p > 1 ? field.Exp(1) : 0;
    if (inField && r < p && last.modulus == p && last.generator == generator && last.r == r &&
        last.values.size() == n) {
        size_t changed = 0;
        // The update is used while at most a quarter of the values differ, and counting stops once
        // that is exceeded. With n = 40, 10 changes are applied one by one and an 11th forces a
        // full evaluation.
        for (size_t i = 0; i < n && 4 * changed <= n; ++i) changed += codewords[i].value != last.values[i];
        if (4 * changed <= n) {
            for (size_t i = 0; i < n; ++i) {
                const int32_t value = codewords[i].value;
                if (value == last.values[i]) continue;
                // Adding p keeps the difference non-negative, as the remainder of a negative
                // number would be negative in C++.
                const int32_t delta = (value - last.values[i] + p) % p;
                const int32_t step = static_cast<int32_t>((n - 1 - i) % static_cast<size_t>(order));
                int32_t e = 0;
                for (size_t j = 0; j < count; ++j) {
                    // The exponent grows by one step per syndrome, so index j uses 3^((j + 1) *
                    // step). With n = 4, a change from 5 to 7 at i = 1 has step 2: the first
                    // syndrome gains 2 * 3^2 = 18, the second 2 * 3^4 = 162.
                    e += step;
                    if (e >= order) e -= order;
                    int32_t& s = last.syndromes[j];
                    s = (s + delta * field.Exp(e)) % p;
                }
                last.values[i] = value;
            }
            return last.syndromes;
        }
    }
    const PolyRef block = BlockPoly(&field, codewords);
    std::vector<int32_t> syndromes(count);
    for (size_t j = 0; j < count; ++j) syndromes[j] = block->Evaluate(field.Exp(static_cast<int32_t>(j) + 1));
    if (inField) {
        last.modulus = p;
        last.generator = generator;
        last.r = r;
        last.values.resize(n);
        for (size_t i = 0; i < n; ++i) last.values[i] = codewords[i].value;
        last.syndromes = syndromes;
    } else {
        last.modulus = 0;
    }
    return syndromes;
}

// The range checks come before any arithmetic because values and positions are used as table and
// vector indices further on.
bool ErrorCorrection::Decode(CodewordList& codewords, int32_t numECCodewords, const std::vector<int32_t>& erasures,
                             int32_t& errorsCorrected) const {
    errorsCorrected = 0;
    if (!m_field || codewords.empty()) return false;
    const int32_t p = m_field->GetSize();
    const int32_t n = static_cast<int32_t>(std::min<size_t>(codewords.size(), INT32_MAX));
    // Positions 0 and p - 1 would share the locator 3^0: a correction could land on the wrong one.
    if (codewords.size() > static_cast<size_t>(p - 1)) return false;
    for (const CodewordEntry& c : codewords)
        if (c.value < 0 || c.value >= p) return false;
    if (erasures.size() > codewords.size()) return false;
    for (int32_t e : erasures)
        if (e < 0 || e >= n) return false;
    // Without check codewords there is nothing to test, so the block is accepted as received.
    if (numECCodewords < 1) return true;
    if (numECCodewords > n) return false;

    const std::vector<int32_t> syndromes = BlockSyndromes(*m_field, codewords, numECCodewords);
    // A consistent block is accepted even when erasures are listed, and errorsCorrected stays 0.
    if (AllZero(syndromes)) return true;

    const CodewordList original(codewords);
    const bool corrected = SolvePrimeErasures(codewords, numECCodewords, erasures, syndromes, errorsCorrected);
    // A partial correction is no better than none: the caller may still try other readings.
    if (!corrected) {
        codewords = original;
        errorsCorrected = 0;
    }
    return corrected;
}

// Reversing puts the first syndrome in the constant term: {S1, S2, S3} becomes S3 x^2 + S2 x + S1,
// the order the evaluator product needs.
PolyRef ErrorCorrection::SyndromePoly(const std::vector<int32_t>& syndromes) const {
    return PolyRef(new ModulusPoly(m_field, std::vector<int32_t>(syndromes.rbegin(), syndromes.rend())));
}

bool ErrorCorrection::HasZeroSyndromes(const CodewordList& codewords, int32_t numECCodewords) const {
    return AllZero(BlockSyndromes(*m_field, codewords, numECCodewords));
}

// Works in stages: cancel the erasures in the syndromes, find a locator for the remaining errors,
// join both sets of positions, then solve for the values. It may return false with the block
// partly changed, and Decode then puts the received entries back.
bool ErrorCorrection::SolvePrimeErasures(CodewordList& codewords, int32_t numECCodewords,
                                         const std::vector<int32_t>& erasures, const std::vector<int32_t>& syndromes,
                                         int32_t& errorsCorrected) const {
    const ModulusGF& gf = *m_field;
    const int32_t p = gf.GetSize();
    const int32_t n = static_cast<int32_t>(codewords.size());
    const int32_t r = numECCodewords;
    const int32_t e = static_cast<int32_t>(erasures.size());

    // Syndromes with the erasures' contributions removed.
    std::vector<int32_t> t(syndromes);
    // An erasure of value v at locator x adds v x^(k+1) to t[k], so t[k] x - t[k + 1] cancels it:
    // for v = 2 and x = 9, 18 * 9 - 162 = 0. Ascending k matters because t[k + 1] must still hold
    // its old value. Each pass uses up one syndrome, leaving r - e usable ones.
    for (int32_t q : erasures) {
        const int32_t x = gf.Exp(n - 1 - q);
        for (int32_t k = 0; k + 1 < r; ++k) t[k] = gf.Subtract(gf.Multiply(t[k], x), t[k + 1]);
    }

    // Berlekamp-Massey over the remaining r - e syndromes.
    PolyRef c = gf.One();
    // b is the locator from before the last growth in degree, bLead its discrepancy at that step
    // and m the distance in steps since then.
    PolyRef b = gf.One();
    int32_t bLead = 1;
    int32_t m = 1;
    // With t = {18, 162}, the first step gives c = 1 - 18x. The second finds d = -162, subtracts
    // -9x and leaves c = 1 - 9x, a single error at locator 9 = 3^2.
    for (int32_t k = 0; k < r - e; ++k) {
        int32_t d = t[k];
        for (int32_t i = c->GetDegree(); i >= 1; --i)
            if (k - i >= 0) d = (d + gf.Multiply(c->GetCoefficient(i), t[k - i])) % p;
        // u must be built from the old b and bLead before they are replaced. When d is 0, u has
        // degree 0, so the branch below is not taken and bLead never becomes 0.
        const PolyRef u = d == 0 ? gf.Zero() : b->MultiplyByTerm(m, gf.Divide(d, bLead));
        if (!u) return false;
        if (c->GetDegree() < u->GetDegree()) {
            b = c;
            bLead = d;
            m = 0;
        }
        c = c->Subtract(u);
        if (!c) return false;
        ++m;
    }
    const int32_t nu = c->GetDegree();

    if (m_mode == kMicroPdf417) {
        // With r = 8, one error and three erasures cost 5 and just fit with 3 spare, while one
        // error and four erasures cost 6 and are refused. Two errors and two erasures also cost 6,
        // but pass because only 2 are kept spare.
        const int32_t spare = nu < e && nu < 4 ? 3 : 2;
        if (e + 2 * nu > r - spare) return false;
    }
    // DotCode keeps two check codewords to confirm a correction: erasures plus twice the errors
    // may reach the check count less two.
    if (m_mode == kDotCode && e + 2 * nu > r - 2) return false;

    // Chien search: the roots of the reversed locator are the error locators 3^(n-1-q).
    const std::vector<int32_t>& cc = c->GetCoefficients();
    const PolyRef reversed(new ModulusPoly(m_field, std::vector<int32_t>(cc.rbegin(), cc.rend())));
    std::vector<int32_t> powers;
    powers.reserve(erasures.size() + static_cast<size_t>(nu));
    for (int32_t q : erasures) powers.push_back(n - 1 - q);
    // Only powers inside the block are tried. For c = 1 - 9x the reversed polynomial is x - 9,
    // zero at 3^2, so the power is 2 and the position is n - 3.
    for (int32_t i = 0; i < n; ++i)
        if (reversed->Evaluate(gf.Exp(i)) == 0) powers.push_back(i);

    PolyRef locator = gf.One();
    for (int32_t power : powers) {
        // Each factor is 1 - X x with X = 3^power. X is never 0, so the degree grows by exactly
        // one per power, and the factor's root is the inverse of X.
        locator = locator->Multiply(PolyRef(new ModulusPoly(m_field, {p - gf.Exp(power), 1})));
        if (!locator) return false;
    }
    const int32_t errata = locator->GetDegree();
    // The syndromes are not all zero here, so finding no position at all means the block cannot be
    // explained.
    if (errata == 0) return false;
    const PolyRef product = SyndromePoly(syndromes)->Multiply(locator);
    if (!product) return false;
    std::vector<int32_t> low(static_cast<size_t>(errata), 0);
    // Keeps the product modulo x^errata. For syndromes {18, 162} and locator 1 - 9x, the x term
    // cancels and the evaluator is the constant 18.
    for (int32_t d = 0; d < errata && d <= product->GetDegree(); ++d) low[errata - 1 - d] = product->GetCoefficient(d);
    const PolyRef evaluator(new ModulusPoly(m_field, std::move(low)));

    if (!CorrectErrata(codewords, locator, evaluator, errorsCorrected)) return false;
    // The positions and values rest on a guess about how many errors there are, so the repaired
    // block must pass the check again.
    return HasZeroSyndromes(codewords, r);
}

// Each error value is minus the evaluator over the locator's derivative, both taken at a root
// (Forney's formula). With evaluator 18 and locator 1 - 9x the derivative is -9, so the value is
// -18 / -9 = 2.
bool ErrorCorrection::CorrectErrata(CodewordList& codewords, const PolyRef& locator, const PolyRef& evaluator,
                                    int32_t& corrected) const {
    const ModulusGF& gf = *m_field;
    const int32_t p = gf.GetSize();
    const int32_t degree = locator->GetDegree();
    if (degree == 0) return false;

    // The locator's roots are the inverses of the error locations 3^(n-1-q).
    std::vector<int32_t> roots;
    for (int32_t j = 1; j < p && static_cast<int32_t>(roots.size()) < degree; ++j)
        if (locator->Evaluate(j) == 0) roots.push_back(j);
    // A position listed twice gives a double root, which is found only once, so the count falls
    // short and the block is refused.
    if (static_cast<int32_t>(roots.size()) < degree) return false;

    std::vector<int32_t> derivativeCoefficients(static_cast<size_t>(degree));
    // The term of degree i moves to degree i - 1 multiplied by i, which keeps the highest-first
    // order.
    for (int32_t i = degree; i >= 1; --i)
        derivativeCoefficients[degree - i] = gf.Multiply(i % p, locator->GetCoefficient(i));
    const PolyRef derivative(new ModulusPoly(m_field, std::move(derivativeCoefficients)));

    std::vector<int32_t> values(roots.size(), 0);
    for (size_t i = 0; i < roots.size(); ++i) {
        const int32_t numerator = gf.Subtract(0, evaluator->Evaluate(roots[i]));
        const int32_t denominator = derivative->Evaluate(roots[i]);
        if (denominator == 0) return false;
        values[i] = gf.Multiply(numerator, gf.Inverse(denominator));
    }

    const int32_t n = static_cast<int32_t>(codewords.size());
    for (size_t i = 0; i < roots.size(); ++i) {
        // The inverse of the root is 3^(n-1-q), so its logarithm leads back to the index. The
        // check below keeps that index inside the block.
        const int32_t q = n - 1 - gf.Log(gf.Inverse(roots[i]));
        if (q < 0) return false;
        codewords[q].value = gf.Subtract(codewords[q].value, values[i]);
        codewords[q].symbol = 0;
    }
    // Counts located positions, so an erasure whose value was already right is included.
    corrected = static_cast<int32_t>(roots.size());
    return true;
}

}  // namespace pdf417
}  // namespace zxing
