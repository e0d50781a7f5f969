// The note editor per keystroke: one character typed into a 200 KB body with its wiki links
// styled in place (the styler restyles the edited block and keeps links raw at the caret),
// beside the same keystroke into the same document without a styler (the floor). Typical: a
// body of 100-character lines, a link in every other one; worst case: the whole body one
// paragraph, so every keystroke restyles 200 KB. The caret moves with each keystroke, as typing
// moves it. Interleaved rounds, the whole edit timed.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

#include "../common/ratio_reporter.hpp"
#include "Notes/LinkStyler.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  for (int round = 0; round < 5; ++round) {
    registerTyping("200KB_lines", false);
    registerTyping("200KB_one_paragraph", true);
  }
  return mivo_bench::run_with_ratios(argc, argv);
}
