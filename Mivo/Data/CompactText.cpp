#include "Data/CompactText.hpp"

#include "Data/HeldUnits.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace mivo {

// The words of a coder's texts, each once, numbered in the order they came. Only the coder adds
// words (one thread at a time); any thread that holds a text coded with a word reads it: the word
// was written before the text was made, and it never moves.
class TextWords {
 public:
  static constexpr unsigned kChunkBits = 12;
  static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
  static constexpr std::uint32_t kMaxChunks = 1u << 10;
  static constexpr std::uint32_t kMaxWords = kChunkSize * kMaxChunks;
  // A longer run of characters is several words.
  static constexpr qsizetype kMaxWordLength = 0x7fff;

  std::atomic<std::int32_t> refs{1};

  void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  std::uint32_t size() const { return size_; }

  // The word numbered `number`.
  QAnyStringView word(std::uint32_t number) const {
    const char* entry =
        chunks_[number >> kChunkBits].load(std::memory_order_acquire)[number & (kChunkSize - 1)];
    std::uint16_t header = 0;
    std::memcpy(&header, entry, sizeof header);
    const qsizetype length = header & kLengthMask;
    if (header & kWideBit)
      return QStringView(reinterpret_cast<const char16_t*>(entry + sizeof header), length);
    return QLatin1StringView(entry + sizeof header, length);
  }

  // Adds `word` (at most kMaxWordLength characters) to a table that is not full; its number.
  template <class Char>
  std::uint32_t add(const Char* chars, qsizetype length, bool wide) {
    const std::size_t bytes = sizeof(std::uint16_t) + static_cast<std::size_t>(length) * (wide ? 2 : 1);
    char* entry = place(bytes);
    const auto header = static_cast<std::uint16_t>(length | (wide ? kWideBit : 0));
    std::memcpy(entry, &header, sizeof header);
    char* out = entry + sizeof header;
    for (qsizetype i = 0; i < length; ++i) {
      const auto unit = static_cast<char16_t>(chars[i]);
      if (wide) {
        std::memcpy(out + 2 * i, &unit, sizeof unit);
      } else {
        out[i] = static_cast<char>(unit);
      }
    }
    const std::uint32_t number = size_;
    const std::uint32_t chunk = number >> kChunkBits;
    if ((number & (kChunkSize - 1)) == 0) {
      owned_.push_back(std::make_unique<const char*[]>(kChunkSize));
      chunks_[chunk].store(owned_.back().get(), std::memory_order_release);
    }
    owned_[chunk][number & (kChunkSize - 1)] = entry;
    ++size_;
    return number;
  }

 private:
  static constexpr std::uint16_t kWideBit = 0x8000;
  static constexpr std::uint16_t kLengthMask = 0x7fff;
  static constexpr std::size_t kArenaBytes = 64 * 1024;

  ~TextWords() = default;

  // Room for `bytes` bytes at an even address.
  char* place(std::size_t bytes) {
    bytes = (bytes + 1) & ~std::size_t(1);
    if (bytes > left_) {
      const std::size_t size = std::max(bytes, kArenaBytes);
      arenas_.push_back(std::make_unique<char[]>(size));
      free_ = arenas_.back().get();
      left_ = size;
    }
    char* at = free_;
    free_ += bytes;
    left_ -= bytes;
    return at;
  }

  std::array<std::atomic<const char**>, kMaxChunks> chunks_{};
  std::vector<std::unique_ptr<const char*[]>> owned_;
  std::vector<std::unique_ptr<char[]>> arenas_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::uint32_t size_ = 0;
};

