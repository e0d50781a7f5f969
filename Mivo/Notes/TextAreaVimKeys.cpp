/*
 * Carries out Vim motions and edits on a QML text item, reaching its properties and methods by
 * name. `handle` passes a key to `handler_` only while there is a target and the shell has Vim
 * mode on. Text, caret and selection are not cached but read from the target on each call, so
 * changes made by other means are seen. Without a target, reads give empty text or 0 and edits do
 * nothing.
 */
#include "Notes/TextAreaVimKeys.hpp"

#include <QQmlEngine>
#include <QRectF>
#include <algorithm>

#include "Data/QmlInstance.hpp"
#include "Shell/ShellComposition.hpp"

namespace mivo {

namespace {

// Punctuation and spaces alike separate words, while "foo_bar2" is one word.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

TextAreaVimKeys::TextAreaVimKeys(QObject* parent)
    : QObject(parent),
      handler_(
          *this,
          [this](const QString& key, VimMode mode) {
            // Looked up at each key, as QML gives an object its engine only after construction.
            // Without a shell the key goes through unmapped.
            ShellComposition* shell = qmlInstance<ShellComposition>(qmlEngine(this));
            return shell ? shell->keymap().remappedKey(key, mode) : key;
          },
          [this](VimMode) { Q_EMIT modeChanged(); }) {}

void TextAreaVimKeys::setTarget(QQuickItem* target) {
  if (target == target_) return;
  target_ = target;
  Q_EMIT targetChanged();
}

bool TextAreaVimKeys::handle(const QString& text, bool escape) {
  if (!target_) return false;
  ShellComposition* shell = qmlInstance<ShellComposition>(qmlEngine(this));
  if (!shell || !shell->vimModeEnabled()) return false;
  return handler_.handleKey(text, escape);
}

QString TextAreaVimKeys::text() const { return target_ ? target_->property("text").toString() : QString(); }

int TextAreaVimKeys::cursor() const { return target_ ? target_->property("cursorPosition").toInt() : 0; }

// The clamp lets motions pass a position one step outside the text; the text's size itself is
// valid, the place after the last character.
void TextAreaVimKeys::setCursor(int position) {
  if (target_)
    target_->setProperty("cursorPosition", std::clamp(position, 0, static_cast<int>(text().size())));
}

void TextAreaVimKeys::moveLeft() { setCursor(cursor() - 1); }

void TextAreaVimKeys::moveRight() { setCursor(cursor() + 1); }

void TextAreaVimKeys::moveLine(int direction) {
  if (!target_) return;
  QRectF caret;
  QMetaObject::invokeMethod(target_, "positionToRectangle", Q_RETURN_ARG(QRectF, caret),
                            Q_ARG(int, cursor()));
  // Aims half a caret height beyond the caret: with top 40 and height 20, up probes y 30 and down
  // y 70.
  const qreal y = direction < 0 ? caret.top() - caret.height() / 2 : caret.bottom() + caret.height() / 2;
  // Starts as the present caret, so it stays put if the call below cannot be made.
  int position = cursor();
  QMetaObject::invokeMethod(target_, "positionAt", Q_RETURN_ARG(int, position), Q_ARG(qreal, caret.left()),
                            Q_ARG(qreal, y));
  setCursor(position);
}

// Passes the rest of the current word, then the separators: in "foo, bar" from 0 to 3, then to 5.
void TextAreaVimKeys::moveWordRight() {
  const QString body = text();
  qsizetype at = cursor();
  while (at < body.size() && isWordChar(body.at(at))) ++at;
  while (at < body.size() && !isWordChar(body.at(at))) ++at;
  setCursor(static_cast<int>(at));
}

// Looks at the character before the caret, separators first: in "foo, bar" from 5 to 3, then to 0.
void TextAreaVimKeys::moveWordLeft() {
  const QString body = text();
  qsizetype at = cursor();
  while (at > 0 && !isWordChar(body.at(at - 1))) --at;
  while (at > 0 && isWordChar(body.at(at - 1))) --at;
  setCursor(static_cast<int>(at));
}

void TextAreaVimKeys::moveToLineStart() {
  const int at = cursor();
  // At 0 the search would start from -1, which Qt takes as the last character. In "ab\ncd" at 4 it
  // finds the break at 2 and gives 3; with no break, -1 + 1 gives 0.
  setCursor(at == 0 ? 0 : static_cast<int>(text().lastIndexOf(QLatin1Char('\n'), at - 1) + 1));
}

void TextAreaVimKeys::moveToLineEnd() {
  const QString body = text();
  // The search includes the caret's own position, so a caret already before a break stays.
  const qsizetype end = body.indexOf(QLatin1Char('\n'), cursor());
  setCursor(static_cast<int>(end < 0 ? body.size() : end));
}

void TextAreaVimKeys::insertNewline() {
  if (!target_) return;
  // Read before the insertion, which may move the caret itself.
  const int at = cursor();
  QMetaObject::invokeMethod(target_, "insert", Q_ARG(int, at), Q_ARG(QString, QStringLiteral("\n")));
  setCursor(at + 1);
}

void TextAreaVimKeys::deleteForward() {
  if (!target_) return;
  const int start = selectionStart();
  const int length = selectionLength();
  // With no selection one character goes (2 to 3), and at the end of the text none; a selection
  // from 2 to 5 goes whole.
  if (length == 0 && start >= text().size()) return;
  QMetaObject::invokeMethod(target_, "remove", Q_ARG(int, start), Q_ARG(int, start + std::max(length, 1)));
}

void TextAreaVimKeys::copy() {
  if (target_) QMetaObject::invokeMethod(target_, "copy");
}

void TextAreaVimKeys::cut() {
  if (target_) QMetaObject::invokeMethod(target_, "cut");
}

void TextAreaVimKeys::paste() {
  if (target_) QMetaObject::invokeMethod(target_, "paste");
}

void TextAreaVimKeys::undo() {
  if (target_) QMetaObject::invokeMethod(target_, "undo");
}

int TextAreaVimKeys::selectionStart() const {
  return target_ ? target_->property("selectionStart").toInt() : 0;
}

int TextAreaVimKeys::selectionLength() const {
  return target_ ? target_->property("selectionEnd").toInt() - selectionStart() : 0;
}

void TextAreaVimKeys::select(int start, int length) {
  if (!target_) return;
  // The caret stays at the end it was moved to, so the next motion goes on from there.
  const bool caretAtStart = cursor() == start && length > 0;
  // The second argument is where the caret ends up: for start 2 and length 3, a caret at 2 gives
  // `select(5, 2)`, elsewhere `select(2, 5)`.
  const int end = start + length;
  QMetaObject::invokeMethod(target_, "select", Q_ARG(int, caretAtStart ? end : start),
                            Q_ARG(int, caretAtStart ? start : end));
}

}  // namespace mivo
