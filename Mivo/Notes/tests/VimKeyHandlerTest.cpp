// The Vim keys: key sequences against a recording editor (which actions reach it, the mode, the
// selection), the keymap applied in normal and visual mode only, and each mode change heard once.
#include <QTest>
#include <algorithm>

#include "Notes/VimKeyHandler.hpp"

using namespace mivo;

namespace {

// A caret over one line of 20 characters: motions move it and leave an empty selection there;
// a selection set leaves the caret where the motion put it. Records every action by name.
struct RecordingEditor : TextEditActions {
  QStringList actions;
  // The caret is kept apart from the selection, because in a backward selection it sits at the
  // start and in a forward one at the end.
  int caret = 5;
  int start = 5;
  int length = 0;
  static constexpr int kSize = 20;
  void log(const char* name) { actions << QString::fromLatin1(name); }
  // Logs the name even when the caret cannot move, then clamps to 0 through 20. Every motion
  // collapses the selection, so in visual mode the handler has to set it again after each one.
  void moveTo(const char* name, int to) {
    log(name);
    caret = std::clamp(to, 0, kSize);
    start = caret;
    length = 0;
  }
  void moveLeft() override { moveTo("left", caret - 1); }
  void moveRight() override { moveTo("right", caret + 1); }
  void moveUp() override { log("up"); }
  void moveDown() override { log("down"); }
  // A word is simply four characters here, enough to tell a word motion from a single step.
  void moveWordLeft() override { moveTo("wordLeft", caret - 4); }
  void moveWordRight() override { moveTo("wordRight", caret + 4); }
  void moveToLineStart() override { moveTo("lineStart", 0); }
  void moveToLineEnd() override { moveTo("lineEnd", kSize); }
  void moveToDocumentStart() override { moveTo("docStart", 0); }
  void moveToDocumentEnd() override { moveTo("docEnd", kSize); }
  void insertNewline() override { log("newline"); }
  void deleteForward() override { log("delete"); }
  void copy() override { log("copy"); }
  // Removes the selection but keeps its start, which is where the caret of a real editor would end
  // up. The line itself does not shrink.
  void cut() override {
    log("cut");
    length = 0;
  }
  void paste() override { log("paste"); }
  void undo() override { log("undo"); }
  void beep() override { log("beep"); }
  int selectionStart() const override { return start; }
  int selectionLength() const override { return length; }
  // Not logged, so the expected action lists stay free of selection calls; their effect shows in
  // start and length.
  void select(int from, int count) override {
    start = from;
    length = count;
  }
};

// "<esc>" is Escape; every other character one key.
void press(VimKeyHandler& vim, const QString& keys, QStringList* passed = nullptr) {
  QString rest = keys;
  while (!rest.isEmpty()) {
    if (rest.startsWith(QLatin1String("<esc>"))) {
      vim.handleKey(QString(), true);
      rest.remove(0, 5);
      continue;
    }
    const QString key = rest.left(1);
    rest.remove(0, 1);
    // The key is handled first, whether or not a list was given. A false result means the handler
    // left the key to the editor, and such keys are collected in passed.
    if (!vim.handleKey(key, false) && passed) *passed << key;
  }
}

}  // namespace

