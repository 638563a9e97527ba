/*
 * Implements SHA-0, SHA-1, SHA-224/256 and SHA-384/512: portable compression templates plus, on
 * x86, versions built on the processor's SHA instructions. Each class's ProcessBlocks loads the
 * chaining words from the digest bytes into TStateWords, compresses whole blocks and stores the
 * words back in little-endian layout. FinalizeDigest then reverses each word into big-endian
 * output. SHA-1 and SHA-256 go through dispatchers that pick the instruction path only when
 * detection at startup found the extensions and gUseSHAInstructions is set; QxSHAInstructions
 * reports and switches that flag. For the SHA-2 classes, the digest size is set from a name or
 * OID, and it selects the initial values.
 */
#include "UQxSHA.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#define QX_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// The two samples differ only in their first letter. GetTestVectors pairs them with the expected
// digests.
const char* const kSampleFranz = "Franz jagt im komplett verwahrlosten Taxi quer durch Bayern";
const char* const kSampleFrank = "Frank jagt im komplett verwahrlosten Taxi quer durch Bayern";

// Big-endian reads, the byte order SHA uses for message words, on any host. memcpy avoids any
// alignment requirement.
inline uint32_t LoadBE32(const uint8_t* AP)
{
    uint32_t v;
    std::memcpy(&v, AP, 4);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    return v;
}

inline uint64_t LoadBE64(const uint8_t* AP)
{
    uint64_t v;
    std::memcpy(&v, AP, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

// The chaining words of the state, kept in the digest bytes as little-endian words.
template <class T, int N> struct TStateWords
{
    // These are working copies. Only Store writes them back to FBytes, which is not owned and must
    // hold N * sizeof(T) bytes.
    T Words[N];
    uint8_t* FBytes;
    explicit TStateWords(uint8_t* ABytes) : FBytes(ABytes)
    {
        std::memcpy(Words, ABytes, sizeof(Words));
        if constexpr (std::endian::native == std::endian::big)
            for (T& w : Words)
                w = Swap(w);
    }
    void Store()
    {
        T out[N];
        for (int i = 0; i < N; ++i)
            out[i] = std::endian::native == std::endian::big ? Swap(Words[i]) : Words[i];
        std::memcpy(FBytes, out, sizeof(out));
    }
    static T Swap(T AValue)
    {
        if constexpr (sizeof(T) == 4)
            return __builtin_bswap32(AValue);
        else
            return __builtin_bswap64(AValue);
    }
};

// The constructor's load is overwritten at once; the object is used only for Store's byte order.
// InitDigest uses this to write the initial values.
template <class T, int N> void SetStateWords(uint8_t* ABytes, const T (&AWords)[N])
{
    TStateWords<T, N> state(ABytes);
    std::memcpy(state.Words, AWords, sizeof(AWords));
    state.Store();
}

// SHA-0 and SHA-1: 80 steps; the message schedule is expanded in a 16-word ring buffer.
// One step of round ARound (0..3); with AExpand the message word is computed in place in
// the 16-word ring buffer, rotated by one bit for SHA-1.
template <int ARound, bool ARotate, bool AExpand>
inline void SHA1Step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t* w, int t)
{
    uint32_t f, k;
    if constexpr (ARound == 0) {
        // Round 0 chooses bitwise between c and d by b. Rounds 1 and 3 use parity, and round 2
        // uses majority.
        f = d ^ (b & (c ^ d));
        k = 0x5A827999u;
    } else if constexpr (ARound == 1) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
    } else if constexpr (ARound == 2) {
        f = (b & c) | (d & (b | c));
        k = 0x8F1BBCDCu;
    } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
    }
    uint32_t x;
    if constexpr (AExpand) {
        // The indexes modulo 16 give w[t-3], w[t-8], w[t-14] and w[t-16]. For example, t = 16
        // reads slots 13, 8, 2 and 0, and the result overwrites slot 0, whose old word is not
        // needed again.
        x = w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
        if constexpr (ARotate)
            x = std::rotl(x, 1);
        w[t & 15] = x;
    } else {
        // Without expansion, the loaded word is read directly, so t must be below 16 here.
        x = w[t];
    }
    // Only e and b change: e receives the step sum and b is rotated by 30. The caller's argument
    // order makes this e the next step's a.
    e += std::rotl(a, 5) + f + k + x;
    b = std::rotl(b, 30);
}

