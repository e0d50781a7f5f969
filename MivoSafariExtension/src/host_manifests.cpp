/*
 * Builds each browser's native-messaging manifest and installs it where that browser looks for it.
 * For each location the installation checks in turn that the browser's folder exists, that the
 * settings it needs are valid and that the file differs from the wanted bytes, and only then
 * writes. Each location gets one result in the order given, and a failure at one does not stop the
 * others.
 */
#include "mivo_safari_extension/host_manifests.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <system_error>

#include "mivo_safari_extension/app_group_store.hpp"

namespace mivo_safari_extension {

namespace {

// Nothing when the file cannot be opened. That never equals the wanted bytes, so a missing
// manifest and an unreadable one both lead to a write.
std::optional<std::string> existing_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the manifest beside its final name and renames it into place, readable by everyone
// (browsers read it as the user, sandboxed helpers included).
void write_manifest(const std::filesystem::path& file, const std::string& bytes) {
  // The temporary file lies in the same folder because a rename is atomic only within one file
  // system. The process id keeps two installing processes from writing to the same temporary file.
  const std::filesystem::path temporary =
      file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) + ".new");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closed before the check, since buffered bytes may reach the disk only now and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out) throw StoreError("could not write " + temporary.string());
  }
  std::error_code error;
  // Set before the rename, so that the manifest does not appear under its final name with the
  // narrower permissions a strict umask gives.
  std::filesystem::permissions(temporary,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               error);
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    throw StoreError("could not replace " + file.string());
  }
}

// The reason not to install for this browser, or an empty text when there is none. Only the id
// that the browser uses is checked, so a bad Firefox id does not hold back Chromium or Chrome.
std::string refusal(Browser browser, const HostManifestSettings& settings) {
  if (!settings.host_program.is_absolute()) return "the host program's path is not absolute";
  if (browser == Browser::firefox) {
    if (!valid_firefox_extension_id(settings.firefox_extension_id))
      return "the Firefox extension id is not valid";
  } else if (!valid_chromium_extension_id(settings.chromium_extension_id)) {
    return "the Chromium extension id is not valid";
  }
  return {};
}

}  // namespace

std::string_view browser_name(Browser browser) {
  switch (browser) {
    case Browser::chromium:
      return "Chromium";
    case Browser::chrome:
      return "Chrome";
    case Browser::firefox:
      return "Firefox";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

bool valid_chromium_extension_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (const char c : id)
    if (c < 'a' || c > 'p') return false;
  return true;
}

// The whole text must match one of the two forms, so "name@domain" with anything before or after
// it fails. The length is tested first, which keeps long input away from the regex matching; the
// patterns are compiled once, on first use.
bool valid_firefox_extension_id(std::string_view id) {
  static const std::regex email(R"([A-Za-z0-9._+\-]+@[A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)*)");
  static const std::regex uuid(
      R"(\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\})");
  const std::string text(id);
  return id.size() <= 80 && (std::regex_match(text, email) || std::regex_match(text, uuid));
}

nlohmann::json host_manifest(Browser browser, const HostManifestSettings& settings) {
  nlohmann::json manifest = {{"name", kHostName},
                             {"description", kHostDescription},
                             {"path", settings.host_program.string()},
                             {"type", "stdio"}};
  // Firefox lists bare add-on ids, while Chromium and Chrome list origins, which need the scheme
  // and the closing slash. Each browser reads only its own key.
  if (browser == Browser::firefox) {
    manifest["allowed_extensions"] = nlohmann::json::array({settings.firefox_extension_id});
  } else {
    manifest["allowed_origins"] =
        nlohmann::json::array({"chrome-extension://" + settings.chromium_extension_id + "/"});
  }
  return manifest;
}

// Chromium and Chrome follow the configuration folder, whereas Firefox's folder lies directly
// under home and ignores it.
std::vector<ManifestLocation> manifest_locations(const std::filesystem::path& home,
                                                 const std::filesystem::path& config_home) {
  const std::string file = std::string(kHostName) + ".json";
  return {
      {Browser::chromium, config_home / "chromium", config_home / "chromium" / "NativeMessagingHosts" / file},
      {Browser::chrome, config_home / "google-chrome",
       config_home / "google-chrome" / "NativeMessagingHosts" / file},
      {Browser::firefox, home / ".mozilla", home / ".mozilla" / "native-messaging-hosts" / file},
  };
}

std::vector<InstallResult> install_host_manifests(const HostManifestSettings& settings,
                                                  const std::vector<ManifestLocation>& locations) {
  std::vector<InstallResult> results;
  for (const ManifestLocation& location : locations) {
    InstallResult result{location.browser, location.file, InstallResult::Outcome::written, {}};
    std::error_code error;
    // Checked before the settings, so a browser that is not there is reported as such even when
    // its id is wrong. A folder that cannot be examined counts as missing, as the error code form
    // does not throw.
    if (!std::filesystem::is_directory(location.browser_folder, error)) {
      result.outcome = InstallResult::Outcome::no_browser;
    } else if (std::string problem = refusal(location.browser, settings); !problem.empty()) {
      result.outcome = InstallResult::Outcome::refused;
      result.problem = std::move(problem);
    } else {
      // The JSON library keeps object keys sorted, so equal settings give equal bytes and the
      // comparison below can recognise an installed manifest. A manifest with the same content but
      // other spacing is rewritten.
      const std::string bytes = host_manifest(location.browser, settings).dump(2) + "\n";
      if (existing_bytes(location.file) == bytes) {
        result.outcome = InstallResult::Outcome::unchanged;
      } else {
        try {
          // Creates only the hosts folder inside the browser's own folder, which is known to exist
          // by now.
          std::filesystem::create_directories(location.file.parent_path(), error);
          if (error) throw StoreError("could not create " + location.file.parent_path().string());
          write_manifest(location.file, bytes);
        } catch (const StoreError& failure) {
          result.outcome = InstallResult::Outcome::failed;
          result.problem = failure.what();
        }
      }
    }
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace mivo_safari_extension
