// Whether the tests run under AddressSanitizer, where every run of the program costs
// several times as much: the tests that repeat a run many times (random sessions, saves
// in a loop) repeat it fewer times there, and every time in the plain build.
#pragma once

namespace test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// How many times to repeat: `plain` in the plain build, `sanitized` under the sanitizers.
template <class N>
constexpr N repeats(N plain, N sanitized) {
  return kSanitized ? sanitized : plain;
}

}  // namespace test_support
