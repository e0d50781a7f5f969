// The visible-saves pipeline and the pure rules under it: platform matching, sort orders, the
// presentation tables, the chip flow layout and the state value types.
#include <QJsonDocument>
#include <QTest>
#include <atomic>
#include <stdexcept>

#include "Library/BookmarkFilterFlowLayout.hpp"
#include "Library/FilterPresentation.hpp"
#include "Library/FoldedNeedle.hpp"
#include "Library/LibraryTypes.hpp"
#include "Library/PlatformMatching.hpp"
#include "Library/RowChunks.hpp"
#include "Library/VisibleSavesPipeline.hpp"
#include "LibraryTestSupport.hpp"
#include "MainWindow/MainWindowTypes.hpp"

using namespace mivo;
using mivo::testing::makeSave;

namespace {

// A small library: ids a..h in loaded order.
std::vector<Bookmark> sampleLibrary() {
  // No type is given here, so makeSave's default applies; the rows that pick the sidebar's link
  // item count a, b, d, f and g as that type.
  auto a = makeSave("a", "Pasta night", 100);
  a.category = "Recipe";
  a.tags = QStringList{"Dinner"};
  auto b = makeSave("b", "10 tips for travel", 300);
  b.category = "Travel";
  // The host is in capitals and no platform is set, so b counts as YouTube only if the link is
  // compared without regard to case.
  b.originalUrl = "https://YOUTU.BE/xyz";
  auto c = makeSave("c", "9 tips for travel", 200, "ig_reel");
  c.category = "travel";
  // c and d share the date 200, as e and g share 400. These ties show whether a sort keeps the
  // loaded order.
  auto d = makeSave("d", "apple", 200);
  d.platform = "reddit";
  // The accent matters: a search for "cafe" must miss this save. The summary is also the one text
  // of d with spaces in it.
  d.summary = "A café review";
  auto e = makeSave("e", "Apple", 400, "youtube");
  e.category = "Food";
  auto f = makeSave("f", "Zebra", 50);
  // The capitals are deliberate input: platform values are compared exactly, so this save is not
  // found under the sidebar's youtube item.
  f.platform = "YouTube";
  // "pasta" stands in f only here, so a search for it that returned f would show that captions had
  // come into the search.
  f.caption = "pasta in the caption";
  auto g = makeSave("g", "news roundup", 400);
  g.category = "food";
  g.platform = "web";
  // The platform says web while the link is TikTok's, so g can pass a TikTok filter by its link
  // alone.
  g.originalUrl = "https://www.tiktok.com/@x";
  auto h = makeSave("h", "space title", 10, "note");
  // Replaces the title given to makeSave. The spaces at both ends must not move h to the front of
  // the name order: it is expected between "Pasta night" and "Zebra".
  h.title = " spaced out ";
  return {a, b, c, d, e, f, g, h};
}

// Reduces a result to its ids, keeping order and repeats, so that one list comparison checks which
// saves came out, in what order and how often.
QStringList ids(const BookmarkRows& saves) {
  QStringList out;
  for (const auto& save : saves) out.push_back(save.id());
  return out;
}

}  // namespace

