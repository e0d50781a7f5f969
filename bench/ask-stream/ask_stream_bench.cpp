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
// with the answer.
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "App/tests/ComposedApp.hpp"
#include "Ask/AskChatViewModel.hpp"
#include "Ask/AskEngineRules.hpp"
#include "Ask/AskMessagesModel.hpp"
#include "Ask/AskServices.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "Shell/ShellComposition.hpp"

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
  QByteArray script = "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 1.0; exit 0; fi\ncat > /dev/null\n";
  if (longKB > 0) {
    QFile prefix(folder + QStringLiteral("/prefix.jsonl"));
    if (prefix.open(QIODevice::WriteOnly)) prefix.write(eventLine(longAnswer(longKB)) + '\n');
    script += "cat '" + prefix.fileName().toUtf8() + "'\nsleep 1\n";
  }
  script += "i=0\nwhile [ $i -lt " + QByteArray::number(kDripLines) + " ]; do\n  echo '" +
            eventLine(QStringLiteral("drip ")) + "'\n  sleep 0.01\n  i=$((i+1))\ndone\n";
  return script;
}

struct Figures {
  double cpuPerUpdateMs = 0;
  double coreShare = 0;
  double cpuPerLineUs = 0;
  int updates = 0;
};

AskChatViewModel* chatIn(QQuickWindow* window) {
  QQuickItem* screen = findByType(window->contentItem(), "AskMivoFullView");
  return screen ? screen->property("chat").value<AskChatViewModel*>() : nullptr;
}

std::optional<Figures> runOnce(int longKB) {
  QTemporaryDir dir;
  const QString agent = dir.filePath(QStringLiteral("agent"));
  QFile file(agent);
  if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
  file.write(agentScript(dir.path(), longKB));
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ComposedProfile profile;
  profile.configure = [agent](UserDefaults& defaults) {
    defaults.setString(QString::fromLatin1(kSelectedAgentKey), QStringLiteral("claude"));
    defaults.setString(QString::fromLatin1(SystemLocalCLIService::kCustomPathsKey),
                       QString::fromUtf8(QJsonDocument(QJsonObject{{"claude", agent}}).toJson()));
  };
  RunningApp running(profile);
  if (!running.serverRunning()) return std::nullopt;
  running.load();
  if (!running.window || !QTest::qWaitForWindowExposed(running.window)) return std::nullopt;
  running.composition->shell().commands().post(QStringLiteral("toggleAskMivo"));
  if (!QTest::qWaitFor([&] { return chatIn(running.window) != nullptr; }, 5000)) return std::nullopt;
  AskChatViewModel* chat = chatIn(running.window);
  if (!QTest::qWaitFor([chat] { return chat->welcomeAppeared(); }, 20000)) return std::nullopt;
  const auto ready = [chat] {
    const auto status = chat->services()->localCLI().status(QStringLiteral("claude"));
    return status && status->available;
  };
  if (!QTest::qWaitFor(ready, 10000)) return std::nullopt;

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
  std::printf("ratio long / short CPU per update = %.2f\n", median(perUpdate[1]) / median(perUpdate[0]));
  return 0;
}
