// Galois-field arithmetic over GF(2^m) and the Reed-Solomon decoder every matrix symbology uses.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"

namespace zxing {

class GenericGFPoly;

class GenericGF {
public:
    // syndromeBase: the power of alpha of the generator polynomial's first root.
    GenericGF(int32_t primitive, int32_t size, int32_t syndromeBase);

    int32_t Exp(int32_t a) const { return m_exp[a]; }
    int32_t Log(int32_t a) const { return m_log[a]; }
    int32_t Inverse(int32_t a) const { return m_exp[m_size - 1 - m_log[a]]; }
    // The exp table runs on past size - 1, so a sum of two logarithms indexes it directly.
    int32_t Multiply(int32_t a, int32_t b) const {
        if (a == 0 || b == 0) return 0;
        return m_exp[m_log[a] + m_log[b]];
    }
    // alpha^logA times b (b not 0).
    int32_t ExpOfLogSum(int32_t logA, int32_t b) const { return m_exp[logA + m_log[b]]; }
    static int32_t AddOrSubtract(int32_t a, int32_t b) { return a ^ b; }
    int32_t GetSize() const { return m_size; }
    int32_t GetSyndromeBase() const { return m_syndromeBase; }

    velorin::VLRef<GenericGFPoly> GetZero() const;
    velorin::VLRef<GenericGFPoly> GetOne() const;
    velorin::VLRef<GenericGFPoly> MakeMonomial(int32_t degree, int32_t coefficient) const;

    // The engine's field instances, built at load.
    static const GenericGF QR_CODE_FIELD_256;
    static const GenericGF DATA_MATRIX_FIELD_256;
    static const GenericGF AZTEC_DATA_6;
    static const GenericGF AZTEC_DATA_8;
    static const GenericGF AZTEC_DATA_10;
    static const GenericGF AZTEC_DATA_12;
    static const GenericGF AZTEC_PARAM;
    static const GenericGF MAXICODE_FIELD_64;

private:
    std::vector<int32_t> m_exp;  // 2 * size entries: exp[i] = alpha^(i mod (size - 1))
    std::vector<int32_t> m_log;
    int32_t m_size;
    int32_t m_syndromeBase;
};

class GenericGFPoly : public velorin::VLObjectBase {
public:
    // Leading zero coefficients are stripped; all zeros (or none) give the zero polynomial.
    GenericGFPoly(const GenericGF* field, const velorin::VLRef<velorin::VLArray<int>>& coefficients);
    GenericGFPoly(const GenericGF* field, const int* coefficients, int32_t count);
    ~GenericGFPoly() override;

    const velorin::VLRef<velorin::VLArray<int>>& GetCoefficients() const { return m_coefficients; }
    int32_t GetDegree() const { return m_coefficients->Length() - 1; }
    bool IsZero() const { return (*m_coefficients)[0] == 0; }
    int32_t GetCoefficient(int32_t degree) const { return (*m_coefficients)[m_coefficients->Length() - 1 - degree]; }
    int32_t EvaluateAt(int32_t a) const;
    const GenericGF* GetField() const { return m_field; }

    velorin::VLRef<GenericGFPoly> AddOrSubtract(const velorin::VLRef<GenericGFPoly>& other) const;
    velorin::VLRef<GenericGFPoly> Multiply(const velorin::VLRef<GenericGFPoly>& other) const;
    velorin::VLRef<GenericGFPoly> Multiply(int32_t scalar) const;
    velorin::VLRef<GenericGFPoly> MultiplyByMonomial(int32_t degree, int32_t coefficient) const;

private:
    const GenericGF* m_field;
    velorin::VLRef<velorin::VLArray<int>> m_coefficients;
};

class ReedSolomonDecoder {
public:
    explicit ReedSolomonDecoder(const GenericGF* field) : m_field(field) {}

    // Corrects received (data first, twoS check codewords last) in place; errorCount, when given,
    // receives the number of corrected codewords. False when the errors cannot be located.
    bool Decode(const velorin::VLRef<velorin::VLArray<int>>& received, int32_t twoS, int32_t* errorCount = nullptr);

private:
    bool RunEuclideanAlgorithm(velorin::VLRef<GenericGFPoly> a, velorin::VLRef<GenericGFPoly> b, int32_t R,
                               velorin::VLRef<GenericGFPoly>& sigma, velorin::VLRef<GenericGFPoly>& omega) const;
    bool FindErrorLocations(const GenericGFPoly& sigma, std::vector<int32_t>& locations) const;
    bool FindErrorMagnitudes(const GenericGFPoly& omega, const std::vector<int32_t>& locations,
                             std::vector<int32_t>& magnitudes) const;

    const GenericGF* m_field;
};

}  // namespace zxing
