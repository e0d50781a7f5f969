// Start-up helpers of the program entry: data-directory hardening, the event
// lines on standard output, the banner and the parent watchdog.
// emit_event_line may be called from any thread (one line per lock); the rest
// runs on the main thread during start-up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mivo_server/config.hpp"

namespace mivo_server {

namespace harden {
void set_owner_only_umask();
// Walks the tree (links neither changed nor followed) and sets directories to
// 0700 and everything else to 0600; returns how many paths changed.
std::uint64_t tighten_data_dir(const std::filesystem::path& dir);
// Replaces `path` with `text` in a file only its owner may read (0600); false when that fails.
bool write_owner_only(const std::filesystem::path& path, const std::string& text);
}  // namespace harden

inline constexpr std::uint64_t kUnknownModelSize = 2270000000;

// Writes the text and a line feed under the standard-output lock and flushes; failures are ignored.
void emit_event_line(const std::string& text);
std::string ready_event(const std::string& url, const std::optional<std::string>& fingerprint,
                        const std::vector<config::AdvertisedHost>& hosts);
std::string embeddings_downloading_event(std::uint64_t bytes, std::optional<std::uint64_t> total);
std::string embeddings_ready_event();
std::string embeddings_failed_event(const std::string& reason);
std::string embeddings_off_event();
// An AI endpoint start-up dropped as unusable: the endpoint text and why.
std::string ai_endpoint_skipped_event(const config::ConfigError& problem);

// The AI, backup, relay and embeddings banner lines.
std::vector<std::string> config_banner_lines(const config::ServerConfig& config);

// The data directory: the given one, else $HOME/.mivo/server (HOME unset: ".").
std::filesystem::path resolve_data_dir(const std::optional<std::string>& given, const char* home);

// Starts the detached "parent-watchdog" thread: every 2 s it checks that the
// starting parent is still our parent and that `watched` exists; otherwise it
// writes the farewell on standard error and ends the process with status 0.
void start_parent_watchdog(pid_t watched);

}  // namespace mivo_server
