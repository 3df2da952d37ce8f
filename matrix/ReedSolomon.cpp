/*
 * Corrects Reed-Solomon blocks in place, using finite-field arithmetic on logarithm tables. A
 * GenericGF supplies the products and inverses, and GenericGFPoly holds polynomials with the
 * highest degree first and no leading zeros. Decode computes the syndromes, stops early when they
 * are all zero, and otherwise runs the Euclidean algorithm to get an error locator sigma and an
 * evaluator omega. The roots of sigma give the error positions and omega gives the values to XOR
 * in. Any step that finds a contradiction makes Decode return false.
 */
#include "matrix/ReedSolomon.h"

#include <algorithm>

namespace zxing {

using velorin::VLArray;
using velorin::VLRef;
typedef VLRef<GenericGFPoly> PolyRef;
typedef VLRef<VLArray<int>> IntArrayRef;

GenericGF::GenericGF(int32_t primitive, int32_t size, int32_t syndromeBase)
    : m_exp(2 * static_cast<size_t>(size), 0), m_log(size, 0), m_size(size), m_syndromeBase(syndromeBase) {
    // Lists the powers of 2 in the field. A value that outgrows the field is reduced by the
    // primitive polynomial: with 0x11D, 0x80 doubles to 0x100 and becomes 0x1D.
    int32_t x = 1;
    for (int32_t i = 0; i < size; ++i) {
        m_exp[i] = x;
        x <<= 1;
        if (x >= size) x = (x ^ primitive) & (size - 1);
    }
    // The powers repeat after size - 1 steps. Storing them twice lets the sum of two logarithms,
    // at most 2 x (size - 2), index the table without a modulo.
    for (int32_t i = size; i < 2 * size; ++i) m_exp[i] = m_exp[i - (size - 1)];
    // Stops at size - 2 so that the logarithm of 1 stays 0. Zero has no logarithm; its entry means
    // nothing, and callers must test for zero first.
    for (int32_t i = 0; i < size - 1; ++i) m_log[m_exp[i]] = i;
}

// The last argument is the exponent of the first syndrome root, 0 for QR and 1 for the others.
// Decode and FindErrorMagnitudes both depend on it.
const GenericGF GenericGF::QR_CODE_FIELD_256(0x11D, 256, 0);
const GenericGF GenericGF::DATA_MATRIX_FIELD_256(0x12D, 256, 1);
const GenericGF GenericGF::AZTEC_DATA_6(0x43, 64, 1);
const GenericGF GenericGF::AZTEC_DATA_8(0x12D, 256, 1);
const GenericGF GenericGF::AZTEC_DATA_10(0x409, 1024, 1);
const GenericGF GenericGF::AZTEC_DATA_12(0x1069, 4096, 1);
const GenericGF GenericGF::AZTEC_PARAM(0x13, 16, 1);
const GenericGF GenericGF::MAXICODE_FIELD_64(0x43, 64, 1);

PolyRef GenericGF::GetZero() const {
    const int zero = 0;
    return PolyRef(new GenericGFPoly(this, &zero, 1));
}

PolyRef GenericGF::GetOne() const {
    const int one = 1;
    return PolyRef(new GenericGFPoly(this, &one, 1));
}

PolyRef GenericGF::MakeMonomial(int32_t degree, int32_t coefficient) const {
    if (degree < 0) return PolyRef();
    if (coefficient == 0) return GetZero();
    IntArrayRef coefficients(new VLArray<int>(degree + 1));
    (*coefficients)[0] = coefficient;
    return PolyRef(new GenericGFPoly(this, coefficients));
}

// Strips leading zeros so that the array length always gives the degree. An array without them is
// taken over by reference, so it must not be changed afterwards. A null, empty or all-zero array
// becomes the single coefficient 0.
GenericGFPoly::GenericGFPoly(const GenericGF* field, const IntArrayRef& coefficients) : m_field(field) {
    const int32_t length = coefficients ? coefficients->Length() : 0;
    int32_t first = 0;
    while (first < length && (*coefficients)[first] == 0) ++first;
    if (length > 0 && first == 0) {
        m_coefficients = coefficients;
    } else if (first == length) {
        m_coefficients = new VLArray<int>(1);
    } else {
        m_coefficients = new VLArray<int>(length - first);
        std::copy(coefficients->Data() + first, coefficients->Data() + length, m_coefficients->Data());
    }
}

GenericGFPoly::GenericGFPoly(const GenericGF* field, const int* coefficients, int32_t count) : m_field(field) {
    int32_t first = 0;
    while (first < count && coefficients[first] == 0) ++first;
    if (first == count) {
        m_coefficients = new VLArray<int>(1);
    } else {
        m_coefficients = new VLArray<int>(count - first);
        std::copy(coefficients + first, coefficients + count, m_coefficients->Data());
    }
}

GenericGFPoly::~GenericGFPoly() {}

int32_t GenericGFPoly::EvaluateAt(int32_t a) const {
    const int* c = m_coefficients->Data();
    const int32_t n = m_coefficients->Length();
    if (a == 0) return c[n - 1];
    int32_t result = 0;
    if (a == 1) {
        for (int32_t i = 0; i < n; ++i) result ^= c[i];
        return result;
    }
    // Horner's rule with a's logarithm taken once.
    const int32_t logA = m_field->Log(a);
    result = c[0];
    // The running result can be zero, which has no logarithm, so that case skips the look-up.
    for (int32_t i = 1; i < n; ++i) result = (result == 0 ? 0 : m_field->ExpOfLogSum(logA, result)) ^ c[i];
    return result;
}

// Addition and subtraction are both XOR here. When one side is zero the other object itself is
// returned, so this must be owned by a reference. Equal leading terms cancel, and the constructor
// trims the result.
PolyRef GenericGFPoly::AddOrSubtract(const PolyRef& other) const {
    if (m_field != other->m_field) return PolyRef();
    if (other->IsZero()) return PolyRef(const_cast<GenericGFPoly*>(this));
    if (IsZero()) return other;
    const VLArray<int>* small = m_coefficients.Get();
    const VLArray<int>* large = other->m_coefficients.Get();
    if (small->Length() > large->Length()) std::swap(small, large);
    const int32_t diff = large->Length() - small->Length();
    IntArrayRef sum(new VLArray<int>(large->Length()));
    std::copy(large->Data(), large->Data() + diff, sum->Data());
    for (int32_t i = diff; i < large->Length(); ++i) (*sum)[i] = (*small)[i - diff] ^ (*large)[i];
    return PolyRef(new GenericGFPoly(m_field, sum));
}

PolyRef GenericGFPoly::Multiply(const PolyRef& other) const {
    if (m_field != other->m_field) return PolyRef();
    if (IsZero() || other->IsZero()) return m_field->GetZero();
    const VLArray<int>& a = *m_coefficients;
    const VLArray<int>& b = *other->m_coefficients;
    IntArrayRef product(new VLArray<int>(a.Length() + b.Length() - 1));
    for (int32_t i = 0; i < a.Length(); ++i)
        for (int32_t j = 0; j < b.Length(); ++j) (*product)[i + j] ^= m_field->Multiply(a[i], b[j]);
    return PolyRef(new GenericGFPoly(m_field, product));
}

PolyRef GenericGFPoly::Multiply(int32_t scalar) const {
    if (scalar == 0) return m_field->GetZero();
    if (scalar == 1) return PolyRef(const_cast<GenericGFPoly*>(this));
    const int32_t n = m_coefficients->Length();
    IntArrayRef product(new VLArray<int>(n));
    for (int32_t i = 0; i < n; ++i) (*product)[i] = m_field->Multiply((*m_coefficients)[i], scalar);
    return PolyRef(new GenericGFPoly(m_field, product));
}

PolyRef GenericGFPoly::MultiplyByMonomial(int32_t degree, int32_t coefficient) const {
    if (degree < 0) return PolyRef();
    if (coefficient == 0) return m_field->GetZero();
    const int32_t n = m_coefficients->Length();
    IntArrayRef product(new VLArray<int>(n + degree));
    for (int32_t i = 0; i < n; ++i) (*product)[i] = m_field->Multiply((*m_coefficients)[i], coefficient);
    return PolyRef(new GenericGFPoly(m_field, product));
}

// received is corrected in place and twoS is the number of correction codewords. When nothing
// needs correcting the result is true but errorCount is not written, so the caller has to set it
// beforehand.
bool ReedSolomonDecoder::Decode(const IntArrayRef& received, int32_t twoS, int32_t* errorCount) {
    if (!received || !m_field) return false;
    if (twoS <= 0) return true;
    const int32_t length = received->Length();
    const int* data = received->Data();
    const int32_t size = m_field->GetSize();
    if (size < 2) return false;  // no multiplicative group to work in
    // Codewords outside the field cannot be looked up in its tables.
    for (int32_t k = 0; k < length; ++k)
        if (data[k] < 0 || data[k] >= size) return false;
    // All syndromes in one pass over the codewords: independent Horner chains, one per root.
    const int32_t base = m_field->GetSyndromeBase();
    std::vector<int32_t> logRoot(static_cast<size_t>(twoS)), syndromes(static_cast<size_t>(twoS), 0);
    for (int32_t i = 0; i < twoS; ++i) logRoot[static_cast<size_t>(i)] = (i + base) % (size - 1);
    int32_t* sv = syndromes.data();
    const int32_t* lr = logRoot.data();
    for (int32_t k = 0; k < length; ++k) {
        const int32_t c = data[k];
        // Multiplying by root i means adding its logarithm, after which the next codeword is XORed
        // in. At the end sv[i] is the received polynomial evaluated at root i, which is 0 for an
        // intact block.
        for (int32_t i = 0; i < twoS; ++i) sv[i] = (sv[i] == 0 ? 0 : m_field->ExpOfLogSum(lr[i], sv[i])) ^ c;
    }
    IntArrayRef syndromeCoefficients(new VLArray<int>(twoS));
    bool noError = true;
    for (int32_t i = 0; i < twoS; ++i) {
        (*syndromeCoefficients)[static_cast<size_t>(twoS - 1 - i)] = sv[i];
        if (sv[i] != 0) noError = false;
    }
    if (noError) return true;
    PolyRef syndrome(new GenericGFPoly(m_field, syndromeCoefficients));
    PolyRef sigma, omega;
    if (!RunEuclideanAlgorithm(m_field->MakeMonomial(twoS, 1), syndrome, twoS, sigma, omega)) return false;
    // An odd twoS lets the algorithm run one step further than the code can correct; a locator
    // of higher degree than twoS / 2 is a miscorrection, not a repair.
    if (sigma->GetDegree() > twoS / 2) return false;
    std::vector<int32_t> locations, magnitudes;
    if (!FindErrorLocations(*sigma, locations)) return false;
    // Non-zero syndromes that locate no error are an uncorrectable block, not a clean one.
    if (locations.empty()) return false;
    if (!FindErrorMagnitudes(*omega, locations, magnitudes)) return false;
    // Corrections are written one at a time, so after a false result received may be partly
    // changed and must not be used.
    for (size_t i = 0; i < locations.size(); ++i) {
        if (locations[i] == 0) return false;
        // The logarithm counts codewords from the end of the block: with length 26, a logarithm of
        // 3 means index 22. A block shorter than the field can yield a position outside it, which
        // proves a wrong correction.
        const int32_t position = length - 1 - m_field->Log(locations[i]);
        if (position < 0 || position >= length) return false;
        (*received)[position] ^= magnitudes[i];
    }
    if (errorCount) *errorCount = static_cast<int32_t>(locations.size());
    return true;
}

namespace {

// Degree of the polynomial c[0..n) held lowest degree first, 0 for the zero polynomial (as
// GenericGFPoly counts it).
int32_t DegreeOf(const int32_t* c, int32_t n) {
    while (n > 1 && c[n - 1] == 0) --n;
    return n - 1;
}

// c[0..n) lowest degree first from a polynomial's coefficients (highest degree first).
void Unpack(const GenericGFPoly& p, std::vector<int32_t>& c) {
    std::fill(c.begin(), c.end(), 0);
    const int32_t d = p.GetDegree();
    for (int32_t i = 0; i <= d; ++i) c[static_cast<size_t>(i)] = p.GetCoefficient(i);
}

PolyRef Pack(const GenericGF* field, const std::vector<int32_t>& c, int32_t degree, int32_t scalar) {
    IntArrayRef coefficients(new VLArray<int>(degree + 1));
    for (int32_t i = 0; i <= degree; ++i)
        (*coefficients)[static_cast<size_t>(degree - i)] = field->Multiply(c[static_cast<size_t>(i)], scalar);
    return PolyRef(new GenericGFPoly(field, coefficients));
}

}  // namespace

// The extended Euclidean algorithm on coefficient arrays allocated once: the remainders and the
// t polynomials rotate by swapping buffers, and q x tLast is added to t term by term.
bool ReedSolomonDecoder::RunEuclideanAlgorithm(PolyRef a, PolyRef b, int32_t R, PolyRef& sigma,
                                               PolyRef& omega) const {
    if (a->GetDegree() < b->GetDegree()) std::swap(a, b);
    // Every remainder and every t has a degree of at most deg(a).
    const int32_t n = a->GetDegree() + 1;
    const size_t un = static_cast<size_t>(n);
    std::vector<int32_t> rLastLast(un), rLast(un), r(un), tLastLast(un), tLast(un, 0), t(un, 0);
    Unpack(*a, rLast);
    Unpack(*b, r);
    t[0] = 1;
    const GenericGF& f = *m_field;
    int32_t rLastDegree = DegreeOf(rLast.data(), n), rDegree = DegreeOf(r.data(), n);
    int32_t tLastDegree = 0, tDegree = 0;  // tLast is the zero polynomial, t = 1
    while (rDegree >= R / 2) {
        // After the swaps rLast is the divisor and rLastLast the dividend. r and t hold stale
        // buffers until they are overwritten below, so the order of these swaps matters.
        rLastLast.swap(rLast);
        rLast.swap(r);
        tLastLast.swap(tLast);
        tLast.swap(t);
        const int32_t rLastLastDegree = rLastDegree;
        rLastDegree = rDegree;
        tLastDegree = tDegree;
        if (rLast[static_cast<size_t>(rLastDegree)] == 0) return false;  // rLast is zero
        // Whole-buffer copies of equal size: no allocation. Above its degree a buffer holds zeros.
        r = rLastLast;
        rDegree = rLastLastDegree;
        t = tLastLast;
        const int32_t inverse = f.Inverse(rLast[static_cast<size_t>(rLastDegree)]);
        while (rDegree >= rLastDegree && r[static_cast<size_t>(rDegree)] != 0) {
            const int32_t diff = rDegree - rLastDegree;
            // Both factors are non-zero, the first by the loop condition and the inverse by the
            // check above, so the logarithm exists.
            const int32_t logScale = f.Log(f.Multiply(r[static_cast<size_t>(rDegree)], inverse));
            // r -= scale x^diff rLast; t += scale x^diff tLast (the quotient term times tLast).
            int32_t* rd = r.data() + diff;
            for (int32_t i = 0; i <= rLastDegree; ++i)
                if (const int32_t c = rLast[static_cast<size_t>(i)]) rd[i] ^= f.ExpOfLogSum(logScale, c);
            // Keeps the writes to t inside its n entries.
            if (diff + tLastDegree >= n) return false;
            int32_t* td = t.data() + diff;
            for (int32_t i = 0; i <= tLastDegree; ++i)
                if (const int32_t c = tLast[static_cast<size_t>(i)]) td[i] ^= f.ExpOfLogSum(logScale, c);
            rDegree = DegreeOf(r.data(), rDegree + 1);
        }
        tDegree = DegreeOf(t.data(), n);
        // The remainder must have a lower degree than the divisor. With twoS = 1, x divided by a
        // constant leaves 0, counted as degree 0 like the divisor, so a single correction codeword
        // can detect an error but not repair it.
        if (rDegree >= rLastDegree) return false;
    }
    // Both results are scaled by one factor so that sigma(0) becomes 1 and their relation is kept.
    // A single error of value v at location X, with twoS = 2 and base 0, ends with sigma = Xz + 1
    // and omega = v.
    const int32_t sigmaTildeAtZero = t[0];
    if (sigmaTildeAtZero == 0) return false;
    const int32_t inverse = f.Inverse(sigmaTildeAtZero);
    sigma = Pack(m_field, t, tDegree, inverse);
    omega = Pack(m_field, r, rDegree, inverse);
    return true;
}

bool ReedSolomonDecoder::FindErrorLocations(const GenericGFPoly& sigma, std::vector<int32_t>& locations) const {
    const int32_t e = sigma.GetDegree();
    if (e == 1) {
        // With sigma(0) = 1 the locator is 1 + Xz, so its coefficient is the location and no
        // search is needed.
        locations.push_back(sigma.GetCoefficient(1));
        return true;
    }
    // Tries each non-zero element, since the roots of sigma are the inverses of the locations.
    // Finding fewer roots than the degree means that the block cannot be corrected.
    for (int32_t i = 1; i < m_field->GetSize() && static_cast<int32_t>(locations.size()) < e; ++i)
        if (sigma.EvaluateAt(i) == 0) locations.push_back(m_field->Inverse(i));
    return static_cast<int32_t>(locations.size()) == e;
}

bool ReedSolomonDecoder::FindErrorMagnitudes(const GenericGFPoly& omega, const std::vector<int32_t>& locations,
                                             std::vector<int32_t>& magnitudes) const {
    const size_t s = locations.size();
    magnitudes.assign(s, 0);
    for (size_t i = 0; i < s; ++i) {
        if (locations[i] == 0) return false;
        const int32_t xiInverse = m_field->Inverse(locations[i]);
        // Forney's formula: the product of 1 + Xj / Xi over the other locations. It stays 1 for a
        // single error and becomes 0 when two locations are equal, which is rejected below.
        int32_t denominator = 1;
        for (size_t j = 0; j < s; ++j)
            if (i != j) denominator = m_field->Multiply(denominator, m_field->Multiply(locations[j], xiInverse) ^ 1);
        if (denominator == 0) return false;
        magnitudes[i] = m_field->Multiply(omega.EvaluateAt(xiInverse), m_field->Inverse(denominator));
        // Roots that start at exponent 1 put an extra factor Xi into the syndromes, which is
        // divided out here.
        if (m_field->GetSyndromeBase() == 1) magnitudes[i] = m_field->Multiply(magnitudes[i], xiInverse);
    }
    return true;
}

}  // namespace zxing