namespace {

// The code units of a view: UTF-16 or Latin-1.
const char16_t* unitsOf(QStringView view) { return view.utf16(); }
const char* unitsOf(QLatin1StringView view) { return view.data(); }

void putNumber(std::vector<char>& codes, std::uint32_t number) {
  while (number >= 0x80) {
    codes.push_back(static_cast<char>((number & 0x7f) | 0x80));
    number >>= 7;
  }
  codes.push_back(static_cast<char>(number));
}

std::uint32_t takeNumber(const char*& at) {
  std::uint32_t number = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    number |= std::uint32_t(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return number;
  }
}

// Calls `with` with the view as the Latin-1 or UTF-16 it is (the only forms held here).
template <class With>
decltype(auto) asHeld(QAnyStringView view, With&& with) {
  return view.visit([&with](auto held) {
    if constexpr (std::is_same_v<decltype(held), QUtf8StringView>) {
      return with(QLatin1StringView());  // never held
    } else {
      return with(held);
    }
  });
}

// Calls `each` with every word of the coded characters, in order.
template <class Each>
void forEachWord(const TextWords& words, const char* codes, std::uint32_t codeBytes, Each&& each) {
  const char* end = codes + codeBytes;
  while (codes < end) each(words.word(takeNumber(codes)));
}

template <class Char>
std::uint32_t hashOf(const Char* chars, qsizetype length) {
  std::uint32_t hash = 2166136261u;
  for (qsizetype i = 0; i < length; ++i) hash = (hash ^ static_cast<char16_t>(chars[i])) * 16777619u;
  return hash;
}

}  // namespace

held::CompactBlock* held::CompactBlock::plain(QStringView text) {
  // One of the two places a block is allocated; destroy() frees it, once the last text lets go.
  return makePlainBlock<CompactBlock>(text, "CompactText");
}

held::CompactBlock* held::CompactBlock::coded(TextWords& words, qsizetype length, bool wide,
                                              const std::vector<char>& codes) {
  const auto codeBytes = static_cast<std::uint32_t>(codes.size());
  // The other place a block is allocated.
  void* memory = std::malloc(sizeof(CompactBlock) + sizeof codeBytes + codes.size());
  if (!memory) throw std::bad_alloc();
  auto* block = new (memory) CompactBlock;
  block->length = static_cast<std::uint32_t>(length) | (wide ? kWide : 0u);
  block->words = &words;
  words.retain();
  auto* out = reinterpret_cast<char*>(block + 1);
  std::memcpy(out, &codeBytes, sizeof codeBytes);
  std::memcpy(out + sizeof codeBytes, codes.data(), codes.size());
  return block;
}

std::uint32_t held::CompactBlock::codeBytes() const {
  std::uint32_t count = 0;
  std::memcpy(&count, bytes(), sizeof count);
  return count;
}

void held::CompactBlock::destroy(CompactBlock* block) noexcept {
  if (block->words) block->words->release();
  block->~CompactBlock();
  std::free(block);
}

QString held::CompactBlock::text() const {
  if (!words) {
    if (wide()) return QString(reinterpret_cast<const QChar*>(bytes()), size());
    return QString::fromLatin1(bytes(), size());
  }
  QString out(size(), Qt::Uninitialized);
  char16_t* at = reinterpret_cast<char16_t*>(out.data());
  forEachWord(*words, codes(), codeBytes(), [&at](QAnyStringView word) {
    asHeld(word, [&at](auto chars) {
      const auto* units = unitsOf(chars);
      at = std::copy(units, units + chars.size(), at);
    });
  });
  return out;
}

QAnyStringView CompactText::view(Scratch& scratch) const {
  if (!block_) return {};
  if (!block_->words) return block_->plainView();
  if (block_->wide()) {
    scratch.wide = block_->text();
    return scratch.wide;
  }
  scratch.latin1.resize(block_->size());
  char* at = scratch.latin1.data();
  forEachWord(*block_->words, block_->codes(), block_->codeBytes(), [&at](QAnyStringView word) {
    // Every word of a text that is ASCII is ASCII.
    at = std::copy_n(static_cast<const char*>(word.data()), word.size(), at);
  });
  return QLatin1StringView(scratch.latin1);
}

