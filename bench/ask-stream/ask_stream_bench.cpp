// A slowly talking agent in the composed Ask page: the application as main.cpp composes it (its
// own mivo-zuvaduv, the window loaded offscreen), a stand-in "claude" that writes one short
// stream-json line every 10 ms, and the application's CPU time (every thread of this process; the
// agent and the server are other processes) per delivery of the streamed answer, that is per
// update of the answer in the chat's model, while it drips:
//   short  the drip from an empty answer
//   long   the same drip after a long answer came at once (BENCH_LONG_KB, 96 KB of Markdown whose
//          last paragraph, a third of it, the drip goes on)
// Each case runs BENCH_RUNS times (3), interleaved; the medians and their ratio (long over short)
// are printed, with the CPU share of a core and the CPU per agent line. A delivery whose cost
// follows the new text keeps the ratio near 1; one that lays the whole answer out again grows
// with the answer. Then one long drip (BENCH_DRIP_SECONDS, 100, within the chat's time limit for
// an agent) of sentences in paragraphs: the CPU share of a core in each 10 s window from its
// first delivery, and the last complete window over the first. Fails when the late window costs
// clearly more than the early one (half again and 3 points of a core), when a delivery after the
// long answer costs more than twice one after a short one, or when a window saw no delivery.
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../common/agent_window.hpp"
#include "Ask/AskMessagesModel.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

constexpr int kDripLines = 600;

int setting(const char* name, int fallback) {
  const int value = qEnvironmentVariableIntValue(name);
  return value > 0 ? value : fallback;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QByteArray eventLine(const QString& text) {
  const QJsonObject event{
      {"type", "assistant"},
      {"message", QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}}}};
  return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

// The long answer: sections of prose, bullets and spans as an agent writes them, then the
// paragraph it is still writing (a third of the answer), which the drip goes on.
QString longAnswer(int kilobytes) {
  QString text;
  for (int i = 0; text.size() < kilobytes * 1024 * 2 / 3; ++i) {
    text += QStringLiteral("## Section %1\n").arg(i);
    text += QStringLiteral(
                "Your **tomato soup** save and the *bread* one use `20 min` of simmering; see "
                "[the recipe](https://example.com/r/%1) and the notes beside it for the rest.\n"
                "- first point about the broth\n- second ~~old~~ point\n\n")
                .arg(i);
  }
  while (text.size() < qsizetype{kilobytes} * 1024)
    text += QStringLiteral("The **broth** keeps for a week in the cold, and the bread for two days. ");
  return text;
}

// The agent's script: the prompt read, the long answer at once when there is one, then the drip.
QByteArray agentScript(const QString& folder, int longKB) {
  QByteArray script;
  if (longKB > 0) {
    QFile prefix(folder + QStringLiteral("/prefix.jsonl"));
    if (prefix.open(QIODevice::WriteOnly)) prefix.write(eventLine(longAnswer(longKB)) + '\n');
    script += "cat '" + prefix.fileName().toUtf8() + "'\nsleep 1\n";
  }
  script += "i=0\nwhile [ $i -lt " + QByteArray::number(kDripLines) + " ]; do\n  echo '" +
            eventLine(QStringLiteral("drip ")) + "'\n  sleep 0.01\n  i=$((i+1))\ndone\n";
  return script;
}

// The long drip's agent: for `seconds`, a line every 10 ms, sentences of short pieces in
// paragraphs as an agent writes them.
QByteArray dripScript(int seconds) {
  return "end=$(( $(date +%s) + " + QByteArray::number(seconds) +
         " ))\ni=0\nwhile [ $(date +%s) -lt $end ]; do\n  if [ $((i % 40)) -eq 39 ]; then echo '" +
         eventLine(QStringLiteral("drip.\n\n")) + "'; else echo '" + eventLine(QStringLiteral("drip ")) +
         "'; fi\n  sleep 0.01\n  i=$((i+1))\ndone\n";
}

struct Figures {
  double cpuPerUpdateMs = 0;
  double coreShare = 0;
  double cpuPerLineUs = 0;
  int updates = 0;
};

std::optional<Figures> runOnce(int longKB) {
  QTemporaryDir dir;
  const QString agent = mivo_bench::writeAgent(dir, agentScript(dir.path(), longKB));
  if (agent.isEmpty()) return std::nullopt;
  RunningApp running(mivo_bench::agentProfile(agent));
  AskChatViewModel* chat = mivo_bench::openAskChat(running);
  if (!chat) return std::nullopt;

  // The drip has begun once the answer holds a piece of it; timed from that update to the last.
  const auto answerText = [chat] {
    const auto& messages = chat->messages()->messages();
    return messages.empty() ? QString() : messages.back().text;
  };
  int updates = 0;
  double cpuFrom = 0, cpuTo = 0;
  qint64 wallFrom = 0, wallTo = 0;
  qsizetype dripFrom = 0, dripTo = 0;
  bool dripping = false;
  QElapsedTimer wall;
  wall.start();
  QObject counting;
  QObject::connect(chat->messages(), &QAbstractItemModel::dataChanged, &counting, [&] {
    const QString text = answerText();
    if (!dripping) {
      if (!text.contains(QLatin1String("drip"))) return;
      dripping = true;
      cpuFrom = cpuSeconds();
      wallFrom = wall.elapsed();
      dripFrom = text.count(QLatin1String("drip"));
      return;
    }
    ++updates;
    cpuTo = cpuSeconds();
    wallTo = wall.elapsed();
    dripTo = text.count(QLatin1String("drip"));
  });
  chat->send(QStringLiteral("Tell me slowly"));
  if (!QTest::qWaitFor([chat] { return !chat->isThinking(); }, 120000)) return std::nullopt;
  if (updates == 0 || dripTo <= dripFrom || chat->messages()->messages().back().isError) return std::nullopt;
  Figures figures;
  figures.updates = updates;
  figures.cpuPerUpdateMs = (cpuTo - cpuFrom) * 1000 / updates;
  figures.coreShare = (cpuTo - cpuFrom) * 1000 / double(std::max<qint64>(1, wallTo - wallFrom));
  figures.cpuPerLineUs = (cpuTo - cpuFrom) * 1e6 / double(dripTo - dripFrom);
  return figures;
}

