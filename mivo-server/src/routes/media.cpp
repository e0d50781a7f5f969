/*
 * Takes media from upload to download. An upload-url request reserves an object with a declared
 * size, the upload streams into a spool file, finalize completes the record, and a read URL leads
 * to the content. Tokens minted from the pairing token, each for one purpose, admit upload and
 * content requests. open_upload creates the UploadSink that upload_bytes later finds in
 * request.sink, finishes on the blocking pool and hands to the store. Thumbnails are made on first
 * request and cached as files, which delete_media removes with the object.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>
#include <variant>
#include <vector>

#include "mivo_base/unique_fd.hpp"
#include "mivo_server/media_token.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/thumbnails.hpp"
#include "mivo_server/upload_spool.hpp"
#include "mivo_server/util.hpp"
#include "routes/media_sync_routes.hpp"
#include "routes/record_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::media {
namespace {

namespace fs = std::filesystem;
using envelope::ServerApiError;
using media_token::MediaTokenPurpose;
using nlohmann::json;

// variant_box relies on this order, and the names also become part of the cached file names.
constexpr const char* kVariants[] = {"thumb_160", "thumb_320", "thumb_640"};

ServerApiError bad_token(const ExchangePtr& ex) {
  return ServerApiError(ex->ids, 403, "invalid_media_token", "Media URL is invalid or expired");
}
ServerApiError invalid(const ExchangePtr& ex, std::string message) {
  return ServerApiError(ex->ids, 400, "invalid_request", std::move(message));
}

std::optional<std::string> verified_id(const AppState& state, std::string_view token,
                                       MediaTokenPurpose purpose) {
  // Why a token failed is dropped here, so callers can only give the one bad_token answer. Token
  // times are in seconds, hence the division: 5999 ms is second 5.
  auto result =
      media_token::verify_at(state.config->pairing_token, token, purpose, state.clock->unix_millis() / 1000);
  if (auto* id = std::get_if<std::string>(&result)) return std::move(*id);
  return std::nullopt;
}

std::string iso_in(const mivo_server_store::time::Clock& clock, std::int64_t seconds) {
  return util::iso8601_from_unix_millis(clock.unix_millis() + seconds * 1000);
}

std::string base_url(const AppState& state, const http::Request& request) {
  return base_url_with_authority(*state.config, request, request.authority);
}

// read_url and content both ask this, so a URL names a variant only for types that content will
// scale.
bool is_variant_image(const std::string& mime) {
  return mime == "image/jpeg" || mime == "image/png" || mime == "image/webp";
}

// The box edge of a variant name, or 0 when the name is not a variant.
int variant_box(const std::string& name) {
  if (name == kVariants[0]) return 160;
  if (name == kVariants[1]) return 320;
  if (name == kVariants[2]) return 640;
  return 0;
}

// The id becomes part of a file name, so "", "a/b" and "a.b" all fail.
bool is_safe_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

fs::path variants_dir(const AppState& state) { return state.config->data_dir / "media-variants"; }

fs::path variant_path(const fs::path& dir, const std::string& id, const std::string& variant) {
  // Ends in .jpg whatever the source type, because the thumbnails are written as JPEG: abc and
  // thumb_320 give abc.thumb_320.jpg.
  return dir / (id + "." + variant + ".jpg");
}

// Removes the cached variants of a deleted object.
void remove_variants(const fs::path& dir, const std::string& id) {
  if (!is_safe_id(id)) return;
  for (const char* v : kVariants) {
    // A variant that was never made is no error, and the error_code form keeps other failures from
    // throwing after the object is gone.
    std::error_code ignored;
    fs::remove(variant_path(dir, id, v), ignored);
  }
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read that broke off must not pass for a whole file; content takes the empty result as a
  // cache miss.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The upload-url answer for a new object reserved with `input`.
void reserve(const ExchangePtr& ex, Respond respond, store::NewMediaObject input) {
  auto store = ex->state->store;
  // The token can be minted only in the answer step, since the object's id comes from the store.
  store_call(
      ex, std::move(respond), [store, input = std::move(input)] { return store->create_media_object(input); },
      [ex](store::MediaObjectRecord object) {
        const auto& state = *ex->state;
        const auto token =
            media_token::mint(state.config->pairing_token, object.id, MediaTokenPurpose::Upload,
                              state.config->media_url_lifetime_secs, state.clock->unix_millis() / 1000);
        return ex->ids.data_status(
            201, {{"mediaObjectId", object.id},
                  {"uploadUrl", base_url(state, ex->request) + "/v2/media/" + token + "/upload"},
                  {"expiresAt", iso_in(*state.clock, state.config->media_url_lifetime_secs)}});
      });
}

// Reads mimeType, sizeBytes and clientRequestId of an upload-url body; refuses bad ones.
std::optional<store::NewMediaObject> upload_request(const ExchangePtr& ex, const Respond& respond,
                                                    const json& body) {
  const auto mime = body.find("mimeType");
  if (mime == body.end() || !mime->is_string()) {
    respond(invalid(ex, "mimeType is required").to_response());
    return std::nullopt;
  }
  const auto size = body.find("sizeBytes");
  // 0 is accepted; -1, 12.0 and "12" are not. The number is binding: the upload must later have
  // exactly this many bytes.
  if (size == body.end() || !(size->is_number_unsigned() || (size->is_number_integer() && *size >= 0))) {
    respond(invalid(ex, "sizeBytes is required").to_response());
    return std::nullopt;
  }
  const auto bytes = size->get<std::uint64_t>();
  if (bytes > ex->state->config->max_upload_bytes) {
    respond(invalid(ex, "sizeBytes exceeds the maximum upload size").to_response());
    return std::nullopt;
  }
  store::NewMediaObject input;
  input.mime_type = mime->get<std::string>();
  input.size_bytes = bytes;
  input.client_request_id = util::str_field(body, "clientRequestId");
  // Only create_upload_url lets the body override this; avatars stay private.
  input.visibility = "private";
  return input;
}

// A streamed upload body on its way into a spool file beside the staged uploads, hashed as it
// arrives so that finalizing only moves the file. The body is received into large blocks, which the
// spool writes and hashes on threads of its own.
class UploadSink final : public http::BodySink {
 public:
  // Once a refusal is set no more bytes are taken. upload_bytes turns Busy into 429, store_upload
  // turns TooLong into a size mismatch and Io into a storage error.
  enum class Refusal { None, Busy, TooLong, Io };

  UploadSink(std::shared_ptr<UploadSlots> slots, std::uint64_t max) : slots_(std::move(slots)), max_(max) {}
  ~UploadSink() override {
    // The writer goes before the file it writes is deleted. An adopted file belongs to the store
    // and stays. The slot is given back last, after the cleanup.
    writer_.reset();
    if (!spool_.empty() && !adopted_) {
      std::error_code ignored;
      fs::remove(spool_, ignored);
    }
    if (holds_slot_) slots_->in_use.fetch_sub(1);
  }

  bool take_slot() {
    // A failed exchange loads the current count into n, so the limit is tested again on each turn:
    // with one slot left and two takers, the loser sees the new count and is refused. A plain add
    // could pass the limit.
    auto n = slots_->in_use.load();
    do {
      if (n >= kMaxConcurrentUploads) return false;
    } while (!slots_->in_use.compare_exchange_weak(n, n + 1));
    holds_slot_ = true;
    return true;
  }

  void open(fs::path spool) {
    spool_ = std::move(spool);
    // O_EXCL makes the open fail if the name exists already. A failure is only recorded here;
    // finish() reports it.
    mivo_base::UniqueFd file(::open(spool_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) return fail_io(std::generic_category().message(errno));
    writer_ = std::make_unique<UploadSpool>(std::move(file));
  }

  void refuse(Refusal r) { refusal_ = r; }
  // The declared size, once the object is known: a longer body stops at once.
  void expect(std::uint64_t size) { expected_.store(size); }

  // For callers that hold the bytes already; it goes through room() and commit() so that limits
  // are checked in one place. With empty blocks of 4, 10 bytes go in as 4, 4 and 2.
  bool write(const char* data, std::size_t size) override {
    while (size > 0) {
      const auto space = room();
      if (space.empty()) return false;
      const auto n = std::min(size, space.size());
      std::memcpy(space.data(), data, n);
      if (!commit(n)) return false;
      data += n;
      size -= n;
    }
    return refusal_ == Refusal::None;
  }

  // The rest of the block being filled: the body is received into it in place, and the full block
  // goes to the spool as it is.
  std::span<char> room() override {
    if (refusal_ != Refusal::None || !writer_) return {};
    // flush() leaves block_ empty and filled_ at 0, so a fresh block is filled from its start.
    if (block_.empty()) block_ = writer_->spare();
    return std::span<char>(block_).subspan(filled_);
  }

  bool commit(std::size_t size) override {
    // filled_ never exceeds the block size, so the subtraction cannot wrap; a size beyond the span
    // from room() is rejected.
    if (refusal_ != Refusal::None || size > block_.size() - filled_) return false;
    // Counted before the test: with 100 declared and 90 received, 20 more make 110 and the sink
    // refuses. The smaller of the two limits applies, and expected_ may drop while bytes are
    // arriving.
    written_ += size;
    if (written_ > std::min(max_, expected_.load())) {
      refusal_ = Refusal::TooLong;
      return false;
    }
    filled_ += size;
    // A block with space left waits for more bytes; a full one goes out now, and its success is
    // the result.
    return filled_ < block_.size() || flush();
  }

  // Ends writing: waits for the spool to write and hash all; the error text of a failed write, if
  // any.
  std::optional<std::string> finish() {
    // Sends the last, partly filled block. After a refusal the file will not be kept, so the rest
    // is not written.
    if (refusal_ == Refusal::None) flush();
    if (writer_) {
      // The writer is finished even after a refusal. A TooLong verdict survives a write error
      // here, so the client hears about the size and not the disk.
      auto outcome = writer_->finish();
      writer_.reset();
      if (auto* written = std::get_if<UploadSpool::Written>(&outcome))
        digest_ = {std::move(written->sha256), written->size};
      else if (refusal_ == Refusal::None || refusal_ == Refusal::Io)
        fail_io(std::move(std::get<std::string>(outcome)));
    }
    if (refusal_ == Refusal::Io) return io_error_;
    return std::nullopt;
  }

  Refusal refusal() const { return refusal_; }
  std::uint64_t written() const { return written_; }
  // The SHA-256 and size of everything written, once finish() found no failure.
  const store::SpoolDigest& digest() const { return digest_; }
  const fs::path& spool() const { return spool_; }
  void adopted() { adopted_ = true; }

 private:
  // Hands the filled part of the block to the spool; false when an earlier write failed.
  bool flush() {
    // Also covers a sink that was never opened, where writer_ is null.
    if (filled_ == 0) return true;
    // The exchanges leave the sink without a block, so the next room() asks for another.
    if (writer_->add(std::exchange(block_, {}), std::exchange(filled_, 0))) return true;
    // The spool tells what failed once it is finished.
    refusal_ = Refusal::Io;
    return false;
  }

  void fail_io(std::string error) {
    io_error_ = std::move(error);
    refusal_ = Refusal::Io;
  }

  std::shared_ptr<UploadSlots> slots_;
  std::uint64_t max_;
  // Set from the object lookup's callback while commit() may be reading it, hence atomic. The
  // initial value means the size is not known yet, so max_ alone limits the body.
  std::atomic<std::uint64_t> expected_{UINT64_MAX};
  // Counts the whole body; filled_ counts only the current block.
  std::uint64_t written_ = 0;
  Refusal refusal_ = Refusal::None;
  std::string io_error_;
  std::unique_ptr<UploadSpool> writer_;  // writes the spool file until finished
  std::vector<char> block_;              // from writer_, once bytes come: those not yet handed over
  std::size_t filled_ = 0;
  store::SpoolDigest digest_;
  fs::path spool_;
  bool holds_slot_ = false;
  bool adopted_ = false;
};

// A stored blob answered as it is read from disk.
class BlobBody final : public http::BodySource {
 public:
  explicit BlobBody(store::MediaBlobFile file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_.size(); }
  std::size_t read(char* out, std::size_t size) override { return file_.read(out, size); }

 private:
  store::MediaBlobFile file_;
};

enum class UploadOutcome { Stored, NotFound, SizeMismatch };

UploadOutcome store_upload(const SqliteStore& store, const std::string& id, UploadSink& sink) {
  // The lookup has to come first: for a missing object open_upload expects 0 bytes, so the sink
  // says TooLong, and the other order would answer 400 where 404 is meant.
  const auto object = store.get_media_object(id);
  if (!object) return UploadOutcome::NotFound;
  // finish() must precede the checks and the staging, because it writes the last block, may still
  // turn up a failure and fills the digest.
  if (const auto error = sink.finish())
    throw store::StoreServiceError::storage("staging write failed: " + *error);
  // Catches short bodies as well: 999 bytes for a declared 1000 stage nothing.
  if (sink.refusal() == UploadSink::Refusal::TooLong || sink.written() != object->size_bytes)
    return UploadOutcome::SizeMismatch;
  // The sink gives up the file only after this returns; if it throws, the sink's destructor
  // deletes the spool.
  store.stage_media_file(id, sink.spool(), sink.digest());
  sink.adopted();
  return UploadOutcome::Stored;
}

}  // namespace

json finalize_dto(const store::MediaObjectRecord& o) {
  const auto number = [](const auto& v) { return v ? json(*v) : json(nullptr); };
  json attachment = nullptr;
  // An attached object without a slot is reported in "primary"; an unattached one has a null
  // attachment.
  if (o.bookmark_id)
    attachment = {{"bookmarkId", *o.bookmark_id}, {"slot", o.slot.value_or("primary")}, {"attached", true}};
  return {{"mediaObjectId", o.id},
          {"status", std::string(mivo_server_store::store::media_status_text(o.status))},
          {"mimeType", o.mime_type},
          {"sizeBytes", o.size_bytes},
          {"width", number(o.width)},
          {"height", number(o.height)},
          {"durationMs", number(o.duration_ms)},
          {"attachment", std::move(attachment)}};
}

std::string read_url_for(const AppState& state, const http::Request& request, const std::string& id) {
  const auto token =
      media_token::mint(state.config->pairing_token, id, MediaTokenPurpose::Read,
                        state.config->media_url_lifetime_secs, state.clock->unix_millis() / 1000);
  return base_url(state, request) + "/v2/media/" + id + "/content?t=" + token;
}

std::shared_ptr<http::BodySink> open_upload(const std::shared_ptr<const AppState>& state,
                                            const std::string& token, const http::Request&) {
  auto sink = std::make_shared<UploadSink>(state->uploads, state->config->max_upload_bytes);
  const auto id = verified_id(*state, token, MediaTokenPurpose::Upload);
  // A bad token takes no bytes; the handler refuses it.
  if (!id) return sink->refuse(UploadSink::Refusal::TooLong), sink;
  // The slot comes before the spool file, so an upload refused as busy creates none. The refusal
  // is stored in the sink for upload_bytes to answer.
  if (!sink->take_slot()) return sink->refuse(UploadSink::Refusal::Busy), sink;
  sink->open(state->store->new_upload_spool());
  // Learn the declared size while the body streams, so a longer body stops early.
  std::weak_ptr<UploadSink> weak = sink;
  auto store = state->store;
  state->blocking->run([store, id = *id] { return store->get_media_object(id); },
                       [weak](Outcome<std::optional<store::MediaObjectRecord>> outcome) {
                         // Only a weak pointer is held, so a slow lookup does not keep an
                         // abandoned upload's slot and file.
                         auto s = weak.lock();
                         if (!s) return;
                         // A missing object sets the limit to 0, which refuses any further byte. A
                         // failed lookup changes nothing, leaving max_upload_bytes as the limit.
                         if (auto* object = std::get_if<0>(&outcome))
                           s->expect(*object ? (*object)->size_bytes : 0);
                       });
  return sink;
}

void create_upload_url(const ExchangePtr& ex, Respond respond) {
  auto body = body_object(ex, respond);
  if (!body) return;
  auto input = upload_request(ex, respond, *body);
  if (!input) return;
  if (auto v = util::str_field(*body, "visibility")) input->visibility = std::move(*v);
  input->bookmark_id = util::str_field(*body, "bookmarkId");
  input->role = util::str_field(*body, "role");
  // role wins over slot here, while finalize reads slot first and role second.
  if (!input->role) input->role = util::str_field(*body, "slot");
  reserve(ex, std::move(respond), std::move(*input));
}

void avatar_upload_url(const ExchangePtr& ex, Respond respond) {
  auto body = body_object(ex, respond);
  if (!body) return;
  auto input = upload_request(ex, respond, *body);
  if (!input) return;
  // The role is fixed, so a role or slot in the body has no effect.
  input->role = "avatar";
  reserve(ex, std::move(respond), std::move(*input));
}

void upload_bytes(const ExchangePtr& ex, Respond respond) {
  // The path's id is the upload token here, and the object id comes out of it.
  const auto id = verified_id(*ex->state, ex->params.at("id"), MediaTokenPurpose::Upload);
  if (!id) return respond(bad_token(ex).to_response());
  auto sink = std::dynamic_pointer_cast<UploadSink>(ex->request.sink);
  if (sink && sink->refusal() == UploadSink::Refusal::Busy)
    return respond(ServerApiError(ex->ids, 429, "too_many_uploads",
                                  "Too many uploads are in progress; try again shortly")
                       .to_response());
  auto store = ex->state->store;
  const auto answer = [ex](UploadOutcome outcome) {
    if (outcome == UploadOutcome::NotFound)
      return ServerApiError(ex->ids, 404, "not_found", "Media was not found").to_response();
    if (outcome == UploadOutcome::SizeMismatch)
      return invalid(ex, "Media upload size does not match the requested size").to_response();
    return ex->ids.no_content();
  };
  // The closure shares ownership of the sink, which keeps the spool and slot until the pool job is
  // done.
  if (sink) {
    store_call(
        ex, std::move(respond), [store, id = *id, sink] { return store_upload(*store, id, *sink); }, answer);
    return;
  }
  // A body that arrived whole (a caller without a streaming connection).
  store_call(
      ex, std::move(respond),
      [store, id = *id, ex] {
        const auto object = store->get_media_object(id);
        if (!object) return UploadOutcome::NotFound;
        const auto& body = ex->request.body;
        if (body.size() != object->size_bytes) return UploadOutcome::SizeMismatch;
        store->write_media_blob(id, store::Bytes(body.begin(), body.end()));
        return UploadOutcome::Stored;
      },
      answer);
}

void finalize(const ExchangePtr& ex, Respond respond) {
  auto body = body_object(ex, respond);
  if (!body) return;
  const auto id = util::str_field(*body, "mediaObjectId");
  if (!id) return respond(invalid(ex, "mediaObjectId is required").to_response());
  store::MediaFinalizeInput input;
  input.bookmark_id = util::str_field(*body, "bookmarkId");
  input.slot = util::str_field(*body, "slot");
  if (!input.slot) input.slot = util::str_field(*body, "role");
  if (const auto it = body->find("clientMetadata"); it != body->end()) input.client_metadata = *it;
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store, id = *id, input] { return store->finalize_media_object(id, input); },
      [ex](const store::MediaObjectRecord& object) { return ex->ids.data(finalize_dto(object)); });
}

void avatar_finalize(const ExchangePtr& ex, Respond respond) {
  auto body = body_object(ex, respond);
  if (!body) return;
  const auto id = util::str_field(*body, "mediaObjectId");
  if (!id) return respond(invalid(ex, "mediaObjectId is required").to_response());
  store::MediaFinalizeInput input;
  input.slot = "avatar";
  if (const auto it = body->find("clientMetadata"); it != body->end()) input.client_metadata = *it;
  auto store = ex->state->store;
  // The profile keeps the media id only; its read URL is minted whenever the profile is read.
  store_call(
      ex, std::move(respond),
      [store, id = *id, input] {
        // Finalizing comes first: if it throws, the profile keeps its present avatar.
        store->finalize_media_object(id, input);
        store->modify_local_profile([&](json profile) {
          // A profile that is not an object goes back unchanged. photoURL is erased so that no
          // earlier picture stands beside the new id.
          if (profile.is_object()) {
            profile["avatarMediaId"] = id;
            profile.erase("photoURL");
          }
          return profile;
        });
        return std::monostate{};
      },
      [ex, id = *id](std::monostate) {
        return ex->ids.data({{"avatarUrl", read_url_for(*ex->state, ex->request, id)},
                             {"avatarMediaId", id},
                             {"mediaObjectId", id}});
      });
}

void delete_media(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  const auto dir = variants_dir(*ex->state);
  const auto& id = ex->params.at("id");
  store_call(
      ex, std::move(respond),
      [store, dir, id] {
        const bool deleted = store->delete_media_object(id);
        // Variants go only after the store has confirmed the deletion, so a 404 touches no files.
        if (deleted) remove_variants(dir, id);
        return deleted;
      },
      [ex, id](bool deleted) {
        if (!deleted)
          return ServerApiError(ex->ids, 404, "not_found", "Media object was not found").to_response();
        return ex->ids.data({{"mediaObjectId", id}, {"status", "deleted"}});
      });
}

void read_url(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  const auto query = ex->query();
  std::optional<std::string> variant;
  if (const auto it = query.find("variant"); it != query.end()) variant = it->second;
  store_call(
      ex, std::move(respond), [store, id = ex->params.at("id")] { return store->get_media_object(id); },
      [ex, variant](std::optional<store::MediaObjectRecord> object) {
        if (!object)
          return ServerApiError(ex->ids, 404, "not_found", "Media object was not found").to_response();
        const auto number = [](const auto& v) { return v ? json(*v) : json(nullptr); };
        json data = {
            {"mediaObjectId", object->id},     {"mimeType", object->mime_type},
            {"sizeBytes", object->size_bytes}, {"variantName", variant ? json(*variant) : json(nullptr)},
            {"width", number(object->width)},  {"height", number(object->height)}};
        // An object that is not available yet is a normal answer with a null readUrl, not an
        // error.
        if (object->status != store::MediaStatus::Available) {
          data["status"] = "pending";
          data["readUrl"] = nullptr;
          data["expiresAt"] = nullptr;
          data["uxStatus"] = {{"preserveBookmarkCard", true}, {"placeholder", "processing"}};
          return ex->ids.data(std::move(data));
        }
        auto url = read_url_for(*ex->state, ex->request, object->id);
        // An unknown variant name or an unsuitable type gives the plain URL, which leads to the
        // original.
        if (variant && variant_box(*variant) && is_variant_image(object->mime_type))
          url += "&variant=" + *variant;
        data["status"] = "available";
        data["readUrl"] = std::move(url);
        data["expiresAt"] = iso_in(*ex->state->clock, ex->state->config->media_url_lifetime_secs);
        data["uxStatus"] = nullptr;
        return ex->ids.data(std::move(data));
      });
}

void content(const ExchangePtr& ex, Respond respond) {
  const auto query = ex->query();
  const auto& path_id = ex->params.at("id");
  std::optional<std::string> id;
  // Two URL forms work: the object id in the path with the token in t, or the token itself in the
  // path. With t, its id must equal the path's, so a token for one object does not open another.
  if (const auto t = query.find("t"); t != query.end()) {
    id = verified_id(*ex->state, t->second, MediaTokenPurpose::Read);
    if (id && *id != path_id) id.reset();
  } else {
    id = verified_id(*ex->state, path_id, MediaTokenPurpose::Read);
  }
  if (!id) return respond(bad_token(ex).to_response());
  std::string variant;
  if (const auto v = query.find("variant"); v != query.end()) variant = v->second;

  struct Content {
    std::string bytes;
    std::string mime;
    std::shared_ptr<http::BodySource> file;  // the stored blob, streamed, instead of `bytes`
  };
  auto store = ex->state->store;
  const auto dir = variants_dir(*ex->state);
  store_call(
      ex, std::move(respond),
      [store, dir, id = *id, variant]() -> std::optional<Content> {
        const auto object = store->get_media_object(id);
        if (!object) return std::nullopt;
        // Box 0 means the original is wanted: no variant asked for, an unknown name, or a type
        // that is not scaled.
        const int box = is_variant_image(object->mime_type) ? variant_box(variant) : 0;
        if (box > 0) {
          const auto cached = variant_path(dir, id, variant);
          if (object->status == store::MediaStatus::Available)
            if (auto jpeg = read_file(cached)) return Content{std::move(*jpeg), "image/jpeg", nullptr};
          const auto blob = store->read_media_blob(id);
          if (!blob) return std::nullopt;
          // The variant is made from the blob itself; the original is copied only when it is the answer.
          const std::string_view bytes(reinterpret_cast<const char*>(blob->data()), blob->size());
          if (auto jpeg = thumbnails::jpeg_thumbnail(bytes, box)) {
            // Errors in caching are ignored because the thumbnail is already in memory; without
            // the file the next request makes it again.
            std::error_code ignored;
            fs::create_directories(dir, ignored);
            if (std::ofstream out{cached, std::ios::binary})
              out.write(jpeg->data(), static_cast<std::streamsize>(jpeg->size()));
            return Content{std::move(*jpeg), "image/jpeg", nullptr};
          }
          // No thumbnail could be made, so the original goes out under its own type.
          return Content{std::string(bytes), object->mime_type, nullptr};
        }
        // Anything else streams from its file: memory stays bounded whatever its size.
        auto file = store->open_media_blob(id);
        if (!file) return std::nullopt;
        return Content{{}, object->mime_type, std::make_shared<BlobBody>(std::move(*file))};
      },
      [ex](std::optional<Content> c) {
        if (!c) return ServerApiError(ex->ids, 404, "not_found", "Media object was not found").to_response();
        http::Response r;
        r.status = 200;
        // The type comes from the upload request, and a header value must not contain line breaks;
        // one that fails gets no content-type at all.
        if (text::is_visible_ascii(c->mime) && c->mime.find_first_of("\r\n") == std::string::npos)
          r.set_header("content-type", c->mime);
        r.set_header("cache-control", "private, no-store");
        r.set_header("x-content-type-options", "nosniff");
        // Only media the browser shows as media is served inline; anything else is a download.
        const auto lower = text::ascii_lower(c->mime);
        // An SVG image can carry script, so it is a download although its type begins with image/.
        // Lower-casing lets IMAGE/PNG count as image/png.
        const bool inline_media =
            (text::starts_with(lower, "image/") && !text::starts_with(lower, "image/svg")) ||
            text::starts_with(lower, "audio/") || text::starts_with(lower, "video/");
        if (!inline_media) r.set_header("content-disposition", "attachment");
        r.body = std::move(c->bytes);
        r.source = std::move(c->file);
        ex->ids.apply_headers(r);
        return r;
      });
}

}  // namespace mivo_server::routes::media

namespace mivo_server::routes {

void add_media_routes(RouteTable& t) {
  using namespace media;
  t.add("POST", "/media/upload-url", create_upload_url);
  t.add("POST", "/media/finalize", finalize);
  t.add("GET", "/media/:id/read-url", read_url);
  t.add("PUT", "/media/:id/upload", upload_bytes);
  t.add("GET", "/media/:id/content", content);
  t.add("DELETE", "/media/:id", delete_media);
  t.add("POST", "/users/me/avatar/upload-url", avatar_upload_url);
  t.add("POST", "/users/me/avatar/finalize", avatar_finalize);
}

}  // namespace mivo_server::routes