bool operator==(const CompactText& a, const CompactText& b) {
  if (a.block_ == b.block_) return true;
  if (!a.block_ || !b.block_ || a.size() != b.size() || a.isAscii() != b.isAscii()) return false;
  // One table numbers each word once, and a text is split into words one way only.
  if (a.block_->words && a.block_->words == b.block_->words)
    return a.block_->codeBytes() == b.block_->codeBytes() &&
           std::memcmp(a.block_->codes(), b.block_->codes(), a.block_->codeBytes()) == 0;
  CompactText::Scratch first, second;
  return QAnyStringView::equal(a.view(first), b.view(second));
}

bool operator==(const CompactText& a, QStringView b) {
  if (!a.block_ || a.size() != b.size()) return false;
  CompactText::Scratch scratch;
  return QAnyStringView::equal(a.view(scratch), b);
}

TextCoder::TextCoder() : words_(new TextWords) {}

TextCoder::~TextCoder() { words_->release(); }

void TextCoder::grow() {
  const std::size_t width = std::max<std::size_t>(1024, 2 * slots_.size());
  const std::vector<std::uint32_t> old = std::exchange(slots_, std::vector<std::uint32_t>(width, 0));
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint32_t slot : old) {
    if (!slot) continue;
    const std::uint32_t hash =
        asHeld(words_->word(slot - 1), [](auto chars) { return hashOf(unitsOf(chars), chars.size()); });
    std::size_t at = hash & mask;
    while (slots_[at]) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

template <class View>
std::uint32_t TextCoder::numberOf(View word) {
  if (2 * (used_ + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  const auto* units = unitsOf(word);
  const std::uint32_t hash = hashOf(units, word.size());
  std::size_t at = hash & mask;
  for (; slots_[at]; at = (at + 1) & mask) {
    if (QAnyStringView::equal(words_->word(slots_[at] - 1), word)) return slots_[at] - 1;
  }
  const bool wide =
      std::any_of(units, units + word.size(), [](auto unit) { return static_cast<char16_t>(unit) >= 0x80; });
  const std::uint32_t number = words_->add(units, word.size(), wide);
  slots_[at] = number + 1;
  ++used_;
  return number;
}

void TextCoder::code(CompactText& text) {
  const held::CompactBlock* block = text.block_;
  if (!block || block->size() < kMinCodedLength || block->words == words_) return;
  const qsizetype length = block->size();
  const bool wide = block->wide();
  // A text that could have more words than a table holds stays as it is.
  if (length > qsizetype(TextWords::kMaxWords)) return;
  // Room for every word of the text, so that the table never fills in the middle of one.
  if (TextWords::kMaxWords - words_->size() < static_cast<std::uint32_t>(length)) {
    words_->release();
    words_ = new TextWords;
    slots_.clear();
    used_ = 0;
  }
  const QString decoded = block->words ? block->text() : QString();
  const QAnyStringView chars = block->words ? QAnyStringView(decoded) : block->plainView();
  codes_.clear();
  asHeld(chars, [this](auto view) {
    const qsizetype size = view.size();
    const auto* units = unitsOf(view);
    qsizetype from = 0;
    while (from < size) {
      qsizetype end = from;
      while (end < size && units[end] != ' ' && end - from < TextWords::kMaxWordLength) ++end;
      if (end < size && units[end] == ' ' && end - from < TextWords::kMaxWordLength) ++end;
      putNumber(codes_, numberOf(view.sliced(from, end - from)));
      from = end;
    }
  });
  const std::size_t plainBytes = static_cast<std::size_t>(length) * (wide ? 2 : 1);
  if (!block->words && codes_.size() + sizeof(std::uint32_t) >= plainBytes) return;
  CompactText coded;
  coded.block_ = held::CompactBlock::coded(*words_, length, wide, codes_);
  text = std::move(coded);
}

}  // namespace mivo