// Five steps, after which the five variables have their original roles again.
template <int ARound, bool ARotate, bool AExpand>
inline void SHA1Steps5(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w, int t)
{
    SHA1Step<ARound, ARotate, AExpand>(a, b, c, d, e, w, t);
    SHA1Step<ARound, ARotate, AExpand>(e, a, b, c, d, w, t + 1);
    SHA1Step<ARound, ARotate, AExpand>(d, e, a, b, c, w, t + 2);
    SHA1Step<ARound, ARotate, AExpand>(c, d, e, a, b, w, t + 3);
    SHA1Step<ARound, ARotate, AExpand>(b, c, d, e, a, w, t + 4);
}

template <bool ARotate> void SHA1Compress(uint32_t* AState, const uint8_t* AData, int64_t ABlocks)
{
    for (; ABlocks > 0; --ABlocks, AData += 64) {
        // A ring of 16 message words, reloaded for each block.
        uint32_t w[16];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBE32(AData + 4 * t);
        uint32_t a = AState[0], b = AState[1], c = AState[2], d = AState[3], e = AState[4];
        SHA1Steps5<0, ARotate, false>(a, b, c, d, e, w, 0);
        SHA1Steps5<0, ARotate, false>(a, b, c, d, e, w, 5);
        SHA1Steps5<0, ARotate, false>(a, b, c, d, e, w, 10);
        // Step 15 follows three groups of five. Steps 16 to 19 are single calls because round 0
        // switches to the expanding variant there while the role rotation continues. After them,
        // step 20 again sees a, b, c, d and e in their original places.
        SHA1Step<0, ARotate, false>(a, b, c, d, e, w, 15);
        SHA1Step<0, ARotate, true>(e, a, b, c, d, w, 16);
        SHA1Step<0, ARotate, true>(d, e, a, b, c, w, 17);
        SHA1Step<0, ARotate, true>(c, d, e, a, b, w, 18);
        SHA1Step<0, ARotate, true>(b, c, d, e, a, w, 19);
#pragma GCC unroll 4
        for (int t = 20; t < 40; t += 5)
            SHA1Steps5<1, ARotate, true>(a, b, c, d, e, w, t);
#pragma GCC unroll 4
        for (int t = 40; t < 60; t += 5)
            SHA1Steps5<2, ARotate, true>(a, b, c, d, e, w, t);
#pragma GCC unroll 4
        for (int t = 60; t < 80; t += 5)
            SHA1Steps5<3, ARotate, true>(a, b, c, d, e, w, t);
        // The state is added to through AState after every block, not kept in locals across
        // blocks.
        AState[0] += a;
        AState[1] += b;
        AState[2] += c;
        AState[3] += d;
        AState[4] += e;
    }
}

