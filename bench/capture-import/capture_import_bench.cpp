// The bookmark import readers on 100,000-bookmark files, each beside its floor doing the least
// the same input needs: the Chromium reader beside nlohmann-json parsing the same bookmark file;
// the HTML and CSV readers beside a scan of the same text decoded and split into lines (each
// line searched for the anchor, or its commas counted). Typical: folders of 100 with short
// titles. Worst: long non-ASCII titles and notes, Chromium folders 150 deep, every CSV cell
// quoted. Three interleaved rounds. After the run, each reader and floor runs once in a child
// process and the peak resident memory it adds is printed beside the floor's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "../common/ratio_reporter.hpp"
#include "Capture/ImportReaders.hpp"

using namespace mivo;

namespace {

constexpr int kBookmarks = 100000;

QByteArray chromeFile(bool worst) {
  nlohmann::json bar = {{"type", "folder"}, {"name", "Bookmarks bar"}, {"children", nlohmann::json::array()}};
  const std::string longTitle =
      worst ? std::string(" — Über die Straße, 東京の記事 ") + std::string(120, 'x') : "";
  nlohmann::json* folder = nullptr;
  std::vector<nlohmann::json> folders;
  for (int i = 0; i < kBookmarks; ++i) {
    if (i % 100 == 0) {
      folders.push_back({{"type", "folder"},
                         {"name", "Folder " + std::to_string(i / 100)},
                         {"children", nlohmann::json::array()}});
      folder = &folders.back();
    }
    folder->at("children")
        .push_back({{"type", "url"},
                    {"name", "Page " + std::to_string(i) + longTitle},
                    {"url", "https://site" + std::to_string(i % 997) + ".example/path/" + std::to_string(i)},
                    {"date_added", std::to_string(13300000000000000LL + i)}});
  }
  if (worst) {
    // Each hundredth folder inside the one before, 150 deep, the rest side by side.
    nlohmann::json nested = folders.back();
    for (std::size_t i = folders.size() - 1; i-- > 0;) {
      if (folders.size() - i < 150) {
        nlohmann::json outer = folders[i];
        outer["children"].push_back(std::move(nested));
        nested = std::move(outer);
      } else {
        bar["children"].push_back(folders[i]);
      }
    }
    bar["children"].push_back(std::move(nested));
  } else {
    for (nlohmann::json& f : folders) bar["children"].push_back(std::move(f));
  }
  const nlohmann::json root = {
      {"roots", {{"bookmark_bar", bar}, {"other", {{"type", "folder"}, {"name", "Other"}}}}}};
  return QByteArray::fromStdString(root.dump(2));
}

QByteArray htmlFile(bool worst) {
  QByteArray text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int i = 0; i < kBookmarks; ++i) {
    if (i % 100 == 0) text += "<DT><H3>Folder " + QByteArray::number(i / 100) + "</H3>\n<DL><p>\n";
    text += "<DT><A HREF=\"https://site" + QByteArray::number(i % 997) + ".example/path/" +
            QByteArray::number(i) + "\" ADD_DATE=\"1700000000\">";
    text += worst ? "<b>Tom &amp; Jerry — Über 東京</b> &quot;" + QByteArray(120, 'x') + "&quot;"
                  : "Page " + QByteArray::number(i);
    text += "</A>\n";
    if (i % 100 == 99) text += "</DL><p>\n";
  }
  return text;
}

QByteArray csvFile(bool worst) {
  QByteArray text = "id,title,note,excerpt,url,folder,tags,created\n";
  for (int i = 0; i < kBookmarks; ++i) {
    const QByteArray n = QByteArray::number(i);
    if (worst)
      text += n + ",\"Über, 東京 " + QByteArray(120, 'x') + "\",\"a note, with commas\",\"\",\"https://site" +
              n + ".example/?a=1,2\",\"Folder " + QByteArray::number(i / 100) +
              "\",\"one, two, three\",\"2024-01-01\"\n";
    else
      text += n + ",Page " + n + ",,,https://site" + n + ".example/," + "Folder " +
              QByteArray::number(i / 100) + ",tag,2024-01-01\n";
  }
  return text;
}

const QByteArray& input(const std::string& kind, bool worst) {
  static std::map<std::pair<std::string, bool>, QByteArray> inputs;
  auto it = inputs.find({kind, worst});
  if (it == inputs.end()) {
    QByteArray bytes = kind == "chrome" ? chromeFile(worst)
                       : kind == "html" ? htmlFile(worst)
                                        : csvFile(worst);
    std::printf("file %s %s: %lld bytes\n", kind.c_str(), worst ? "worst" : "typical",
                static_cast<long long>(bytes.size()));
    it = inputs.emplace(std::pair{kind, worst}, std::move(bytes)).first;
  }
  return it->second;
}

