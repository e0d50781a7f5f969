#include "mivo_server/upload_spool.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "mivo_base/hex.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server {
namespace {

std::string sha256_of(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return mivo_base::hex::encode(std::span<const std::uint8_t>(digest.data(), length));
}

mivo_base::UniqueFd open_new(const std::filesystem::path& path) {
  return mivo_base::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

// How much of each block handed over is filled.
struct Fills {
  const char* name;
  std::vector<std::size_t> used;
};

class UploadSpoolFills : public ::testing::TestWithParam<Fills> {};

// The file holds the blocks' filled bytes in the order handed over, and the digest and size are
// those of exactly these bytes, however many blocks (more than are ever queued at once) and however
// full each one is.
TEST_P(UploadSpoolFills, WritesAndHashesTheBytesInOrder) {
  mivo_testing::TempDir dir;
  const auto path = dir.file("spool");
  UploadSpool spool(open_new(path));
  std::string sent;
  for (std::size_t i = 0; i < GetParam().used.size(); ++i) {
    auto block = spool.spare();
    ASSERT_EQ(block.size(), UploadSpool::kBlockSize);
    const auto used = GetParam().used[i];
    for (std::size_t k = 0; k < used; ++k) block[k] = static_cast<char>((k * 31 + i * 7) & 0xff);
    sent.append(block.data(), used);
    ASSERT_TRUE(spool.add(std::move(block), used));
  }
  auto outcome = spool.finish();
  ASSERT_TRUE(std::holds_alternative<UploadSpool::Written>(outcome)) << std::get<std::string>(outcome);
  const auto& written = std::get<UploadSpool::Written>(outcome);
  EXPECT_EQ(written.size, sent.size());
  EXPECT_EQ(written.sha256, sha256_of(sent));
  std::ifstream in(path, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(stored == sent) << stored.size() << " bytes stored of " << sent.size();
}

constexpr std::size_t kFull = UploadSpool::kBlockSize;
INSTANTIATE_TEST_SUITE_P(Blocks, UploadSpoolFills,
                         ::testing::Values(Fills{"nothing", {}}, Fills{"one_byte", {1}},
                                           Fills{"empty_block_between", {7, 0, 9}},
                                           Fills{"full_then_part", {kFull, kFull, 12345}},
                                           Fills{"many_full", std::vector<std::size_t>(40, kFull)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed write ends the upload: the bytes after it are refused, and finish tells why.
TEST(UploadSpool, AFailedWriteRefusesTheRestAndIsReported) {
  mivo_base::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!full) GTEST_SKIP() << "no /dev/full";
  UploadSpool spool(std::move(full));
  bool refused = false;
  // The write fails on its own thread: some blocks may be taken before the refusal shows.
  for (int i = 0; i < 1000 && !refused; ++i) refused = !spool.add(spool.spare(), UploadSpool::kBlockSize);
  EXPECT_TRUE(refused);
  auto outcome = spool.finish();
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
  EXPECT_EQ(std::get<std::string>(outcome), std::generic_category().message(ENOSPC));
}

}  // namespace
}  // namespace mivo_server
