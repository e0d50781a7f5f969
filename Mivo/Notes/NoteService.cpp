/*
 * Wires the parts that hold, load, write and index the notes into one object, and settles what
 * spans them: the clock, the filter for refused changes, the reset. The parts share one list and
 * one ledger by reference, and several of their signals are passed on as the service's own.
 * Coroutines still waiting on the service are ended by its destructor.
 */
#include "Notes/NoteService.hpp"

#include <algorithm>

#include "Data/EpochSeconds.hpp"
#include "Data/ServiceLifetime.hpp"

namespace mivo {

// `deps` is moved from first, so the later initializers have to read `deps_`.
NoteService::NoteService(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      ledger_(deps_.client, deps_.cache),
      feed_({deps_.api, deps_.client, deps_.cache, list_, ledger_, [this] { return now(); }, waitsOf(*this)}),
      writes_({deps_.api, deps_.client, deps_.cache, list_, ledger_, feed_, deps_.bookmarks,
               [this] { return now(); }, deps_.saves, deps_.creates, waitsOf(*this)}),
      refused_({deps_.api, deps_.client, list_, ledger_, feed_, writes_}),
      index_(list_, deps_.searchIndex, deps_.searchIndexDelayMs) {
  connect(&list_, &PublishedNotes::changed, this, &NoteService::notesChanged);
  connect(&feed_, &NoteFeed::isLoadingChanged, this, &NoteService::isLoadingChanged);
  connect(&feed_, &NoteFeed::lastErrorChanged, this, &NoteService::lastErrorChanged);
  connect(&refused_, &RefusedNoteChanges::queuedTextRefused, this, &NoteService::queuedTextRefused);
  // A refused queued change of a note the ledger holds is laid on the server's note and sent again,
  // or its text kept as a copy (RefusedNoteChanges): none of it is lost.
  deps_.client.keepRefusals(this, [this](const MivoCore::FfiQueuedMutation& change) {
    // A refusal of any other method, such as DELETE, is not claimed, even for a note the ledger
    // holds.
    if (change.method != "PATCH") return false;
    const QString path = QString::fromStdString(change.path);
    const auto held = [&path](const QString& id) {
      return path == V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id);
    };
    const QList<QString> writes = ledger_.writes().keys(), texts = ledger_.texts().keys();
    return std::any_of(writes.begin(), writes.end(), held) || std::any_of(texts.begin(), texts.end(), held);
  });
}

// This body runs before the members are destroyed, so a coroutine resumed here still finds them
// whole.
NoteService::~NoteService() { endWaitsOf(*this); }

QCoro::Task<SignalWait> NoteService::untilListed(QString id, std::chrono::milliseconds limit) {
  // `id` is the coroutine's own copy, so the predicate's reference to it stays valid while
  // suspended.
  co_return co_await untilOrEnd(
      *this, &NoteService::notesChanged, [this, &id] { return note(id).has_value(); }, waitsOf(*this), limit);
}

double NoteService::now() const { return deps_.now ? deps_.now() : epochSecondsNow(); }

void NoteService::selfHostNotesDidChange() { feed_.selfHostNotesDidChange(); }

// With no owner given it resets without asking the feed.
void NoteService::resetUnlessOwnedBy(const std::optional<QString>& owner) {
  if (!owner || !feed_.showsCacheOf(*owner)) reset();
}

void NoteService::reset() {
  ledger_.reset();
  feed_.reset();
  index_.stop();
  list_.clear();
}

}  // namespace mivo
