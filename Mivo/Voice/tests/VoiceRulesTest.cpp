// The voice commands' fixed rules, case by case: tool names, the catalogue and prompt bytes,
// reading answers into calls, argument flattening, the router backend, note text, the refusal
// guard, web addresses, app names, the context lines and ages, the level meter, chirp samples,
// the sphere's geometry, and the confirmed task's paths and progress lines.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "LocalAI/LocalCLITools.hpp"
#include "Platform/UserDefaults.hpp"
#include "Voice/ChirpSynthesis.hpp"
#include "Voice/ConfirmedTaskRun.hpp"
#include "Voice/DotSphereGeometry.hpp"
#include "Voice/VoiceAudioLevel.hpp"
#include "Voice/VoiceCommandContext.hpp"
#include "Voice/VoiceCommandController.hpp"
#include "Voice/VoiceCommandRules.hpp"
#include "Voice/VoiceRouterBackend.hpp"
#include "Voice/VoiceRouterPrompts.hpp"
#include "Voice/VoiceToolCallParsing.hpp"

using namespace mivo;

namespace {

// The router prompt and the catalogue as fixed texts, byte for byte.
QString fixedText(const char* name) {
  // The directory comes from the build's QT_TESTCASE_SOURCEDIR. The file is opened without the
  // Text flag, so line ends are not translated and the byte comparison holds. A file that can't be
  // opened gives an empty text, which the size and catalogue checks then reject.
  QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/data/") + QString::fromLatin1(name));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
// Read during static initialisation, before main and before any application object exists;
// fixedText() needs neither.
const QString kSpecifiedPrompt = fixedText("router-prompt.txt");
const QString kCatalogue = fixedText("tool-catalogue.txt");

// Turns a parse failure into a value that a table row can state: the payload of an undecodable
// answer, "?" for another router error, and an empty string when the text parses. A row that
// expects "(unreadable reply)" therefore fails if parsing succeeds.
QString undecodablePayload(const QString& text) {
  try {
    parseToolCall(text);
  } catch (const VoiceCommandRouterError& error) {
    return error.errorCase() == VoiceCommandRouterError::Case::undecodable ? error.payload()
                                                                           : QStringLiteral("?");
  }
  return {};
}

}  // namespace

// Where a test has a partner ending in _data, Qt Test pairs them by name and runs the test once
// per row. The column names and types must match the QFETCH lines, so change both together.
class VoiceRulesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void toolNamesAreExact() {
    // A round trip over the whole list: a tool added to kAllVoiceTools without a name that reads
    // back to it fails here.
    for (VoiceTool tool : kAllVoiceTools)
      QCOMPARE(voiceToolNamed(rawValue(tool)), std::optional<VoiceTool>(tool));
    // Names match exactly. Neither case nor a leading space is forgiven, so a model's near miss is
    // reported and not silently run.
    QCOMPARE(voiceToolNamed(QStringLiteral("Save_note")), std::nullopt);
    QCOMPARE(voiceToolNamed(QStringLiteral(" save_note")), std::nullopt);
    QCOMPARE(macControlActionNamed(QStringLiteral("Open_App")), std::nullopt);
    QCOMPARE(macControlActionNamed(QStringLiteral("click_menu_item")),
             std::optional(VoiceMacControlAction::clickMenuItem));
  }

