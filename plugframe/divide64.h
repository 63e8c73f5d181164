// 64-bit division for 32-bit x86 DLLs, in one small routine instead of the
// compiler run-time's five separate ones (about 2.5 KB). Used through the
// run-time's own entry points (__udivdi3 ...) by plugframe/win32/dll_entry.cpp;
// portable, so it is tested natively.
#pragma once

#include <cstdint>

namespace plug {

// n / d and, when `rem` is not null, n % d. `d` must not be 0.
inline uint64_t udivmod64(uint64_t n, uint64_t d, uint64_t* rem) {
    uint64_t q = 0;
    if ((n >> 32) == 0 && (d >> 32) == 0) {
        q = static_cast<uint32_t>(n) / static_cast<uint32_t>(d);
        n = static_cast<uint32_t>(n) % static_cast<uint32_t>(d);
    } else if (d <= n) {
        // Leading zeros from the halves: __builtin_clzll itself may be a call.
        const auto leading_zeros = [](uint64_t x) {
            const auto hi = static_cast<uint32_t>(x >> 32);
            return hi != 0 ? __builtin_clz(hi) : 32 + __builtin_clz(static_cast<uint32_t>(x));
        };
        int shift = leading_zeros(d) - leading_zeros(n);
        d <<= shift;
        for (; shift >= 0; --shift) {
            q <<= 1;
            if (n >= d) {
                n -= d;
                q |= 1;
            }
            d >>= 1;
        }
    }
    if (rem != nullptr) *rem = n;
    return q;
}

// Truncating signed division, remainder with the sign of `a`, through
// `Unsigned` (udivmod64 itself, or one shared copy of it).
template <uint64_t (*Unsigned)(uint64_t, uint64_t, uint64_t*) = udivmod64>
inline int64_t divmod64(int64_t a, int64_t b, int64_t* rem) {
    const uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    const uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    uint64_t r = 0;
    uint64_t q = Unsigned(ua, ub, &r);
    if ((a < 0) != (b < 0)) q = 0 - q;
    if (a < 0) r = 0 - r;
    if (rem != nullptr) *rem = static_cast<int64_t>(r);
    return static_cast<int64_t>(q);
}

}  // namespace plug
