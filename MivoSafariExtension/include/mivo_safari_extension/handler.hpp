// The extension handler's core: one message in, one reply out. A message is a JSON object (any
// other value, or none, is "no message"); the reply is an object of text values with "status"
// and, for errors, "message". A save of a web address (absolute http or https with a host, at
// most kMaxURLLength bytes, no spaces or control characters: what the application can save) hands
// its entry to `append`, which opens the shared queue and appends to it; any other address is
// refused with an error reply, never queued. Nothing is kept between messages. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "mivo_safari_extension/save_queue.hpp"

namespace mivo_safari_extension {

inline constexpr std::string_view kNoURLMessage = "No URL was provided.";
inline constexpr std::string_view kQueueUnavailableMessage =
    "Mivo could not access its shared capture queue.";
inline constexpr std::string_view kNotWebAddressMessage =
    "Mivo can only save web pages (http or https addresses).";
inline constexpr std::string_view kURLTooLongMessage = "This address is too long for Mivo to save.";
inline constexpr std::string_view kQueueFullMessage =
    "Mivo's capture queue is full. Open Mivo to save the pages waiting in it, then try again.";

inline constexpr std::size_t kMaxURLLength = 8192;

// Whether the handler queues `url`; see above.
bool savable_web_address(std::string_view url);

enum class AppendOutcome { appended, full, unavailable };

// Appends one entry at the end of the shared save queue: `full` when the queue has no room left,
// `unavailable` when it cannot be opened or written (nothing was appended then).
using AppendToQueue = std::function<AppendOutcome(const SaveEntry&)>;

nlohmann::json handle_message(const std::optional<nlohmann::json>& message, const AppendToQueue& append);

// What the log may say of a message: the action when it is one the handler knows ("saveURL",
// "getStatus"), "unknown action" for any other action, "no action" when the message has none
// and "no message". Never the URL, the title or other text of the message.
std::string_view loggable_action(const std::optional<nlohmann::json>& message);

// Appends to the save queue of the app group store in `folder` (see AppGroupStore::append); the
// entry gets a fresh request key unless it has a usable one. With `sync` the entry is on disk
// when `appended` is returned; without, once sync_app_group has returned true.
AppendOutcome append_to_app_group(const std::filesystem::path& folder, const SaveEntry& entry,
                                  bool sync = true);
// Syncs the entries appended to the store in `folder` to disk; false when that failed.
bool sync_app_group(const std::filesystem::path& folder);

}  // namespace mivo_safari_extension
