// The detail page's media rows without the external services: which resource types make rows
// (and under which kind), names trimmed, empty names and duplicates left out, order kept.
#include <QTest>

#include "External/SaveMediaModel.hpp"

using namespace mivo;

class SaveMediaModelTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Case, outer spaces, a hyphen and a plural ending make no difference to the types tried here: "
  // tv-show " gives "TV Show" and "Albums" gives "Song". An empty kind marks a type that makes no
  // row.
  void kinds() {
    const struct {
      const char* type;
      const char* kind;
    } cases[] = {
        {"movie", "Movie"}, {"Film", "Movie"}, {" tv-show ", "TV Show"}, {"documentary", "Documentary"},
        {"BOOK", "Book"},   {"song", "Song"},  {"music", "Song"},        {"Albums", "Song"},
        {"place", ""},      {"recipe", ""},    {"podcast", ""},          {"", ""},
    };
    for (const auto& c : cases)
      QCOMPARE(SaveMediaModel::mediaKind(QString::fromLatin1(c.type)), QString::fromLatin1(c.kind));
    // The kind and the label shown for it are separate texts: "Movie" is the kind, "Film" its
    // label.
    QCOMPARE(SaveMediaModel::kindLabel(QStringLiteral("Movie")), QStringLiteral("Film"));
    QCOMPARE(SaveMediaModel::kindLabel(QStringLiteral("TV Show")), QStringLiteral("TV show"));
  }

  void rowsFromResources() {
    SaveMediaModel model;
    auto entry = [](const char* name, const char* type) {
      return QVariantMap{{"name", QString::fromLatin1(name)}, {"type", QString::fromLatin1(type)}};
    };
    // Six entries leave three rows: the place has no kind, the movie has no name, and "Dune" of
    // type "Books" repeats " Dune " of type "book" once names are trimmed and types reduced to
    // kinds.
    model.setResources({entry(" Dune ", "book"), entry("Lisbon", "place"), entry("", "movie"),
                        entry("Blue", "song"), entry("Dune", "Books"), entry("Arrival", "film")});
    QCOMPARE(model.count(), 3);
    QStringList shown;
    for (const QVariant& row : model.rowValues())
      shown << row.toMap().value("name").toString() + "/" + row.toMap().value("kind").toString();
    QCOMPARE(shown, (QStringList{"Dune/Book", "Blue/Song", "Arrival/Film"}));
    // Dropped entries take no row number, so row 1 is "Blue".
    QVERIFY(model.data(model.index(1), SaveMediaModel::IsSongRole).toBool());
    model.play(1);  // without the services nothing happens
    QCOMPARE(model.playError(), QString());
    // An empty list replaces the earlier rows.
    model.setResources({});
    QCOMPARE(model.count(), 0);
  }
};

QTEST_MAIN(SaveMediaModelTest)
#include "SaveMediaModelTest.moc"
