#pragma once

// TORVEX_UNDER_SANITIZER is 1 in an AddressSanitizer or ThreadSanitizer
// build, by GCC's macros or clang's feature test (clang defines neither of
// GCC's), so that code judging its own memory or timing can tell.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TORVEX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TORVEX_UNDER_SANITIZER 1
#endif
#endif
#ifndef TORVEX_UNDER_SANITIZER
#define TORVEX_UNDER_SANITIZER 0
#endif
