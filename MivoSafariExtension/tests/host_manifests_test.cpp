// The host manifests as the installer writes them, checked against what each browser accepts
// (Chromium and Chrome: name of lower-case dotted words, absolute path, "stdio", origins
// "chrome-extension://<32 letters a-p>/" without wildcards; Firefox: the same name, path and type
// with "allowed_extensions" of add-on ids), and the installation's idempotence.
#include "mivo_safari_extension/host_manifests.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "mivo_testing/temp_dir.hpp"

namespace mivo_safari_extension {
namespace {

using nlohmann::json;

// A missing or malformed file makes the parse throw, which fails the test that asked for it.
json read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  return json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Collected as a set so that a manifest's keys can be compared as a whole: an extra key fails just
// like a missing one, and order plays no part.
std::set<std::string> keys(const json& object) {
  std::set<std::string> names;
  for (const auto& [key, value] : object.items()) names.insert(key);
  return names;
}

void expect_browser_format(Browser browser, const std::filesystem::path& file,
                           const std::filesystem::path& program) {
  SCOPED_TRACE(file.string());
  const json manifest = read_json(file);
  const std::string name = manifest.at("name");
  // Each dot must be followed by at least one more character, so "a..b", ".a" and "a." do not
  // match.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"([a-z0-9_]+(\.[a-z0-9_]+)*)"))) << name;
  // Browsers look a host up by its name, so the file must be called exactly that, plus ".json".
  EXPECT_EQ(file.filename(), name + ".json");
  EXPECT_FALSE(manifest.at("description").get<std::string>().empty());
  EXPECT_EQ(manifest.at("type"), "stdio");
  EXPECT_TRUE(std::filesystem::path(manifest.at("path").get<std::string>()).is_absolute());
  EXPECT_EQ(manifest.at("path"), program.string());
  // Firefox names the extensions it admits by id, the Chromium family by origin. Each format must
  // hold its own key and not the other's.
  if (browser == Browser::firefox) {
    EXPECT_EQ(keys(manifest),
              (std::set<std::string>{"name", "description", "path", "type", "allowed_extensions"}));
    // Exactly one extension is admitted. The check has to stop the test, because the next line
    // indexes the list.
    ASSERT_EQ(manifest.at("allowed_extensions").size(), 1u);
    EXPECT_TRUE(valid_firefox_extension_id(manifest["allowed_extensions"][0].get<std::string>()));
  } else {
    EXPECT_EQ(keys(manifest),
              (std::set<std::string>{"name", "description", "path", "type", "allowed_origins"}));
    ASSERT_EQ(manifest.at("allowed_origins").size(), 1u);
    EXPECT_TRUE(std::regex_match(manifest["allowed_origins"][0].get<std::string>(),
                                 std::regex(R"(chrome-extension://[a-p]{32}/)")));
  }
}

// Members are initialised in the order they are declared, and later ones are built from earlier
// ones, so the order must be kept. These are paths only: no browser folder exists until a test
// creates it.
struct Fixture {
  mivo_testing::TempDir dir;
  std::filesystem::path home = dir.path() / "home";
  std::filesystem::path config = home / ".config";
  std::filesystem::path program = dir.path() / "bin" / "mivo-extension-host";
  HostManifestSettings settings{program, std::string(kDefaultChromiumExtensionID),
                                std::string(kDefaultFirefoxExtensionID)};
  std::vector<ManifestLocation> locations = manifest_locations(home, config);
};

// Keeps the order of the results, so outcomes can be compared with the locations position by
// position.
std::vector<InstallResult::Outcome> outcomes(const std::vector<InstallResult>& results) {
  std::vector<InstallResult::Outcome> list;
  list.reserve(results.size());
  for (const InstallResult& result : results) list.push_back(result.outcome);
  return list;
}

using Outcome = InstallResult::Outcome;

TEST(HostManifests, LiveInEachBrowsersPerUserFolder) {
  Fixture f;
  // The other tests index this list as Chromium, Chrome, Firefox, so a change of order breaks them
  // too. The index checks below also need all three present.
  ASSERT_EQ(f.locations.size(), 3u);
  EXPECT_EQ(f.locations[0].file,
            f.config / "chromium/NativeMessagingHosts/com.ondrel.mivomac.extension.json");
  EXPECT_EQ(f.locations[1].file,
            f.config / "google-chrome/NativeMessagingHosts/com.ondrel.mivomac.extension.json");
  EXPECT_EQ(f.locations[2].file,
            f.home / ".mozilla/native-messaging-hosts/com.ondrel.mivomac.extension.json");
}

TEST(HostManifests, InstallsForPresentBrowsersInTheirFormatOnce) {
  Fixture f;
  // A browser counts as present when its own folder exists. Chrome's is left out here, so its
  // outcome is no_browser.
  std::filesystem::create_directories(f.config / "chromium");
  std::filesystem::create_directories(f.home / ".mozilla");
  EXPECT_EQ(outcomes(install_host_manifests(f.settings, f.locations)),
            (std::vector{Outcome::written, Outcome::no_browser, Outcome::written}));
  expect_browser_format(Browser::chromium, f.locations[0].file, f.program);
  expect_browser_format(Browser::firefox, f.locations[2].file, f.program);
  // An absent browser must not have its folder created, or the next run would take it for present.
  EXPECT_FALSE(std::filesystem::exists(f.config / "google-chrome"));
  EXPECT_EQ(read_json(f.locations[0].file)["allowed_origins"][0],
            "chrome-extension://nejjaolchfhcnifcggmbnlamheolipoi/");
  EXPECT_EQ(read_json(f.locations[2].file)["allowed_extensions"][0], "extension@mivo.ondrel.com");

  std::filesystem::create_directories(f.config / "google-chrome");
  // Running again with the same settings rewrites nothing; only the browser that has since
  // appeared gets its manifest.
  EXPECT_EQ(outcomes(install_host_manifests(f.settings, f.locations)),
            (std::vector{Outcome::unchanged, Outcome::written, Outcome::unchanged}));
  expect_browser_format(Browser::chrome, f.locations[1].file, f.program);

  // Both ids change, so all three manifests differ from the stored ones and are written again. "p"
  // is the last letter allowed in a Chromium id, and the braces hold the UUID form of a Firefox
  // id.
  f.settings.chromium_extension_id = std::string(32, 'p');
  f.settings.firefox_extension_id = "{12345678-90ab-cdef-1234-567890abcdef}";
  EXPECT_EQ(outcomes(install_host_manifests(f.settings, f.locations)),
            (std::vector{Outcome::written, Outcome::written, Outcome::written}));
  for (const ManifestLocation& location : f.locations)
    expect_browser_format(location.browser, location.file, f.program);
  // The folder may hold the manifest alone, so a temporary file left by any of the writes shows up
  // here.
  for (const auto& item : std::filesystem::directory_iterator(f.locations[0].file.parent_path()))
    EXPECT_EQ(item.path(), f.locations[0].file) << "left behind";
}

TEST(HostManifests, RefusesSettingsThatWouldAdmitOthers) {
  // Besides the wildcards these are an id of 31 letters, one in upper case, one ending in "z",
  // which lies outside a to p, and an empty one.
  for (const char* id : {"*", "chrome-extension://*/", "nejjaolchfhcnifcggmbnlamheolipo",
                         "NEJJAOLCHFHCNIFCGGMBNLAMHEOLIPOI", "nejjaolchfhcnifcggmbnlamheolipoz", ""})
    EXPECT_FALSE(valid_chromium_extension_id(id)) << id;
  for (const char* id : {"*", "*@mivo.ondrel.com", "extension@", "@mivo", "a b@c.d", "{1234}", ""})
    EXPECT_FALSE(valid_firefox_extension_id(id)) << id;

  Fixture f;
  for (const ManifestLocation& location : f.locations)
    std::filesystem::create_directories(location.browser_folder);
  // Settings are judged per browser: a bad Chromium id stops Chromium and Chrome, which share it,
  // while Firefox is still written with its own.
  f.settings.chromium_extension_id = "*";
  EXPECT_EQ(outcomes(install_host_manifests(f.settings, f.locations)),
            (std::vector{Outcome::refused, Outcome::refused, Outcome::written}));
  f.settings.chromium_extension_id = kDefaultChromiumExtensionID;
  // The program's path goes into each manifest, so a relative one refuses all three.
  f.settings.host_program = "relative/mivo-extension-host";
  EXPECT_EQ(outcomes(install_host_manifests(f.settings, f.locations)),
            (std::vector{Outcome::refused, Outcome::refused, Outcome::refused}));
  // Neither run may have written for Chromium. Firefox's manifest does exist by now, from the
  // first run.
  EXPECT_FALSE(std::filesystem::exists(f.locations[0].file));
}

TEST(HostManifests, AnUnwritableFolderFailsThatBrowserOnly) {
  Fixture f;
  for (const ManifestLocation& location : f.locations)
    std::filesystem::create_directories(location.browser_folder);
  // A plain file blocks the folder whoever runs the test, whereas permission bits would not stop
  // root.
  std::ofstream(f.config / "chromium" / "NativeMessagingHosts") << "a file where the folder goes";
  const auto results = install_host_manifests(f.settings, f.locations);
  EXPECT_EQ(outcomes(results), (std::vector{Outcome::failed, Outcome::written, Outcome::written}));
  // The failed result must carry a text saying what went wrong, since the failure is returned and
  // not thrown.
  EXPECT_FALSE(results[0].problem.empty());
}

}  // namespace
}  // namespace mivo_safari_extension
