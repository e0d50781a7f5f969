// Fakes around the enrichment worker: a server whose answers the test writes (the watch waits
// until the test lets it answer), a clock whose timers fire when the test advances it, and steps
// that return a fixed result, optionally only once the test releases them.
#pragma once

#include <qcoro/qcorosignal.h>
#include <QCoreApplication>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "Enrichment/EnrichmentPorts.hpp"

namespace mivo::testing {

// Runs the queued resumptions of suspended coroutines until nothing is left to run.
inline void settle() {
  for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
}

struct Gate : QObject {
  Q_OBJECT
 public:
  void open() {
    opened = true;
    Q_EMIT released();
  }
  QCoro::Task<void> wait() {
    while (!opened) co_await qCoro(this, &Gate::released);
  }
  bool opened = false;
 Q_SIGNALS:
  void released();
};

class FakeClock : public EnrichmentClock {
 public:
  // A timer kept with the others due; dropped, it leaves them.
  std::unique_ptr<QObject> timeout(std::chrono::milliseconds duration,
                                   std::function<void()> passed) override {
    struct Timer : QObject {
      Timer(std::multimap<qint64, std::shared_ptr<Gate>>& sleepers, std::shared_ptr<Gate> gate)
          : sleepers(sleepers), gate(std::move(gate)) {}
      ~Timer() override {
        std::erase_if(sleepers, [this](const auto& sleeper) { return sleeper.second == gate; });
      }
      std::multimap<qint64, std::shared_ptr<Gate>>& sleepers;
      std::shared_ptr<Gate> gate;
    };
    auto gate = std::make_shared<Gate>();
    sleepers.emplace(nowMs + duration.count(), gate);
    auto timer = std::make_unique<Timer>(sleepers, gate);
    QObject::connect(gate.get(), &Gate::released, timer.get(), std::move(passed));
    return timer;
  }
  QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(1766145600000 + nowMs, Qt::UTC); }
  qint64 elapsedMs() const override { return nowMs; }
  // Moves time on, ending every sleep that is due, in order.
  void advance(std::chrono::milliseconds by) {
    const qint64 until = nowMs + by.count();
    while (!sleepers.empty() && sleepers.begin()->first <= until) {
      auto it = sleepers.begin();
      nowMs = std::max(nowMs, it->first);
      auto gate = it->second;
      sleepers.erase(it);
      gate->open();
      settle();
    }
    nowMs = until;
  }
  qint64 nowMs = 0;
  std::multimap<qint64, std::shared_ptr<Gate>> sleepers;
};

struct Request {
  QString path;
  EnrichmentQuery query;
  QString value(const QString& key) const {
    for (const auto& item : query)
      if (item.first == key) return item.second;
    return {};
  }
  bool has(const QString& key) const {
    for (const auto& item : query)
      if (item.first == key) return true;
    return false;
  }
};

class FakeServer : public EnrichmentServer {
 public:
  // Answers a GET; a thrown exception fails it.
  std::function<QJsonValue(const Request&)> answer = [](const Request&) { return QJsonValue(QJsonObject{}); };
  std::function<void(const QString&, const QJsonObject&)> onPatch;  // throws to fail a PATCH
  std::vector<Request> gets;
  std::vector<std::pair<QString, QJsonObject>> patches;
  std::deque<std::shared_ptr<Gate>> watches;  // open watches, oldest first

  QCoro::Task<QJsonValue> getJSON(QString path, EnrichmentQuery query) override {
    Request request{path, query};
    gets.push_back(request);
    if (path == QLatin1String("sync/watch")) {
      auto gate = std::make_shared<Gate>();
      watches.push_back(gate);
      co_await gate->wait();
    }
    co_return answer(request);
  }
  QCoro::Task<void> patch(QString path, QJsonObject body) override {
    patches.emplace_back(path, body);
    if (onPatch) onPatch(path, body);
    co_return;
  }
  std::vector<QString> uploadRoles;
  int failUploadAt = -1;  // the upload (counted from 0) that fails
  QCoro::Task<QString> uploadMedia(QByteArray, QString, QString role, std::optional<qint64>) override {
    const int index = static_cast<int>(uploadRoles.size());
    uploadRoles.push_back(role);
    if (index == failUploadAt) throw std::runtime_error("upload refused");
    co_return QStringLiteral("media-%1").arg(index);
  }
  QCoro::Task<QByteArray> mediaBytes(QString) override { co_return QByteArray(); }
  std::optional<QString> serverHost() const override { return QStringLiteral("192.168.1.5"); }

  void releaseWatch() {
    if (watches.empty()) return;
    auto gate = watches.front();
    watches.pop_front();
    gate->open();
    settle();
  }
  int count(const QString& path) const {
    return static_cast<int>(
        std::count_if(gets.begin(), gets.end(), [&](const Request& r) { return r.path == path; }));
  }
};

class FakeProcessor : public EnrichmentProcessor {
 public:
  std::shared_ptr<Gate> hold;  // when set, jobs wait for it
  std::vector<QString> started;
  std::vector<bool> cancelled;                               // per job, whether it saw its time limit pass
  std::optional<std::vector<SelfHostEnrichmentStep>> steps;  // in place of a working link step
  bool offline = false;            // the link's page gives no answer, as without a network
  QSet<QString> deadHosts;         // the hosts whose pages give no answer
  std::optional<QString> caption;  // a caption the job finds, so its write-back carries details
  QCoro::Task<SelfHostEnrichmentResult> process(SelfHostEnrichmentJob job, EnrichmentCancel cancel) override {
    started.push_back(job.id);
    if (auto gate = hold) co_await gate->wait();
    cancelled.push_back(cancel->load());
    SelfHostEnrichmentResult result;
    if (offline || (job.url && deadHosts.contains(job.url->host()))) {
      result.addStep({QStringLiteral("link"), false, QStringLiteral("The host could not be found."), false,
                      std::nullopt});
      result.unansweredSteps = 1;
      co_return result;
    }
    result.displayTitle = QStringLiteral("Title of ") + job.id;
    result.caption = caption;
    if (steps) {
      result.steps = *steps;
      co_return result;
    }
    result.addStep({QStringLiteral("link"), true, std::nullopt, false, std::nullopt});
    result.addStep(
        {QStringLiteral("ai"), true, QStringLiteral("no local AI configured"), true, std::nullopt});
    co_return result;
  }
};

}  // namespace mivo::testing