// The first test is a table of key strings, started in insert mode with the caret at 5; the second
// covers the two callbacks given to the handler.
class VimKeyHandlerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The start and length columns are the selection after the last key; a length of 0 means a bare
  // caret at start.
  void keySequences_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::newRow("insert types") << "hj" << QStringList{} << "insert" << 5 << 0;
    // From 5 the caret goes to 4, back to 5, to 9, to 5, to 0 and to 20, where the last motion
    // leaves it. Up and down are logged without moving it.
    QTest::newRow("escape, motions") << "<esc>hjklwb0$G"
                                     << QStringList{"left",     "down",      "up",      "right", "wordRight",
                                                    "wordLeft", "lineStart", "lineEnd", "docEnd"}
                                     << "normal" << 20 << 0;
    QTest::newRow("g g") << "<esc>gg" << QStringList{"docStart"} << "normal" << 0 << 0;
    // The first g waits silently for a second one. Another key cancels the wait and still does its
    // own work, so h moves left once, without a beep.
    QTest::newRow("g then another key") << "<esc>gh" << QStringList{"left"} << "normal" << 4 << 0;
    QTest::newRow("append") << "<esc>a" << QStringList{"right"} << "insert" << 6 << 0;
    QTest::newRow("open below") << "<esc>o" << QStringList{"lineEnd", "newline"} << "insert" << 20 << 0;
    QTest::newRow("open above") << "<esc>O" << QStringList{"lineStart", "newline", "up"} << "insert" << 0
                                << 0;
    QTest::newRow("edits") << "<esc>xypu" << QStringList{"delete", "copy", "paste", "undo"} << "normal" << 5
                           << 0;
    QTest::newRow("unknown keys beep") << "<esc>qZ" << QStringList{"beep", "beep"} << "normal" << 5 << 0;
    // The anchor stays at 5 where v was pressed and the caret reaches 7, giving start 5 and length
    // 2. Going backwards, the caret at 3 becomes the start and the anchor the end.
    QTest::newRow("visual extends from the anchor")
        << "<esc>vll" << QStringList{"right", "right"} << "visual" << 5 << 2;
    QTest::newRow("visual backwards") << "<esc>vhh" << QStringList{"left", "left"} << "visual" << 3 << 2;
    QTest::newRow("visual g g") << "<esc>vgg" << QStringList{"docStart"} << "visual" << 0 << 5;
    // Copying leaves the selection alone in the recording editor, so the handler must collapse it
    // to the caret at 6. After a cut the caret is at 5, the start of the removed text.
    QTest::newRow("visual yank") << "<esc>vly" << QStringList{"right", "copy"} << "normal" << 6 << 0;
    QTest::newRow("visual delete") << "<esc>vld" << QStringList{"right", "cut"} << "normal" << 5 << 0;
    QTest::newRow("visual change") << "<esc>vlc" << QStringList{"right", "cut"} << "insert" << 5 << 0;
    QTest::newRow("visual off") << "<esc>vlv" << QStringList{"right"} << "normal" << 6 << 0;
    QTest::newRow("escape leaves visual")
        << "<esc>vl<esc>l" << QStringList{"right", "right"} << "normal" << 7 << 0;
    QTest::newRow("visual unknown key beeps") << "<esc>vi" << QStringList{"beep"} << "visual" << 5 << 0;
  }
  void keySequences() {
    QFETCH(QString, keys);
    QFETCH(QStringList, actions);
    QFETCH(QString, mode);
    QFETCH(int, start);
    QFETCH(int, length);
    RecordingEditor editor;
    // The empty second argument means no keymap, and no listener for mode changes is given.
    VimKeyHandler vim(editor, {});
    QStringList passed;
    press(vim, keys, &passed);
    QCOMPARE(editor.actions, actions);
    QCOMPARE(VimKeyHandler::modeName(vim.mode()), mode);
    QCOMPARE(editor.start, start);
    QCOMPARE(editor.length, length);
    if (keys == QLatin1String("hj")) QCOMPARE(passed, (QStringList{"h", "j"}));  // the editor types them
  }

  void keymapAndModeChanges() {
    RecordingEditor editor;
    QStringList heard;
    // The same key maps to a different command in each mode, which shows that the current mode is
    // passed to the keymap.
    VimKeyHandler vim(
        editor,
        [](const QString& key, VimMode mode) {
          if (mode == VimMode::normal && key == QLatin1String("n")) return QStringLiteral("j");
          if (mode == VimMode::visual && key == QLatin1String("n")) return QStringLiteral("l");
          return key;
        },
        [&heard](VimMode mode) { heard << VimKeyHandler::modeName(mode); });
    QVERIFY(!vim.handleKey(QStringLiteral("n"), false));  // insert: typed, not remapped
    // The first Escape enters normal mode and the second changes nothing. Then n acts as j, v
    // enters visual mode, n acts as l, Escape returns to normal and i to insert: two actions and
    // four mode changes.
    press(vim, QStringLiteral("<esc><esc>nvn<esc>i"));
    QCOMPARE(editor.actions, (QStringList{"down", "right"}));
    QCOMPARE(heard, (QStringList{"normal", "visual", "normal", "insert"}));  // a repeated Escape says nothing
  }
};

QTEST_GUILESS_MAIN(VimKeyHandlerTest)
#include "VimKeyHandlerTest.moc"