// The long drip: the application's CPU share of a core in each window of kWindowSeconds from
// the first delivery of the drip on, with the deliveries seen in each; none when the run did not
// complete or nothing was delivered.
constexpr int kWindowSeconds = 10;
struct Window {
  double coreShare = 0;
  int updates = 0;
};
std::optional<std::vector<Window>> runDrip(int seconds) {
  QTemporaryDir dir;
  const QString agent = mivo_bench::writeAgent(dir, dripScript(seconds));
  if (agent.isEmpty()) return std::nullopt;
  RunningApp running(mivo_bench::agentProfile(agent));
  AskChatViewModel* chat = mivo_bench::openAskChat(running);
  if (!chat) return std::nullopt;
  std::vector<Window> windows;
  QElapsedTimer wall;
  double cpuFrom = 0;
  int updates = 0;
  const auto closeWindow = [&] {
    windows.push_back(
        {(cpuSeconds() - cpuFrom) * 1000 / double(std::max<qint64>(1, wall.restart())), updates});
    cpuFrom = cpuSeconds();
    updates = 0;
  };
  QTimer windowEnd;
  windowEnd.setInterval(kWindowSeconds * 1000);
  QObject counting;
  QObject::connect(&windowEnd, &QTimer::timeout, &counting, closeWindow);
  QObject::connect(chat->messages(), &QAbstractItemModel::dataChanged, &counting, [&] {
    if (windowEnd.isActive()) {
      ++updates;
      return;
    }
    const auto& messages = chat->messages()->messages();
    if (messages.empty() || !messages.back().text.contains(QLatin1String("drip"))) return;
    cpuFrom = cpuSeconds();
    wall.start();
    windowEnd.start();
  });
  chat->send(QStringLiteral("Tell me slowly"));
  if (!QTest::qWaitFor([chat] { return !chat->isThinking(); }, (seconds + 60) * 1000)) return std::nullopt;
  windowEnd.stop();
  if (windows.size() < 2 || chat->messages()->messages().back().isError) return std::nullopt;
  for (const Window& window : windows)
    if (window.updates == 0) return std::nullopt;
  return windows;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "*.warning=false");
  QApplication app(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  const int runs = setting("BENCH_RUNS", 3);
  const int longKB = setting("BENCH_LONG_KB", 96);
  std::vector<double> perUpdate[2], share[2], perLine[2];
  for (int run = 0; run < runs; ++run) {
    for (int kind = 0; kind < 2; ++kind) {
      const std::optional<Figures> figures = runOnce(kind == 0 ? 0 : longKB);
      if (!figures) {
        std::fprintf(stderr, "ask-stream: the %s run did not complete\n", kind == 0 ? "short" : "long");
        return 1;
      }
      std::printf("%-5s run %d: %3d updates, %.3f ms CPU per update, %.1f %% of a core, %.0f us per line\n",
                  kind == 0 ? "short" : "long", run + 1, figures->updates, figures->cpuPerUpdateMs,
                  figures->coreShare * 100, figures->cpuPerLineUs);
      std::fflush(stdout);
      perUpdate[kind].push_back(figures->cpuPerUpdateMs);
      share[kind].push_back(figures->coreShare);
      perLine[kind].push_back(figures->cpuPerLineUs);
    }
  }
  for (int kind = 0; kind < 2; ++kind)
    std::printf("%-5s answer: %.3f ms CPU per update, %.1f %% of a core, %.0f us per line (median of %d)\n",
                kind == 0 ? "short" : QStringLiteral("long (%1 KB)").arg(longKB).toUtf8().constData(),
                median(perUpdate[kind]), median(share[kind]) * 100, median(perLine[kind]), runs);
  const double longOverShort = median(perUpdate[1]) / median(perUpdate[0]);
  std::printf("ratio long / short CPU per update = %.2f\n", longOverShort);
  std::fflush(stdout);

  // The long drip: its last complete window against its first.
  const int dripSeconds = setting("BENCH_DRIP_SECONDS", 100);
  const std::optional<std::vector<Window>> windows = runDrip(dripSeconds);
  if (!windows) {
    std::fprintf(stderr, "ask-stream: the %d s drip did not complete or delivered nothing in a window\n",
                 dripSeconds);
    return 1;
  }
  for (size_t i = 0; i < windows->size(); ++i)
    std::printf("drip %3zu-%3zu s: %.1f %% of a core, %d updates\n", i * kWindowSeconds,
                (i + 1) * kWindowSeconds, (*windows)[i].coreShare * 100, (*windows)[i].updates);
  const double early = windows->front().coreShare, late = windows->back().coreShare;
  std::printf("ratio late / early window CPU = %.2f (%.1f %% over %.1f %% of a core)\n", late / early,
              late * 100, early * 100);
  // A delivery whose cost follows the answer so far doubles it long before the drip ends; a
  // busy machine moves a window by a few points of a core either way.
  const bool flat = late <= early * 1.5 + 0.03;
  const bool even = longOverShort <= 2.0;
  if (!flat) std::printf("FAIL: the late window costs clearly more than the early one\n");
  if (!even) std::printf("FAIL: a delivery after a long answer costs clearly more than after a short one\n");
  return flat && even ? 0 : 1;
}