// SHA-256: 64 steps over the fully expanded message schedule.
constexpr uint32_t CSHA256RoundConstants[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

// One step of SHA-256 or SHA-512: S0 to S2 are the rotations of the big sigma function on a,
// S3 to S5 those on e; AKW is the round constant plus the message word. d and h take the
// new values, the caller rotates the roles of the eight variables.
template <class T, int S0, int S1, int S2, int S3, int S4, int S5>
inline void SHA2Step(T a, T b, T c, T& d, T e, T f, T g, T& h, T AKW)
{
    // t1 = h + Σ1(e) + Ch(e, f, g) + K + W, where g ^ (e & (f ^ g)) takes f's bit where e has a 1
    // and g's bit elsewhere.
    const T t1 = h + (std::rotr(e, S3) ^ std::rotr(e, S4) ^ std::rotr(e, S5)) + (g ^ (e & (f ^ g))) + AKW;
    // t2 = Σ0(a) + the bitwise majority of a, b and c.
    const T t2 = (std::rotr(a, S0) ^ std::rotr(a, S1) ^ std::rotr(a, S2)) + ((a & b) | (c & (a | b)));
    // The new e is d + t1 and the new a is t1 + t2, stored in d and h. With the roles shifted by
    // one for the next call, h is then read as a.
    d += t1;
    h = t1 + t2;
}

// SHA-512: 80 steps on 64-bit words.
constexpr uint64_t CSHA512RoundConstants[80] = {
    0x428A2F98D728AE22, 0x7137449123EF65CD, 0xB5C0FBCFEC4D3B2F, 0xE9B5DBA58189DBBC, 0x3956C25BF348B538,
    0x59F111F1B605D019, 0x923F82A4AF194F9B, 0xAB1C5ED5DA6D8118, 0xD807AA98A3030242, 0x12835B0145706FBE,
    0x243185BE4EE4B28C, 0x550C7DC3D5FFB4E2, 0x72BE5D74F27B896F, 0x80DEB1FE3B1696B1, 0x9BDC06A725C71235,
    0xC19BF174CF692694, 0xE49B69C19EF14AD2, 0xEFBE4786384F25E3, 0x0FC19DC68B8CD5B5, 0x240CA1CC77AC9C65,
    0x2DE92C6F592B0275, 0x4A7484AA6EA6E483, 0x5CB0A9DCBD41FBD4, 0x76F988DA831153B5, 0x983E5152EE66DFAB,
    0xA831C66D2DB43210, 0xB00327C898FB213F, 0xBF597FC7BEEF0EE4, 0xC6E00BF33DA88FC2, 0xD5A79147930AA725,
    0x06CA6351E003826F, 0x142929670A0E6E70, 0x27B70A8546D22FFC, 0x2E1B21385C26C926, 0x4D2C6DFC5AC42AED,
    0x53380D139D95B3DF, 0x650A73548BAF63DE, 0x766A0ABB3C77B2A8, 0x81C2C92E47EDAEE6, 0x92722C851482353B,
    0xA2BFE8A14CF10364, 0xA81A664BBC423001, 0xC24B8B70D0F89791, 0xC76C51A30654BE30, 0xD192E819D6EF5218,
    0xD69906245565A910, 0xF40E35855771202A, 0x106AA07032BBD1B8, 0x19A4C116B8D2D0C8, 0x1E376C085141AB53,
    0x2748774CDF8EEB99, 0x34B0BCB5E19B48A8, 0x391C0CB3C5C95A63, 0x4ED8AA4AE3418ACB, 0x5B9CCA4F7763E373,
    0x682E6FF3D6B2B8A3, 0x748F82EE5DEFB2FC, 0x78A5636F43172F60, 0x84C87814A1F0AB72, 0x8CC702081A6439EC,
    0x90BEFFFA23631E28, 0xA4506CEBDE82BDE9, 0xBEF9A3F7B2C67915, 0xC67178F2E372532B, 0xCA273ECEEA26619C,
    0xD186B8C721C0C207, 0xEADA7DD6CDE0EB1E, 0xF57D4F7FEE6ED178, 0x06F067AA72176FBA, 0x0A637DC5A2C898A6,
    0x113F9804BEF90DAE, 0x1B710B35131C471B, 0x28DB77F523047D84, 0x32CAAB7B40C72493, 0x3C9EBE0A15C9BEBC,
    0x431D67C49C100D4C, 0x4CC5D4BECB3E42B6, 0x597F299CFC657E2A, 0x5FCB6FAB3AD6FAEC, 0x6C44198C4A475817};

// One SHA-2 compression over whole blocks. TWord is the word type, ARounds the number of
// steps; the message schedule uses the small sigma rotations (R1, R2, shift S) and the
// steps the big sigma rotations of TStep.
template <class TWord, int ARounds, int AS0R1, int AS0R2, int AS0S, int AS1R1, int AS1R2, int AS1S,
          void (*TStep)(TWord, TWord, TWord, TWord&, TWord, TWord, TWord, TWord&, TWord)>
void SHA2Compress(TWord* AState, const uint8_t* AData, int64_t ABlocks, const TWord* AK)
{
    constexpr int wordBytes = int(sizeof(TWord));
    // A block is 16 words: 64 bytes for 32-bit words and 128 bytes for 64-bit words.
    for (; ABlocks > 0; --ABlocks, AData += 16 * wordBytes) {
        // The full schedule of ARounds words is kept, 64 or 80, unlike SHA-1's 16-word ring.
        TWord w[ARounds];
        for (int t = 0; t < 16; ++t) {
            if constexpr (wordBytes == 4)
                w[t] = LoadBE32(AData + 4 * t);
            else
                w[t] = LoadBE64(AData + 8 * t);
        }
        for (int t = 16; t < ARounds; ++t) {
            const TWord s0 = std::rotr(w[t - 15], AS0R1) ^ std::rotr(w[t - 15], AS0R2) ^ (w[t - 15] >> AS0S);
            const TWord s1 = std::rotr(w[t - 2], AS1R1) ^ std::rotr(w[t - 2], AS1R2) ^ (w[t - 2] >> AS1S);
            // w[t] = w[t-16] + σ0(w[t-15]) + w[t-7] + σ1(w[t-2]).
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        TWord a = AState[0], b = AState[1], c = AState[2], d = AState[3];
        TWord e = AState[4], f = AState[5], g = AState[6], h = AState[7];
#pragma GCC unroll 10
        // Eight steps per iteration, so ARounds must be a multiple of 8 (64 and 80 are). After
        // eight role shifts, each variable is back in its own place.
        for (int t = 0; t < ARounds; t += 8) {
            TStep(a, b, c, d, e, f, g, h, AK[t] + w[t]);
            TStep(h, a, b, c, d, e, f, g, AK[t + 1] + w[t + 1]);
            TStep(g, h, a, b, c, d, e, f, AK[t + 2] + w[t + 2]);
            TStep(f, g, h, a, b, c, d, e, AK[t + 3] + w[t + 3]);
            TStep(e, f, g, h, a, b, c, d, AK[t + 4] + w[t + 4]);
            TStep(d, e, f, g, h, a, b, c, AK[t + 5] + w[t + 5]);
            TStep(c, d, e, f, g, h, a, b, AK[t + 6] + w[t + 6]);
            TStep(b, c, d, e, f, g, h, a, AK[t + 7] + w[t + 7]);
        }
        AState[0] += a;
        AState[1] += b;
        AState[2] += c;
        AState[3] += d;
        AState[4] += e;
        AState[5] += f;
        AState[6] += g;
        AState[7] += h;
    }
}

void SHA256Compress(uint32_t* AState, const uint8_t* AData, int64_t ABlocks)
{
    // SHA-256 parameters: σ0 uses rotations 7 and 18 and shift 3; σ1 uses 17 and 19 and shift 10;
    // Σ0 uses 2, 13 and 22; Σ1 uses 6, 11 and 25.
    SHA2Compress<uint32_t, 64, 7, 18, 3, 17, 19, 10, SHA2Step<uint32_t, 2, 13, 22, 6, 11, 25>>(
        AState, AData, ABlocks, CSHA256RoundConstants);
}

void SHA512Compress(uint64_t* AState, const uint8_t* AData, int64_t ABlocks)
{
    // SHA-512 parameters: σ0 uses rotations 1 and 8 and shift 7; σ1 uses 19 and 61 and shift 6; Σ0
    // uses 28, 34 and 39; Σ1 uses 14, 18 and 41.
    SHA2Compress<uint64_t, 80, 1, 8, 7, 19, 61, 6, SHA2Step<uint64_t, 28, 34, 39, 14, 18, 41>>(
        AState, AData, ABlocks, CSHA512RoundConstants);
}

// ---------------------------------------------------------------------------------------
// SHA-1 and SHA-256 with the processor's SHA instructions. Only these functions are
// compiled for the instruction set extensions; they run only where the processor reports
// them, so the program stays portable.

#ifdef QX_SHA_X86

#define QX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
// Forced inlining keeps the per-group templates inside the target-attributed callers.
#define QX_SHA_INLINE QX_SHA_TARGET __attribute__((always_inline)) inline

bool ProcessorHasSHA()
{
    unsigned a, b, c, d;
    // Leaf 7 must exist before it is queried. Leaf 1 returns ECX, in which bit 9 is SSSE3 and bit
    // 19 is SSE4.1.
    if (__get_cpuid_max(0, nullptr) < 7 || !__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    __cpuid_count(7, 0, a, b, c, d);
    // Leaf 7, subleaf 0, reports the SHA extensions in EBX bit 29. All three features are required
    // because the target attribute uses all three.
    return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

// SHA-1: the instructions keep A (and the message word of the first step) in the highest
// 32-bit lane. One group is four steps; G / 5 selects the function and constant. The ring
// AW holds the message words of the last four groups; from group 4 on, group G is computed
// in the place of group G - 4. APrevious is the state before the last group, from which
// sha1nexte derives E.
template <int G> QX_SHA_INLINE void SHA1GroupNI(__m128i& AABCD, __m128i& APrevious, __m128i* AW)
{
    // On entry, slot G mod 4 still holds group G - 4. For example, G = 5 overwrites slot 1 (group
    // 1) and reads slots 2, 3 and 0, which hold groups 2, 3 and 4.
    __m128i& w = AW[G & 3];
    if constexpr (G >= 4)
        w = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w, AW[(G + 1) & 3]), AW[(G + 2) & 3]),
                               AW[(G + 3) & 3]);
    // E is derived from APrevious before APrevious is advanced, so it must still be the state from
    // before the previous group.
    const __m128i e = _mm_sha1nexte_epu32(APrevious, w);
    APrevious = AABCD;
    // G / 5 picks the function: groups 0–4 use 0, 5–9 use 1, 10–14 use 2 and 15–19 use 3. For
    // example, G = 7 selects 1.
    AABCD = _mm_sha1rnds4_epu32(AABCD, e, G / 5);
}

// The fold runs the groups left to right, so G + 1 yields groups 1 to 19 in order.
template <int... G>
QX_SHA_INLINE void SHA1GroupsNI(__m128i& AABCD, __m128i& APrevious, __m128i* AW,
                                std::integer_sequence<int, G...>)
{
    (SHA1GroupNI<G + 1>(AABCD, APrevious, AW), ...);
}

QX_SHA_TARGET void SHA1CompressNI(uint32_t* AState, const uint8_t* AData, int64_t ABlocks)
{
    // Reverses all 16 bytes of a load. Each big-endian word becomes native, and the first word
    // lands in the highest lane.
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // 0x1B reverses the lane order, which puts A in the highest lane.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AState)), 0x1B);
    __m128i e = _mm_set_epi32(int(AState[4]), 0, 0, 0);
    for (; ABlocks > 0; --ABlocks, AData += 64) {
        // Saved for the feed-forward additions after the 80 steps.
        const __m128i abcdSaved = abcd, eSaved = e;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + 16 * i)), reverse);
        __m128i previous = abcd;
        // Group 0 has no earlier state to derive E from, so E is added to the first message words
        // directly.
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, w[0]), 0);
        SHA1GroupsNI(abcd, previous, w, std::make_integer_sequence<int, 19>());
        // sha1nexte on the state from before the last group and the saved E yields the new E,
        // feed-forward included.
        e = _mm_sha1nexte_epu32(previous, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    // The lanes are reversed back into A to D order, and E is read from lane 3.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(AState), _mm_shuffle_epi32(abcd, 0x1B));
    AState[4] = uint32_t(_mm_extract_epi32(e, 3));
}

