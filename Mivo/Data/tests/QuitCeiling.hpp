// The longest a stop that the quit waits for may take in a test: the two seconds a quit may take,
// three times that under AddressSanitizer, whose instrumented code runs several times slower.
#pragma once

#include <QtGlobal>

namespace mivo::testing {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVO_QUIT_CEILING_UNDER_ASAN 1
#endif
#endif

#ifdef MIVO_QUIT_CEILING_UNDER_ASAN
inline constexpr qint64 kQuitCeilingMs = 6000;
#else
inline constexpr qint64 kQuitCeilingMs = 2000;
#endif

}  // namespace mivo::testing
