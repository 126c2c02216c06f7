// What the host's processor can do, for the paths built for more than the
// x86 baseline.
#pragma once

namespace platform {

// SSSE3's byte shuffles (always, where the lanes are not x86's own).
bool cpu_shuffles_bytes();
// AVX2's 256-bit integer lanes (never, where the lanes are not x86's own).
bool cpu_has_avx2();

}  // namespace platform
