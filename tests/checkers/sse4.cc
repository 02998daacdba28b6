// An object that runs SSE4.1 and SSE4.2, for the check of what units run.
#include <nmmintrin.h>

#include <cstdint>

uint32_t sse4sum(const unsigned char *p, __m128i a, __m128i b)
{
	uint32_t c = _mm_crc32_u8(0, p[0]);
	return c + static_cast<uint32_t>(_mm_testz_si128(a, b));
}