// The floor of the text readers: decode, split into lines, look at each line once.
std::size_t lineScan(const QByteArray& bytes, bool anchors) {
  QStringDecoder decode(QStringDecoder::Utf8);
  const QString text = decode(bytes);
  std::size_t found = 0;
  for (const QStringView line : QStringView(text).split(u'\n')) {
    if (anchors)
      found += line.contains(u"HREF", Qt::CaseInsensitive) ? 1 : 0;
    else
      found += static_cast<std::size_t>(line.count(u','));
  }
  return found;
}

using Work = std::function<std::size_t(const QByteArray&)>;

std::map<std::string, std::pair<Work, Work>>& pairs() {
  static std::map<std::string, std::pair<Work, Work>> all{
      {"chrome",
       {[](const QByteArray& b) { return importers::readChrome(b).size(); },
        [](const QByteArray& b) { return nlohmann::json::parse(b.begin(), b.end()).size(); }}},
      {"html",
       {[](const QByteArray& b) { return importers::readHTML(b).size(); },
        [](const QByteArray& b) { return lineScan(b, true); }}},
      {"csv",
       {[](const QByteArray& b) { return importers::readCSV(b, ImportSource::csv).size(); },
        [](const QByteArray& b) { return lineScan(b, false); }}},
  };
  return all;
}

void registerPair(const std::string& kind, bool worst) {
  const std::string name = kind + "_" + (worst ? "worst" : "typical");
  benchmark::RegisterBenchmark(name.c_str(), [kind, worst](benchmark::State& state) {
    const QByteArray& bytes = input(kind, worst);
    for (auto _ : state) benchmark::DoNotOptimize(pairs()[kind].first(bytes));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [kind, worst](benchmark::State& state) {
    const QByteArray& bytes = input(kind, worst);
    for (auto _ : state) benchmark::DoNotOptimize(pairs()[kind].second(bytes));
  })->Unit(benchmark::kMillisecond);
}

// A field of /proc/self/status, in KiB.
long statusKiB(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long value = 0;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, field, length) == 0) value = std::atol(line + length);
  std::fclose(status);
  return value;
}

// The peak resident memory, in MiB, that running one reader or floor adds, measured in a fresh
// process (this program with "--peak") that first reads the input from a file: its peak less its
// resident size before the work.
double peakMiB(const char* program, const std::string& kind, bool worst, bool floor) {
  QTemporaryFile file;
  if (!file.open()) return 0;
  file.write(input(kind, worst));
  file.flush();
  int channel[2];
  if (pipe(channel) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    dup2(channel[1], STDOUT_FILENO);
    execl(program, program, "--peak", kind.c_str(), floor ? "floor" : "reader",
          file.fileName().toLocal8Bit().constData(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(channel[1]);
  char answer[64] = {};
  const ssize_t got = read(channel[0], answer, sizeof answer - 1);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got > 0 ? std::atof(answer) / 1024.0 : 0.0;
}

int peakChild(const std::string& kind, const std::string& which, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 1;
  const QByteArray bytes = file.readAll();
  const long base = statusKiB("VmRSS:");
  const Work& work = which == "floor" ? pairs()[kind].second : pairs()[kind].first;
  benchmark::DoNotOptimize(work(bytes));
  std::printf("%ld\n", statusKiB("VmHWM:") - base);
  return 0;
}

void printPeaks(const char* program) {
  for (const auto& [kind, work] : pairs())
    for (const bool worst : {false, true}) {
      const double ours = peakMiB(program, kind, worst, false);
      const double floor = peakMiB(program, kind, worst, true);
      std::printf("peak memory %s_%s: %.1f MiB, floor %.1f MiB, ratio %.2f\n", kind.c_str(),
                  worst ? "worst" : "typical", ours, floor, floor > 0 ? ours / floor : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 5 && std::strcmp(argv[1], "--peak") == 0)
    return peakChild(argv[2], argv[3], QString::fromLocal8Bit(argv[4]));
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  for (const char* kind : {"chrome", "html", "csv"})
    for (const bool worst : {false, true}) registerPair(kind, worst);
  const int result = mivo_bench::run_interleaved_with_ratios(argc, argv);
  printPeaks(program.c_str());
  return result;
}
