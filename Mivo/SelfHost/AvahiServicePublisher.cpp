// DNS-SD publication through the Avahi daemon. The client runs on Avahi's own poll thread;
// calls from the main thread take that thread's lock. Without a daemon the record is kept and
// published once the daemon appears.
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <QLoggingCategory>

#include "Data/AppLog.hpp"
#include "SelfHost/SelfHostPlatform.hpp"

namespace mivo {
namespace {

// Makes bare names for Avahi: "_http._tcp." becomes "_http._tcp" and "local." becomes "local". One
// dot at most is cut, and empty text stays empty.
QByteArray withoutTrailingDot(const QString& text) {
  QByteArray bytes = text.toUtf8();
  if (bytes.endsWith('.')) bytes.chop(1);
  return bytes;
}

// Holds one record and keeps it registered whenever the daemon is running. Both publish and the
// state callback end in registerLocked, so record_, group_ and the registration change only under
// the poll lock once the thread has started.
class AvahiServicePublisher : public SelfHostServicePublisher {
 public:
  AvahiServicePublisher() {
    poll_ = avahi_threaded_poll_new();
    if (!poll_) return;
    int error = 0;
    client_ =
        avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &clientChanged, this, &error);
    if (!client_) {
      qCWarning(AppLog::selfHost, "local-network publication unavailable: %s", avahi_strerror(error));
      return;
    }
    // The thread starts only after the client exists, so nothing in the constructor needs the
    // lock.
    avahi_threaded_poll_start(poll_);
  }

  ~AvahiServicePublisher() override {
    // Stopping joins the thread, so no callback can run during the teardown. The client goes
    // before the poll object because it still uses that object's interface while being freed.
    if (poll_) avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);  // frees the entry group too
    if (poll_) avahi_threaded_poll_free(poll_);
  }

  AvahiServicePublisher(const AvahiServicePublisher&) = delete;
  AvahiServicePublisher& operator=(const AvahiServicePublisher&) = delete;

  void publish(const SelfHostServiceRecord& record) override {
    // A set client_ implies a set poll_, so this one test covers both ways the constructor can
    // give up.
    if (!client_) return;
    avahi_threaded_poll_lock(poll_);
    // Stored before registering: if the daemon is not running, registerLocked returns early and
    // clientChanged finds the record later.
    record_ = record;
    registerLocked();
    avahi_threaded_poll_unlock(poll_);
  }

  void withdraw() override {
    if (!client_) return;
    avahi_threaded_poll_lock(poll_);
    // Without a record, a daemon that restarts finds nothing to publish again. The emptied group
    // is kept for the next publish.
    record_.reset();
    if (group_) avahi_entry_group_reset(group_);
    avahi_threaded_poll_unlock(poll_);
  }

 private:
  static void clientChanged(AvahiClient* client, AvahiClientState state, void* context) {
    auto* self = static_cast<AvahiServicePublisher*>(context);
    if (!self->client_) self->client_ = client;  // the first callback comes before avahi_client_new returns
    if (state == AVAHI_CLIENT_S_RUNNING) {
      self->registerLocked();
    } else if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING) {
      self->group_ = nullptr;  // freed with the client's connection
    }
  }

  void registerLocked() {
    if (!record_ || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return;
    if (!group_) group_ = avahi_entry_group_new(client_, nullptr, nullptr);
    if (!group_) return;
    // Empties the group first, so a second publish replaces the earlier service instead of adding
    // to it.
    avahi_entry_group_reset(group_);
    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : record_->txt) {
      // Each call returns the new head of the list, which must be carried into the next one. The
      // value goes with its length, so it may contain zero bytes.
      txt = avahi_string_list_add_pair_arbitrary(txt, key.toUtf8().constData(),
                                                 reinterpret_cast<const uint8_t*>(value.constData()),
                                                 static_cast<size_t>(value.size()));
    }
    const QByteArray name = record_->name.toUtf8();
    const QByteArray type = withoutTrailingDot(record_->type);
    const QByteArray domain = withoutTrailingDot(record_->domain);
    // The null host stands for this machine's own name, and the two UNSPEC values mean every
    // interface and both IP versions. Nothing is announced until the commit below.
    const int added = avahi_entry_group_add_service_strlst(
        group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{}, name.constData(), type.constData(),
        domain.constData(), nullptr, static_cast<uint16_t>(record_->port), txt);
    // The entry group does not take over the list, so it is freed here whether or not adding
    // worked.
    avahi_string_list_free(txt);
    if (added < 0 || avahi_entry_group_commit(group_) < 0) {
      qCWarning(AppLog::selfHost, "local-network publication failed: %s",
                avahi_strerror(avahi_client_errno(client_)));
    }
  }

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  std::optional<SelfHostServiceRecord> record_;
};

}  // namespace

std::unique_ptr<SelfHostServicePublisher> makeAvahiServicePublisher() {
  return std::make_unique<AvahiServicePublisher>();
}

}  // namespace mivo
