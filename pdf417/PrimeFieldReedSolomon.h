// Reed-Solomon error correction over the prime fields of the stacked codes: GF(929) for PDF417 and
// Micro PDF417 codewords, GF(113) for DotCode. Every field uses 3 as its generator and the code's
// check roots are 3^1 .. 3^R.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "pdf417/CodewordEntry.h"

namespace zxing {
namespace pdf417 {

class ModulusPoly;

// GF(p) for a prime p, with exp[i] = 3^i mod p.
class ModulusGF : public velorin::VLObjectBase {
public:
    ModulusGF(int32_t modulus, int32_t generator);
    ~ModulusGF() override;

    int32_t Add(int32_t a, int32_t b) const { return (a + b) % m_modulus; }
    int32_t Subtract(int32_t a, int32_t b) const { return (m_modulus + a - b) % m_modulus; }
    int32_t Multiply(int32_t a, int32_t b) const {
        if (a < 1 || b < 1) return 0;
        return m_exp[(m_log[a] + m_log[b]) % (m_modulus - 1)];
    }
    // a must not be 0.
    int32_t Inverse(int32_t a) const { return m_exp[m_modulus - m_log[a] - 1]; }
    int32_t Divide(int32_t a, int32_t b) const {
        if (a == 0 || b == 0) return 0;
        return m_exp[(m_log[a] - m_log[b] + m_modulus - 1) % (m_modulus - 1)];
    }
    int32_t Exp(int32_t i) const { return m_exp[i]; }
    int32_t Log(int32_t a) const { return m_log[a]; }
    int32_t GetSize() const { return m_modulus; }

    velorin::VLRef<ModulusPoly> Zero() const;
    velorin::VLRef<ModulusPoly> One() const;
    // coefficient x^degree; null for a negative degree.
    velorin::VLRef<ModulusPoly> MakeTerm(int32_t degree, int32_t coefficient) const;

    // Built when the library loads, read-only afterwards.
    static const ModulusGF PDF417_GF;
    static const ModulusGF DOTCODE_GF;

private:
    std::vector<int32_t> m_exp;
    std::vector<int32_t> m_log;  // log[0] has no meaning
    int32_t m_modulus;
};

// An immutable polynomial over a ModulusGF, coefficients highest degree first. Operations that
// cannot be carried out (different fields, negative degrees) give null.
class ModulusPoly : public velorin::VLObjectBase {
public:
    // Leading zeros are dropped; all zeros (or none) give the zero polynomial.
    ModulusPoly(const ModulusGF* field, std::vector<int32_t> coefficients);
    ~ModulusPoly() override;

    const ModulusGF* GetField() const { return m_field; }
    const std::vector<int32_t>& GetCoefficients() const { return m_coefficients; }
    int32_t GetDegree() const { return static_cast<int32_t>(m_coefficients.size()) - 1; }
    bool IsZero() const { return m_coefficients[0] == 0; }
    int32_t GetCoefficient(int32_t degree) const { return m_coefficients[m_coefficients.size() - 1 - degree]; }
    int32_t Evaluate(int32_t a) const;

    velorin::VLRef<ModulusPoly> Add(const velorin::VLRef<ModulusPoly>& other) const;
    velorin::VLRef<ModulusPoly> Subtract(const velorin::VLRef<ModulusPoly>& other) const;
    velorin::VLRef<ModulusPoly> Negate() const;
    velorin::VLRef<ModulusPoly> Multiply(const velorin::VLRef<ModulusPoly>& other) const;
    velorin::VLRef<ModulusPoly> Scale(int32_t scalar) const;
    velorin::VLRef<ModulusPoly> MultiplyByTerm(int32_t degree, int32_t coefficient) const;

private:
    velorin::VLRef<ModulusPoly> Self() const;

    const ModulusGF* m_field;
    std::vector<int32_t> m_coefficients;
};

// Corrects one received block in place. Mode 0 is PDF417, mode 1 Micro PDF417 (which also keeps
// spare check codewords unused, see Decode), mode 2 DotCode over GF(113).
class ErrorCorrection : public velorin::VLObjectBase {
public:
    enum Mode { kPdf417 = 0, kMicroPdf417 = 1, kDotCode = 2 };

    explicit ErrorCorrection(int32_t mode);
    ~ErrorCorrection() override;

    // codewords: element 0 is the coefficient of x^(n-1); the last numECCodewords are the check
    // codewords. erasures: indices of values known to be unreadable (their value is any field
    // element). True when the block is consistent, as received or after correction; errorsCorrected
    // is then the number of changed positions, erasures included (0 for a block that needed
    // nothing, and on failure). A block with a value outside the field, longer than p - 1 (two
    // positions would share a locator) or with an erasure outside it is refused untouched; on
    // every other failure the block holds the received entries again.
    bool Decode(CodewordList& codewords, int32_t numECCodewords, const std::vector<int32_t>& erasures,
                int32_t& errorsCorrected) const;

private:
    bool SolvePrimeErasures(CodewordList& codewords, int32_t numECCodewords, const std::vector<int32_t>& erasures,
                            const std::vector<int32_t>& syndromes, int32_t& errorsCorrected) const;
    velorin::VLRef<ModulusPoly> SyndromePoly(const std::vector<int32_t>& syndromes) const;
    // Error values at the roots of the locator, subtracted from the block.
    bool CorrectErrata(CodewordList& codewords, const velorin::VLRef<ModulusPoly>& locator,
                       const velorin::VLRef<ModulusPoly>& evaluator, int32_t& corrected) const;
    bool HasZeroSyndromes(const CodewordList& codewords, int32_t numECCodewords) const;

    const ModulusGF* m_field;
    int32_t m_mode;
};

// The block (values highest degree first) evaluated at 3^1 .. 3^r: all zero for a codeword.
std::vector<int32_t> BlockSyndromes(const ModulusGF& field, const CodewordList& codewords, int32_t r);

}  // namespace pdf417
}  // namespace zxing
