// The native-messaging host manifests that let Chromium, Chrome and Firefox start
// mivo-extension-host for our extension, and their installation into each browser's per-user
// folder. A manifest names the program by its absolute path and admits our extension alone (by
// its id; never a pattern). Installing is idempotent: an equal manifest is left untouched, a
// different one replaced atomically; a browser whose per-user folder does not exist is skipped.
// Any thread; two installs of the same files at once end with one of them in place.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_safari_extension {

// The host's name as the extension asks for it (the manifest file is "<name>.json").
inline constexpr std::string_view kHostName = "com.ondrel.mivomac.extension";
inline constexpr std::string_view kHostDescription = "Mivo extension handler";
// Our extension's ids; settings may replace them (an unpacked development copy has its own).
inline constexpr std::string_view kDefaultChromiumExtensionID = "nejjaolchfhcnifcggmbnlamheolipoi";
inline constexpr std::string_view kDefaultFirefoxExtensionID = "extension@mivo.ondrel.com";

enum class Browser { chromium, chrome, firefox };
std::string_view browser_name(Browser browser);

struct HostManifestSettings {
  std::filesystem::path host_program;  // absolute
  std::string chromium_extension_id;   // Chromium and Chrome: 32 letters a to p
  std::string firefox_extension_id;    // an add-on id: "name@domain" or "{uuid}"
};

bool valid_chromium_extension_id(std::string_view id);
bool valid_firefox_extension_id(std::string_view id);

// The manifest for `browser`; the settings must be valid.
nlohmann::json host_manifest(Browser browser, const HostManifestSettings& settings);

struct ManifestLocation {
  Browser browser;
  std::filesystem::path browser_folder;  // the browser's per-user folder; skipped when missing
  std::filesystem::path file;            // the manifest inside it
};

// Where each browser looks for per-user hosts, under the home folder and the configuration
// folder ($XDG_CONFIG_HOME, or ~/.config).
std::vector<ManifestLocation> manifest_locations(const std::filesystem::path& home,
                                                 const std::filesystem::path& config_home);

struct InstallResult {
  enum class Outcome { written, unchanged, no_browser, refused, failed };
  Browser browser;
  std::filesystem::path file;
  Outcome outcome;
  std::string problem;  // for refused and failed
};

// Installs the manifest of every browser at `locations`. A setting that is not valid (a relative
// program path, an id of the wrong form) refuses the browsers it concerns.
std::vector<InstallResult> install_host_manifests(const HostManifestSettings& settings,
                                                  const std::vector<ManifestLocation>& locations);

}  // namespace mivo_safari_extension
