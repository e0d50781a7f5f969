// The companion's wire contract and small rules, as tables.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "Companion/CompanionMessages.hpp"
#include "Companion/CompanionRules.hpp"

using namespace mivo;

// Each slot ending in `_data` fills a table, and the slot with the same name before the ending
// runs once per row. The rules are called as plain functions, so the tests need no relay, keys or
// event loop and share no state.
class CompanionRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void commandDecoding_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    // The explicit QByteArray matters: a bare literal would be stored as a QString, which does not
    // match the column's type.
    QTest::newRow("minimal ping") << QByteArray(R"({"kind":"ping","requestID":"r"})") << true;
    // A peer that adds a field is still understood.
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"kind":"ping","requestID":"r","x":[1]})") << true;
    // A provider that is not known refuses the whole command; it is not treated as if none had
    // been named.
    QTest::newRow("unknown provider")
        << QByteArray(R"({"kind":"generate","requestID":"r","provider":"gpt"})") << false;
    // For an optional field null counts the same as leaving it out.
    QTest::newRow("null history") << QByteArray(R"({"kind":"generate","requestID":"r","history":null})")
                                  << true;
    QTest::newRow("missing requestID") << QByteArray(R"({"kind":"ping"})") << false;
    QTest::newRow("unknown kind") << QByteArray(R"({"kind":"pong","requestID":"r"})") << false;
    QTest::newRow("requestID a number") << QByteArray(R"({"kind":"ping","requestID":4})") << false;
    QTest::newRow("prompt a bool") << QByteArray(R"({"kind":"generate","requestID":"r","prompt":true})")
                                   << false;
    // One bad item refuses the whole command; the history is not shortened to the items that can
    // be read.
    QTest::newRow("history item without content")
        << QByteArray(R"({"kind":"generate","requestID":"r","history":[{"role":"user"}]})") << false;
    QTest::newRow("chunk with data")
        << QByteArray(
               R"({"kind":"attachment","requestID":"r","transfer":{"stage":"chunk","attachmentID":"a",)"
               R"("chunkIndex":0,"chunkCount":1,"data":"aGk="}})")
        << true;
    // The star is outside the base64 alphabet. Qt's default decoding skips such characters, so the
    // decoder has to be strict to refuse this instead of returning altered bytes.
    QTest::newRow("data not base64")
        << QByteArray(
               R"({"kind":"attachment","requestID":"r","transfer":{"stage":"chunk","attachmentID":"a",)"
               R"("chunkIndex":0,"chunkCount":1,"data":"a*Gk"}})")
        << false;
    // "-" and "_" belong to the URL-safe alphabet. Chunk data takes the standard one, unlike the
    // keys that fromBase64URLUnpadded reads.
    QTest::newRow("data url-safe alphabet")
        << QByteArray(
               R"({"kind":"attachment","requestID":"r","transfer":{"stage":"chunk","attachmentID":"a",)"
               R"("chunkIndex":0,"chunkCount":1,"data":"-_8="}})")
        << false;
    QTest::newRow("chunkIndex a fraction")
        << QByteArray(
               R"({"kind":"attachment","requestID":"r","transfer":{"stage":"chunk","attachmentID":"a",)"
               R"("chunkIndex":0.5,"chunkCount":1}})")
        << false;
    QTest::newRow("unknown stage")
        << QByteArray(
               R"({"kind":"attachment","requestID":"r","transfer":{"stage":"end","attachmentID":"a","chunkCount":1}})")
        << false;
    QTest::newRow("metadata missing sha256")
        << QByteArray(R"({"kind":"generate","requestID":"r","attachments":[{"id":"a","filename":"f",)"
                      R"("contentType":"t","byteCount":1}]})")
        << false;
    QTest::newRow("not an object") << QByteArray("[1]") << false;
    QTest::newRow("not json") << QByteArray("{") << false;
  }
  void commandDecoding() {
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    // A command that cannot be read comes back as an empty optional, so the rows check only
    // whether there is a value.
    QCOMPARE(decodeCompanionCommand(json).has_value(), decodes);
  }

  void commandRoundTrip() {
    MivoCompanionCommand command;
    command.kind = MivoCompanionCommand::Kind::attachment;
    command.requestID = QStringLiteral("r1");
    command.accountHash = QStringLiteral("abc");
    // Filled by position, so a new field in the middle of the struct would shift these values. The
    // 3 is read back below as chunkIndex. The data holds a zero byte and needs its length given,
    // or it would end before the first byte; it is not valid UTF-8 either, so it survives JSON
    // only when encoded.
    command.transfer = MivoCompanionAttachmentTransfer{MivoCompanionAttachmentTransfer::Stage::chunk,
                                                       QStringLiteral("a1"),
                                                       std::nullopt,
                                                       3,
                                                       5,
                                                       QByteArray("\x00\xff\x10", 3)};
    const auto decoded = decodeCompanionCommand(encodeCompanionCommand(command));
    QVERIFY(decoded);
    QCOMPARE(decoded->accountHash, command.accountHash);
    QVERIFY(decoded->transfer);
    QCOMPARE(decoded->transfer->chunkIndex, std::optional<qint64>(3));
    QCOMPARE(decoded->transfer->data, command.transfer->data);
    // Fields that were never set come back unset, not as empty values.
    QVERIFY(!decoded->provider && !decoded->prompt && !decoded->history);
  }

  // The expected keys stand in alphabetical order because the test sorts what it finds. Fields
  // that are not set must be missing altogether; a key written with null would show up in the list
  // and fail the row.
  void eventKeys_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("status") << encodeCompanionEvent(companionStatusEvent("r", "Working"))
                            << QStringList{"kind", "message", "requestID"};
    QTest::newRow("textDelta") << encodeCompanionEvent(companionTextDeltaEvent("r", "x"))
                               << QStringList{"kind", "requestID", "text"};
    MivoCompanionEvent pong;
    pong.kind = MivoCompanionEvent::Kind::pong;
    pong.requestID = "p";
    pong.macName = "Desk";
    pong.configuredProvider = MivoCompanionProvider::selectedCLI;
    // False is a value, not an absence: the key has to be written all the same, so it stands in
    // the expected list.
    pong.providerReady = false;
    pong.providerStatus = "Background access is off";
    QTest::newRow("pong") << encodeCompanionEvent(pong)
                          << QStringList{"configuredProvider", "kind",           "macName",
                                         "providerReady",      "providerStatus", "requestID"};
  }
  void eventKeys() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, keys);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QStringList found = object.keys();
    found.sort();
    QCOMPARE(found, keys);
    if (object.value("kind") == QLatin1String("pong")) {
      // The default of true is what a missing or non-boolean value would give, so only a real
      // false passes.
      QCOMPARE(object.value("providerReady").toBool(true), false);
      QCOMPARE(object.value("configuredProvider").toString(), QStringLiteral("selectedCLI"));
      const auto back = decodeCompanionEvent(json);
      // Compared with an optional holding false, as a plain test of the optional would only tell
      // that something is there.
      QVERIFY(back && back->providerReady == std::optional<bool>(false));
    }
  }

  void accountHash_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("hash");
    // The first 12 bytes of SHA-256 of the UTF-8 bytes.
    QTest::newRow("empty") << QString() << QStringLiteral("e3b0c44298fc1c149afbf4c8");
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("ba7816bf8f01cfea414140de");
    // The expected value is computed from the UTF-8 bytes, so hashing the text in another encoding
    // would fail here although the ASCII row "abc" might not show it. 24 hex digits stand for 12
    // bytes.
    QTest::newRow("non-ascii") << QStringLiteral("ü")
                               << companionSHA256Hex(QStringLiteral("ü").toUtf8()).left(24);
  }
  void accountHash() {
    QFETCH(QString, account);
    QFETCH(QString, hash);
    QCOMPARE(companionAccountHash(account), hash);
    QCOMPARE(companionAccountHash(account).size(), 24);
  }

  // The count is rounded up over chunks of 65,536 bytes: one byte more than a full chunk needs a
  // second one, and the largest attachment, 26,214,400 bytes, fills exactly 400.
  void chunkCounts_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("chunks");
    QTest::newRow("1") << qint64(1) << qint64(1);
    QTest::newRow("65536") << qint64(65'536) << qint64(1);
    QTest::newRow("65537") << qint64(65'537) << qint64(2);
    QTest::newRow("25 MiB") << kCompanionMaxAttachmentBytes << qint64(400);
  }
  void chunkCounts() {
    QFETCH(qint64, bytes);
    QFETCH(qint64, chunks);
    QCOMPARE(companionChunkCount(bytes), chunks);
  }

  void safeNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    // Only the part after the last slash is kept, so a name cannot lead out of the folder it is
    // saved in.
    QTest::newRow("traversal") << QStringLiteral("../../etc/passwd") << QStringLiteral("passwd");
    // Letters outside ASCII stay, while each parenthesis turns into an underscore.
    QTest::newRow("accents kept") << QStringLiteral("résumé (1).pdf") << QStringLiteral("résumé _1_.pdf");
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("attachment");
    // Nothing is left after the slash, so the fallback name steps in, as it does for "..".
    QTest::newRow("trailing slash") << QStringLiteral("dir/") << QStringLiteral("attachment");
    QTest::newRow("spaces trimmed") << QStringLiteral("  a b  ") << QStringLiteral("a b");
    // The literal takes its length from the array, so the zero character in the middle is part of
    // the name; it and the line break each become an underscore.
    QTest::newRow("controls") << QStringLiteral("a\nb\u0000c") << QStringLiteral("a_b_c");
    QTest::newRow("long") << QString(200, QLatin1Char('x')) << QString(120, QLatin1Char('x'));
  }
  void safeNames() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeAttachmentFileName(name), safe);
  }

  void metadataValidity_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("sha");
    QTest::addColumn<bool>("valid");
    // 64 hex digits, the length of a SHA-256 digest; the rows below spoil either the length or the
    // digits.
    const QString sha(64, QLatin1Char('a'));
    // An id may hold letters outside ASCII, digits, a hyphen and an underscore. The dot in a row
    // below is refused.
    QTest::newRow("valid") << "a-1_Ω"
                           << "f.txt"
                           << "text/plain" << qint64(1) << sha << true;
    QTest::newRow("upper-case digest") << "a"
                                       << "f"
                                       << "t" << qint64(1) << sha.toUpper() << true;
    QTest::newRow("id with dot") << "a.b"
                                 << "f"
                                 << "t" << qint64(1) << sha << false;
    QTest::newRow("id too long") << QString(65, 'a') << "f"
                                 << "t" << qint64(1) << sha << false;
    QTest::newRow("digest not hex") << "a"
                                    << "f"
                                    << "t" << qint64(1) << QString(64, 'g') << false;
    QTest::newRow("digest short") << "a"
                                  << "f"
                                  << "t" << qint64(1) << QString(63, 'a') << false;
    // Not empty, but nothing except white space, which counts as no name.
    QTest::newRow("blank name") << "a"
                                << " \n"
                                << "t" << qint64(1) << sha << false;
    QTest::newRow("empty type") << "a"
                                << "f"
                                << "" << qint64(1) << sha << false;
    QTest::newRow("type too long") << "a"
                                   << "f" << QString(161, 't') << qint64(1) << sha << false;
    QTest::newRow("empty file") << "a"
                                << "f"
                                << "t" << qint64(0) << sha << false;
    // The limit itself is still allowed; the next row goes one byte past it.
    QTest::newRow("25 MiB") << "a"
                            << "f"
                            << "t" << kCompanionMaxAttachmentBytes << sha << true;
    QTest::newRow("over 25 MiB") << "a"
                                 << "f"
                                 << "t" << kCompanionMaxAttachmentBytes + 1 << sha << false;
  }
  void metadataValidity() {
    QFETCH(QString, id);
    QFETCH(QString, filename);
    QFETCH(QString, contentType);
    QFETCH(qint64, bytes);
    QFETCH(QString, sha);
    QFETCH(bool, valid);
    // The struct is filled by position in an order of its own, not that of the columns: the name,
    // type and size come before the id.
    QCOMPARE(isValidAttachmentMetadata({filename, contentType, bytes, id, sha}), valid);
  }

  void appVersion_data() {
    // An optional, so that a missing version can be told from one that cannot be read. Both end in
    // the same fallback.
    QTest::addColumn<std::optional<QString>>("bundle");
    QTest::addColumn<QString>("version");
    // Two numbers are filled up with a zero, and three stay as they are. One number, four numbers
    // or a part with a letter give the fallback.
    QTest::newRow("2.3") << std::optional<QString>("2.3") << QStringLiteral("2.3.0");
    QTest::newRow("2.3.4") << std::optional<QString>("2.3.4") << QStringLiteral("2.3.4");
    QTest::newRow("2") << std::optional<QString>("2") << QStringLiteral("1.0.16");
    QTest::newRow("2.3.4.5") << std::optional<QString>("2.3.4.5") << QStringLiteral("1.0.16");
    QTest::newRow("2.3b") << std::optional<QString>("2.3b") << QStringLiteral("1.0.16");
    QTest::newRow("missing") << std::optional<QString>() << QStringLiteral("1.0.16");
    // The empty part between the dots is skipped, which leaves 2 and 3 and so the same result as
    // "2.3".
    QTest::newRow("2..3") << std::optional<QString>("2..3") << QStringLiteral("2.3.0");
  }
  void appVersion() {
    QFETCH(std::optional<QString>, bundle);
    QFETCH(QString, version);
    QCOMPARE(companionAppVersion(bundle), version);
  }

  void backoff() {
    QList<int> delays{kRelayFirstDelayMs};
    while (delays.size() < 8) delays.append(nextRelayDelayMs(delays.last()));
    // Each delay doubles the one before until the cap: after 16000 would come 32000, which is held
    // at 20000 from then on.
    QCOMPARE(delays, (QList<int>{1000, 2000, 4000, 8000, 16000, 20000, 20000, 20000}));
  }

  void ledgerWindow() {
    // Times are in seconds, as the steps of 3600 for an hour show.
    const double now = 1'700'000'000;
    CompanionLedger ledger;
    QVERIFY(markCompanionRequest(ledger, "r", now - 10 * 3600));
    QVERIFY2(!markCompanionRequest(ledger, "r", now), "seen 10 hours ago");
    // The time counts from the first sighting: this call is 25 hours and one second after it, but
    // only 15 hours and one second after the refused repeat.
    QVERIFY2(markCompanionRequest(ledger, "r", now + 15 * 3600 + 1), "25 hours after the first");
    // Stored and read back.
    const CompanionLedger read = readCompanionLedger(writeCompanionLedger(ledger));
    // The entries compare equal only if the times come through the written text unchanged.
    QCOMPARE(read, ledger);
    // A value that is not a number, or a list in place of an object, reads as an empty ledger and
    // does not raise an error.
    QVERIFY(readCompanionLedger(QStringLiteral(R"({"a":"x"})")).empty());
    QVERIFY(readCompanionLedger(QStringLiteral("[]")).empty());
  }

  void ledgerSize() {
    CompanionLedger ledger;
    // The 101 times lie within 100 seconds, far inside the ten hours after which a repeat was
    // still refused above, so it is the limit on size and not age that removes an entry. "0"
    // carries the earliest time and goes.
    for (int i = 0; i < 101; ++i) QVERIFY(markCompanionRequest(ledger, QString::number(i), 1000.0 + i));
    QCOMPARE(ledger.size(), std::size_t(100));
    QVERIFY2(!ledger.contains("0"), "the oldest entry goes");
    QVERIFY(ledger.contains("100"));
  }

  void base64URL() {
    // Chosen to need every replacement: in standard base64 these three bytes give "+//+", and the
    // fourth byte added below leaves a remainder that would need "==" at the end.
    const QByteArray bytes("\xfb\xff\xfe", 3);
    const QString text = base64URLUnpadded(bytes + bytes.left(1));
    QVERIFY(!text.contains('+') && !text.contains('/') && !text.contains('='));
    QCOMPARE(fromBase64URLUnpadded(text), std::optional<QByteArray>(bytes + bytes.left(1)));
    // Reading is as strict as writing: padding is refused, and so are the characters of the
    // standard alphabet in the next line.
    QVERIFY(!fromBase64URLUnpadded(QStringLiteral("ab=")));
    QVERIFY(!fromBase64URLUnpadded(QStringLiteral("a+b/")));
  }
};

// These tests need no window, so the main without a GUI is enough.
QTEST_GUILESS_MAIN(CompanionRulesTest)
#include "CompanionRulesTest.moc"
