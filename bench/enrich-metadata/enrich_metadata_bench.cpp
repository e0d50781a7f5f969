// Page metadata parsing of a 1 MiB page beside its floor, one plain scan counting "<meta" over
// the same text. The typical page holds a few dozen tags with the searched ones near the top;
// the worst holds 10,000 "<meta" tags none of which carries a searched key, so every lookup runs
// both patterns over the whole page: the ratio stays bounded when the patterns cannot backtrack
// over the page. Three rounds, interleaved; the ratio per round and their median.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "../common/ratio_reporter.hpp"
#include "Enrichment/LinkMetadata.hpp"

using namespace mivo;

namespace {

QString page(bool worst) {
  QString html = QStringLiteral("<html><head>");
  if (!worst)
    html += QStringLiteral(
        "<title>A page</title><meta property=\"og:title\" content=\"A page\"><meta "
        "property=\"og:description\" "
        "content=\"About it\"><meta property=\"og:image\" content=\"/a.jpg\">");
  int i = 0;
  while (html.size() < 1048576) {
    if (worst)
      html += QStringLiteral("<meta name=\"k%1\" content=\"value %1 with some words in it\" data-x=\"y\">")
                  .arg(i++);
    else
      html += QStringLiteral(
                  "<p>Paragraph %1 of the article, with some words in it and a <a href=\"/x\">link</a>.</p>")
                  .arg(i++);
  }
  return html + QStringLiteral("</head></html>");
}

qsizetype countMeta(const QString& html) { return html.count(QStringLiteral("<meta")); }

void registerPair(const std::string& label, bool worst) {
  const std::string name = "parse_html_1mib_" + label;
  benchmark::RegisterBenchmark(name.c_str(), [worst](benchmark::State& state) {
    const QString html = page(worst);
    const QUrl base(QStringLiteral("https://example.com/"));
    for (auto _ : state) benchmark::DoNotOptimize(parseHTML(html, base));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [worst](benchmark::State& state) {
    const QString html = page(worst);
    for (auto _ : state) benchmark::DoNotOptimize(countMeta(html));
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  registerPair("typical", false);
  registerPair("worst_10k_meta", true);
  return mivo_bench::run_interleaved_with_ratios(argc, argv);
}
