#include "base/sha256_x86.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

#include "base/sha256_rounds.h"

bool HaveX86ShaInstructions() {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & bit_SSSE3;
  const bool sse41 = c & bit_SSE4_1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA);
}

// The state is kept as two lanes of four words: ABEF and CDGH, the order the
// round instruction takes them in. Each group of four rounds adds its four
// message words to their constants; the instruction does two rounds at a
// time. The message words of groups 4 to 15 come from the four groups before
// (W[t] = σ1(W[t-2]) + W[t-7] + σ0(W[t-15]) + W[t-16]).
__attribute__((target("sha,sse4.1,ssse3"))) void Sha256BlocksX86(uint32_t state[8], const uint8_t* data,
                                                                  size_t blocks) {
  // Each 32-bit word of the message is big-endian.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i w[4];  // the last four groups of message words, group g in w[g % 4]
    for (int g = 0; g < 16; ++g) {
      __m128i words;
      if (g < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byteSwap);
      } else {
        const __m128i w16 = w[g % 4];         // group g - 4: W[t-16 .. t-13]
        const __m128i w12 = w[(g + 1) % 4];   // group g - 3
        const __m128i w8 = w[(g + 2) % 4];    // group g - 2
        const __m128i w4 = w[(g + 3) % 4];    // group g - 1
        words = _mm_sha256msg1_epu32(w16, w12);                   // + σ0(W[t-15 ..])
        words = _mm_add_epi32(words, _mm_alignr_epi8(w4, w8, 4));  // + W[t-7 .. t-4]
        words = _mm_sha256msg2_epu32(words, w4);                  // + σ1(W[t-2 ..])
      }
      w[g % 4] = words;
      __m128i message = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kSha256Round[4 * g])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

#else

bool HaveX86ShaInstructions() { return false; }
void Sha256BlocksX86(uint32_t*, const uint8_t*, size_t) {}

#endif
