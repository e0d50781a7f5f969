#include "helpers.hpp"

#include "mivo_base/mutex.hpp"

namespace mivo_ffi::testing {
namespace {

FakeHost& host() { return FakeHost::get(); }

void free_slot(uint64_t handle) {
  mivo_base::MutexLock lock(host().mu);
  host().freed.push_back(handle);
}

void execute(uint64_t, FfiBuffer request, FfiBuffer* out, FfiCallStatus* status) {
  auto req = dec<FfiHttpRequest>(request);
  std::function<void(const FfiHttpRequest&)> hook;
  {
    mivo_base::MutexLock lock(host().mu);
    host().requests.push_back(req);
    hook = host().on_request;
  }
  if (hook) hook(req);
  FakeHost::Answer a;
  {
    mivo_base::MutexLock lock(host().mu);
    if (host().answers.empty()) {
      a.code = 2;
      a.message = "no answer scripted";
    } else {
      a = host().answers.front();
      host().answers.pop_front();
    }
  }
  if (a.code == 0) *out = enc(a.response);
  if (a.code == 1) answer_error(status, a.message);
  if (a.code == 2 || a.code == 3) {
    status->code = a.code == 2 ? 2 : 1;  // 3: an error buffer of raw bytes
    status->error_buf = buf(a.message);
  }
}

void fresh_token(uint64_t, FfiBuffer* out, FfiCallStatus* status) {
  if (host().token_code == 0) {
    *out = enc(FfiAuthToken{"provider-token", 4102444800});
  } else if (host().token_code == 1) {
    answer_error(status, host().token_message);
  } else {
    *out = buf("\x01");  // not a token
  }
}

void log(uint64_t, FfiBuffer level, FfiBuffer message, uint8_t*, FfiCallStatus* status) {
  auto lvl = dec<LogLevel>(level);
  std::string text = take(message);
  mivo_base::MutexLock lock(host().mu);
  host().lines.emplace_back(lvl, text);
  if (host().log_code == 1) answer_error(status, "log refused");
  if (host().log_code == 2) {
    status->code = 2;
    status->error_buf = buf("log sink broke");
  }
}

bool outbox_fails(FfiCallStatus* status) {
  if (!host().outbox_failure) return false;
  answer_error(status, *host().outbox_failure);
  return true;
}

void enqueue(uint64_t, FfiBuffer mutation, uint8_t*, FfiCallStatus* status) {
  auto m = dec<FfiQueuedMutation>(mutation);
  mivo_base::MutexLock lock(host().mu);
  if (!outbox_fails(status)) host().queued.push_back(std::move(m));
}

void pending(uint64_t, FfiBuffer owner, uint32_t limit, FfiBuffer* out, FfiCallStatus* status) {
  std::string who = take(owner);
  mivo_base::MutexLock lock(host().mu);
  if (outbox_fails(status)) return;
  std::vector<FfiQueuedMutation> found;
  for (const auto& m : host().queued) {
    if (m.owner_uid == who && found.size() < limit) found.push_back(m);
  }
  *out = enc(found);
}

void complete(uint64_t, FfiBuffer id, FfiBuffer owner, uint8_t*, FfiCallStatus* status) {
  std::string i = take(id);
  std::string who = take(owner);
  mivo_base::MutexLock lock(host().mu);
  if (outbox_fails(status)) return;
  std::erase_if(host().queued, [&](const FfiQueuedMutation& m) { return m.id == i && m.owner_uid == who; });
}

void record_failure(uint64_t, FfiBuffer id, FfiBuffer owner, FfiBuffer error, uint8_t*,
                    FfiCallStatus* status) {
  std::string i = take(id);
  std::string who = take(owner);
  std::string text = take(error);
  mivo_base::MutexLock lock(host().mu);
  if (outbox_fails(status)) return;
  for (auto& m : host().queued) {
    if (m.id == i && m.owner_uid == who) {
      ++m.attempt_count;
      m.last_error = text;
    }
  }
}

const FfiHttpTransportVtable kTransport{&execute, &free_slot};
const FfiOutboxStoreVtable kOutbox{&enqueue, &pending, &complete, &record_failure, &free_slot};
const FfiTokenProviderVtable kTokens{&fresh_token, &free_slot};
const LogSinkVtable kLog{&log, &free_slot};

}  // namespace

FakeHost& FakeHost::get() {
  static FakeHost instance;
  return instance;
}

void FakeHost::reset() {
  mivo_base::MutexLock lock(mu);
  answers.clear();
  requests.clear();
  token_code = 0;
  token_message.clear();
  lines.clear();
  log_code = 0;
  queued.clear();
  outbox_failure.reset();
  freed.clear();
  on_request = nullptr;
}

void FakeHost::install_tables() {
  ffi_init_callback_vtable_ffihttptransport(&kTransport);
  ffi_init_callback_vtable_ffioutboxstore(&kOutbox);
  ffi_init_callback_vtable_ffitokenprovider(&kTokens);
  ffi_init_callback_vtable_logsink(&kLog);
}

}  // namespace mivo_ffi::testing
