// The speech libraries are loaded when speech is first decoded, not with the program: before a
// decoder is made the process holds none of them; the first one loads them, and a decoder made
// over the installed model decodes.
#include <QDir>
#include <QTest>
#include <stdexcept>
#include <vector>

#include "LoadedObjects.hpp"
#include "LocalAI/PocketSphinxDecoder.hpp"
#include "LocalAI/PocketSphinxLibrary.hpp"

using namespace mivo;

namespace {

using mivo::testing::isLoaded;

}  // namespace

class PocketSphinxLibraryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void loadsWithTheFirstDecoder() {
    const QString library = PocketSphinxLibrary::fileName();
    QVERIFY2(!isLoaded(library), qPrintable(library + QStringLiteral(" is loaded before any decoder")));
    const QString model = PocketSphinxDecoder::defaultModelFolder();
    if (!PocketSphinxDecoder::hasModel(model)) QSKIP("the PocketSphinx model is not installed");

    PocketSphinxDecoder decoder(model);
    QVERIFY(isLoaded(library));
    const PocketSphinxLibrary* first = PocketSphinxLibrary::get();
    QVERIFY(first);
    QCOMPARE(PocketSphinxLibrary::get(), first);

    // A second of silence: nothing heard, no words, twice over (the decoder starts again).
    const std::vector<std::int16_t> silence(PocketSphinxDecoder::kSampleRate, 0);
    for (int round = 0; round < 2; ++round) {
      decoder.begin();
      const PocketSphinxDecoder::Hypothesis heard = decoder.feed(silence.data(), silence.size());
      QVERIFY(!heard.ended);
      QCOMPARE(decoder.finish(), QString());
    }
    // A model folder without the model fails as a missing model does, the library loaded.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             PocketSphinxDecoder(QDir::tempPath() + QStringLiteral("/none")));
  }
};

QTEST_GUILESS_MAIN(PocketSphinxLibraryTest)
#include "PocketSphinxLibraryTest.moc"
