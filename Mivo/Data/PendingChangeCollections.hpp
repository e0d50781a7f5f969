// The core cache collections that hold this device's changes the server may not have yet, or
// what the application knows of them: kept in the record cache so that a restart keeps them, but
// never a copy of the library. Clearing the cached copies (BookmarkSQLiteStore::clearCachedCopies)
// keeps every collection listed here; a new collection of pending changes belongs in this list.
// Constants only; any thread.
#pragma once

#include <array>

namespace mivo::pending_changes {

// Record edits that could not yet be laid on the server's record (QueuedEdits).
inline constexpr const char* kHeldRecordEdits = "queuedRecordEdits";
// Held edits the server refused for good, listed beside the outbox's own refusals.
inline constexpr const char* kRefusedRecordEdits = "refusedRecordEdits";
// Saves whose delete waits in the outbox, hidden from the list until it is sent.
inline constexpr const char* kQueuedBookmarkDeletes = "queuedBookmarkDeletes";
// Note texts and note changes waiting in the outbox, with what they were made over.
inline constexpr const char* kUnsentNoteTexts = "unsentNoteTexts";
inline constexpr const char* kUnsentNoteWrites = "unsentNoteWrites";

inline constexpr std::array<const char*, 5> kCollections{
    kHeldRecordEdits, kRefusedRecordEdits, kQueuedBookmarkDeletes, kUnsentNoteTexts, kUnsentNoteWrites};

}  // namespace mivo::pending_changes
