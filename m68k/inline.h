#pragma once
// Attributes the interpreter's headers rely on to keep an instruction's RAM path one
// straight function.
#define M68K_INLINE inline __attribute__((always_inline))
#define M68K_LAMBDA __attribute__((always_inline))
#define M68K_LIKELY(x) __builtin_expect(!!(x), 1)