// SHA-256: the instructions keep the state as (A, B, E, F) and (C, D, G, H), each with its
// first word in the highest lane, and the message words in ascending lanes. One group is
// four steps, two per sha256rnds2; the ring AW holds the last four groups of message words.
template <int G> QX_SHA_INLINE void SHA256GroupNI(__m128i& AABEF, __m128i& ACDGH, __m128i* AW)
{
    __m128i& w = AW[G & 3];
    if constexpr (G >= 4) {
        // sha256msg1 adds σ0 of the next words. alignr takes words t-7 for the four new words from
        // lanes 1–3 of group G - 2 and lane 0 of group G - 1, and sha256msg2 then adds σ1 from
        // group G - 1.
        const __m128i sum = _mm_add_epi32(_mm_sha256msg1_epu32(w, AW[(G + 1) & 3]),
                                          _mm_alignr_epi8(AW[(G + 3) & 3], AW[(G + 2) & 3], 4));
        w = _mm_sha256msg2_epu32(sum, AW[(G + 3) & 3]);
    }
    const __m128i kw =
        _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&CSHA256RoundConstants[4 * G])));
    // Each sha256rnds2 runs two steps using the low two lanes of kw. The new (A, B, E, F) lands in
    // ACDGH, and the old one serves as (C, D, G, H) for the second call, which restores the
    // naming.
    ACDGH = _mm_sha256rnds2_epu32(ACDGH, AABEF, kw);
    // 0x0E moves lanes 2 and 3 to the bottom for the next two steps.
    AABEF = _mm_sha256rnds2_epu32(AABEF, ACDGH, _mm_shuffle_epi32(kw, 0x0E));
}

