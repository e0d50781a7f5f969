// Media objects: staged uploads, content-addressed blobs, metadata records.
#include <fstream>
#include <thread>

#include "fixture.hpp"

namespace mivo_test {
namespace {

using mivo_server_store::service::Bytes;
using mivo_server_store::service::MediaFinalizeInput;
using mivo_server_store::service::MediaStatus;
using mivo_server_store::service::StoreServiceError;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Media : public StoreTest {
 protected:
  // Leaves an object with its bytes staged but not finalized, and returns its id. A size given
  // here is the declared one and may differ from the content's length, which is noticed only at
  // finalize.
  std::string upload(const std::string& content, std::optional<std::uint64_t> size = {},
                     std::optional<std::string> role = {}) {
    const auto rec = sqlite->create_media_object(
        {"image/png", "private", std::nullopt, std::move(role), std::nullopt, size.value_or(content.size())});
    sqlite->write_media_blob(rec.id, bytes(content));
    return rec.id;
  }
  fs::path blobs() const { return dir.path() / "store" / "media" / "blobs"; }
  // The walk is recursive because blobs lie in subdirectories; directories themselves are not
  // counted.
  std::size_t blob_files() const {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(blobs())) n += e.is_regular_file();
    return n;
  }
};

TEST_F(Media, IdenticalContentSharesOneBlobUntilTheLastDelete) {
  const auto a = upload("same");
  const auto b = upload("same");
  EXPECT_EQ(sqlite->finalize_media_object(a, {}).status, MediaStatus::Available);
  sqlite->finalize_media_object(b, {});
  EXPECT_EQ(blob_files(), 1u);
  EXPECT_EQ(*sqlite->read_media_blob(b), bytes("same"));
  // Both objects refer to one file, so the first delete must leave it for b, and only the second
  // may remove it.
  EXPECT_TRUE(sqlite->delete_media_object(a));
  EXPECT_EQ(*sqlite->read_media_blob(b), bytes("same"));
  EXPECT_TRUE(sqlite->delete_media_object(b));
  EXPECT_FALSE(sqlite->delete_media_object(b));
  EXPECT_EQ(blob_files(), 0u);
  // Stricter than the count above: the subdirectory that held the blob has to go as well.
  EXPECT_TRUE(fs::is_empty(blobs()));
}

TEST_F(Media, FinalizeChecksSizeAndState) {
  // Five bytes against a declared four: staging accepts them, and finalize refuses them.
  const auto id = upload("12345", 4);
  try {
    sqlite->finalize_media_object(id, {});
    // Reached only when finalize did not throw.
    ADD_FAILURE();
  } catch (const StoreServiceError& e) {
    EXPECT_EQ(e.kind(), StoreServiceError::Kind::Invalid);
    EXPECT_EQ(std::string(e.message()), "media `" + id + "`: size mismatch (expected 4 bytes, uploaded 5)");
  }
  // The refused finalize leaves the object pending and its bytes unreadable, so a corrected upload
  // under the same id can still succeed.
  EXPECT_EQ(sqlite->get_media_object(id)->status, MediaStatus::Pending);
  EXPECT_FALSE(sqlite->read_media_blob(id));
  sqlite->write_media_blob(id, bytes("1234"));
  sqlite->finalize_media_object(id, {});
  try {
    // The first finalize used up the staged file, so a second one finds nothing to work on and
    // reports NotFound.
    sqlite->finalize_media_object(id, {});
    ADD_FAILURE();
  } catch (const StoreServiceError& e) {
    EXPECT_EQ(e.kind(), StoreServiceError::Kind::NotFound);
    EXPECT_EQ(std::string(e.message()), "no staged upload for media `" + id + "`");
  }
  // The lambda turns the outcome into text: the error's message, or an empty string if the write
  // went through, which would fail the comparison.
  EXPECT_EQ(std::string([&] {
              try {
                sqlite->write_media_blob(id, bytes("x"));
              } catch (const StoreServiceError& e) {
                return std::string(e.message());
              }
              return std::string();
            }()),
            "Media has already been finalized");
  EXPECT_THROW(sqlite->write_media_blob("nope", bytes("x")), StoreServiceError);
}

TEST_F(Media, ExpectedDigestIsCaseInsensitive) {
  const std::string digest = "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824";  // "hello"
  library->begin_upload("m", "attachment", std::nullopt, std::nullopt, digest);
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // finalize reads it.
  std::ofstream(library->staging_path("m")) << "hello";
  EXPECT_EQ(library->finalize_upload("m").sha256,
            "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  // A well-formed digest that does not match the content: finalize must throw and also remove the
  // staged file.
  library->begin_upload("n", "attachment", std::nullopt, std::nullopt, std::string(64, 'a'));
  std::ofstream(library->staging_path("n")) << "hello";
  EXPECT_THROW(library->finalize_upload("n"), mivo_server_store::store::ServerStoreError);
  EXPECT_FALSE(fs::exists(library->staging_path("n")));
}

// A digest taken while the upload arrived is what finalize records, without reading the file again;
// once the staged file is another file (written anew, or another upload moved over it) the file is
// hashed again.
TEST_F(Media, FinalizeTakesTheDigestOfTheFileAsItArrived) {
  const std::string body = "streamed body";
  const auto [real, size] = [&] {
    mivo_server_store::store::Sha256Stream hash;
    hash.update(body.data(), body.size());
    return hash.finish();
  }();
  const std::string marked(64, 'e');  // not the body's digest: shows which digest finalize took
  // Each call writes a new file at a new path, so two spools with equal content are still
  // different files.
  const auto spool = [&](const std::string& content) {
    auto path = sqlite->new_upload_spool();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
  const auto reserve = [&] {
    return sqlite
        ->create_media_object({"image/png", "private", std::nullopt, std::nullopt, std::nullopt, size})
        .id;
  };

  const auto taken = reserve();
  // The size is right and the digest deliberately wrong. Finding the wrong digest in the record
  // proves that finalize took it over without hashing the file.
  sqlite->stage_media_file(taken, spool(body), mivo_server_store::service::SpoolDigest{marked, size});
  sqlite->finalize_media_object(taken, {});
  EXPECT_EQ(library->media_object(taken)->sha256, marked);

  const auto rewritten = reserve();
  sqlite->stage_media_file(rewritten, spool(body), mivo_server_store::service::SpoolDigest{marked, size});
  // The same bytes are staged again, so neither size nor content tells the files apart. The digest
  // handed over earlier must be dropped all the same.
  sqlite->write_media_blob(rewritten, bytes(body));
  sqlite->finalize_media_object(rewritten, {});
  EXPECT_EQ(library->media_object(rewritten)->sha256, real);

  const auto replaced = reserve();
  sqlite->stage_media_file(replaced, spool(body), mivo_server_store::service::SpoolDigest{marked, size});
  // The rename goes past the store's own methods, so the store gets no call that could cancel the
  // digest; finalize has to notice from the file itself that it was replaced.
  fs::rename(spool(body), library->staging_path(replaced));
  sqlite->finalize_media_object(replaced, {});
  EXPECT_EQ(library->media_object(replaced)->sha256, real);
  EXPECT_EQ(*sqlite->read_media_blob(replaced), bytes(body));

  // A digest of another size than the file's is not kept.
  const auto other_size = reserve();
  // The object was reserved with the true size, so finalize passes its size check and hashes the
  // file; only the digest with the wrong size is discarded.
  sqlite->stage_media_file(other_size, spool(body),
                           mivo_server_store::service::SpoolDigest{marked, size + 1});
  sqlite->finalize_media_object(other_size, {});
  EXPECT_EQ(library->media_object(other_size)->sha256, real);
}

TEST_F(Media, MetadataRecordShapesTheAnswer) {
  const auto id = upload("img", std::nullopt, std::string("thumbnail"));
  auto rec = sqlite->get_media_object(id);
  // The role given at creation comes back as the slot; without a role, as for the last object of
  // this test, the slot is absent.
  EXPECT_EQ(rec->slot, "thumbnail");
  EXPECT_EQ(rec->visibility, "private");
  MediaFinalizeInput input;
  input.bookmark_id = "b1";
  // The height is 2^32, one more than an unsigned 32-bit number can hold, and would wrap to 0. The
  // duration is negative. Each is left out on its own, while finalize succeeds and the width is
  // kept.
  input.client_metadata = Json{{"width", 640}, {"height", 4294967296LL}, {"durationMs", -3}};
  rec = sqlite->finalize_media_object(id, input);
  EXPECT_EQ(rec->bookmark_id, "b1");
  EXPECT_EQ(rec->width, 640u);
  EXPECT_FALSE(rec->height);  // beyond 32 bits: absent, not wrapped
  EXPECT_FALSE(rec->duration_ms);
  EXPECT_EQ(rec->size_bytes, 3u);
  const auto plain = upload("x");
  EXPECT_FALSE(sqlite->get_media_object(plain)->slot);
}

TEST_F(Media, ContentKeysAndStagingNamesAreSafe) {
  const auto& media = library->media();
  // The slash, the dot and the space each become an underscore, and so does é, which counts as one
  // character although UTF-8 stores it in two bytes.
  EXPECT_EQ(media.staging_path("a/b.c é").filename(), "a_b_c__");
  EXPECT_THROW(media.blob_path("../../etc/passwd"), mivo_server_store::store::ServerStoreError);
  // The length is right, but upper-case digits are refused, so one digest cannot name two
  // different paths.
  EXPECT_THROW(media.blob_path(std::string(64, 'A')), mivo_server_store::store::ServerStoreError);
  EXPECT_EQ(media.blob_path(std::string(64, 'a')).parent_path().filename(), "aa");
}

TEST_F(Media, DeleteAndFinalizeOfSharedContentNeverLoseTheBlob) {
  // Race a delete of one object against the finalize of another with the same bytes.
  for (int round = 0; round < 20; ++round) {
    const auto first = upload("shared");
    sqlite->finalize_media_object(first, {});
    const auto second = upload("shared");
    std::thread deleter([&] { sqlite->delete_media_object(first); });
    std::thread finalizer([&] { sqlite->finalize_media_object(second, {}); });
    deleter.join();
    finalizer.join();
    ASSERT_TRUE(sqlite->read_media_blob(second)) << round;
    // Removes the last user of the blob, so the next round starts again without the file.
    sqlite->delete_media_object(second);
  }
}

TEST_F(Media, LiveBlobsSkipMissingFiles) {
  const auto a = upload("a");
  const auto b = upload("b");
  sqlite->finalize_media_object(a, {});
  sqlite->finalize_media_object(b, {});
  // Removes the file without telling the store, leaving b's record finalized but without content.
  fs::remove(library->blob_path(library->media_object(b)->sha256.value()));
  const auto live = library->live_media_blobs();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].id, a);
  EXPECT_FALSE(sqlite->read_media_blob(b));
  // The counts come from the records, so b is still counted although its blob is neither listed
  // nor readable.
  EXPECT_EQ(library->live_counts().media_objects, 2u);
}

TEST_F(Media, OpenedBlobsReadInPiecesAndOutliveADelete) {
  const auto pending = upload("not yet");
  // An object not yet finalized and an unknown id both give an empty result, not an error.
  EXPECT_FALSE(sqlite->open_media_blob(pending));
  EXPECT_FALSE(sqlite->open_media_blob("no-such-id"));

  const std::string content = "0123456789abcdef-streamed";
  const auto id = upload(content);
  sqlite->finalize_media_object(id, {});
  auto file = sqlite->open_media_blob(id);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), content.size());
  // A reader holding the file still gets every byte after the object (and its blob) is deleted.
  EXPECT_TRUE(sqlite->delete_media_object(id));
  EXPECT_FALSE(sqlite->open_media_blob(id));
  std::string got;
  // The buffer is smaller than the content: 25 bytes arrive as six pieces of 4 and one of 1, and
  // then a read of 0 ends the loop.
  char piece[4];
  while (const auto n = file->read(piece, sizeof piece)) got.append(piece, n);
  EXPECT_EQ(got, content);

  const auto gone = upload("gone");
  sqlite->finalize_media_object(gone, {});
  // A finalized object whose file has vanished is answered like an unknown one.
  fs::remove(library->blob_path(library->media_object(gone)->sha256.value()));
  EXPECT_FALSE(sqlite->open_media_blob(gone));
}

}  // namespace
}  // namespace mivo_test
