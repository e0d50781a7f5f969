// The AI answer parser on a 4 MiB answer beside its floor, the JSON parse of the same object
// alone. The typical answer is the shape the prompt asks for padded with long texts; the worst
// is prose around an object whose lists hold thousands of items (tags, takeaways, entity names,
// resources), all of which are read, trimmed, cut and de-duplicated before the limits apply.
// Three rounds, interleaved; the ratio per round and their median.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "../common/ratio_reporter.hpp"
#include "Enrichment/AIAnswerParser.hpp"

using namespace mivo;

namespace {

QString answer(bool worst) {
  QJsonObject object{
      {"title", "A title"}, {"summary", QString(2000, QLatin1Char('s'))}, {"category", "Travel"}};
  QJsonArray tags, takeaways, people, resources;
  const int items = worst ? 20000 : 40;
  for (int i = 0; i < items; ++i) {
    tags.append(QStringLiteral("  Tag %1  ").arg(i));
    takeaways.append(QStringLiteral("\U0001F3AC Heading %1 -\n   line two of %1").arg(i));
    people.append(QStringLiteral("Person %1").arg(i % 500));
    resources.append(QJsonObject{{"type", i % 2 ? "film" : "Book"},
                                 {"name", QStringLiteral("Thing %1").arg(i % 300)},
                                 {"confidence", 0.9},
                                 {"url", QStringLiteral("https://example.com/%1?x=1").arg(i)}});
  }
  object.insert("tags", tags);
  object.insert("takeaways", takeaways);
  object.insert("entities", QJsonObject{{"people", people}});
  object.insert("resources", resources);
  QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  QString padding(std::max<qsizetype>(0, 4194304 - json.size()) / 2, QLatin1Char('p'));
  // Prose before and after the object, as models write it.
  return QStringLiteral("Here you go: ") + padding + json + padding;
}

void registerPair(const std::string& label, bool worst) {
  const std::string name = "parse_ai_answer_4mib_" + label;
  benchmark::RegisterBenchmark(name.c_str(), [worst](benchmark::State& state) {
    const QString text = answer(worst);
    for (auto _ : state) benchmark::DoNotOptimize(parseAIAnswer(text, QStringLiteral("mivo.lan")));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [worst](benchmark::State& state) {
    const QString text = answer(worst);
    for (auto _ : state) {
      const qsizetype open = text.indexOf(QLatin1Char('{'));
      const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
      benchmark::DoNotOptimize(QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8()));
    }
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  registerPair("typical", false);
  registerPair("worst_many_items", true);
  return mivo_bench::run_interleaved_with_ratios(argc, argv);
}
