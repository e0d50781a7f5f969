// The extension handler's core: one message in, one reply out. A message is a JSON object (any
// other value, or none, is "no message"); the reply is an object of text values with "status"
// and, for errors, "message". A save hands its entry to `append`, which opens the shared queue
// and appends to it; nothing else is touched and nothing is kept between messages. Any thread.
#pragma once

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

// Appends one entry at the end of the shared save queue; false when the queue cannot be opened
// or written (nothing was appended then).
using AppendToQueue = std::function<bool(const SaveEntry&)>;

nlohmann::json handle_message(const std::optional<nlohmann::json>& message, const AppendToQueue& append);

// What the log may say of a message: the action when it is one the handler knows ("saveURL",
// "getStatus"), "unknown action" for any other action, "no action" when the message has none
// and "no message". Never the URL, the title or other text of the message.
std::string_view loggable_action(const std::optional<nlohmann::json>& message);

// Appends to the save queue of the app group store in `folder` (see AppGroupStore); an
// unreadable stored queue is kept aside and a new list starts.
bool append_to_app_group(const std::filesystem::path& folder, const SaveEntry& entry);

}  // namespace mivo_safari_extension
