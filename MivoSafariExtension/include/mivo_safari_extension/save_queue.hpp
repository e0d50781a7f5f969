// The app-group save queues: names shared by the extension handler and the application, and the
// one stored format of a queue (a JSON list of text-to-text objects, oldest first). Pure
// functions but `new_request_key` (which reads the system's randomness); any thread may call them.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_safari_extension {

// The app group's suite: its file and lock file are named after it.
inline constexpr std::string_view kSuiteName = "group.com.ondrel.MivoMac";
// Written by the extension handler.
inline constexpr std::string_view kSafariSavesKey = "pendingSafariSaves";
// Written by the share extension; also the application's retry queue.
inline constexpr std::string_view kShareSavesKey = "pendingShareSaves";

// One queued page: "url" (never empty), "title" and "requestKey" from the handler; other writers
// may add keys, which readers carry along unchanged.
using SaveEntry = std::map<std::string, std::string, std::less<>>;
using SaveQueue = std::vector<SaveEntry>;

// The page's idempotency key: its save is sent with it, however often, so that the server keeps
// the page once. The handler gives every page it queues one; the application gives one to a page
// queued without a usable one before it first sends it.
inline constexpr std::string_view kRequestKeyField = "requestKey";

// A fresh key: 128 random bits in the form of an upper-case UUID.
std::string new_request_key();
// The entry's key when it is usable as a request header (1 to 64 letters, digits, '-' or '_');
// empty otherwise.
std::string_view request_key(const SaveEntry& entry);

// The queue a stored value holds, or nothing when the value is not a list whose every element is
// an object of text values (the value is then unreadable).
std::optional<SaveQueue> decode_queue(const nlohmann::json& value);
nlohmann::json encode_queue(const SaveQueue& queue);

}  // namespace mivo_safari_extension
