// Fetching a model repository's files from the model hub into a local folder.
//
// Each file comes from "{base_url}/{repo}/resolve/{revision}/{path}" into "{path}.part" beside its
// final place, resumes a partial ".part" with a Range request, is checked against its SHA-256 and
// only then renamed into place. Files already in place are left alone.
//
// Threads: `fetch_missing` blocks its caller for the whole transfer; separate calls may run on
// separate threads as long as they write to separate folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace mivo_embed {

class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HubSettings {
  std::string base_url = "https://huggingface.co";
  long connect_timeout_seconds = 30;
  long stall_timeout_seconds = 60;  // a transfer slower than 1 byte/s for this long fails
};

struct ModelFile {
  std::string path;    // relative to the repository root, "/"-separated
  std::string sha256;  // lowercase hex; empty: the digest the hub announces for the file is used
};

struct ModelSource {
  std::string name;      // the embedder's model name, and the folder under the models folder
  std::string repo;      // "owner/name" on the hub
  std::string revision;  // a commit id pins the files
  std::vector<ModelFile> files;
  std::size_t dim = 0;               // output vector size the configuration must show
  std::uint64_t expected_bytes = 0;  // about how much the folder holds when complete
  std::size_t max_tokens = 512;      // input limit, special tokens included

  static ModelSource bge_m3();
};

// Downloads every file of `source` that `dest_dir` lacks. Throws DownloadError with a message
// naming the file on a network failure, an HTTP error status, a checksum mismatch or a file-system
// failure; a complete file is never left half-written under its final name.
void fetch_missing(const ModelSource& source, const HubSettings& hub, const std::filesystem::path& dest_dir);

}  // namespace mivo_embed
