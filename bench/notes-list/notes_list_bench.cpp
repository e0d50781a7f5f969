// The notes list per keystroke over 5k and 50k notes: the filter and scoring table over the
// prepared lower-cased texts, and the stable sort of the scores. Link extraction of a note body
// against the titles of 2k notes and 10k saves (title rows built once, as the link repair does).
// Each beside its floor: a plain case-insensitive substring scan of the same texts (title, tags,
// body; titles for the links). Typical queries match a few notes; the worst cases are "e", which
// matches nearly every note, and "rest", whose letters every note holds but no note does in a row,
// so no text is ruled out by its letters and each is searched to its end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>

#include "../common/ratio_reporter.hpp"
#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/WikiLinks.hpp"
#include "Notes/LinkResolver.hpp"
#include "Notes/NotesListModel.hpp"

using namespace mivo;

namespace {

constexpr double kNow = 2'000'000'000;

const char* const kWords[] = {"recipe",  "travel", "guide",  "notes",  "review", "tips",    "video",
                              "morning", "budget", "design", "garden", "music",  "startup", "city"};

struct Corpus {
  std::vector<Note> notes;
  std::vector<NoteFilterText> texts;
};

Corpus makeNotes(int count) {
  Corpus c;
  uint32_t seed = 777;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < count; ++i) {
    Note n;
    n.firestoreId = QStringLiteral("note-%1").arg(i);
    n.title = QStringLiteral("%1 %2 #%3").arg(kWords[next() % 14], kWords[next() % 14]).arg(i);
    n.tags = QStringList{kWords[next() % 14], kWords[next() % 14]};
    QString body;
    for (int w = 0; w < 60; ++w) body += QLatin1String(kWords[next() % 14]) + QLatin1Char(' ');
    n.body = body;
    n.updatedAt = kNow - double(next() % 10'000'000);
    n.pinned = next() % 50 == 0;
    c.notes.push_back(std::move(n));
  }
  for (const Note& n : c.notes) c.texts.push_back(NoteFilterText::of(n));
  return c;
}

const Corpus& corpus(int count) {
  static std::map<int, Corpus> corpora;
  auto it = corpora.find(count);
  if (it == corpora.end()) it = corpora.emplace(count, makeNotes(count)).first;
  return it->second;
}

std::size_t floorScan(const Corpus& c, const QString& query) {
  std::size_t found = 0;
  for (const Note& n : c.notes) {
    if (n.title.contains(query, Qt::CaseInsensitive) || n.body.contains(query, Qt::CaseInsensitive) ||
        std::any_of(n.tags.begin(), n.tags.end(),
                    [&](const QString& t) { return t.contains(query, Qt::CaseInsensitive); }))
      ++found;
  }
  return found;
}

void registerFilter(int count, const std::string& label, const QString& query, const std::string& kind) {
  const std::string name = "filter_" + kind + "_" + label;
  benchmark::RegisterBenchmark(name.c_str(), [count, query](benchmark::State& state) {
    const Corpus& c = corpus(count);
    for (auto _ : state)
      benchmark::DoNotOptimize(NotesListModel::visibleNotes(c.notes, c.texts, query, kNow));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [count, query](benchmark::State& state) {
    const Corpus& c = corpus(count);
    for (auto _ : state) benchmark::DoNotOptimize(floorScan(c, query));
  })->Unit(benchmark::kMillisecond);
}

struct LinkFixture {
  std::vector<Note> notes;
  BookmarkRows saves;
  LinkTitleRows rows;
  QString body;
  QStringList titles;  // what the floor scans
  LinkFixture() {
    for (int i = 0; i < 2000; ++i) {
      Note n;
      n.firestoreId = QStringLiteral("n%1").arg(i);
      n.title = QStringLiteral("Note title %1 %2").arg(kWords[i % 14]).arg(i);
      notes.push_back(n);
    }
    std::vector<Bookmark> library;
    for (int i = 0; i < 10000; ++i) {
      Bookmark b;
      b.firestoreId = QStringLiteral("b%1").arg(i);
      b.type = QStringLiteral("link");
      b.title = QStringLiteral("Saved page %1 about %2").arg(i).arg(kWords[i % 14]);
      library.push_back(b);
    }
    saves = std::move(library);
    rows = LinkTitleRows::of(notes, saves);
    for (const auto& r : rows.notes) titles << QString::fromStdString(r.title);
    for (const auto& r : rows.bookmarks) titles << QString::fromStdString(r.title);
    // A typical body: prose with five links, the worst being titles matched only ignoring case.
    body = QStringLiteral(
        "Plans for the week.\n- [[Note title garden 1999]]\n- [[saved page 9999 about city]]\n"
        "- [[bookmark:b5]] and [[#ideas]] then [[Nothing matches this]]\nMore text here.\n");
  }
};

LinkFixture& links() {
  static LinkFixture f;
  return f;
}

// The floor: for each link target of the body, one case-insensitive scan of every title.
std::size_t linkFloor(const LinkFixture& f) {
  std::size_t hits = 0;
  for (const auto& span : parseWikiLinks(f.body)) {
    for (const QString& title : f.titles) {
      if (title.compare(span.target, Qt::CaseInsensitive) == 0) {
        ++hits;
        break;
      }
    }
  }
  return hits;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (const auto& [count, label] :
       {std::pair{5000, std::string("5k")}, std::pair{50000, std::string("50k")}}) {
    registerFilter(count, label, QStringLiteral("startup #12"), "typical");
    registerFilter(count, label, QStringLiteral("e"), "worst");
    registerFilter(count, label, QStringLiteral("rest"), "worst_scan");
  }
  benchmark::RegisterBenchmark("extract_links_2k_notes_10k_saves", [](benchmark::State& state) {
    LinkFixture& f = links();
    for (auto _ : state) benchmark::DoNotOptimize(LinkResolver::extractLinks(f.body, f.rows));
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("extract_links_2k_notes_10k_saves/floor", [](benchmark::State& state) {
    LinkFixture& f = links();
    for (auto _ : state) benchmark::DoNotOptimize(linkFloor(f));
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("extract_links_with_title_rows_2k_10k", [](benchmark::State& state) {
    LinkFixture& f = links();
    for (auto _ : state) benchmark::DoNotOptimize(LinkResolver::extractLinks(f.body, f.notes, f.saves));
  })->Unit(benchmark::kMillisecond);
  return mivo_bench::run_with_ratios(argc, argv);
}
