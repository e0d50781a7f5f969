// A command-line agent that floods: the composed application (its own mivo-zuvaduv, the window
// offscreen) asks a stand-in "claude" that writes 50 MB as fast as it can, as stream-json (one
// small event per line) or as plain lines, in the Ask page and in the Home chat. The run ends at
// the agent service's output limit with its message. Measured per run, in a fresh child process
// (this program again), against the process's resident size just before the question:
//   peak   the resident high-water mark during the run (VmHWM, reset through clear_refs)
//   after  the resident size once the run has ended and the window has settled for two seconds
// The floor is the same surface answered by an agent that writes one short answer: what a run
// costs without the flood. Each case runs BENCH_RUNS times (3), interleaved; medians are printed.
// Fails when a flood's peak is more than 50 MB above the floor's, when it holds more than 10 MB
// above the floor's after the run, or when a run does not end with the limit's message. The
// process's allocator is set up as the application's main() sets it up.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../common/agent_window.hpp"
#include "Bookmarks/HeapRelease.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

constexpr qint64 kMB = 1024 * 1024;
constexpr qint64 kPeakAboveFloor = 50 * kMB;
constexpr qint64 kHeldAboveFloor = 10 * kMB;
const QString kCapMessage = QStringLiteral("The CLI produced more output than Mivo can safely process.");

struct Output {
  const char* name;
  QByteArray body;
  bool floods;
};

const Output kOutputs[] = {
    {"answer", "echo 'The **tomato soup** save is the one.'\n", false},
    {"stream-json",
     "yes '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"a\"}]}}' "
     "| head -c 52428800\n",
     true},
    {"plain", "yes 'a short line of a chatty agent' | head -c 52428800\n", true},
};
const char* const kSurfaces[] = {"ask", "home"};

qint64 statusBytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong() * 1024;
  return 0;
}

bool resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

struct Figures {
  qint64 peak = 0;   // above the size before the question
  qint64 after = 0;  // likewise
};

// One run of `surface` answered by `output`, in this process: "peak after" in bytes on standard
// output, or a reason on standard error and false.
bool runCase(const QString& surface, const Output& output) {
  QTemporaryDir dir;
  const QString agent = mivo_bench::writeAgent(dir, output.body);
  if (agent.isEmpty()) return false;
  RunningApp running(mivo_bench::agentProfile(agent));
  AskChatViewModel* chat = nullptr;
  HomeFeedViewModel* feed = nullptr;
  if (surface == QLatin1String("ask"))
    chat = mivo_bench::openAskChat(running);
  else
    feed = mivo_bench::openHomeFeed(running);
  if (!chat && !feed) {
    std::fprintf(stderr, "the %s surface did not open\n", qPrintable(surface));
    return false;
  }
  QTest::qWait(1000);
  const qint64 before = statusBytes("VmRSS:");
  if (!resetPeak()) {
    std::fprintf(stderr, "the peak cannot be reset here\n");
    return false;
  }
  const auto running_ = [&] { return chat ? chat->isThinking() : feed->isRunning(); };
  if (chat) {
    chat->send(QStringLiteral("Tell me everything"));
  } else {
    feed->setPrompt(QStringLiteral("Tell me everything"));
    feed->submit();
  }
  if (!QTest::qWaitFor([&] { return !running_(); }, 120000)) {
    std::fprintf(stderr, "the run did not end\n");
    return false;
  }
  const qint64 peak = statusBytes("VmHWM:");
  QTest::qWait(2000);
  const qint64 after = statusBytes("VmRSS:");
  const QString text = chat ? chat->messages()->messages().back().text : feed->messages().back().text;
  const bool error = chat ? chat->messages()->messages().back().isError : feed->messages().back().isError;
  if (output.floods != (error && text == kCapMessage)) {
    std::fprintf(stderr, "the answer was \"%s\"\n", qPrintable(text.left(200)));
    return false;
  }
  std::printf("%lld %lld\n", peak - before, after - before);
  return true;
}

std::optional<Figures> runChild(const char* surface, const Output& output) {
  QProcess child;
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--case"), QString::fromLatin1(surface), QString::fromLatin1(output.name)});
  if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
    std::fprintf(stderr, "agent-flood: %s %s failed: %s\n", surface, output.name,
                 child.readAllStandardError().right(2000).constData());
    return std::nullopt;
  }
  const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
  if (fields.size() != 2) return std::nullopt;
  return Figures{fields[0].toLongLong(), fields[1].toLongLong()};
}

qint64 median(std::vector<qint64> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double mb(qint64 bytes) { return double(bytes) / double(kMB); }

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the application's main() sets it up, before any other thread runs.
  limitHeapArenas();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "*.warning=false");
  QApplication app(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() == 4 && arguments[1] == QLatin1String("--case")) {
    for (const Output& output : kOutputs)
      if (arguments[3] == QLatin1String(output.name)) return runCase(arguments[2], output) ? 0 : 1;
    return 2;
  }
  const int runs = std::max(
      1, qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3);
  bool met = true;
  for (const char* surface : kSurfaces) {
    std::vector<qint64> peaks[std::size(kOutputs)], held[std::size(kOutputs)];
    for (int run = 0; run < runs; ++run) {
      for (size_t i = 0; i < std::size(kOutputs); ++i) {
        const std::optional<Figures> figures = runChild(surface, kOutputs[i]);
        if (!figures) return 1;
        std::printf("%-4s %-11s run %d: peak %+7.1f MB, after %+7.1f MB\n", surface, kOutputs[i].name,
                    run + 1, mb(figures->peak), mb(figures->after));
        std::fflush(stdout);
        peaks[i].push_back(figures->peak);
        held[i].push_back(figures->after);
      }
    }
    const qint64 floorPeak = median(peaks[0]), floorHeld = median(held[0]);
    std::printf("%-4s floor (%s): peak %+7.1f MB, after %+7.1f MB (median of %d)\n", surface,
                kOutputs[0].name, mb(floorPeak), mb(floorHeld), runs);
    for (size_t i = 1; i < std::size(kOutputs); ++i) {
      const qint64 peak = median(peaks[i]), after = median(held[i]);
      const bool ok = peak - floorPeak <= kPeakAboveFloor && after - floorHeld <= kHeldAboveFloor;
      met = met && ok;
      std::printf(
          "%-4s %-11s: peak %+7.1f MB (%+7.1f over the floor), after %+7.1f MB (%+7.1f over the floor)%s\n",
          surface, kOutputs[i].name, mb(peak), mb(peak - floorPeak), mb(after), mb(after - floorHeld),
          ok ? "" : "  ABOVE THE BOUND");
    }
    std::fflush(stdout);
  }
  return met ? 0 : 1;
}
