// CompactText: an optional text of a record (a save's title, summary, caption and searchable
// text), held compactly. Absent it costs one pointer; present, its one block on the heap is
// shared by the copies of the record and by the fields handed the same text. The block holds
// either the characters (a byte each when the text is ASCII, else UTF-16) or, once a list's
// TextCoder has coded it, the numbers of its words in the coder's word table, which all the texts
// the coder codes share: a list's many long texts then cost a few bytes a word.
// The text never changes in place: assigning gives the field another block.
// Reads as std::optional<QString> does (has_value, bool, *, ->, value, value_or, optional, reset,
// emplace, comparisons), * and value() making a QString. Its characters are never handed out in
// place: a reader that matches many texts passes a Scratch to view(), which decodes a coded text
// into it.
// Like a plain value, one object is used by one thread at a time; copies may go to other threads.
// A TextCoder is used by one thread at a time.
#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "Data/HeldTextHandle.hpp"

namespace mivo {

class TextWords;

namespace held {

// A CompactText's header and the characters or codes after it, in one allocation.
struct CompactBlock {
  std::atomic<std::int32_t> refs{1};
  std::uint32_t length = 0;  // characters; the top bit marks characters beyond ASCII
  static constexpr std::uint32_t kWide = 0x80000000u;
  // Coded: the table the codes number words of (held); the codes follow, after their count of
  // bytes (32 bits).
  TextWords* words = nullptr;

  static CompactBlock* plain(QStringView text);
  static CompactBlock* coded(TextWords& words, qsizetype length, bool wide, const std::vector<char>& codes);
  static void destroy(CompactBlock* block) noexcept;

  bool wide() const { return (length & kWide) != 0; }
  qsizetype size() const { return static_cast<qsizetype>(length & ~kWide); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  std::uint32_t codeBytes() const;
  const char* codes() const { return bytes() + sizeof(std::uint32_t); }
  // The characters of a block that is not coded.
  QAnyStringView plainView() const {
    if (wide()) return QStringView(reinterpret_cast<const char16_t*>(bytes()), size());
    return QLatin1StringView(bytes(), size());
  }
  QString text() const;
};

}  // namespace held

class CompactText : public HeldTextHandle<CompactText, held::CompactBlock> {
  using Block = held::CompactBlock;

 public:
  CompactText() = default;
  // Implicit, as std::optional's are, so assignments from a text or an optional read the same.
  CompactText(std::nullopt_t) {}
  CompactText(QStringView text) : HeldTextHandle(Block::plain(text)) {}
  CompactText(const QString& text) : CompactText(QStringView(text)) {}
  // From anything else a QString is made of (a text literal).
  template <class U>
    requires(std::is_constructible_v<QString, U &&> && !std::is_convertible_v<U &&, QStringView> &&
             !std::is_same_v<std::remove_cvref_t<U>, CompactText> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<QString>>)
  CompactText(U&& text) : CompactText(QString(std::forward<U>(text))) {}
  CompactText(const std::optional<QString>& text) {
    if (text) block_ = Block::plain(*text);
  }
  CompactText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }

  // Where a coded text is decoded for view(); reused from one text to the next.
  struct Scratch {
    QByteArray latin1;
    QString wide;
  };
  // The characters (an empty view when absent): in place when not coded, else decoded into
  // `scratch`. Valid while this object and `scratch` hold them, until `scratch` is used again.
  QAnyStringView view(Scratch& scratch) const;

  // Whether the words of the text are numbers in a coder's table (see TextCoder).
  bool isCoded() const { return block_ && block_->words; }

  friend bool operator==(const CompactText& a, const CompactText& b);
  friend bool operator==(const CompactText& a, std::nullopt_t) { return !a.block_; }
  friend bool operator==(const CompactText& a, QStringView b);
  friend bool operator==(const CompactText& a, const QString& b) { return a == QStringView(b); }
  friend bool operator==(const CompactText& a, const std::optional<QString>& b) {
    return b ? a == QStringView(*b) : !a.block_;
  }

 private:
  friend class TextCoder;
};

// Codes the long texts of one list into one table of words, which the coded texts hold: a word
// (a run of characters up to and with the space after it) the list repeats is kept once, and each
// text keeps a number of one to three bytes a word. The table only grows; it lives while any text
// coded into it does. Coding keeps a text exactly as it was (every space, any character).
class TextCoder {
 public:
  // Shorter texts stay as they are: their words would cost about what their characters do.
  static constexpr qsizetype kMinCodedLength = 32;

  TextCoder();
  ~TextCoder();
  TextCoder(const TextCoder&) = delete;
  TextCoder& operator=(const TextCoder&) = delete;

  // Codes `text` into this coder's table, unless it is absent, short, coded here already, or its
  // codes would not be smaller than its characters. A text coded by another coder is coded again.
  void code(CompactText& text);

 private:
  // The word's number in the table, added when new.
  template <class View>
  std::uint32_t numberOf(View word);
  void grow();

  TextWords* words_;
  // Open addressing over the words' numbers (plus one; zero is an empty slot), by their hash.
  std::vector<std::uint32_t> slots_;
  std::size_t used_ = 0;
  std::vector<char> codes_;
};

}  // namespace mivo