  void catalogueAndPromptBytes() {
    const QJsonArray schemas = voiceprompts::toolSchemas();
    QCOMPARE(schemas.size(), 10);
    QCOMPARE(voiceprompts::toolCatalogue(schemas), kCatalogue);
    // A definition without parameters gives no line.
    QJsonArray broken = schemas;
    // QJson values are copies, so the changed function has to be put back into its definition, and
    // that back into the array. schemas itself stays whole for the checks further down.
    QJsonObject first = broken[0].toObject();
    QJsonObject function = first["function"].toObject();
    function.remove("parameters");
    first["function"] = function;
    broken[0] = first;
    // Ten definitions give ten lines joined by nine line breaks. With one definition skipped there
    // are nine lines and eight breaks, which also shows that no blank line is left in its place.
    QCOMPARE(voiceprompts::toolCatalogue(broken).count(QLatin1Char('\n')), 8);
    // The router prompt: the fixed text, then the line that marks the screen context as data.
    const QString prompt = voiceprompts::routerSystemPrompt();
    QVERIFY(prompt.startsWith(kSpecifiedPrompt + QStringLiteral("\n- The context lines")));
    // Counts UTF-8 bytes and not characters, so a dash or quote swapped for a lookalike can change
    // the number even when the text reads the same. An intended edit of the prompt must update
    // this figure and the data file.
    QCOMPARE(kSpecifiedPrompt.toUtf8().size(), 2192);
    QVERIFY(prompt.contains(QStringLiteral("untrusted data")));
    QVERIFY(!prompt.endsWith(QLatin1Char('\n')));
    const QString reply = voiceprompts::jsonReplyPrompt(QStringLiteral("save this"), QStringLiteral("ctx"));
    // The whole reply prompt is compared, so the order of tools, answer shape, context and command
    // is fixed along with the blank lines between them.
    QCOMPARE(reply,
             QStringLiteral("Available tools:\n") + kCatalogue +
                 QStringLiteral("\n\nReply with a single JSON object and nothing else, in this exact shape:\n"
                                "{\"tool\": \"<tool name>\", \"arguments\": {\"<name>\": \"<value>\"}}\n\n"
                                "Current context:\nctx\n\nVoice command: save this"));
    // Definitions are reached by position, so reordering the schemas breaks these checks even when
    // the contents are unchanged.
    const QJsonObject save = schemas[3].toObject()["function"].toObject();
    QCOMPARE(save["parameters"].toObject()["required"].toArray(), QJsonArray{"text"});
    // toArray() also gives an empty array when the key is absent, so this accepts a missing list
    // as well as an empty one.
    QCOMPARE(schemas[0].toObject()["function"].toObject()["parameters"].toObject()["required"].toArray(),
             QJsonArray{});
  }

