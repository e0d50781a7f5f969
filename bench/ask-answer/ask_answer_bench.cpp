// An Ask answer as the chat shows it: the text cut into classified lines and each line's inline
// Markdown rendered to the escaped rich-text subset, beside its floor, the same text split at
// line feeds and HTML-escaped whole (QString::toHtmlEscaped). Typical: a 2 KB answer of prose,
// bullets and a few spans; worst: 64 KB of one line of markers and brackets that never close.
// Refinement of a chip over 12 and 2,000 resources beside a plain case-insensitive substring
// scan of the same texts.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>

#include "../common/ratio_reporter.hpp"
#include "Ask/AskMarkdown.hpp"
#include "Ask/ResourceRefinement.hpp"

using namespace mivo;

namespace {

QString typicalAnswer() {
  QString text;
  for (int i = 0; i < 12; ++i) {
    text += QStringLiteral("## Section %1\n").arg(i);
    text += QStringLiteral(
                "Your **tomato soup** save and the *bread* one use `20 min` of simmering; see "
                "[the recipe](https://example.com/r/%1).\n- first point\n- second ~~old~~ point\n\n")
                .arg(i);
  }
  return text;
}

QString worstAnswer() {
  QString text;
  while (text.size() < qsizetype{64} * 1024) text += QStringLiteral("[a **b *c _d `e ~~f <g> & ");
  return text;
}

QString floorRender(const QString& text) {
  QString out;
  for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
    out += line.toString().trimmed().toHtmlEscaped();
  return out;
}

std::size_t render(const QString& text) {
  std::size_t size = 0;
  for (const MarkdownLine& line : parseMarkdownLines(text)) size += renderInlineMarkdown(line.raw).size();
  return size;
}

std::vector<ResourceCard> resources(int count) {
  std::vector<ResourceCard> cards;
  cards.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    cards.push_back({QStringLiteral("r%1").arg(i), QStringLiteral("Film number %1").arg(i),
                     QString::number(1950 + i % 75), QStringLiteral("Movie"), std::nullopt, 1,
                     QStringLiteral("A story of space, family and a long chase across the city %1.").arg(i)});
  }
  return cards;
}

std::size_t floorFilter(const QStringList& keywords, const std::vector<ResourceCard>& cards) {
  std::size_t hits = 0;
  for (const ResourceCard& card : cards) {
    const QString text = card.name + QLatin1Char(' ') + card.overview.value_or(QString()) + QLatin1Char(' ') +
                         card.year.value_or(QString());
    for (const QString& keyword : keywords)
      if (text.contains(keyword, Qt::CaseInsensitive)) ++hits;
  }
  return hits;
}

void registerRender(const std::string& name, const QString& text) {
  benchmark::RegisterBenchmark(name.c_str(), [text](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(render(text));
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [text](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(floorRender(text));
  })->Unit(benchmark::kMicrosecond);
}

void registerRefine(const std::string& name, int count) {
  const auto cards = std::make_shared<std::vector<ResourceCard>>(resources(count));
  QStringList decade;
  for (int y = 1980; y <= 1989; ++y) decade << QString::number(y);
  benchmark::RegisterBenchmark(name.c_str(), [cards, decade](benchmark::State& state) {
    for (auto _ : state) {
      const auto results = filterResources(decade, *cards);
      benchmark::DoNotOptimize(refinementChips(results, *cards));
    }
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [cards, decade](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(floorFilter(decade, *cards));
  })->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  registerRender("render_typical_2k", typicalAnswer());
  registerRender("render_worst_64k_markers", worstAnswer());
  registerRefine("refine_decade_12", 12);
  registerRefine("refine_decade_2000", 2000);
  return mivo_bench::run_with_ratios(argc, argv);
}
