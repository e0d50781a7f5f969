// The ingestion's text rules: the host list and its setting, platform labels, failure texts and
// their scrubbing, the retry test, subtitle cleaning, the whisper command lines and the reading
// of the downloader's metadata answer.
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "Ingest/CaptionText.hpp"
#include "Ingest/IngestHostList.hpp"
#include "Ingest/IngestMetadata.hpp"
#include "Platform/UserDefaults.hpp"

using namespace mivo;
using namespace mivo::ingesthosts;
using namespace mivo::ingest;

namespace {

// A literal that does not parse becomes an empty object instead of an error, so a typo in a test's
// JSON shows up as missing values in the comparisons.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name, which then runs once per row. The class has no fields, so no test depends
// on another's state or on the order they run in.
class IngestTextRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void hostListComesFromTheSettingOrTheDefaults_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("hosts");
    // Once the separators are taken out no host is left, and the defaults stand in for the empty
    // list. A setting of blanks therefore does not turn every host off.
    QTest::newRow("separators only") << QStringLiteral(" ,\n, ") << defaultIngestHosts();
    QTest::newRow("one host") << QStringLiteral("  Example.COM\t")
                              << QStringList{QStringLiteral("example.com")};
    // Commas, line breaks and spaces all separate, and the doubled comma yields no empty host
    // between a.com and b.org.
    QTest::newRow("mixed separators")
        << QStringLiteral("a.com,,b.org\nc.net d.io") << QStringList{"a.com", "b.org", "c.net", "d.io"};
  }
  void hostListComesFromTheSettingOrTheDefaults() {
    QFETCH(QString, stored);
    QFETCH(QStringList, hosts);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.ini"));
    // The unset key is compared first, while the settings file is still new. Moving this below
    // setString would test the stored value twice.
    QCOMPARE(ingestHosts(defaults), defaultIngestHosts());
    defaults.setString(kIngestHostsKey, stored);
    QCOMPARE(ingestHosts(defaults), hosts);
  }

  void handlesHostMatchesWholeLabels_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("handled");
    QTest::newRow("bare") << "https://youtube.com/watch?v=1" << true;
    QTest::newRow("subdomain") << "https://m.youtube.com/watch?v=1" << true;
    QTest::newRow("deep subdomain") << "https://a.b.instagram.com/p/x" << true;
    // The host ends in the letters youtube.com, but no dot stands before them. A plain ends-with
    // test would wrongly take it.
    QTest::newRow("same letters") << "https://notyoutube.com/x" << false;
    // QUrl lower-cases the host as it parses, and a stored host is lower-cased too, so both sides
    // compare in the same case.
    QTest::newRow("upper case") << "https://WWW.TikTok.com/@a/video/1" << true;
    QTest::newRow("file") << "file:///tmp/a.mp4" << false;
  }
  void handlesHostMatchesWholeLabels() {
    QFETCH(QString, url);
    QFETCH(bool, handled);
    QCOMPARE(handlesHost(defaultIngestHosts(), QUrl(url)), handled);
  }

  void platformLabels() {
    // One platform has several extractor keys: the part after the colon here, and the Tab ending
    // below, do not change the result. The pair holds the stable identifier first and the label
    // shown to the user second, which differ for twitter and X.
    QCOMPARE(platformForExtractorKey(QStringLiteral("twitter:syndication")),
             std::make_optional(std::pair{QStringLiteral("twitter"), QStringLiteral("X")}));
    QCOMPARE(platformForExtractorKey(QStringLiteral("YoutubeTab")),
             std::make_optional(std::pair{QStringLiteral("youtube"), QStringLiteral("YouTube")}));
    QCOMPARE(platformForExtractorKey(QStringLiteral("")), std::nullopt);
    // A key that names no known platform gives no value, so the caller must handle the empty
    // optional.
    QCOMPARE(platformForExtractorKey(QStringLiteral("Generic")), std::nullopt);
  }

  void failureTexts_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("savedLogin");
    QTest::addColumn<QString>("message");
    const QString lastLine = QStringLiteral(
        "ERROR: [instagram] abc: This content needs a login. Use --cookies-from-browser or --cookies for the "
        "authentication.");
    // Only the last line of the tool's output is quoted after the advice; the WARNING line before
    // it is left out.
    QTest::newRow("cookie step, no login")
        << QStringLiteral("WARNING: x\n") + lastLine << false
        << QStringLiteral(
               "Login required — sign in to this platform in Settings › Self-Hosting › Ingestion. ") +
               lastLine.left(120);
    // With a login already saved the advice changes from signing in to signing in again, since the
    // stored cookies are what failed.
    QTest::newRow("cookie step, saved login")
        << QStringLiteral("ERROR: could not load cookies") << true
        << QStringLiteral(
               "The saved login stopped working — sign in again in Settings › Self-Hosting › Ingestion. "
               "ERROR: could not load cookies");
    QTest::newRow("unsupported")
        << QStringLiteral("something\nERROR: Unsupported URL: https://a.example/x?sig=secret") << false
        << QStringLiteral("yt-dlp does not know this link. (ERROR: Unsupported URL: https://a.example)");
    // The text fits two patterns, 429 and private, and the rate limit must win. Were private
    // tested first, a saved login would turn a passing limit into a permanent failure.
    QTest::newRow("rate limit before private")
        << QStringLiteral("HTTP Error 429 on a PRIVATE post") << false
        << QStringLiteral("Rate limited — the platform is asking Mivo to slow down.");
    // The same failure reads differently with and without a login. With one, nothing more can be
    // tried and the message counts as permanent in permanentFailures; without one, signing in may
    // help, so that message does not.
    QTest::newRow("private with login")
        << QStringLiteral("This video is private") << true << QStringLiteral("This post is private.");
    QTest::newRow("private without login")
        << QStringLiteral("This video is private") << false
        << QStringLiteral("This post needs a login — Settings › Self-Hosting › Ingestion.");
    QTest::newRow("ffmpeg")
        << QStringLiteral("ERROR: Postprocessing: ffmpeg not found") << false
        << QStringLiteral(
               "The download needs ffmpeg, which is not installed. (ERROR: Postprocessing: ffmpeg "
               "not found)");
    QTest::newRow("no pattern") << QStringLiteral("  weird failure \n") << false
                                << QStringLiteral("weird failure");
    QTest::newRow("empty") << QString() << false << QString();
    // A local path is replaced as a whole by an ellipsis, which keeps the user's folder names out
    // of the message.
    QTest::newRow("path scrubbed") << QStringLiteral("ERROR: unable to open /home/u/.local/share/Mivo/x.part")
                                   << false << QStringLiteral("ERROR: unable to open …");
  }
  void failureTexts() {
    QFETCH(QString, failure);
    QFETCH(bool, savedLogin);
    QFETCH(QString, message);
    QCOMPARE(classifyToolFailure(failure, savedLogin), message);
  }

  void longFailuresAreCutToWholeCharacters() {
    const QString text = QString(200, u'a') + QStringLiteral("👍🏽");
    QCOMPARE(classifyToolFailure(text, false).size(), 160);
    // The thumb with its skin tone is one visible character made of four UTF-16 units. It is the
    // 160th character here, so it stays whole, the x after it goes, and the result has 163 units.
    // Cutting at 160 units would split the emoji.
    QCOMPARE(classifyToolFailure(QString(159, u'a') + QStringLiteral("👍🏽x"), false),
             QString(159, u'a') + "👍🏽");
  }

  void permanentFailures() {
    QVERIFY(isPermanentFailureMessage(QStringLiteral("This post is private.")));
    QVERIFY(isPermanentFailureMessage(QStringLiteral("yt-dlp does not know this link.")));
    // A failure that time or a sign-in can cure must not be called permanent. The check works on
    // the finished message, so rewording a text in classifyToolFailure can change what is retried.
    QVERIFY(!isPermanentFailureMessage(
        QStringLiteral("Rate limited — the platform is asking Mivo to slow down.")));
    QVERIFY(!isPermanentFailureMessage(
        QStringLiteral("This post needs a login — Settings › Self-Hosting › Ingestion.")));
  }

  void subtitlesBecomePlainText_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    // The header lines and timings go, and the A repeated by the second cue is folded into the
    // first, leaving A B.
    QTest::newRow("webvtt")
        << QStringLiteral(
               "WEBVTT\nKind: captions\nLanguage: en\n\n00:00.000 --> 00:01.000\nA\n\n00:01.000 "
               "--> 00:02.000\nA\n\n00:02.000 --> 00:03.000\nB\n")
        << QStringLiteral("A B");
    QTest::newRow("srt entities") << QStringLiteral(
                                         "1\r\n00:00:01,000 --> 00:00:02,000\r\nFish &amp; chips\r\n")
                                  << QStringLiteral("Fish & chips");
    // Tags are removed before entities are decoded. In the other order the decoded <b> would be
    // taken for markup and only the word kept would remain.
    QTest::newRow("entities after tags")
        << QStringLiteral("&lt;b&gt;kept&lt;/b&gt;") << QStringLiteral("<b>kept</b>");
    QTest::newRow("tags dropped") << QStringLiteral("<c.colorE5E5E5>two</c> <00:00:01.000><c>words</c>")
                                  << QStringLiteral("two words");
    // A line that is nothing but a number is dropped as a cue number, even with a minus sign,
    // while a line that merely starts with one is speech and stays.
    QTest::newRow("numbers") << QStringLiteral("-12\n3 little pigs") << QStringLiteral("3 little pigs");
    // Only neighbouring repeats are folded, so a line said again later is kept.
    QTest::newRow("not neighbours") << QStringLiteral("A\nB\nA") << QStringLiteral("A B A");
  }
  void subtitlesBecomePlainText() {
    QFETCH(QString, file);
    QFETCH(QString, text);
    QCOMPARE(cleanSubtitleText(file), text);
  }

  void whisperCommandLines_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("processors");
    QTest::addColumn<QStringList>("arguments");
    // Ten processors give 8 threads, eight give 6 and four still give 4: two are left free on the
    // larger machines, but the small one is not cut to two.
    QTest::newRow("cli, english model, 10 cores")
        << "/usr/bin/whisper-cli"
        << "base.en" << 10
        << QStringList{"-m", "/m/ggml-base.en.bin", "-l", "en", "-t", "8", "-otxt", "-of", "/w/audio",
                       "-f", "/w/audio.wav"};
    // The language follows the model's name, not its file: small gives auto although the file
    // passed in is ggml-base.en.bin.
    QTest::newRow("cli, 8 cores")
        << "/opt/whisper-cli"
        << "small" << 8
        << QStringList{"-m", "/m/ggml-base.en.bin", "-l", "auto", "-t", "6", "-otxt", "-of", "/w/audio",
                       "-f", "/w/audio.wav"};
    QTest::newRow("cli, 4 cores")
        << "/opt/whisper-cli"
        << "small" << 4
        << QStringList{"-m", "/m/ggml-base.en.bin", "-l", "auto", "-t", "4", "-otxt", "-of", "/w/audio",
                       "-f", "/w/audio.wav"};
    // The executable's name selects this other argument form, which takes the model by name
    // instead of by file, and an output folder instead of an output stem.
    QTest::newRow("python") << "/usr/local/bin/whisper"
                            << "medium.en" << 4
                            << QStringList{"/w/audio.wav", "--model",         "medium.en", "--language",
                                           "en",           "--output_format", "txt",       "--output_dir",
                                           "/w",           "--fp16",          "False"};
  }
  void whisperCommandLines() {
    QFETCH(QString, executable);
    QFETCH(QString, model);
    QFETCH(int, processors);
    QFETCH(QStringList, arguments);
    QCOMPARE(whisperArguments(executable, "/m/ggml-base.en.bin", model, "/w/audio.wav", "/w", processors),
             arguments);
  }

  void metadataValues() {
    // One answer carries many awkward values at once: padded and blank texts, a number sent as
    // text, a fraction for a count, and unusable thumbnail addresses.
    const auto m = metadataFromJSON(
        object("{ \"title\": \" A title \", \"uploader\": \"   \", \"channel\": \"Chan\", \"uploader_id\": "
               "\"u1\", \"upload_date\": \"20240131\", \"duration\": \"95.7\", \"thumbnail\": \"not a url\", "
               "\"thumbnails\": [{\"url\": \"https://i.example/1.jpg\"}, {\"url\": \"  \"}], \"like_count\": "
               "12.9, \"extractor_key\": \"Youtube\", \"ext\": \"MP4\", \"subtitles\": {\"fr\": []}, "
               "\"automatic_captions\": {\"EN\": []} }"),
        QUrl("https://youtube.com/watch?v=1"));
    QCOMPARE(m.title, QStringLiteral("A title"));
    // The uploader is only spaces, so it counts as absent and the channel is used; the handle is
    // read separately from uploader_id.
    QCOMPARE(m.author, QStringLiteral("Chan"));
    QCOMPARE(m.authorHandle, QStringLiteral("u1"));
    QCOMPARE(m.publishedAt, QStringLiteral("2024-01-31T00:00:00Z"));
    // Fractions are cut, not rounded: the text 95.7 becomes 95 and 12.9 likes become 12.
    QCOMPARE(m.durationSeconds, 95);
    QCOMPARE(m.likeCount, 12);
    // The thumbnail field is not an address and the list's second item is blank, which leaves the
    // first item as the only usable one.
    QCOMPARE(m.thumbnailURL, QUrl("https://i.example/1.jpg"));
    QCOMPARE(m.permalink, QStringLiteral("https://youtube.com/watch?v=1"));
    QVERIFY(m.isVideo);
    // The subtitles offer French only, so the automatic captions decide, and their upper-case EN
    // still counts as English.
    QVERIFY(m.hasEnglishCaptions);
    // Seven digits are not a full date, and give no value instead of a guessed day.
    QCOMPARE(uploadDateTimestamp(QStringLiteral("2024013")), std::nullopt);
  }

  void videoAndEntries_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("isVideo");
    QTest::addColumn<int>("entries");
    // An image extension settles the matter even against a video type and a duration.
    QTest::newRow("jpg beats _type") << "{\"ext\":\"jpg\",\"_type\":\"video\",\"duration\":3}" << false << 0;
    // The presence of the formats key is enough, even with null as its value; the next row lacks
    // the key and is not a video.
    QTest::newRow("video type with formats") << "{\"_type\":\"video\",\"formats\":null}" << true << 0;
    QTest::newRow("video type alone") << "{\"_type\":\"video\"}" << false << 0;
    // The 3 is not an object and is skipped, leaving two entries, and the mp4 among them makes the
    // whole playlist count as video.
    QTest::newRow("playlist with a video entry")
        << "{\"_type\":\"playlist\",\"entries\":[{\"ext\":\"jpg\"}, 3, {\"ext\":\"mp4\",\"id\":\"b\"}]}"
        << true << 2;
  }
  void videoAndEntries() {
    QFETCH(QString, json);
    QFETCH(bool, isVideo);
    QFETCH(int, entries);
    const auto m = metadataFromJSON(object(json.toUtf8().constData()), QUrl("https://x.com/a"));
    QCOMPARE(m.isVideo, isVideo);
    QCOMPARE(static_cast<int>(m.entries.size()), entries);
  }

  void thumbnailFallsBackToEntries() {
    const auto m =
        metadataFromJSON(object("{\"thumbnails\":[{\"url\":\"https://a.example/x\"}, 1], "
                                "\"entries\":[{\"id\":\"a\"},{\"thumbnail\":\"https://t.example/2\"}]}"),
                         QUrl("https://x.com/a"));
    // The top-level list also holds a bare number and yields no thumbnail, although its first item
    // has an address. The entries are searched next, and the first has none, so the second
    // supplies it.
    QCOMPARE(m.thumbnailURL, QUrl("https://t.example/2"));
    QCOMPARE(m.entries[0].id, QStringLiteral("a"));
  }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(IngestTextRulesTest)
#include "IngestTextRulesTest.moc"
