// The bookmark import readers over small files of each format: what each item carries, what is
// skipped, the shape errors, and the size and item caps.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Capture/ImportReaders.hpp"

using namespace mivo;
using namespace mivo::importers;

namespace {

// Returns the message of the ImportError that read throws, or a null string when it throws
// nothing, so comparing with an expected message also fails if the reader succeeds. Other
// exceptions pass through to the test runner.
QString errorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const ImportError& error) {
    return error.userMessage();
  }
  return {};
}

// Date and tags are appended only when set, which keeps "no tags" (nothing added) apart from "an
// empty tag list" ("[]"). A missing folder shows as "-". Qt::ISODate prints whole seconds.
QString describe(const ImportedBookmark& item) {
  QString line = item.url + " | " + item.title + " | " + item.folder.value_or("-");
  if (item.dateAdded) line += " | " + item.dateAdded->toString(Qt::ISODate);
  if (item.tags) line += " | [" + item.tags->join(";") + "]";
  return line;
}

// Keeps the reader's order, so the comparisons below check the sequence as well as the content.
QStringList describeAll(const std::vector<ImportedBookmark>& items) {
  QStringList lines;
  for (const ImportedBookmark& item : items) lines << describe(item);
  return lines;
}

}  // namespace

class ImportReadersTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void chrome() {
    const QByteArray file =
        "{\"roots\": {\n"
        "      \"bookmark_bar\": {\"type\": \"folder\", \"name\": \"Bookmarks bar\", \"children\": [\n"
        "        {\"type\": \"url\", \"name\": \"Epoch\", \"url\": \"https://a.example/\", \"date_added\": "
        "\"11644473600000000\"},\n"
        "        {\"type\": \"url\", \"url\": \"https://no-name.example/\"},\n"
        "        {\"type\": \"url\", \"name\": \"\", \"url\": \"chrome://settings\", \"date_added\": "
        "11644473600000000},\n"
        "        {\"type\": \"folder\", \"name\": \"Outer\", \"children\": [\n"
        "          {\"type\": \"folder\", \"name\": \"Work\", \"children\": [\n"
        "            {\"type\": \"url\", \"name\": \"Deep\", \"url\": \"https://b.example/\", "
        "\"date_added\": \"11644473598500000\"}]}]}]},\n"
        "      \"sync_transaction_version\": \"1\"}}";
    const std::vector<ImportedBookmark> items = readChrome(file);
    // The entry without a name is skipped, while one with an empty name is kept. A date given as a
    // JSON number instead of a string is ignored, and the link still imports. "Deep" carries its
    // nearest folder, Work, not Outer, and the plain string among the roots is passed over.
    QCOMPARE(describeAll(items),
             (QStringList{"https://a.example/ | Epoch | Bookmarks bar | 1970-01-01T00:00:00Z",
                          "chrome://settings |  | Bookmarks bar",
                          "https://b.example/ | Deep | Work | 1969-12-31T23:59:59Z"}));
    QVERIFY(items[0].id != items[1].id);
    // Valid JSON without roots and text that is not JSON at all give different messages.
    QCOMPARE(errorOf([] { readChrome("{\"other\": {}}"); }), QString::fromLatin1(kParseFailedMessage));
    QCOMPARE(errorOf([] { readChrome("{not json"); }),
             QStringLiteral("The bookmark file is not valid JSON."));
  }

  void chromeDates() {
    struct Case {
      const char* text;
      const char* date;  // nullptr: none
    };
    // Dates are microseconds since 1601, so 11644473600000000 is the Unix epoch. Part seconds are
    // cut towards that epoch: 11644473598500000 lies 1.5 s before it and becomes one second
    // before, 23:59:59. A leading plus is accepted, trailing letters are not. The last text is the
    // smallest 64-bit integer, from which the offset to 1970 cannot be subtracted without
    // overflow; it gives no date.
    const Case cases[] = {{"11644473600000000", "1970-01-01T00:00:00Z"},
                          {"0", "1601-01-01T00:00:00Z"},
                          {"+11644473601000000", "1970-01-01T00:00:01Z"},
                          {"11644473598500000", "1969-12-31T23:59:59Z"},
                          {"12x", nullptr},
                          {"", nullptr},
                          {"-9223372036854775808", nullptr}};
    for (const Case& c : cases) {
      const std::optional<QDateTime> date = chromeDate(c.text);
      // A null QString equals an empty one, so a missing date matches the empty text used for
      // nullptr.
      QCOMPARE(date ? date->toString(Qt::ISODate) : QString(), QString::fromLatin1(c.date ? c.date : ""));
    }
  }

  void safari() {
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>\n"
        "  <key>Children</key><array>\n"
        "    <dict><key>Title</key><string>Favourites</string><key>Children</key><array>\n"
        "      <dict><key>URLString</key><string>https://a.example/page</string></dict>\n"
        "      <dict><key>URLString</key><string>about:blank</string></dict>\n"
        "    </array></dict>\n"
        "    <dict><key>Title</key><string>com.apple.ReadingList</string><key>Children</key><array>\n"
        "      "
        "<dict><key>Title</key><string>Later</string><key>URLString</key><string>https://b.example/</"
        "string>\n"
        "        "
        "<key>Children</key><array><dict><key>URLString</key><string>https://c.example/</string></dict></"
        "array></dict>\n"
        "    </array></dict>\n"
        "    <dict><key>URLString</key><integer>5</integer></dict>\n"
        "  </array>\n"
        "</dict></plist>";
    // A link without a title takes its host, and "about:blank", which has no host, becomes
    // "Untitled". The reading list's internal name is shown as "Reading List". An entry with both
    // an address and children yields itself and then the children, which keep the folder "Reading
    // List" and do not take "Later". An address that is not a string is skipped.
    QCOMPARE(describeAll(readSafari(file)),
             (QStringList{"https://a.example/page | a.example | Favourites",
                          "about:blank | Untitled | Favourites", "https://b.example/ | Later | Reading List",
                          "https://c.example/ | c.example | Reading List"}));
    // A well-formed property list whose root is an array fails differently from text that is no
    // property list.
    QCOMPARE(errorOf([] { readSafari("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"); }),
             QString::fromLatin1(kParseFailedMessage));
    QCOMPARE(errorOf([] { readSafari("not a plist"); }),
             QStringLiteral("The bookmark file is not a property list."));
  }

  void html() {
    const QByteArray file =
        "<DL><p>\n"
        "<DT><H3>Folder</H3>\n"
        "<DT><A HREF=\"https://a.example/\" ADD_DATE=\"1\">  <b>Tom &amp; Jerry</b> </A>\n"
        "<dt><a href='https://b.example/x'>&amp;quot;quoted&quot; &lt;tag&gt;</a>\n"
        "<DT><A HREF=\"https://c.example/\"><img src=\"x\"> </A>\n"
        "<DT><A HREF=https://unquoted.example/>No quotes</A>\n"
        "<DT><A HREF=\"mailto:someone@example.com\">Script</A>\n"
        "<DT><A HREF=\"https://a.example/\">Again\n"
        "on two lines</A>";
    // Tags match in either case and addresses in either kind of quote, but an unquoted address is
    // skipped. Markup is dropped from titles and the ends are trimmed, while an inner line break
    // stays; a title left empty becomes the host. "&amp;quot;" ends up as a quote mark, so the
    // ampersand is decoded before the quote, and "&lt;" stays as written. The heading has no list
    // after it, so it names no folder, and a repeated address is kept.
    QCOMPARE(describeAll(readHTML(file)),
             (QStringList{"https://a.example/ | Tom & Jerry | -",
                          "https://b.example/x | \"quoted\" &lt;tag&gt; | -",
                          "https://c.example/ | c.example | -", "mailto:someone@example.com | Script | -",
                          "https://a.example/ | Again\non two lines | -"}));
    // Links inside a folder's list carry the nearest folder; after its list they do not.
    const QByteArray nested =
        "<DL><p><DT><A HREF=\"https://top.example/\">Top</A>\n"
        "<DT><H3 ADD_DATE=\"1\">Travel</H3><DL><p>\n"
        "  <DT><A HREF=\"https://t.example/\">Trip</A>\n"
        "  <DT><h3>Food &amp; drink</h3><dl><p><DT><A HREF=\"https://f.example/\">Cafe</A></dl><p>\n"
        "  <DT><A HREF=\"https://t.example/2\">Trip 2</A>\n"
        "</DL><p><DT><A HREF=\"https://after.example/\">After</A></DL>";
    // Closing the inner list brings back the outer folder: "Trip 2" is in Travel again after
    // "Cafe" in "Food & drink". Entities in folder names are decoded too.
    QCOMPARE(describeAll(readHTML(nested)),
             (QStringList{"https://top.example/ | Top | -", "https://t.example/ | Trip | Travel",
                          "https://f.example/ | Cafe | Food & drink", "https://t.example/2 | Trip 2 | Travel",
                          "https://after.example/ | After | -"}));
    // The bytes FF and FE never occur in UTF-8, so the file is refused even though a readable link
    // follows them.
    QCOMPARE(errorOf([] { readHTML("\xff\xfe<A HREF=\"https://a.example/\">x</A>"); }),
             QStringLiteral("The file is not UTF-8 text."));
  }

  void csv() {
    struct Case {
      const char* name;
      QByteArray file;
      QStringList items;  // empty with `error` set: the reader fails
      QString error;
    };
    // The first row is never read as a bookmark; its names pick the columns, as "Title,URL" shows
    // by swapping them. A row with a single cell is skipped, and an empty tags cell gives an empty
    // list, not a missing one. A header followed by a line break is a valid file with no items,
    // but a header alone is a parse failure.
    const Case cases[] = {
        {"named columns",
         "url,title,folder,tags\r\nhttps://a.example/,  Spaced title ,Work,\"one, two\"\r\n",
         {"https://a.example/ | Spaced title | Work | [one;two]"},
         {}},
        {"no known header",
         "Url,Name\nhttps://a.example/,A\nsingle-cell\n",
         {"https://a.example/ | A | -"},
         {}},
        {"capitals", "Title,URL\nB,https://b.example/\n", {"https://b.example/ | B | -"}, {}},
        {"empty tags cell",
         "url,title,tags\nhttps://a.example/,A,\n",
         {"https://a.example/ | A | - | []"},
         {}},
        {"header and line break only", "url,title\n", {}, {}},
        {"header only", "url,title", {}, QString::fromLatin1(kParseFailedMessage)},
        {"quotes",
         "url,title\n\"https://q.example/?a=1,2\",\"He said \"\"hi\"\"\"\n",
         {"https://q.example/?a=1,2 | He said hi | -"},
         {}},
    };
    for (const Case& c : cases) {
      QStringList got;
      // When the reader throws, got is never assigned and stays empty, so a failing case lists no
      // items.
      const QString error = errorOf([&] { got = describeAll(readCSV(c.file, ImportSource::csv)); });
      QVERIFY2(error == c.error, c.name);
      QVERIFY2(got == c.items, qPrintable(QString::fromLatin1(c.name) + ": " + got.join(" / ")));
    }
    // Cells are trimmed, and a trailing comma yields a last empty cell.
    QCOMPARE(splitCSVLine("a, b ,"), (QStringList{"a", "b", ""}));
    QCOMPARE(readCSV("url,title\nhttps://r.example/,R\n", ImportSource::raindrop).front().source,
             ImportSource::raindrop);
  }

  void capsRefuseOversizedInput() {
    // The size limit comes first, in bytes, then the number of items. The 65 bytes hold no header
    // either, yet the size message is the one given. It counts whole megabytes, so a limit of 64
    // bytes reads as 0 MB.
    const ImportLimits limits{64, 2};
    QCOMPARE(errorOf([&] { readCSV(QByteArray(65, 'x'), ImportSource::csv, limits); }),
             QStringLiteral("The file is larger than 0 MB; Mivo cannot import it."));
    // These 22 bytes are well under the size limit, so only the item cap can refuse them.
    const QByteArray three = "url,title\na,1\nb,2\nc,3\n";
    QCOMPARE(errorOf([&] { readCSV(three, ImportSource::csv, limits); }),
             QStringLiteral("The file holds more than 2 bookmarks; import a smaller export."));
    // Exactly as many items as the cap allows still pass.
    QCOMPARE(readCSV("url,title\na,1\nb,2\n", ImportSource::csv, limits).size(), std::size_t(2));
  }

  // A file is read whole up to the limit, into a buffer of about its own size (not the limit's);
  // one byte more than the limit is refused.
  void fileReadHoldsItsOwnSize_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("refused");
    QTest::newRow("empty") << qint64(0) << false;
    QTest::newRow("small") << qint64(300) << false;
    // Seven bytes over a whole number of mebibytes, so the last part read is a short one.
    QTest::newRow("more than one part") << qint64(3) * (qint64(1) << 20) + 7 << false;
    QTest::newRow("at the limit") << (qint64(4) << 20) << false;
    QTest::newRow("one byte past") << (qint64(4) << 20) + 1 << true;
  }
  void fileReadHoldsItsOwnSize() {
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    const ImportLimits limits{qint64(4) << 20, 10};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bookmarks.html"));
    QByteArray written(size, 'x');
    // Letters spaced 4093 bytes apart, which is not a divisor of any power of two, fall at
    // different offsets in successive blocks, so a part lost, repeated or out of order shows up in
    // the comparison.
    for (qint64 i = 0; i < size; i += 4093) written[i] = char('a' + i % 26);
    {
      // The inner scope closes the file, which flushes its buffer before readFile opens the same
      // path.
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QCOMPARE(file.write(written), size);
    }
    if (refused) {
      QCOMPARE(errorOf([&] { readFile(path, limits); }),
               QStringLiteral("The file is larger than 4 MB; Mivo cannot import it."));
      return;
    }
    const QByteArray bytes = readFile(path, limits);
    QVERIFY(bytes == written);
    // The slack is a fixed 4096 bytes. A buffer reserved at the 4 MiB limit fails for the small
    // files, and one grown by doubling to 4 MiB fails for the file of 3 MiB and 7 bytes.
    QVERIFY2(bytes.capacity() <= size + 4096, qPrintable(QString::number(bytes.capacity())));
  }

  void sourceLabels() {
    for (const char* label : {"Chrome", "Safari", "Raindrop.io", "HTML", "CSV"})
      QCOMPARE(importSourceLabel(*importSourceFromLabel(label)), QString::fromLatin1(label));
    // Labels have to match in full and in case.
    QCOMPARE(importSourceFromLabel("Raindrop"), std::nullopt);
    QCOMPARE(importSourceFromLabel("chrome"), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(ImportReadersTest)
#include "ImportReadersTest.moc"
