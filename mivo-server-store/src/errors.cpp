/*
 * Builds the store's errors, each with a variant that code can test and a message for people, and
 * turns media statuses into text and back. The factories join their message with one helper and
 * differ only in variant and wording. The two status functions undo each other for the three
 * statuses, and unknown text reads as pending.
 */
#include <string>

#include "mivo_server_store/records.hpp"
#include "mivo_server_store/time.hpp"

namespace mivo_server_store::store {
namespace {
// The parts are views, so temporaries such as a std::to_string result need to live only to the end
// of the caller's full expression; the returned string owns its copy.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}
}  // namespace

ServerStoreError ServerStoreError::open(std::string_view message) {
  return {Variant::Open, cat({"could not open the Mivo server store: ", message})};
}
ServerStoreError ServerStoreError::sql(std::string_view m) {
  return {Variant::Sql, cat({"server store: ", m})};
}
ServerStoreError ServerStoreError::io(std::string_view m) {
  return {Variant::Io, cat({"media blob io: ", m})};
}
ServerStoreError ServerStoreError::json(std::string_view m) {
  return {Variant::Json, cat({"document: ", m})};
}
ServerStoreError ServerStoreError::not_found(std::string_view entity, std::string_view id) {
  return {Variant::NotFound, cat({entity, " `", id, "` not found"})};
}
// write_times throws this only when the incoming time is strictly less than the stored one; equal
// times pass.
ServerStoreError ServerStoreError::stale_write(std::string_view entity, std::string_view id, double incoming,
                                               double stored) {
  return {Variant::StaleWrite,
          cat({"stale write for ", entity, " `", id, "`: incoming updated_at ",
               time::decimal_seconds(incoming), " is older than stored ", time::decimal_seconds(stored)})};
}
ServerStoreError ServerStoreError::not_an_object(std::string_view entity, std::string_view id) {
  return {Variant::NotAnObject, cat({"document for ", entity, " `", id, "` must be a JSON object"})};
}
ServerStoreError ServerStoreError::media_sha_mismatch(std::string_view id, std::string_view expected,
                                                      std::string_view actual) {
  return {Variant::MediaShaMismatch,
          cat({"media `", id, "`: sha256 mismatch (expected ", expected, ", uploaded ", actual, ")"})};
}
ServerStoreError ServerStoreError::media_size_mismatch(std::string_view id, std::uint64_t expected,
                                                       std::uint64_t actual) {
  return {Variant::MediaSizeMismatch,
          cat({"media `", id, "`: size mismatch (expected ", std::to_string(expected), " bytes, uploaded ",
               std::to_string(actual), ")"})};
}
// Shares its variant with not_found, so code that tests the variant sees a missing upload as it
// sees a missing row; only the message differs.
ServerStoreError ServerStoreError::no_staged_upload(std::string_view id) {
  return {Variant::NotFound, cat({"no staged upload for media `", id, "`"})};
}
ServerStoreError ServerStoreError::media_state(std::string_view id, std::string_view status) {
  return {Variant::MediaState, cat({"media `", id, "`: cannot finalize from status `", status, "`"})};
}

// Pending leaves the switch for the last return, which also gives a text to a value outside the
// enumeration.
std::string_view media_status_text(MediaStatus s) noexcept {
  switch (s) {
    case MediaStatus::Available:
      return "available";
    case MediaStatus::Deleted:
      return "deleted";
    case MediaStatus::Pending:
      break;
  }
  return "pending";
}

// The match is exact: `Available` or empty text reads as pending and raises no error.
MediaStatus media_status_from_text(std::string_view text) noexcept {
  if (text == "available") return MediaStatus::Available;
  if (text == "deleted") return MediaStatus::Deleted;
  return MediaStatus::Pending;
}

}  // namespace mivo_server_store::store