// Checks the library's rules without a window. The table-driven tests run once for each row their
// _data function adds. The search tests come at the same answer by several ways, such as the mask
// over all rows, the match of a single row and the whole pipeline, and hold these against each
// other, against a freshly built index or against a plain text search. An index under test is
// often kept over a series of texts, since what it answered before may shape how it answers next.
class LibraryPipelineTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each row gives a sidebar choice with its payload, the category and platform filters, the
  // search text and the sort, then the ids expected from sampleLibrary() in exact order. Every
  // part that is set narrows the result; filters left empty keep everything.
  void pipeline_data() {
    QTest::addColumn<QString>("sidebar");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QStringList>("platforms");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("everything newest, ties in loaded order")
        << "allBookmarks"
        << "" << QStringList{} << QStringList{} << ""
        << "Newest" << QStringList{"e", "g", "b", "c", "d", "a", "f", "h"};
    // Not the newest order turned round: c still comes before d and e before g, because saves of
    // one date keep their loaded order in both directions.
    QTest::newRow("oldest") << ""
                            << "" << QStringList{} << QStringList{} << ""
                            << "Oldest" << QStringList{"h", "f", "a", "c", "d", "b", "e", "g"};
    // "9 tips" comes before "10 tips" because 9 is less than 10, where a comparison character by
    // character would put "1" first. "apple" and "Apple" tie, so d stays ahead of e.
    QTest::newRow("name: numbers by value, case ties keep loaded order")
        << ""
        << "" << QStringList{} << QStringList{} << ""
        << "Name" << QStringList{"c", "b", "d", "e", "g", "a", "h", "f"};
    // Food and food form one group (e, g), then Recipe (a), then Travel and travel (b, c). The
    // saves without a category sort under U as d, f, h, with dates 200, 50 and 10.
    QTest::newRow(
        "category: missing is Uncategorized, case-only differences keep order, same key newest first")
        << ""
        << "" << QStringList{} << QStringList{} << ""
        << "Category" << QStringList{"e", "g", "a", "b", "c", "d", "f", "h"};
    // Only e is stored as "Food". g is stored as "food" and stays out, although the category sort
    // above puts the two together.
    QTest::newRow("sidebar category is exact") << "category"
                                               << "Food" << QStringList{} << QStringList{} << ""
                                               << "Newest" << QStringList{"e"};
    // e comes in by its type and b by its link. f, whose platform is stored as "YouTube", stays
    // out because the platform comparison is exact.
    QTest::newRow("sidebar youtube: type, platform exact, link any case")
        << "platform"
        << "youtube" << QStringList{} << QStringList{} << ""
        << "Newest" << QStringList{"e", "b"};
    QTest::newRow("sidebar instagram") << "platform"
                                       << "instagram" << QStringList{} << QStringList{} << ""
                                       << "Newest" << QStringList{"c"};
    // Here the payload is held against the save's type, not its platform: d is on reddit and g on
    // web, yet both are kept. The typed saves c, e and h drop out.
    QTest::newRow("sidebar link is the type") << "platform"
                                              << "link" << QStringList{} << QStringList{} << ""
                                              << "Oldest" << QStringList{"f", "a", "d", "b", "g"};
    // A platform the sidebar has no rule for does not filter at all, so even saves without a
    // TikTok link remain. The platform filters further down do narrow by TikTok.
    QTest::newRow("sidebar other platform keeps all")
        << "platform"
        << "tiktok" << QStringList{} << QStringList{} << ""
        << "Newest" << QStringList{"e", "g", "b", "c", "d", "a", "f", "h"};
    // An id that matches no collection, such as one that was removed while selected, shows the
    // whole library instead of an empty list.
    QTest::newRow("sidebar unknown smart collection keeps all")
        << "smartCollection"
        << "gone" << QStringList{} << QStringList{} << ""
        << "Oldest" << QStringList{"h", "f", "a", "c", "d", "b", "e", "g"};
    // The dates 200, 200, 300, 400 and 400 meet the first rule, the limit itself included; a, f
    // and h are older and fall out.
    QTest::newRow("smart collection rules all hold") << "smartCollection"
                                                     << "recent" << QStringList{} << QStringList{} << ""
                                                     << "Oldest" << QStringList{"c", "d", "b", "e", "g"};
    // Within one kind of filter a single match is enough: a has Recipe and e has Food. The
    // comparison is exact here too, so g with "food" is left out.
    QTest::newRow("category filters") << ""
                                      << "" << QStringList{"Recipe", "Food"} << QStringList{} << ""
                                      << "Newest" << QStringList{"e", "a"};
    // Travel and Food keep b and e, and both also count as YouTube, b by its link and e by its
    // type. f would fail the category test, having none.
    QTest::newRow("category and platform filters both apply")
        << ""
        << "" << QStringList{"Travel", "Food"} << QStringList{"YouTube"} << ""
        << "Newest" << QStringList{"e", "b"};
    // g passes through its TikTok link and d through its platform. The filter names are written as
    // shown to the user, so "Reddit" finds the stored "reddit".
    QTest::newRow("platform filters any of") << ""
                                             << "" << QStringList{} << QStringList{"Reddit", "TikTok"} << ""
                                             << "Newest" << QStringList{"g", "d"};
    QTest::newRow("search title case-insensitive") << ""
                                                   << "" << QStringList{} << QStringList{} << "TIPS"
                                                   << "Newest" << QStringList{"b", "c"};
    QTest::newRow("search finds tags and summary, keeps accents")
        << ""
        << "" << QStringList{} << QStringList{} << "dinner"
        << "Newest" << QStringList{"a"};
    QTest::newRow("accents distinguish") << ""
                                         << "" << QStringList{} << QStringList{} << "cafe"
                                         << "Newest" << QStringList{};
    // "youtu" occurs in b's link, e's type and f's platform, and none of these is a searched
    // field, so the result is empty.
    QTest::newRow("caption and link are not searched") << ""
                                                       << "" << QStringList{} << QStringList{} << "youtu"
                                                       << "Newest" << QStringList{};
    // The search text is not trimmed: one space is a real search. e and f have one-word titles and
    // drop out, and the spaces in f's caption do not bring it back. d is kept by its summary.
    QTest::newRow("a space searches for spaces") << ""
                                                 << "" << QStringList{} << QStringList{} << " "
                                                 << "Oldest" << QStringList{"h", "a", "c", "d", "b", "g"};
  }

  // Builds the inputs from the row's texts and runs the whole pipeline on a new copy of the sample
  // library, so no row depends on one run before it.
  void pipeline() {
    QFETCH(QString, sidebar);
    QFETCH(QString, payload);
    QFETCH(QStringList, categories);
    QFETCH(QStringList, platforms);
    QFETCH(QString, search);
    QFETCH(QString, sort);
    QFETCH(QStringList, expected);

    PipelineInputs inputs;
    if (!sidebar.isEmpty()) {
      // The optional is read without a check, so a name in the table must be one that kindFromName
      // knows; the sort name further down has the same condition.
      const auto kind = *SidebarItem::kindFromName(sidebar);
      // Some kinds of item need a payload and others take none, so the kind itself decides how the
      // item is built. A payload given for a plain kind would be ignored.
      inputs.sidebar =
          SidebarItem::carriesPayload(kind) ? SidebarItem::with(kind, payload) : SidebarItem::plain(kind);
    } else {
      // No selection is set explicitly, so these rows do not depend on what PipelineInputs starts
      // with.
      inputs.sidebar.reset();
    }
    inputs.categories = QSet<QString>(categories.cbegin(), categories.cend());
    inputs.platforms = QSet<QString>(platforms.cbegin(), platforms.cend());
    inputs.searchText = search;
    inputs.sort = *bookmarkSortFromRawValue(sort);
    // One collection with two rules, which are joined by "and": a save must satisfy each to be
    // shown.
    const std::vector<LibrarySmartCollection> smart{
        {"recent",
         "Recent",
         {[](const Bookmark& s) { return s.createdAt >= 200; },
          [](const Bookmark& s) { return s.type != QLatin1String("note"); }}}};
    QCOMPARE(ids(bookmarksForSidebarSelection(sampleLibrary(), inputs, smart)), expected);
  }

  // A list may hold the same save twice, and the pipeline must not merge the rows by id. With a
  // added again at the end, "pasta" gives a twice; f is absent since only its caption has the
  // word.
  void duplicatesStay() {
    auto saves = sampleLibrary();
    saves.push_back(saves.front());
    PipelineInputs inputs;
    inputs.searchText = "pasta";
    QCOMPARE(ids(bookmarksForSidebarSelection(saves, inputs)), (QStringList{"a", "a"}));
  }

  // Case is ignored in every script, in the title, the summary and the tags; ASCII texts and the
  // others alike, accents still distinguish.
  void searchIgnoresCaseInAnyScript_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("found");
    QTest::newRow("ascii title") << "Weekend Trip"
                                 << ""
                                 << "END tr" << true;
    QTest::newRow("accented title") << "CAFÉ Crème"
                                    << ""
                                    << "café c" << true;
    // Case folding leaves accents in place: "CAFÉ" becomes "café", which does not contain "cafe".
    QTest::newRow("accent kept") << "CAFÉ"
                                 << ""
                                 << "cafe" << false;
    QTest::newRow("greek") << "ΣΙΣΥΦΟΣ"
                           << ""
                           << "σισυ" << true;
    // The search is ASCII but the title is not, so the match has to work on a title with "Ü" in it
    // as well as on plain ASCII ones.
    QTest::newRow("ascii search in accented title") << "Über Tours"
                                                    << ""
                                                    << "TOURS" << true;
    QTest::newRow("accented tag") << "x"
                                  << "Ärger"
                                  << "ÄRG" << true;
    QTest::newRow("ascii tag") << "x"
                               << "Dinner"
                               << "NNE" << true;
    QTest::newRow("absent") << "Weekend"
                            << "Dinner"
                            << "lunch" << false;
  }
  void searchIgnoresCaseInAnyScript() {
    QFETCH(QString, title);
    QFETCH(QString, tag);
    QFETCH(QString, search);
    QFETCH(bool, found);
    // Two saves are tried at once: s holds the text as its title and t holds it as its summary,
    // which covers both fields with one row.
    Bookmark save = makeSave("s", title, 1);
    if (!tag.isEmpty()) save.tags = QStringList{tag};
    Bookmark inSummary = makeSave("t", "y", 1);
    inSummary.summary = title;
    PipelineInputs inputs;
    inputs.searchText = search;
    const QStringList expected = found ? QStringList{"s", "t"} : QStringList{};
    QStringList got = ids(bookmarksForSidebarSelection({save, inSummary}, inputs));
    // The order does not matter here, only which saves were found, so the ids are sorted before
    // they are compared.
    got.sort();
    // When a row has a tag, the searched text is in the tag and not in the title. t gets no tag,
    // so only s may be found; without a tag both are expected or neither.
    QCOMPARE(got, tag.isEmpty() ? expected : QStringList(found ? QStringList{"s"} : QStringList{}));
  }

  // A word only in a save's long summary, coded into the list's words as a load reads it, is
  // found wherever it stands: in one word of the text, across words, at its ends, beyond ASCII;
  // a text typed on from there is found further on, and one the summary lacks is not.
  void searchFindsAWordOnlyInACodedSummary_data() {
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("found");
    const QString ascii = QStringLiteral("Noodles near the station, then a long walk by the river at night");
    QTest::newRow("inside a word") << ascii << QStringList{"sta", "stati", "station,"} << true;
    QTest::newRow("across words") << ascii << QStringList{"walk", "walk by", "walk by the ri"} << true;
    QTest::newRow("at the start") << ascii << QStringList{"noo", "NOODLES NEAR"} << true;
    QTest::newRow("at the end") << ascii << QStringList{"at n", "at night"} << true;
    // Each longer text moves the match on. "th" first stands in "the station", but "the r" fails
    // there and at "then", and is found only at "the river". Going no further than the first place
    // would lose the save.
    QTest::newRow("a later place") << ascii << QStringList{"t", "th", "the r", "the river"} << true;
    // Near misses: "rivers" runs one letter past "river", and "station  then" has two spaces where
    // the summary has a comma and one.
    QTest::newRow("absent") << ascii << QStringList{"rivers", "okonomi", "station  then"} << false;
    // "STRAẞE 4" has the capital sharp s, which folds to the same text as the small one in
    // "Straße".
    QTest::newRow("beyond ascii") << QStringLiteral(
                                         "Crème brûlée at the Café du Marché, in Straße 4 near the gare")
                                  << QStringList{"caf", "café du", "STRAẞE 4"} << true;
    QTest::newRow("emoji") << QString::fromUtf8("A bowl of ð ramen by the tracks, then a train home")
                           << QStringList{"ð", "ð ramen"} << true;
  }
  void searchFindsAWordOnlyInACodedSummary() {
    QFETCH(QString, summary);
    QFETCH(QStringList, typed);
    QFETCH(bool, found);
    // One SharedTexts serves all the saves, as the words of a coded text are shared across the
    // list. The sample saves go first, so the holder joins a list that already has texts.
    SharedTexts texts;
    std::vector<Bookmark> library;
    for (Bookmark save : sampleLibrary()) {
      save.shareTexts(texts);
      library.push_back(std::move(save));
    }
    // The title matches none of the typed texts, so s can be found through its summary alone.
    Bookmark holder = makeSave("s", "Qxz", 500);
    holder.summary = summary;
    holder.caption = holder.summary;
    holder.shareTexts(texts);
    // Without this check the test could pass on a summary that stayed plain, and the search in
    // coded text would go untested.
    QVERIFY(holder.summary.isCoded());
    library.push_back(holder);
    // The index is kept for all the texts of the row, so each search follows the one before it, as
    // when someone types.
    SaveIndex index(std::make_shared<const BookmarkRows>(library));
    for (const QString& text : typed) {
      // searchMask and FoldedNeedle both expect text that is already folded, while PipelineInputs
      // below takes it as typed.
      const QString folded = text.toCaseFolded();
      const std::vector<char>& mask = index.searchMask(folded);
      // The holder was added last, so its mark is the last one in the mask.
      QVERIFY2(bool(mask.back()) == found, qPrintable(text));
      // Matches the single row afresh, which must agree with the mask worked out over the list.
      QCOMPARE(index.searchMatches(index.size() - 1, FoldedNeedle(folded)), found);
      PipelineInputs inputs;
      inputs.searchText = text;
      QCOMPARE(ids(bookmarksForSidebarSelection(library, inputs)).contains("s"), found);
    }
  }

  // A title coded into the list's words as a load reads it reads back exactly as it came (its
  // text, the title shown, its stored form, the save's equality) and a search finds the save
  // for the same texts as it does with the title plain, in any script, with spaces in runs, one
  // word over and over, or a title far longer than any other; an empty or short title stays plain.
  void aCodedTitleReadsAndIsFoundAsAPlainOne_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("coded");
    QTest::addColumn<QStringList>("typed");
    const QString words = QStringLiteral("ramen tokyo train garden recipe coffee river design");
    // "n g" spans the end of "train" and the start of "garden", so a match may begin and end
    // inside words. "designs" is the miss in this row.
    QTest::newRow("ascii words") << words << true
                                 << QStringList{"ram", "TOKYO TR", "design", "river desig", "designs", "n g"};
    // "marche" must not be found, since the title has "Marché"; "ÉE AT" is found across the end of
    // "brûlée" and the next word.
    QTest::newRow("beyond ascii") << QStringLiteral("Crème brûlée at the Café du Marché near the gare")
                                  << true
                                  << QStringList{"CRÈME", "café du", "marche", "du marché n", "ÉE AT"};
    // The final sigma of "σισυφος" folds to the common one, as the capital does, so it finds
    // "ΣΙΣΥΦΟΣ". "κορινθου" lacks the accent and is the miss.
    QTest::newRow("greek") << QStringLiteral("ΣΙΣΥΦΟΣ και ο βράχος του στο βουνό της Κορίνθου") << true
                           << QStringList{"σισυφος", "ΒΡΆΧΟΣ ΤΟΥ", "κορινθου", "βουνό της"};
    QTest::newRow("emoji") << QString::fromUtf8(
                                  "\U0001F35C ramen by the tracks, then a \U0001F686 train home")
                           << true
                           << QStringList{QString::fromUtf8("\U0001F35C"), QString::fromUtf8("\U0001F686 tr"),
                                          "ramen by", "tracks,", "tracks."};
    // "nram" fails because a space parts the words, and "ramen  ramen" fails because it has two.
    // Both would be found if the places between coded words were read wrongly.
    QTest::newRow("one word repeated") << QStringLiteral("ramen ").repeated(20).trimmed() << true
                                       << QStringList{"ramen ramen", "nram", "n r", "ramen  ramen", "ramen"};
    // Runs of spaces must be kept as they are: "d   o" with three is found, while "spaced out"
    // with one is not, and the two spaces at each end count too.
    QTest::newRow("spaces in runs") << QStringLiteral("  spaced   out title,  with runs of spaces  ") << true
                                    << QStringList{"  spaced", "out title", "d   o", "spaces  ",
                                                   "spaced out"};
    // The eight words and a space make 52 characters, taken 400 times, and "zebra" brings the
    // title to 20,805. The one "zebra" at the very end shows that the search reaches it.
    QTest::newRow("very long") << (words + QLatin1Char(' ')).repeated(400) + QStringLiteral("zebra") << true
                               << QStringList{"zebra", "design zebra", "coffee river", "zebras"};
    QTest::newRow("short") << QStringLiteral("Pasta night") << false << QStringList{"pasta", "night", "xx"};
    QTest::newRow("empty") << QString(QLatin1String("")) << false << QStringList{"a", " "};
  }
  void aCodedTitleReadsAndIsFoundAsAPlainOne() {
    QFETCH(QString, title);
    QFETCH(bool, coded);
    QFETCH(QStringList, typed);
    std::vector<Bookmark> plain = sampleLibrary();
    Bookmark holder = makeSave("s", title, 500);
    // Keeps the summary free of every typed text, so the title alone decides whether the save is
    // found.
    holder.summary = QStringLiteral("Qxz");
    plain.push_back(holder);
    SharedTexts texts;
    std::vector<Bookmark> read;
    // The loop takes each save by value: shareTexts works on the copy, and `plain` keeps its saves
    // as they were for the comparisons below.
    for (Bookmark save : plain) {
      save.shareTexts(texts);
      read.push_back(std::move(save));
    }
    const Bookmark& kept = read.back();
    QCOMPARE(kept.title.isCoded(), coded);
    // A title that is present but has no characters must stay present, not turn into a missing
    // one.
    QVERIFY(kept.title.has_value());
    QCOMPARE(*kept.title, title);
    QCOMPARE(kept.title.size(), title.size());
    QCOMPARE(kept.displayTitle(), holder.displayTitle());
    // What gets stored must not show whether the title was coded in memory.
    QVERIFY(kept.encode(coding::DateForm::referenceSeconds) ==
            holder.encode(coding::DateForm::referenceSeconds));
    QVERIFY(kept == holder);
    SaveIndex plainIndex(std::make_shared<const BookmarkRows>(plain));
    SaveIndex codedIndex(std::make_shared<const BookmarkRows>(read));
    for (const QString& text : typed) {
      const QString folded = text.toCaseFolded();
      // The expected answer comes from a plain search in the folded title, so the table needs no
      // column for it.
      const bool found = title.toCaseFolded().contains(folded);
      const std::vector<char> before = plainIndex.searchMask(folded);
      // Compares the marks of all the rows, so a sample save marked differently in the coded list
      // also fails the test.
      QCOMPARE(codedIndex.searchMask(folded), before);
      QVERIFY2(bool(before.back()) == found, qPrintable(text));
      QCOMPARE(codedIndex.searchMatches(codedIndex.size() - 1, FoldedNeedle(folded)), found);
      PipelineInputs inputs;
      inputs.searchText = text;
      QCOMPARE(ids(bookmarksForSidebarSelection(read, inputs)),
               ids(bookmarksForSidebarSelection(plain, inputs)));
    }
  }

  // The in-place match: the needle is folded, the text ASCII or folded; places across the scan's
  // blocks and at the ends, and characters one case bit apart that are not letters.
  void foldedNeedleMatchesInPlace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("found");
    const QString twenty = QStringLiteral("abcdefghijklmnopqrst");
    QTest::newRow("empty needle") << ""
                                  << "" << true;
    QTest::newRow("longer than the text") << "ab"
                                          << "abc" << false;
    QTest::newRow("the whole text") << "Ramen"
                                    << "ramen" << true;
    QTest::newRow("at the start") << twenty << "abc" << true;
    QTest::newRow("at the end") << twenty << "rst" << true;
    QTest::newRow("one unit, last place") << twenty << "t" << true;
    // "ghij" takes places 6 to 9 and so crosses place 8.
    QTest::newRow("across a block's edge") << twenty << "ghij" << true;
    // The first three characters match at place 6 and the fourth does not, so a match must be
    // checked to its last character.
    QTest::newRow("last unit differs") << twenty << "ghix" << false;
    QTest::newRow("upper case text") << "TOKYO TRAIN"
                                     << "o tr" << true;
    // "to" fits at both words, but "k" and "l" follow it where "m" is needed. Finding the needle's
    // start is not enough.
    QTest::newRow("first two match, then not") << "tokyo tolkien"
                                               << "tom" << false;
    // "[" is 0x5B and "{" is 0x7B, one bit apart, the same bit that parts "A" from "a". Ignoring
    // that bit for every character would make them equal; only letters may be matched that way.
    QTest::newRow("bracket is not brace") << "a[b]"
                                          << "{b}" << false;
    QTest::newRow("at sign is not backquote") << "x@y"
                                              << "x`y" << false;
    // 0x11 and "1" (0x31) differ in that same bit, this time with a control character on one side.
    QTest::newRow("digit is not control") << QString("a") + QChar(0x11) << "a1" << false;
    QTest::newRow("space is not NUL") << QString("a") + QChar(0) + "b" << "a b" << false;
    QTest::newRow("folded text, folded needle") << "straße café"
                                                << "ße ca" << true;
    // The text is neither ASCII nor folded, and "É" is not lowered in place. Callers must fold
    // such a text before they match it.
    QTest::newRow("beyond ASCII, not its case") << "CAFÉ"
                                                << "café" << false;
  }
  void foldedNeedleMatchesInPlace() {
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, found);
    QCOMPARE(FoldedNeedle(needle).occursIn(text), found);
    // The same in a text of a byte a character (every text here fits one).
    const QByteArray bytes = text.toLatin1();
    // The view does not own its characters, so the byte array has a name and lives through the
    // call.
    QCOMPARE(FoldedNeedle(needle).occursIn(QLatin1StringView(bytes)), found);
    // The same at every offset into a longer text, so each place of a block is tried.
    for (int pad = 1; pad <= 9; ++pad) {
      // The dashes always add up to nine, with `pad` of them in front, so the text shifts by one
      // place each time while the length stays the same. No needle has a dash, so the padding
      // cannot create a match.
      const QString padded = QString(pad, QChar(u'-')) + text + QString(9 - pad, QChar(u'-'));
      QCOMPARE(FoldedNeedle(needle).occursIn(padded), found || needle.isEmpty());
      const QByteArray paddedBytes = padded.toLatin1();
      QCOMPARE(FoldedNeedle(needle).occursIn(QLatin1StringView(paddedBytes)), found || needle.isEmpty());
    }
  }

  void typingRefinesTheLastSearch() {
    // Narrowing, widening and unrelated texts in turn answer as a fresh index would.
    SaveIndex typed(std::make_shared<const BookmarkRows>(sampleLibrary()));
    // The order matters: "p" to "pas" narrows, "a" starts anew, "ap" narrows again, and "tips" to
    // "ti" widens. "TIP" then narrows "ti" in another case. Marks carried over wrongly from an
    // earlier text would differ from the fresh index.
    for (const QString text : {"p", "pa", "pas", "a", "ap", "", "tips", "ti", "TIP", " ", "e "}) {
      PipelineInputs inputs;
      inputs.searchText = text;
      SaveIndex fresh(std::make_shared<const BookmarkRows>(sampleLibrary()));
      QCOMPARE(visibleSaveRows(typed, inputs, {}), visibleSaveRows(fresh, inputs, {}));
    }
  }

  // A pass shared between threads calls its work once for every row, for any count, and hands
  // on what the work threw.
  void rowChunksCoverEveryRowOnce_data() {
    QTest::addColumn<int>("count");
    // The counts sit just below, at and just above 2048, with zero, one row and a long list
    // besides.
    for (const int count : {0, 1, 2047, 2048, 2049, 20000}) QTest::addRow("%d", count) << count;
  }

  void rowChunksCoverEveryRowOnce() {
    QFETCH(int, count);
    // The ranges may be worked on by several threads at once, so each row's counter is atomic.
    // Adding to it, instead of setting a flag, also reveals a row that was visited twice.
    std::vector<std::atomic<int>> calls(static_cast<size_t>(count));
    std::atomic<bool> inRange = true;  // the helpers report nothing themselves
    forEachRowChunk(static_cast<size_t>(count), [&](size_t begin, size_t end) {
      // An empty range counts as a fault too, so for a count of zero the work must not be called
      // with nothing to do.
      if (begin >= end || end > calls.size()) inRange = false;
      // The end is held to the size of the list, so a range that is too long fails the check below
      // and does not write past the counters.
      for (size_t row = begin; row < std::min(end, calls.size()); ++row) calls[row].fetch_add(1);
    });
    QVERIFY(inRange);
    QVERIFY(
        std::all_of(calls.cbegin(), calls.cend(), [](const std::atomic<int>& n) { return n.load() == 1; }));
    // Only the range that starts at row 0 throws, while the others finish normally; the exception
    // must still reach the caller.
    const auto failFirst = [](size_t begin, size_t) {
      if (begin == 0) throw std::runtime_error("work failed");
    };
    // One is added so that there is a row 0 even when the count is zero; with no rows the work
    // would not run and nothing would be thrown.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, forEachRowChunk(static_cast<size_t>(count) + 1, failFirst));
  }

  // A search over a library of many chunks (matched on several threads), typed a key at a time,
  // marks each row as matching it one row at a time does; so does a text typed on whose first
  // occurrence lies past the shorter text's, further in the same field, in a later field or tag,
  // in ASCII and in folded texts.
  void aSearchOverManyRowsMarksEachRowAsOneByOne() {
    std::vector<Bookmark> library;
    // Each gives the longer texts a place of their own after the shorter texts' first one.
    const auto later = [](int copy) {
      Bookmark save = makeSave(QStringLiteral("later-%1").arg(copy), QString(), 50);
      switch (copy % 5) {
        case 0:
          // "ramen" is found at place 0, but "ramen t" only at place 6 of the same title.
          save.title = QStringLiteral("Ramen ramen tokyo");
          break;
        case 1:
          save.title = QStringLiteral("Ramen night");
          // The title answers up to "ramen "; from "ramen t" on, the match has to move to the
          // summary.
          save.summary = QStringLiteral("ramen tokyo train");
          break;
        case 2:
          save.title = QStringLiteral("Ramen");
          // "ramen t" is in the first tag, yet "ramen to" is only in the third, so the search must
          // go past a tag that no longer matches.
          save.tags =
              QStringList{QStringLiteral("ramen t"), QStringLiteral("ramen"), QStringLiteral("ramen tokyo")};
          break;
        case 3:
          // Here the folded title serves "rämen tö" and the ASCII summary serves "ramen tokyo", so
          // one save is searched in both kinds of text.
          save.title = QStringLiteral("Rämen rämen tökyo");
          save.summary = QStringLiteral("ramen tokyo");
          break;
        default:
          // The title carries the search as far as "ramen tok"; the full "ramen tokyo" is in the
          // second tag, after one that never matches it.
          save.title = QStringLiteral("Ramen tok");
          save.tags = QStringList{QStringLiteral("Ämen"), QStringLiteral("RAMEN TOKYO TRAIN")};
      }
      return save;
    };
    // Each copy adds nine rows, the eight samples and one of later()'s, until there are at least
    // 6267. That takes 697 copies and gives 6273 rows, which is no multiple of 2048.
    for (int copy = 0; library.size() < 3 * 2048 + 123; ++copy) {
      for (Bookmark save : sampleLibrary()) {
        save.firestoreId = QStringLiteral("%1-%2").arg(save.id()).arg(copy);
        // In every seventh copy, from copy 3 on, all eight samples get a title beyond ASCII, so
        // such rows are spread through the list. Copies 10 and 17 are among those that "café 1"
        // finds.
        if (copy % 7 == 3) save.title = QStringLiteral("Café %1").arg(copy);
        library.push_back(save);
      }
      library.push_back(later(copy));
    }
    SaveIndex typed(std::make_shared<const BookmarkRows>(library));
    for (const QString text : {"p",      "pa",     "pas",     "a",        "caf",         "CAFÉ",
                               "café 1", "",       "tips",    "zzz",      "r",           "ra",
                               "ramen",  "ramen ", "ramen t", "ramen to", "ramen tokyo", "ramen tokyo train",
                               "ramen",  "rä",     "rämen t", "rämen tö", "amen",        "amen tokyo"}) {
      const QString folded = text.toCaseFolded();
      const FoldedNeedle needle(folded);
      const std::vector<char>& mask = typed.searchMask(folded);
      QCOMPARE(mask.size(), library.size());
      for (int row = 0; row < typed.size(); ++row) {
        // Fails with the text and the row, which a bare comparison of two flags would not tell.
        if (bool(mask[size_t(row)]) != typed.searchMatches(row, needle))
          QFAIL(qPrintable(QStringLiteral("\"%1\": row %2 marked wrongly").arg(text).arg(row)));
      }
    }
  }

  // An index that takes over an unchanged head or tail from the index before (with the date
  // orders the one before worked out, for a list that grew at its end) answers as a fresh one,
  // in every order and for every search; saves of the same date keep their list order.
  void anIndexTakingOverAHeadOrATailAnswersAsAFreshOne() {
    const std::vector<Bookmark> library = sampleLibrary();
    // n1 and n2 are newer than the whole library. n3 has the date of a (100) and n4 that of h
    // (10), so there are ties between rows taken over and rows added.
    const std::vector<Bookmark> added{makeSave("n1", "Café crawl", 900), makeSave("n2", "Pasta again", 800),
                                      makeSave("n3", "Same day", library.front().createdAt),
                                      makeSave("n4", "Same day again", library.back().createdAt)};
    const auto whole = static_cast<int>(library.size());
    struct Case {
      const char* name;
      std::vector<Bookmark> grown;
      int head;
      int tail;
    };
    std::vector<Bookmark> onTop = added;
    onTop.insert(onTop.end(), library.begin(), library.end());
    std::vector<Bookmark> atTheEnd = library;
    atTheEnd.insert(atTheEnd.end(), added.begin(), added.end());
    // The first two saves, then the four new ones, then the other six: the old rows from 2 on now
    // start at row 6.
    std::vector<Bookmark> between(library.begin(), library.begin() + 2);
    between.insert(between.end(), added.begin(), added.end());
    between.insert(between.end(), library.begin() + 2, library.end());
    // The head and tail count the old rows left unchanged at each end. They add up to 8, the whole
    // old library, in each case: 0 and 8, 8 and 0, 2 and 6.
    const Case cases[] = {
        {"saves put on top", onTop, 0, whole},
        {"a page added at the end", atTheEnd, whole, 0},
        {"saves put between", between, 2, whole - 2},
    };
    const BookmarkSort sorts[] = {BookmarkSort::newest, BookmarkSort::oldest, BookmarkSort::title,
                                  BookmarkSort::category};
    for (const Case& c : cases) {
      // Each case starts from a new index over the old library, so nothing worked out for one case
      // is carried into the next.
      SaveIndex previous(std::make_shared<const BookmarkRows>(library));
      for (const BookmarkSort sort : sorts) {
        PipelineInputs inputs;
        inputs.sort = sort;
        (void)visibleSaveRows(previous, inputs, {});  // the orders worked out before
      }
      const auto snapshot = std::make_shared<const BookmarkRows>(c.grown);
      // Built from the grown list together with the old index; the counts must describe the rows
      // the two lists have in common.
      SaveIndex taken(snapshot, previous, c.head, c.tail);
      SaveIndex fresh(snapshot);
      // Checked first, so that rows taken over at a wrong offset show up here and not as an odd
      // search result.
      for (int row = 0; row < fresh.size(); ++row) QCOMPARE(taken.id(row), fresh.id(row));
      for (const BookmarkSort sort : sorts) {
        for (const QString text : {"", "café", "CAFÉ", "pasta", "tips", "dinner", "zzz"}) {
          PipelineInputs inputs;
          inputs.sort = sort;
          inputs.searchText = text;
          QVERIFY2(visibleSaveRows(taken, inputs, {}) == visibleSaveRows(fresh, inputs, {}),
                   qPrintable(QStringLiteral("%1, %2, \"%3\"").arg(c.name, rawValue(sort), text)));
        }
      }
    }
  }

  // Every row of a save is found from its id, first row first, however many the list holds and
  // whatever their ids' hashes; an id the list lacks is found nowhere.
  void rowsAreFoundByTheirIDs_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("distinct") << QStringList{"a", "b", "c"};
    QTest::newRow("one save twice") << QStringList{"a", "b", "a", "c", "a"};
    QStringList many;
    // 3000 rows share 2500 ids, so the first 500 ids occur twice: "save-0" is at rows 0 and 2500.
    for (int i = 0; i < 3000; ++i) many << QStringLiteral("save-%1").arg(i % 2500);
    QTest::newRow("thousands, some twice") << many;
    QTest::newRow("empty") << QStringList{};
  }
  void rowsAreFoundByTheirIDs() {
    QFETCH(QStringList, ids);
    std::vector<Bookmark> saves;
    for (const QString& id : ids) saves.push_back(makeSave(id, id, 1));
    const SaveIndex index(std::make_shared<const BookmarkRows>(saves));
    for (const QString& id : ids) {
      QList<int> expected;
      // Works out the expected rows by a plain walk through the list, in rising order. For "a" in
      // the second table row that gives 0, 2 and 4.
      for (int row = 0; row < ids.size(); ++row)
        if (ids[row] == id) expected << row;
      QList<int> found;
      // firstRowOf gives the starting row and nextRowOf the following one with the same id; a
      // negative row ends the chain.
      for (int row = index.firstRowOf(id); row >= 0; row = index.nextRowOf(row)) found << row;
      QCOMPARE(found, expected);
    }
    QCOMPARE(index.firstRowOf(QStringLiteral("missing")), -1);
    QCOMPARE(index.firstRowOf(QString()), -1);
  }

  void platformMatching_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("platform");  // "-" for none
    QTest::addColumn<QString>("url");       // "-" for none
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    // The type settles it for Instagram, even against a platform that says otherwise.
    QTest::newRow("ig_reel is Instagram whatever the platform") << "ig_reel"
                                                                << "tiktok"
                                                                << "-"
                                                                << "Instagram" << true;
    QTest::newRow("no platform matches Link") << "image"
                                              << "-"
                                              << "-"
                                              << "Link" << true;
    // A Reddit link does not count for Reddit: without a platform the save does not match, unlike
    // TikTok in the next row.
    QTest::newRow("no platform never Reddit") << "image"
                                              << "-"
                                              << "https://reddit.com/r/x"
                                              << "Reddit" << false;
    QTest::newRow("no platform can match TikTok by link") << "image"
                                                          << "-"
                                                          << "https://vm.TIKTOK.com/1"
                                                          << "TikTok" << true;
    QTest::newRow("web is Link") << "image"
                                 << "web"
                                 << "-"
                                 << "Link" << true;
    // One save can belong to two platforms: web makes it a Link, and its address makes it TikTok
    // as well.
    QTest::newRow("web with tiktok link is TikTok too") << "image"
                                                        << "web"
                                                        << "https://tiktok.com/a"
                                                        << "TikTok" << true;
    QTest::newRow("x is Twitter") << "share"
                                  << "x"
                                  << "-"
                                  << "Twitter" << true;
    QTest::newRow("x.com link is Twitter") << "share"
                                           << "-"
                                           << "https://x.com/a"
                                           << "twitter" << true;
    // The filter's name is lowered before it is compared, but the stored platform is not, so
    // "Reddit" in the save does not equal "reddit".
    QTest::newRow("stored capitals do not match") << "share"
                                                  << "Reddit"
                                                  << "-"
                                                  << "Reddit" << false;
    // A name without a rule of its own is looked for inside the platform: "tube" stands in
    // "youtube".
    QTest::newRow("unknown name: platform contains it") << "share"
                                                        << "youtube"
                                                        << "-"
                                                        << "Tube" << true;
    QTest::newRow("unknown name needs a platform") << "share"
                                                   << "-"
                                                   << "-"
                                                   << "Tube" << false;
    QTest::newRow("spotify needs platform or link") << "share"
                                                    << "web"
                                                    << "-"
                                                    << "Spotify" << false;
    QTest::newRow("youtube short link") << "link"
                                        << "-"
                                        << "https://youtu.be/x"
                                        << "YouTube" << true;
    QTest::newRow("facebook link") << "link"
                                   << "-"
                                   << "https://m.facebook.com/x"
                                   << "Facebook" << true;
    // The TikTok name is in the path here, not the host, and the match still holds: the link is
    // searched as a whole. The "ü" makes the text non-ASCII, and its capitals must be lowered all
    // the same.
    QTest::newRow("a link beyond ASCII is lowered whole") << "image"
                                                          << "-"
                                                          << "https://bücher.example/TIKTOK.com/x"
                                                          << "TikTok" << true;
    QTest::newRow("linkedin platform") << "link"
                                       << "linkedin"
                                       << "-"
                                       << "LinkedIn" << true;
  }

  void platformMatching() {
    QFETCH(QString, type);
    QFETCH(QString, platform);
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    auto save = makeSave("s", "t", 1, type);
    // "-" leaves the field as makeSave made it, which keeps a missing platform apart from one that
    // is set.
    if (platform != "-") save.platform = platform;
    if (url != "-") save.originalUrl = url;
    QCOMPARE(bookmarkMatchesPlatform(save, name), matches);
  }

  void presentationTables() {
    QCOMPARE(filterPlatformSymbolName("YouTube"), QString("play.fill"));
    QCOMPARE(filterPlatformLogoAssetName("YOUTUBE"), std::optional<QString>("social-youtube"));
    QCOMPARE(filterPlatformBrandColor("youtube"), std::optional<QColor>(QColor(255, 0, 0)));
    // The names ignore case but are not trimmed, so a leading space leads to the general link
    // symbol.
    QCOMPARE(filterPlatformSymbolName(" youtube"), QString("link"));
    QCOMPARE(filterPlatformLogoAssetName("youtube.com"), std::nullopt);
    QCOMPARE(filterPlatformBrandColor("twitter"), std::nullopt);
    QCOMPARE(filterPlatformBrandColor("Reddit"), std::optional<QColor>(QColor(0xFF, 0x45, 0x00)));
    QCOMPARE(filterCategorySymbolName("Recipe"), QString("fork.knife.circle"));
    QCOMPARE(filterCategorySymbolName("food"), QString("fork.knife"));
    QCOMPARE(filterCategorySymbolName(""), QString("archivebox"));
    QCOMPARE(filterPlatformLogoAssetName("X"), std::optional<QString>("social-x"));
    // X has a logo but no symbol of its own, so the tables do not cover the same names.
    QCOMPARE(filterPlatformSymbolName("X"), QString("link"));
    QCOMPARE(fixedCategoryNames().size(), 12);
    QCOMPARE(categoryChipColor("Entertainment"), ChipColorRole::accent);
    QCOMPARE(categoryChipColor("business"), ChipColorRole::green);
    QCOMPARE(categoryChipColor("DIY"), ChipColorRole::textBackground);
    QCOMPARE(categoryChipColor("Travel"), ChipColorRole::unemphasizedSelection);
    // With eight digits the alpha comes first: 80 is 128, then FF, 00 and 00 for red, green and
    // blue.
    QCOMPARE(colorFromHex("#80FF0000"), QColor(255, 0, 0, 128));
    // Each digit of the short form is doubled, so 0f8 reads as 00, ff, 88.
    QCOMPARE(colorFromHex("0f8"), QColor(0, 255, 0x88));
    // Five digits fit no accepted length, and the result is opaque black instead of an invalid
    // color.
    QCOMPARE(colorFromHex("12345"), QColor(0, 0, 0));
  }

  void flowLayout() {
    const std::vector<QSizeF> three(3, QSizeF(100, 24));
    // Two items take 100 + 5 + 100 = 205 of the 300. A third would need 310, so it wraps, and the
    // height is 24 + 6 + 24 = 54.
    QCOMPARE(flowLayoutSize(three, 300.0, 5, 6), QSizeF(300, 54));
    // With no width proposed the layout takes 300, and without items it has no height.
    QCOMPARE(flowLayoutSize({}, std::nullopt, 5, 6), QSizeF(300, 0));
    // An item wider than the layout stays in the first row, with no empty row above it, and does
    // not widen the result.
    QCOMPARE(flowLayoutSize({QSizeF(400, 24)}, 300.0, 5, 6), QSizeF(300, 24));
    const auto placed = flowLayoutPositions({QSizeF(40, 20), QSizeF(50, 30), QSizeF(10, 20)}, 100, 5, 6);
    // The second item starts at 40 + 5 = 45 and ends at 95. The third would end at 110, past 100,
    // so it wraps to y = 36: the row's tallest item, 30, plus the spacing of 6.
    QCOMPARE(placed, (std::vector<QPointF>{{0, 0}, {45, 0}, {0, 36}}));
    const auto wide = flowLayoutPositions({QSizeF(400, 24), QSizeF(10, 24)}, 300, 5, 6);
    QCOMPARE(wide, (std::vector<QPointF>{{0, 0}, {0, 30}}));
  }

  void valueTypes() {
    using Kind = SidebarItem::Kind;
    QVERIFY(SidebarItem::with(Kind::note, "x") == SidebarItem::with(Kind::note, "x"));
    QVERIFY(!(SidebarItem::with(Kind::note, "x") == SidebarItem::with(Kind::canvas, "x")));
    // An e with a combining accent and the single character é are the same text to Unicode, so the
    // two items are equal. The next check follows from this: equal items must have equal hashes,
    // or a QSet could hold both.
    QVERIFY(SidebarItem::with(Kind::note, "e\u0301") == SidebarItem::with(Kind::note, "\u00e9"));
    QCOMPARE(qHash(SidebarItem::with(Kind::note, "e\u0301")), qHash(SidebarItem::with(Kind::note, "\u00e9")));
    // The payload is the same and only the kind differs, so the set must keep both items.
    QSet<SidebarItem> items{SidebarItem::with(Kind::tag, "x"), SidebarItem::with(Kind::category, "x")};
    QCOMPARE(items.size(), 2);
    // The stored name of the title order is "Name", not "Title", and stored names are matched with
    // their exact case.
    QCOMPARE(bookmarkSortFromRawValue("Name"), std::optional<BookmarkSort>(BookmarkSort::title));
    QCOMPARE(bookmarkSortFromRawValue("Title"), std::nullopt);
    QCOMPARE(bookmarkSortFromRawValue("name"), std::nullopt);
    QCOMPARE(viewModeFromRawValue("List"), std::nullopt);
    QCOMPARE(tabTitle(ViewMode::list), QString("Table"));
    QCOMPARE(tabTitle(ViewMode::grid), QString("Gallery"));

    const Pane pane{QUuid::createUuid(), Pane::Kind::askMivo, std::nullopt};
    // A pane without a target leaves the key out altogether. Reading must accept that form and, as
    // checked below, an explicit null.
    QVERIFY(!pane.toJson().contains("targetId"));
    QCOMPARE(Pane::fromJson(pane.toJson()), std::optional<Pane>(pane));
    const auto decoded =
        Pane::fromJson(QJsonDocument::fromJson(
                           R"({"id":"6f1c2e0a-0d3e-4f57-9a55-2d1b3c4d5e6f","kind":"note","targetId":null})")
                           .object());
    QVERIFY(decoded && !decoded->targetId && decoded->kind == Pane::Kind::note);
    // An unknown kind makes the whole pane unreadable, with no kind put in its place; so does the
    // missing id in the check after it.
    QVERIFY(!Pane::fromJson(
        QJsonDocument::fromJson(R"({"id":"6f1c2e0a-0d3e-4f57-9a55-2d1b3c4d5e6f","kind":"chat"})").object()));
    QVERIFY(!Pane::fromJson(QJsonDocument::fromJson(R"({"kind":"note"})").object()));
  }
};

// Runs without a GUI application, so the tests here must not create windows or need a display.
QTEST_GUILESS_MAIN(LibraryPipelineTest)
#include "LibraryPipelineTest.moc"