template <int... G>
QX_SHA_INLINE void SHA256GroupsNI(__m128i& AABEF, __m128i& ACDGH, __m128i* AW,
                                  std::integer_sequence<int, G...>)
{
    (SHA256GroupNI<G>(AABEF, ACDGH, AW), ...);
}

QX_SHA_TARGET void SHA256CompressNI(uint32_t* AState, const uint8_t* AData, int64_t ABlocks)
{
    // Byte-swaps each 32-bit word but keeps the word order, so the message words sit in ascending
    // lanes.
    const __m128i swap = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AState)), 0xB1);
    const __m128i hgfe =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AState + 4)), 0x1B);
    // Repacks the eight state words into the (A, B, E, F) and (C, D, G, H) registers. The shuffles
    // after the loop undo this before storing.
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; ABlocks > 0; --ABlocks, AData += 64) {
        const __m128i abefSaved = abef, cdghSaved = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + 16 * i)), swap);
        SHA256GroupsNI(abef, cdgh, w, std::make_integer_sequence<int, 16>());
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(AState), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(AState + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool ProcessorHasSHA()
{
    return false;
}

#endif

// Detection runs once during static initialization, and every later query reuses the result.
const bool kProcessorHasSHA = ProcessorHasSHA();
// Starts enabled where the processor has the extensions. SetEnabled can turn the flag off and back
// on.
std::atomic<bool> gUseSHAInstructions{kProcessorHasSHA};

bool UseSHAInstructions()
{
    // A relaxed load, read once per compression call. A change therefore affects the next call,
    // never one already running.
    return gUseSHAInstructions.load(std::memory_order_relaxed);
}

void SHA1CompressFast(uint32_t* AState, const uint8_t* AData, int64_t ABlocks)
{
#ifdef QX_SHA_X86
    if (UseSHAInstructions()) {
        SHA1CompressNI(AState, AData, ABlocks);
        return;
    }
#endif
    // The portable path with the rotated schedule, that is, SHA-1.
    SHA1Compress<true>(AState, AData, ABlocks);
}

void SHA256CompressFast(uint32_t* AState, const uint8_t* AData, int64_t ABlocks)
{
#ifdef QX_SHA_X86
    if (UseSHAInstructions()) {
        SHA256CompressNI(AState, AData, ABlocks);
        return;
    }
#endif
    SHA256Compress(AState, AData, ABlocks);
}

} // namespace

