// The note editor per keystroke: one character typed into a 200 KB body with its wiki links
// styled in place (the styler restyles the edited block and keeps links raw at the caret),
// beside the same keystroke into the same document without a styler (the floor). Typical: a
// body of 100-character lines, a link in every other one; worst case: the whole body one
// paragraph, so every keystroke restyles 200 KB. The caret moves with each keystroke, as typing
// moves it. Interleaved rounds, the whole edit timed.
//
// Query blocks per keystroke: the same keystroke into a body of 20 query blocks over 5k notes and
// 20k saves, the body handed to the editor's cards and, unless only the main thread's share is
// timed, their evaluation on the pool waited for; the floor is the same keystroke into the same
// body without blocks. Cases: the main thread's share (the cards wait for a pause), a keystroke
// outside the blocks (each block's outcome kept), one inside a block over notes and saves (that
// block queried again; the worst a keystroke costs) and the first evaluation after a save (every
// block queried again over the new notes).
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <memory>

#include "../common/ratio_reporter.hpp"
#include "Notes/LinkStyler.hpp"
#include "Notes/QueryBlocksModel.hpp"

using namespace mivo;

namespace {

constexpr int kBodyBytes = 200 * 1024;

QString makeBody(bool oneParagraph) {
  QString body;
  int line = 0;
  while (body.size() < kBodyBytes) {
    body += line % 2
                ? QStringLiteral("Plans for the week with [[Groceries|the shopping list]] and more words")
                : QStringLiteral("Notes on the garden, the fence and the tomatoes by the back door here");
    body += QStringLiteral(" [[Reading list]] end");
    body += oneParagraph ? QLatin1Char(' ') : QLatin1Char('\n');
    ++line;
  }
  return body;
}

struct Editing {
  QTextDocument document;
  std::unique_ptr<LinkStyler> styler;
  int position;
  Editing(bool oneParagraph, bool styled)
      : document(makeBody(oneParagraph)), position(document.characterCount() / 2) {
    if (!styled) return;
    styler = std::make_unique<LinkStyler>();
    styler->setTextDocument(&document);
  }
  void type() {
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.insertText(QStringLiteral("x"));
    ++position;
    if (styler) styler->setCursorPosition(position);
  }
};

void registerTyping(const std::string& label, bool oneParagraph) {
  const std::string name = "keystroke_" + label;
  benchmark::RegisterBenchmark(name.c_str(), [oneParagraph](benchmark::State& state) {
    Editing editing(oneParagraph, true);
    for (auto _ : state) editing.type();
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [oneParagraph](benchmark::State& state) {
    Editing editing(oneParagraph, false);
    for (auto _ : state) editing.type();
  })->Unit(benchmark::kMicrosecond);
}

// The user's data: 5k notes with a status and tags, 20k saves of four sources.
struct Library {
  std::vector<Note> notes;
  std::vector<Bookmark> saves;
  Library() {
    static const char* statuses[] = {"open", "done", "planned", "waiting"};
    static const char* hosts[] = {"https://www.youtube.com/watch?v=", "https://www.reddit.com/r/cooking/",
                                  "https://example.com/articles/", "https://open.spotify.com/track/"};
    for (int i = 0; i < 5000; ++i) {
      Note note;
      note.setStoredID(QStringLiteral("note-%1").arg(i));
      note.title = QStringLiteral("Note %1 on the garden and the week").arg(i);
      note.body = QStringLiteral("Some words about things to do.");
      note.createdAt = 1700000000 + i * 60;
      note.updatedAt = note.createdAt + 3600;
      note.tags = {QStringLiteral("home"), QStringLiteral("t%1").arg(i % 40)};
      note.properties = {{QStringLiteral("status"), QString::fromLatin1(statuses[i % 4])},
                         {QStringLiteral("rating"), QString::number(i % 5)}};
      note.archivedAt = i % 50 == 0 ? std::optional<double>(note.updatedAt) : std::nullopt;
      notes.push_back(std::move(note));
    }
    for (int i = 0; i < 20000; ++i) {
      Bookmark save;
      save.firestoreId = QStringLiteral("save-%1").arg(i);
      save.title = QStringLiteral("Saved link %1 about cooking and travel").arg(i);
      save.type = QStringLiteral("link");
      save.createdAt = 1690000000 + i * 30;
      save.originalUrl = QString::fromLatin1(hosts[i % 4]) + QString::number(i);
      save.category = QStringLiteral("c%1").arg(i % 12);
      save.summary = QStringLiteral("A summary of the saved page.");
      save.tags = QStringList{QStringLiteral("s%1").arg(i % 30)};
      saves.push_back(std::move(save));
    }
  }
};

const Library& library() {
  static const Library data;
  return data;
}

const char* const kQueries[] = {
    "TABLE title, status FROM notes WHERE status = \"open\" SORT updatedat DESC LIMIT 10",
    "LIST FROM bookmarks WHERE platform = \"YouTube\" SORT createdat DESC LIMIT 8",
    "COUNT FROM all WHERE tags contains \"home\"",
    "TABLE title, rating FROM notes WHERE rating >= 3 AND status = \"planned\" LIMIT 20",
    "LIST FROM all WHERE title contains \"week\" SORT title LIMIT 5",
};

enum class Keystroke { mainThread, outsideBlocks, insideBlock, afterSave };

// A body of 20 blocks, each in a paragraph of prose; `blocks` false: the prose alone.
QString queryBody(bool blocks) {
  QString body;
  for (int i = 0; i < 20; ++i) {
    body += QStringLiteral("Paragraph %1 with plans for the week and a few more words to read.\n").arg(i);
    if (blocks)
      body += QStringLiteral("{{query ") + QString::fromLatin1(kQueries[i % 5]) + QStringLiteral("}}\n");
  }
  return body + QStringLiteral("The end of the note, where the typing goes.");
}

struct QueryTyping {
  QTextDocument document;
  QThreadPool pool;
  std::vector<Note> notes = library().notes;
  QueryBlockEvaluator evaluator{[this]() -> const std::vector<Note>& { return notes; },
                                [] { return BookmarkRows(library().saves); }, pool};
  QueryBlocksModel cards;
  Keystroke keystroke;
  bool blocks;
  int position;
  QueryTyping(Keystroke k, bool withBlocks)
      : document(queryBody(withBlocks)), keystroke(k), blocks(withBlocks) {
    pool.setMaxThreadCount(1);
    // Inside the third block's last string, over notes and saves; else at the end.
    const QString text = document.toPlainText();
    position = k == Keystroke::insideBlock && withBlocks
                   ? static_cast<int>(text.indexOf(QLatin1String("home\"}}")) + 4)
                   : document.characterCount() - 1;
    if (!withBlocks) return;
    cards.setEvaluator(&evaluator);
    evaluate(text);
  }
  void evaluate(const QString& text) {
    QEventLoop loop;
    QObject::connect(&cards, &QueryBlocksModel::evaluated, &loop, &QEventLoop::quit);
    cards.setBody(text, true);
    if (cards.evaluating()) loop.exec();
  }
  void type() {
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.insertText(QStringLiteral("x"));
    ++position;
    const QString text = document.toPlainText();
    if (!blocks) return;
    if (keystroke == Keystroke::mainThread) {
      cards.setBody(text, false);
      return;
    }
    if (keystroke == Keystroke::afterSave) {
      notes[0].updatedAt += 1;
      evaluator.notesChanged();
    }
    evaluate(text);
  }
};

void registerQueries(const std::string& label, Keystroke keystroke) {
  const std::string name = "keystroke_queries_" + label;
  benchmark::RegisterBenchmark(name.c_str(), [keystroke](benchmark::State& state) {
    QueryTyping typing(keystroke, true);
    for (auto _ : state) typing.type();
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [keystroke](benchmark::State& state) {
    QueryTyping typing(keystroke, false);
    for (auto _ : state) typing.type();
  })->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  for (int round = 0; round < 5; ++round) {
    registerTyping("200KB_lines", false);
    registerTyping("200KB_one_paragraph", true);
    registerQueries("main_thread", Keystroke::mainThread);
    registerQueries("outside_blocks", Keystroke::outsideBlocks);
    registerQueries("inside_block", Keystroke::insideBlock);
    registerQueries("after_save", Keystroke::afterSave);
  }
  return mivo_bench::run_with_ratios(argc, argv);
}
