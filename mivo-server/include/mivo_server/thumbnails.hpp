// Image thumbnails for media variants: decode JPEG, PNG or WebP bytes, fit
// them in a square box and encode a JPEG. Blocking; run on the blocking pool.
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivo_server::thumbnails {

// Images with more pixels than this are not decoded (no decompression bombs).
inline constexpr std::uint64_t kMaxPixels = 100'000'000;

// The JPEG (quality 82) of the image scaled down to fit `box` by `box` pixels,
// keeping its aspect ratio (never enlarged), or nothing when the bytes are not
// a JPEG, PNG or WebP image that decodes within the pixel cap.
std::optional<std::string> jpeg_thumbnail(std::string_view bytes, int box);

}  // namespace mivo_server::thumbnails
