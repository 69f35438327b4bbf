// KR_TEST_ASAN is 1 in a build with AddressSanitizer (which refuses an address-space limit and
// lays out memory its own way), for the tests that must know.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_TEST_ASAN 1
#endif
#endif