bool QxSHAInstructions::Available()
{
    return kProcessorHasSHA;
}

bool QxSHAInstructions::Enabled()
{
    return UseSHAInstructions();
}

void QxSHAInstructions::SetEnabled(bool AValue)
{
    // ANDed with availability, so passing true leaves the flag false on processors without the
    // extensions.
    gUseSHAInstructions.store(AValue && kProcessorHasSHA, std::memory_order_relaxed);
}

namespace {

// Reverses the bytes of each AWidth-byte group of the value.
void ReverseWordBytes(TQxBinaryData& AValue, int AWidth)
{
    auto* bytes = static_cast<uint8_t*>(AValue.Data());
    // Only whole groups are reversed, and fewer than AWidth trailing bytes stay as they are. A
    // 28-byte value with width 4 gives seven groups.
    for (int i = 0; i + AWidth <= AValue.Size(); i += AWidth)
        std::reverse(bytes + i, bytes + i + AWidth);
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxSHAHashFamily

void TQxSHAHashFamily::FinalizeDigest()
{
    // The base runs first. Then each 32-bit word is reversed from TStateWords' little-endian
    // layout into big-endian output.
    TQxMDHashFamily::FinalizeDigest();
    ReverseWordBytes(FDigest, 4);
}

uint64_t TQxSHAHashFamily::GetMessageLength() const
{
    // FCount times 8, with its eight bytes reversed. On a little-endian host, its memory image is
    // then that value most significant byte first.
    return __builtin_bswap64(uint64_t(FCount) * 8);
}

// ---------------------------------------------------------------------------------------
// TQxSHA0, TQxSHA1

TQxSHA0::TQxSHA0(QObject* AOwner) : TQxSHAHashFamily(AOwner)
{
    InitializeFields();
}

void TQxSHA0::GetTestVectors(TQxHashTestVectors& AVectors) const
{
    AVectors.Add(QString(), QStringLiteral("F96CEA198AD1DD5617AC084A3D92C6107708C0EF"));
}

void TQxSHA0::GetSupportedNames(QStringList& AList, TQxHashNameType AType)
{
    (void)AType;
    AList.append(QStringLiteral("SHA-0"));
}

// SHA-0 adds no OID.
void TQxSHA0::GetSupportedOIDs(QStringList& AList)
{
    (void)AList;
}

void TQxSHA0::InitDigest()
{
    // Five initial words; the first four equal the MD family's.
    static const uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    SetStateWords(DigestData(), kInitial);
}

void TQxSHA0::ProcessBlock()
{
    TQxSHA0::ProcessBlocks(BufferData(), 1);
}

void TQxSHA0::ProcessBlocks(const uint8_t* AData, int64_t ABlocks)
{
    TStateWords<uint32_t, 5> state(DigestData());
    // FRotate selects the rotated schedule, and only that schedule can use the instruction path.
    // Without it, the portable template runs with no rotation.
    if (FRotate)
        SHA1CompressFast(state.Words, AData, ABlocks);
    else
        SHA1Compress<false>(state.Words, AData, ABlocks);
    state.Store();
}

TQxSHA1::TQxSHA1(QObject* AOwner) : TQxSHA0(AOwner)
{
    // Set before InitializeFields. With this flag, TQxSHA1 reuses all of TQxSHA0's processing.
    FRotate = true;
    InitializeFields();
}

void TQxSHA1::GetTestVectors(TQxHashTestVectors& AVectors) const
{
    AVectors.Add(QString(), QStringLiteral("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
    AVectors.Add(QString::fromLatin1(kSampleFranz),
                 QStringLiteral("68AC906495480A3404BEEE4874ED853A037A7A8F"));
    AVectors.Add(QString::fromLatin1(kSampleFrank),
                 QStringLiteral("D8E8ECE39C437E515AA8997C1A1E94F1ED2A0E62"));
}

void TQxSHA1::GetSupportedNames(QStringList& AList, TQxHashNameType AType)
{
    (void)AType;
    AList.append(QStringLiteral("SHA-1"));
}

void TQxSHA1::GetSupportedOIDs(QStringList& AList)
{
    AList.append(QStringLiteral("1.3.14.3.2.26"));
}

// ---------------------------------------------------------------------------------------
// TQxSHA2HashFamily

void TQxSHA2HashFamily::SetupByName(const QString& AName)
{
    TQxSHAHashFamily::SetupByName(AName);
    // The size is the text after the last '-', so "SHA-224" gives 224. Without a '-', lastIndexOf
    // returns -1 and the whole name is parsed. Text that is not a number gives 0.
    SetDigestSize(AName.mid(AName.lastIndexOf(QLatin1Char('-')) + 1).toInt());
}

QString TQxSHA2HashFamily::SetupToName() const
{
    // The inverse of SetupByName: a size of 384 gives "SHA-384".
    return QStringLiteral("SHA-%1").arg(DigestSize());
}

// ---------------------------------------------------------------------------------------
// TQxSHA256

namespace {
const QString kOIDSHA224 = QStringLiteral("2.16.840.1.101.3.4.2.4");
const QString kOIDSHA256 = QStringLiteral("2.16.840.1.101.3.4.2.1");
const QString kOIDSHA384 = QStringLiteral("2.16.840.1.101.3.4.2.2");
const QString kOIDSHA512 = QStringLiteral("2.16.840.1.101.3.4.2.3");
} // namespace

TQxSHA256::TQxSHA256(QObject* AOwner) : TQxSHA2HashFamily(AOwner)
{
    InitializeFields();
}

void TQxSHA256::GetSupportedDigestSizes(QStringList& AList) const
{
    // Sizes in bits, as text.
    AList << QStringLiteral("224") << QStringLiteral("256");
}

void TQxSHA256::GetTestVectors(TQxHashTestVectors& AVectors) const
{
    AVectors.Add(QString(),
                 QStringLiteral("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
    AVectors.Add(QString::fromLatin1(kSampleFranz),
                 QStringLiteral("D32B568CD1B96D459E7291EBF4B25D007F275C9F13149BEEB782FAC0716613F8"));
    AVectors.Add(QString::fromLatin1(kSampleFrank),
                 QStringLiteral("78206A866DBB2BF017D8E34274AED01A8CE405B69D45DB30BAFA00F5EEED7D5E"));
}

void TQxSHA256::GetSupportedNames(QStringList& AList, TQxHashNameType AType)
{
    (void)AType;
    AList << QStringLiteral("SHA-224") << QStringLiteral("SHA-256");
}

void TQxSHA256::GetSupportedOIDs(QStringList& AList)
{
    AList << kOIDSHA224 << kOIDSHA256;
}

void TQxSHA256::SetupByOID(const QString& AOID)
{
    TQxSHA2HashFamily::SetupByOID(AOID);
    // The comparison is case-insensitive. Any OID other than SHA-224's, including an unknown one,
    // selects 256.
    SetDigestSize(AOID.compare(kOIDSHA224, Qt::CaseInsensitive) == 0 ? 224 : 256);
}

QString TQxSHA256::SetupToOID() const
{
    return DigestSize() == 224 ? kOIDSHA224 : kOIDSHA256;
}

void TQxSHA256::InitDigest()
{
    static const uint32_t kSHA256[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                        0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
    static const uint32_t kSHA224[8] = {0xC1059ED8, 0x367CD507, 0x3070DD17, 0xF70E5939,
                                        0xFFC00B31, 0x68581511, 0x64F98FA7, 0xBEFA4FA4};
    // Only a size of 256 selects the SHA-256 values; any other size gets SHA-224's.
    SetStateWords(DigestData(), DigestSize() == 256 ? kSHA256 : kSHA224);
}

void TQxSHA256::ProcessBlock()
{
    TQxSHA256::ProcessBlocks(BufferData(), 1);
}

void TQxSHA256::ProcessBlocks(const uint8_t* AData, int64_t ABlocks)
{
    TStateWords<uint32_t, 8> state(DigestData());
    // May take the instruction path, depending on UseSHAInstructions at this call.
    SHA256CompressFast(state.Words, AData, ABlocks);
    state.Store();
}

// ---------------------------------------------------------------------------------------
// TQxSHA512

TQxSHA512::TQxSHA512(QObject* AOwner) : TQxSHA2HashFamily(AOwner)
{
    InitializeFields();
}

void TQxSHA512::GetSupportedDigestSizes(QStringList& AList) const
{
    AList << QStringLiteral("384") << QStringLiteral("512");
}

void TQxSHA512::GetTestVectors(TQxHashTestVectors& AVectors) const
{
    AVectors.Add(QString(),
                 QStringLiteral("CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE"
                                "47D0D13C5D85F2B0FF8318D2877EEC2F63B931BD47417A81A538327AF927DA3E"));
    AVectors.Add(QString::fromLatin1(kSampleFranz),
                 QStringLiteral("AF9ED2DE700433B803240A552B41B5A472A6EF3FE1431A722B2063C75E9F0745"
                                "1F67A28E37D09CDE769424C96AEA6F8971389DB9E1993D6C565C3C71B855723C"));
    AVectors.Add(QString::fromLatin1(kSampleFrank),
                 QStringLiteral("90B30EF9902AE4C4C691D2D78C2F8FA0AA785AFBC5545286B310F68E91DD2299"
                                "C84A2484F0419FC5EAA7DE598940799E1091C4948926AE1C9488DDDAE180BB80"));
}

void TQxSHA512::GetSupportedNames(QStringList& AList, TQxHashNameType AType)
{
    (void)AType;
    AList << QStringLiteral("SHA-384") << QStringLiteral("SHA-512");
}

void TQxSHA512::GetSupportedOIDs(QStringList& AList)
{
    AList << kOIDSHA384 << kOIDSHA512;
}

void TQxSHA512::SetupByOID(const QString& AOID)
{
    TQxSHA2HashFamily::SetupByOID(AOID);
    // Any OID other than SHA-384's selects 512.
    SetDigestSize(AOID.compare(kOIDSHA384, Qt::CaseInsensitive) == 0 ? 384 : 512);
}

QString TQxSHA512::SetupToOID() const
{
    return DigestSize() == 384 ? kOIDSHA384 : kOIDSHA512;
}

void TQxSHA512::InitDigest()
{
    static const uint64_t kSHA512[8] = {0x6A09E667F3BCC908, 0xBB67AE8584CAA73B, 0x3C6EF372FE94F82B,
                                        0xA54FF53A5F1D36F1, 0x510E527FADE682D1, 0x9B05688C2B3E6C1F,
                                        0x1F83D9ABFB41BD6B, 0x5BE0CD19137E2179};
    static const uint64_t kSHA384[8] = {0xCBBB9D5DC1059ED8, 0x629A292A367CD507, 0x9159015A3070DD17,
                                        0x152FECD8F70E5939, 0x67332667FFC00B31, 0x8EB44A8768581511,
                                        0xDB0C2E0D64F98FA7, 0x47B5481DBEFA4FA4};
    // Only 512 selects SHA-512's initial values; any other size, such as 384, takes SHA-384's.
    SetStateWords(DigestData(), DigestSize() == 512 ? kSHA512 : kSHA384);
}

void TQxSHA512::FinalizeDigest()
{
    // The cut to the digest size, then each 64-bit word most significant byte first.
    TQxHash::FinalizeDigest();
    // TQxHash's version is called directly, which skips TQxSHAHashFamily's 4-byte reversal. That
    // reversal would split each 64-bit word.
    ReverseWordBytes(FDigest, 8);
}

void TQxSHA512::ProcessBlock()
{
    TQxSHA512::ProcessBlocks(BufferData(), 1);
}

void TQxSHA512::ProcessBlocks(const uint8_t* AData, int64_t ABlocks)
{
    TStateWords<uint64_t, 8> state(DigestData());
    // Portable only; this file has no instruction path for SHA-512.
    SHA512Compress(state.Words, AData, ABlocks);
    state.Store();
}

// ---------------------------------------------------------------------------------------

void RegisterSHAHashes(TQxCryptographicHashPool& APool)
{
    // SHA-224 and SHA-384 are not separate classes. They are TQxSHA256 and TQxSHA512 set to the
    // smaller digest size.
    APool.Add(
        {TQxSHA0::StaticClass(), TQxSHA1::StaticClass(), TQxSHA256::StaticClass(), TQxSHA512::StaticClass()});
}
