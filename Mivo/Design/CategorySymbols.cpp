/*
 * Looks up a category's symbol name in one of three constant tables, each with its own fallback.
 * Two scan an array and compare the title as given; the third lower-cases it and asks a hash. The
 * tables are static locals that are only read once set up, and C++ sets such locals up once even
 * when several threads arrive together. A change to one table leaves the others as they are:
 * "Technology" is "cpu" in one and "desktopcomputer" in the other two.
 */
#include "Design/CategorySymbols.hpp"

#include <QHash>
#include <array>
#include <utility>

namespace mivo {

// "Recipe" has no row here and gets "tag", while the other two tables know it.
QString categorySymbolName(QStringView category) {
  static const std::array<std::pair<const char16_t*, const char*>, 8> table{{
      {u"Entertainment", "play.circle"},
      {u"Tutorial", "book.closed"},
      {u"Travel", "airplane"},
      {u"Food", "fork.knife"},
      {u"Fitness", "figure.run"},
      {u"Technology", "cpu"},
      {u"Business", "chart.bar"},
      {u"Inspiration", "sparkle"},
  }};
  for (const auto& [title, symbol] : table) {
    if (category == QStringView(title)) return QString::fromLatin1(symbol);
  }
  return QStringLiteral("tag");
}

QString categoryCardSymbolName(QStringView category) {
  // The count must match the rows: more rows do not compile, and fewer leave null pairs at the end
  // that the scan would reach.
  static const std::array<std::pair<const char*, const char*>, 9> byCategory{{
      {"Entertainment", "popcorn.fill"},
      {"Tutorial", "graduationcap.fill"},
      {"Recipe", "fork.knife.circle.fill"},
      {"Travel", "airplane.departure"},
      {"Food", "fork.knife"},
      {"Fitness", "figure.run"},
      {"Technology", "desktopcomputer"},
      {"Business", "briefcase.fill"},
      {"Inspiration", "sparkles"},
  }};
  for (const auto& [name, icon] : byCategory) {
    if (category == QLatin1String(name)) return QString::fromLatin1(icon);
  }
  return QStringLiteral("tag.fill");
}

QString categoryFilterSymbolName(QStringView category) {
  // Keys must be lower case, because the lookup lower-cases the category first: "DIY" finds "diy"
  // and gives "hammer". A capital in a key would make its row unreachable.
  static const QHash<QString, QString> kTable{
      {QStringLiteral("entertainment"), QStringLiteral("film")},
      {QStringLiteral("tutorial"), QStringLiteral("graduationcap")},
      {QStringLiteral("recipe"), QStringLiteral("fork.knife.circle")},
      {QStringLiteral("inspiration"), QStringLiteral("lightbulb")},
      {QStringLiteral("diy"), QStringLiteral("hammer")},
      {QStringLiteral("news"), QStringLiteral("newspaper")},
      {QStringLiteral("business"), QStringLiteral("briefcase")},
      {QStringLiteral("travel"), QStringLiteral("airplane")},
      {QStringLiteral("food"), QStringLiteral("fork.knife")},
      {QStringLiteral("fitness"), QStringLiteral("figure.run")},
      {QStringLiteral("technology"), QStringLiteral("desktopcomputer")}};
  return kTable.value(category.toString().toLower(), QStringLiteral("archivebox"));
}

}  // namespace mivo