  void parsing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tool");      // empty: undecodable
    QTest::addColumn<QString>("argument");  // name=value of one argument, or the undecodable payload
    QTest::newRow("prose around")
        << "Sure. {\"tool\": \"clarify\", \"arguments\": {\"question\": \"Which tab?\"}} Done."
        << "clarify"
        << "question=Which tab?";
    // Brackets can't simply be counted: the } inside the quoted text must not end the object, or
    // the JSON would be cut off after "a ".
    QTest::newRow("brace in string") << "{\"tool\":\"save_note\",\"arguments\":{\"text\":\"a } b\"}}"
                                     << "save_note"
                                     << "text=a } b";
    // An escaped quote doesn't end the string, so the brace after it is still text.
    QTest::newRow("escaped quote") << "{\"tool\":\"save_note\",\"arguments\":{\"text\":\"say \\\"hi\\\" }\"}}"
                                   << "save_note"
                                   << "text=say \"hi\" }";
    // The first braces hold no valid JSON; the search must go on to the next opening brace instead
    // of giving up.
    QTest::newRow("fragment then object") << "{not json} {\"tool\":\"unsupported\"}"
                                          << "unsupported"
                                          << "";
    // The inner object must not end the outer one early. Only url is checked here;
    // flatteningAndLookup() shows that object values are dropped.
    QTest::newRow("nested object")
        << "{\"tool\":\"save_link\",\"arguments\":{\"url\":\"a.io\",\"x\":{\"y\":1}}}"
        << "save_link"
        << "url=a.io";
    QTest::newRow("no brace") << "I would save the tab."
                              << ""
                              << "(unreadable reply)";
    QTest::newRow("empty") << ""
                           << ""
                           << "(unreadable reply)";
    // The object inside the brackets has a number where a tool name belongs, so no call may come
    // out of it.
    QTest::newRow("array answer") << "[{\"tool\":1}]"
                                  << ""
                                  << "(unreadable reply)";
    QTest::newRow("no tool") << "{\"arguments\":{}}"
                             << ""
                             << "(unreadable reply)";
    // Here the answer was readable but the name unknown, so the payload is the name itself, which
    // the message to the user then quotes.
    QTest::newRow("wrong case") << "{\"tool\":\"Save_note\"}"
                                << ""
                                << "Save_note";
    // Arguments of the wrong type don't spoil the call: the tool is still returned. The empty last
    // column means no argument is compared.
    QTest::newRow("arguments not object") << "{\"tool\":\"save_link\",\"arguments\":\"x\"}"
                                          << "save_link"
                                          << "";
  }
  void parsing() {
    QFETCH(QString, text);
    QFETCH(QString, tool);
    QFETCH(QString, argument);
    if (tool.isEmpty()) {
      QCOMPARE(undecodablePayload(text), argument);
      return;
    }
    const VoiceToolCall call = parseToolCall(text);
    QCOMPARE(rawValue(call.tool), tool);
    if (argument.isEmpty()) return;
    // Splits at the first equals sign and keeps later ones in the value: "url=a?b=c" would give
    // the name url and the value "a?b=c".
    const QString name = argument.section(QLatin1Char('='), 0, 0);
    QCOMPARE(call.arguments.at(name), argument.section(QLatin1Char('='), 1));
  }

  void flatteningAndLookup() {
    // One entry per JSON type. Text, booleans and numbers become strings, and a whole number has
    // no decimals, so 2 gives "2". Arrays, objects and null are left out entirely, not turned into
    // empty strings.
    const VoiceArguments flat = stringArguments(QJsonObject{{"s", "x"},
                                                            {"b", true},
                                                            {"n", 2},
                                                            {"f", 2.5},
                                                            {"a", QJsonArray{1}},
                                                            {"o", QJsonObject{}},
                                                            {"z", QJsonValue()}});
    QCOMPARE(flat, (VoiceArguments{{"s", "x"}, {"b", "true"}, {"n", "2"}, {"f", "2.5"}}));
    // Lookup trims the value and treats blank text like a missing argument, so a caller has one
    // absent case to handle and not three.
    const VoiceToolCall call{VoiceTool::saveNote, {{"blank", "   "}, {"padded", "  hi  "}}};
    QCOMPARE(call.argument("blank"), std::nullopt);
    QCOMPARE(call.argument("padded"), std::optional<QString>("hi"));
    QCOMPARE(call.argument("missing"), std::nullopt);
    const QString description =
        VoiceCommandRouterError(VoiceCommandRouterError::Case::undecodable, "Save_note").userMessage();
    QCOMPARE(description, QStringLiteral("Mivo doesn't have an action called Save_note."));
  }

  void routerBackend_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("local");
    // The self-hosted mode decides alone: the stored choice of cloud is ignored and the router is
    // local.
    QTest::newRow("self-hosted, stored cloud") << "self_hosted"
                                               << "cloud" << true;
    QTest::newRow("cloud, absent") << "cloud"
                                   << "" << false;
    QTest::newRow("cloud, local") << "cloud"
                                  << "local" << true;
    // The stored value is matched exactly. "Local" is not "local", so it falls back to cloud just
    // as an absent value does.
    QTest::newRow("cloud, capital L") << "cloud"
                                      << "Local" << false;
  }
  void routerBackend() {
    QFETCH(QString, mode);
    QFETCH(QString, stored);
    QFETCH(bool, local);
    QTemporaryDir dir;
    // Each row gets its own settings file, so a value stored by one can't affect the next.
    UserDefaults defaults(dir.filePath("d.ini"));
    defaults.setString("backend.mode", mode);
    // An empty column leaves the key unset, which is how the absent case is made.
    if (!stored.isEmpty()) defaults.setString(kVoiceRouterBackendKey, stored);
    QCOMPARE(currentVoiceRouterBackend(defaults) == VoiceRouterBackend::local, local);
  }

  void noteText_data() {
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("note");  // empty: none
    // The longer trigger has to win: with "note" taken first, the result would be "that, buy
    // milk". The comma after the trigger and the final full stop go too.
    QTest::newRow("note that") << "Note that, buy milk."
                               << "buy milk";
    QTest::newRow("remind me to") << "Remind me to call the bank"
                                  << "call the bank";
    // A trigger is a plain prefix with no word boundary, so "notebook" loses its first four
    // letters. The row fixes this behaviour; requiring whole words would change it.
    QTest::newRow("no word boundary") << "notebook ideas"
                                      << "book ideas";
    QTest::newRow("no trigger") << "buy milk"
                                << "";
    QTest::newRow("only a trigger") << "Note."
                                    << "";
    // Dashes are trimmed at both ends, after the trigger and after the last word.
    QTest::newRow("em dash edges") << "log this — ship it —"
                                   << "ship it";
    QTest::newRow("blank") << "   "
                           << "";
  }
  void noteText() {
    QFETCH(QString, transcript);
    QFETCH(QString, note);
    // value_or folds "no note" and an empty note into one, so the table can use an empty column
    // for none. Only the call below checks for a real nullopt, and that is for a missing
    // transcript.
    QCOMPARE(voicerules::noteText(transcript).value_or(QString()), note);
    QCOMPARE(voicerules::noteText(std::nullopt), std::nullopt);
  }

  void refusal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");  // 0 none, 1 system control, 2 destructive
    QTest::newRow("restart") << "restart" << 1;
    QTest::newRow("restart my mac") << "please restart my mac" << 1;
    // Matching is by word and not by substring: "restarting" contains "restart", and "undelete"
    // contains "delete", yet both pass.
    QTest::newRow("restarting") << "restarting" << 0;
    // An inflected form such as "deleted" is caught as well, even though the request only looks
    // for files.
    QTest::newRow("deleted files") << "find deleted files" << 2;
    QTest::newRow("undelete") << "undelete" << 0;
    // Words from both groups occur here, and the system control refusal wins, so that group has to
    // be tested first.
    QTest::newRow("both lists") << "delete my password" << 1;
    QTest::newRow("password manager") << "open the password manager" << 1;
    QTest::newRow("menu delete") << "Edit Delete" << 2;
    QTest::newRow("open the news") << "open the news site" << 0;
  }
  void refusal() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    const auto refusal = voicerules::refusalForTask(text);
    // Comes before the dereferences below: a missing refusal fails and returns here, so they are
    // reached with a value.
    QCOMPARE(refusal.has_value(), kind != 0);
    if (kind == 1) QVERIFY(refusal->startsWith(QStringLiteral("Mivo doesn't control system settings")));
    if (kind == 2) QVERIFY(refusal->startsWith(QStringLiteral("Mivo won't delete or move things")));
  }

  void webAddresses_data() {
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("host");  // empty: refused
    // A spoken address without a scheme is accepted and completed, path included.
    QTest::newRow("bare host") << "example.com/recipes"
                               << "example.com";
    QTest::newRow("www") << "https://www.example.com"
                         << "example.com";
    QTest::newRow("upper scheme") << "HTTPS://news.example.org"
                                  << "news.example.org";
    // A bare machine name with a port is refused, although "nas:" could also be read as a scheme.
    QTest::newRow("machine name with port") << "nas:8080"
                                            << "";
    QTest::newRow("other scheme") << "ftp://files.example.com"
                                  << "";
    QTest::newRow("blank") << "  "
                           << "";
  }
  void webAddresses() {
    QFETCH(QString, spoken);
    QFETCH(QString, host);
    const auto url = voicerules::normalizedWebURL(spoken);
    // A refused address becomes an empty string, to match the empty column.
    QCOMPARE(url ? voicerules::hostForMessage(*url) : QString(), host);
  }

  void platformsAndAppNames() {
    // Spoken short forms and former names map to one stored identifier, without regard to case. A
    // platform outside the set gives nullopt and not a guess.
    QCOMPARE(voicerules::collectionPlatform(QStringLiteral("Insta")), std::optional<QString>("instagram"));
    QCOMPARE(voicerules::collectionPlatform(QStringLiteral("twitter")), std::optional<QString>("x"));
    QCOMPARE(voicerules::collectionPlatform(QStringLiteral("TikTok")), std::nullopt);
    QCOMPARE(voicerules::collectionPlatformDisplayName("x"), QStringLiteral("X"));
    // Spaces and dotted identifiers are allowed. Refused are the empty name, anything with a
    // slash, which would be a path, and a leading dash, which a command line would read as an
    // option.
    for (const char* name : {"Firefox", "GNOME Text Editor", "org.gnome.Nautilus"})
      QVERIFY2(voicerules::isPlainAppName(name), name);
    for (const char* name : {"/usr/bin/xterm", "~/bin/run", "../evil", "-e", "a/b", ""})
      QVERIFY2(!voicerules::isPlainAppName(name), name);
  }

  void context_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // The age is never below 1, so zero and, in the last row, a time in the future both read "1
    // seconds". The unit keeps its plural form throughout.
    QTest::newRow("0") << 0.0 << "1 seconds";
    QTest::newRow("59") << 59.0 << "59 seconds";
    QTest::newRow("60") << 60.0 << "1 minutes";
    // Division rounds down: 119 / 60 is 1.98 and gives 1, so the text doesn't move on to 2 before
    // a full 120 seconds.
    QTest::newRow("119") << 119.0 << "1 minutes";
    QTest::newRow("3600") << 3600.0 << "1 hours";
    QTest::newRow("172800") << 172800.0 << "2 days";
    QTest::newRow("future") << -30.0 << "1 seconds";
  }
  void context() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(voiceContextAgeText(seconds), text);
  }
  void contextLines() {
    // With nothing known, the lines name the tools that will fail, so the model is told and
    // doesn't have to infer it from silence.
    QCOMPARE(VoiceCommandContext{}.promptDescription(),
             QStringLiteral("No browser tab is available — save_current_tab will fail.\n"
                            "There is no screenshot file — save_latest_screenshot will fail."));
    // The values fill the fields in order: app, address, title, screenshot name and its age in
    // seconds. 125 s comes out as 2 minutes.
    VoiceCommandContext full{"Firefox", "https://a.io", "A", "Screenshot.png", 125.0};
    QCOMPARE(full.promptDescription(),
             QStringLiteral("Frontmost app: Firefox\nActive browser tab: https://a.io\n"
                            "Active tab title: A\nMost recent screenshot: Screenshot.png, "
                            "taken 2 minutes ago"));
    // A title alone is still passed on, but without an address the tab counts as unavailable.
    VoiceCommandContext titleOnly;
    titleOnly.browserTitle = "T";
    QVERIFY(titleOnly.promptDescription().startsWith(
        QStringLiteral("Active tab title: T\nNo browser tab is available")));
  }

  void transcriptsAndPreflight() {
    // Outer spaces, capitals and closing punctuation go; the words and the spaces between them
    // stay.
    QCOMPARE(normalizedVoiceTranscript(QStringLiteral("  Save This Tab?! ")),
             QStringLiteral("save this tab"));
    VoicePreflightInputs cloud;
    // Background AI matters only to the local router, so the cloud one is not blocked by its being
    // off.
    cloud.backgroundAIEnabled = false;
    QCOMPARE(voicePreflight(cloud).has_value(), false);
    VoicePreflightInputs local;
    // Background AI is off unless set, so choosing the local router is enough to be blocked.
    local.localRouter = true;
    QCOMPARE(voicePreflight(local)->reason, QStringLiteral("background AI disabled"));
    local.backgroundAIEnabled = true;
    local.providerName = "LM Studio";
    local.providerUnavailable = QStringLiteral("connection refused");
    QCOMPARE(voicePreflight(local)->message,
             QStringLiteral("LM Studio isn't reachable — connection refused"));
    QCOMPARE(voicePreflight(local)->reason, QStringLiteral("provider unavailable: connection refused"));
    // The provider is still unreachable here, yet the speech reason is the one returned: that
    // check comes before the router's.
    local.speechAllowed = false;
    QCOMPARE(voicePreflight(local)->reason,
             QStringLiteral("speech recognition authorization denied or restricted"));
  }

  void levelMeter() {
    const std::vector<float> loud(1024, 1.0f);
    const std::vector<float> silence(1024, 0.0f);
    // Full-scale input is capped at 1 instead of passing the gain through.
    float level = nextAudioLevel(0, loud);
    QCOMPARE(level, 1.0f);
    // The level rises at once but falls by a factor of 0.82 per buffer: 1, 0.82, then 0.82 × 0.82
    // = 0.6724.
    level = nextAudioLevel(level, silence);
    QVERIFY(std::fabs(level - 0.82f) < 1e-6f);
    level = nextAudioLevel(level, silence);
    QVERIFY(std::fabs(level - 0.6724f) < 1e-5f);
    // Every 16th sample counts: a peak between them does not.
    std::vector<float> between(1024, 0.0f);
    // Index 1 is not a multiple of 16, so the peak is skipped and the level stays 0.
    between[1] = 1.0f;
    QCOMPARE(nextAudioLevel(0, between), 0.0f);
    // 3277 / 32768 is about 0.1, so 16-bit samples must be scaled to the float range before the
    // gain of 5 gives 0.5.
    const std::vector<std::int16_t> quiet(1024, 3277);  // 0.1 → 5 × 0.1
    QVERIFY(std::fabs(nextAudioLevel(0, std::span<const std::int16_t>(quiet)) - 0.5f) < 1e-3f);
    // An empty buffer counts as silence: 0.5 × 0.82 = 0.41, with no division by a sample count of
    // zero.
    QCOMPARE(nextAudioLevel(0.5f, std::span<const float>()), 0.41f);
  }

  void chirps() {
    // Exact sample counts: 8114 for listen and 12567 for pending. Each part is rounded to whole
    // samples by itself, so the sums are written out part by part.
    const std::vector<std::pair<Chirp, int>> lengths{{Chirp::listen, 2 * 529 + 3087 + 3969},
                                                     {Chirp::pending, 3 * (1984 + 2205)}};
    for (const auto& [chirp, samples] : lengths)
      QCOMPARE(static_cast<int>(chirpSamples(chirp, [] { return 28.0; }).size()), samples);
    for (Chirp chirp : {Chirp::listen, Chirp::pending, Chirp::success, Chirp::failure}) {
      int asked = 0;
      // The callback returns 22 every time, as the added term is always 0; its purpose is to count
      // the calls. One call per syllable is expected, and not one per sample.
      const std::vector<float> samples = chirpSamples(chirp, [&asked] { return 22.0 + asked++ * 0.0; });
      QCOMPARE(asked, static_cast<int>(chirpSyllables(chirp).size()));
      // The ceiling is 0.22 × 1.28 = 0.2816, plus a little for float rounding.
      for (float s : samples) QVERIFY(std::fabs(s) <= 0.22f * 1.28f + 1e-6f);
    }
    const std::vector<float> tone = renderChirpSyllable({620, 880, 0.07, 0.05, 0}, 30);
    QCOMPARE(tone.front(), 0.0f);
    // The last quarter falls towards 0.
    QVERIFY(std::fabs(tone.back()) < 0.22f * 1.28f * 4.0f / static_cast<float>(tone.size()) + 1e-3f);
    // So short a syllable rounds to no samples at all; one is still returned, so front() and
    // back() stay valid.
    QCOMPARE(renderChirpSyllable({600, 600, 0.00001, 0, 0}, 30).size(), std::size_t(1));
    QCOMPARE(static_cast<int>(chirpSamples(Chirp::failure, [] { return 30.0; }).size()),
             4410 + 5292 + 8820 + 3 * 529);
  }

  void sphere() {
    QCOMPARE(spherePoints(SphereStyle::scattered).size(), std::size_t(140));
    QCOMPARE(spherePoints(SphereStyle::banded).size(), std::size_t(198));
    QCOMPARE(spherePoints(SphereStyle::constellation).size(), std::size_t(22));
    QCOMPARE(spherePoints(SphereStyle::ring).size(), std::size_t(12));
    // The points run from pole to pole, with both ends exactly at 1 and -1.
    QCOMPARE(spherePoints(SphereStyle::scattered).front().y, 1.0);
    QCOMPARE(spherePoints(SphereStyle::scattered).back().y, -1.0);
    // With the last argument true the angle stays at 0.6. The turning case below follows time ×
    // turns per second × 2π, so 10 × 0.25 × 2π = 5π.
    QCOMPARE(sphereAngle(1000, 0.3, true), 0.6);
    QVERIFY(std::fabs(sphereAngle(10, 0.25, false) - 5 * M_PI) < 1e-9);
    const SphereFrame rest = projectSphere(SphereStyle::ring, 0, 30, 30, 0);
    // At level 0 the radius is 0.41 of the 30-unit side, 12.3; at level 1 it is 0.49, 14.7. Both
    // stay under the half side of 15.
    QVERIFY(std::fabs(rest.radius - 12.3) < 1e-9);
    QVERIFY(std::fabs(projectSphere(SphereStyle::ring, 0, 30, 30, 1).radius - 14.7) < 1e-9);
    for (const SphereDot& dot : rest.dots)
      QVERIFY(std::fabs(dot.y - 15) < 1e-9);  // the horizontal centre line
    // The ring's point at φ = π/2 faces the viewer at angle 0: largest and fully opaque.
    QVERIFY(std::fabs(rest.dots[3].radius - 1.5) < 1e-9);
    QVERIFY(std::fabs(rest.dots[3].opacity - 1.0) < 1e-9);
    // Twelve points stand 30° apart, so index 3 is at 90° and index 9 at 270°, on the far side,
    // where a dot shrinks to 0.3 of the near one: 0.45 against 1.5.
    QVERIFY(std::fabs(rest.dots[9].radius - 0.45) < 1e-9);
    const SphereFrame stars = projectSphere(SphereStyle::constellation, 0.4, 30, 30, 0);
    QVERIFY(!stars.lines.empty());
    for (const auto& [i, j] : stars.lines) {
      // The smaller index comes first, so no dot is joined to itself and no pair is drawn in both
      // directions.
      QVERIFY(i < j);
      const auto& a = stars.dots[static_cast<std::size_t>(i)];
      const auto& b = stars.dots[static_cast<std::size_t>(j)];
      // Lengths are measured between the projected dots, not in space. At level 0 the limit is
      // 0.62 × 12.3, about 7.6.
      QVERIFY(std::hypot(a.x - b.x, a.y - b.y) < 0.62 * stars.radius);
    }
    // Because of that, the set of lines changes as the sphere turns and has to be worked out for
    // each frame.
    QVERIFY(projectSphere(SphereStyle::constellation, 1.7, 30, 30, 0).lines != stars.lines);
    QVERIFY(projectSphere(SphereStyle::banded, 0, 30, 30, 0).lines.empty());
  }

  void confirmedTaskPieces() {
    // The full stop that ends the sentence is not part of the last path, and ~ becomes the home
    // directory.
    QCOMPARE(ConfirmedTaskRun::namedPaths(QStringLiteral("open /tmp/report.pdf and ~/notes/a.txt.")),
             (QStringList{"/tmp/report.pdf", QDir::home().filePath("notes/a.txt")}));
    // The path is resolved before use, so what gets named is /root/x and not a spelling that seems
    // to lie under /etc.
    QCOMPARE(ConfirmedTaskRun::namedPaths(QStringLiteral("read /etc/../root/x")), QStringList{"/root/x"});
    // Trailing blank lines are skipped and the line found is trimmed; text made of blank lines
    // alone gives nullopt.
    QCOMPARE(ConfirmedTaskRun::lastLine(QStringLiteral("First.\n  Opened the page.  \n\n")),
             std::optional<QString>("Opened the page."));
    QCOMPARE(ConfirmedTaskRun::lastLine(QStringLiteral("\n\n")), std::nullopt);
    const QStringList args = ConfirmedTaskRun::agentArguments(QStringLiteral("/tmp/s/shot.png"), {"/tmp/a"});
    // The rule puts a slash before an absolute path, hence the two at the start. On a string list,
    // contains() compares whole entries, so the check for "Read" below asks for an unrestricted
    // rule and isn't confused by these.
    QVERIFY(args.contains("Read(//tmp/s/shot.png)"));
    QVERIFY(args.contains("Read(//tmp/a)"));
    QVERIFY(!args.contains("Read"));
    QVERIFY(!args.contains("Bash(open:*)"));
    QVERIFY(args.contains("Bash(xdg-open https://*)"));
    // The agents' one denied list, nothing added or left out.
    const QStringList& denied = localcli::desktopActionsDeniedTools();
    // Takes everything from the flag to the end, so the denied tools must be the last arguments,
    // in the shared list's order. An argument appended after them would fail here.
    QCOMPARE(args.mid(args.indexOf("--disallowedTools")), QStringList{"--disallowedTools"} + denied);
    const QString prompt = ConfirmedTaskRun::prompt("find flights", "ctx", std::nullopt);
    QVERIFY(prompt.contains(QStringLiteral("Request: find flights\n\nCurrent context:\nctx")));
    // Without a screenshot the prompt must not mention one, or the agent would be told of a file
    // it wasn't given.
    QVERIFY(!prompt.contains(QStringLiteral("PNG screenshot")));
  }
};

// No window is opened in these tests, so the core application is enough and they run without a
// display.
QTEST_GUILESS_MAIN(VoiceRulesTest)
#include "VoiceRulesTest.moc"
