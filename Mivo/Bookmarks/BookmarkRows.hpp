// BookmarkRows: an immutable list of saves held as pieces of shared blocks of rows. A copy is
// one shared pointer, and a list made from another (saves put first, a row replaced, rows left out, a
// range taken over) shares the rows it keeps instead of copying them: its cost is in proportion
// to what changed, not to the list. A list made from a vector takes the vector over as one block.
// Read it as a vector: size, index, iteration (random access), find by id.
// Immutable once built: any thread may read, copy or compare it; a Builder is one thread's.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"

namespace mivo {

class BookmarkRows {
 public:
  // Rows [from, from + count) of a shared block.
  struct Piece {
    std::shared_ptr<const std::vector<Bookmark>> block;
    std::size_t from = 0;
    std::size_t count = 0;
    const Bookmark* rows() const { return block->data() + from; }
  };

  // Rows a block made of new rows holds at most. Short pieces that meet in a new list are
  // copied into one block while they fit: what a change copies beside itself stays this small,
  // and a list changed again and again stays in few pieces.
  static constexpr std::size_t kChunkRows = 512;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Bookmark;
    using difference_type = std::ptrdiff_t;
    using pointer = const Bookmark*;
    using reference = const Bookmark&;

    const_iterator() = default;
    reference operator*() const { return *row_; }
    pointer operator->() const { return row_; }
    reference operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() {
      ++at_;
      if (++row_ == pieceEnd_) seat();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    const_iterator& operator--() { return *this -= 1; }
    const_iterator operator--(int) {
      const_iterator was = *this;
      --*this;
      return was;
    }
    const_iterator& operator+=(difference_type n) {
      at_ = static_cast<std::size_t>(static_cast<difference_type>(at_) + n);
      seat();
      return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }
    // The row's place in the list.
    std::size_t index() const { return at_; }

   private:
    friend class BookmarkRows;
    const_iterator(const BookmarkRows* rows, std::size_t at) : rows_(rows), at_(at) { seat(); }
    void seat();

    const BookmarkRows* rows_ = nullptr;
    std::size_t at_ = 0;
    const Bookmark* row_ = nullptr;
    const Bookmark* pieceEnd_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = Bookmark;
  using size_type = std::size_t;
  using const_reference = const Bookmark&;

  // Builds a list a row or a range at a time; a range of another list shares its rows.
  class Builder {
   public:
    void push_back(Bookmark save);
    // Rows [from, to) of `rows`, which must live until build; consecutive ranges of one list
    // join, so that a list taken over row by row (appendRow) still shares its rows.
    void append(const BookmarkRows& rows, std::size_t from, std::size_t to);
    void appendRow(const BookmarkRows& rows, std::size_t at) { append(rows, at, at + 1); }
    std::size_t size() const { return size_; }
    BookmarkRows build() &&;

   private:
    void flushRun();
    void addRow(Bookmark save);
    void share(const std::shared_ptr<const std::vector<Bookmark>>& block, std::size_t from,
               std::size_t count);
    void sealOpen();

    std::vector<Piece> pieces_;
    std::vector<Bookmark> open_;
    // The range of a list taken over, not yet added.
    const BookmarkRows* run_ = nullptr;
    std::size_t runFrom_ = 0;
    std::size_t runTo_ = 0;
    std::size_t size_ = 0;
  };

  BookmarkRows() = default;
  // The saves in this order, the vector taken over as the list's block. Implicit: a vector of
  // saves reads as rows.
  BookmarkRows(std::vector<Bookmark> saves);  // NOLINT(google-explicit-constructor)
  BookmarkRows(std::initializer_list<Bookmark> saves) : BookmarkRows(std::vector<Bookmark>(saves)) {}

  std::size_t size() const { return layout().ends.empty() ? 0 : layout().ends.back(); }
  bool empty() const { return layout().ends.empty(); }
  const Bookmark& operator[](std::size_t at) const;
  const Bookmark& front() const { return *layout().pieces.front().rows(); }
  const Bookmark& back() const { return layout().pieces.back().rows()[layout().pieces.back().count - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator(end()); }
  std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator(begin()); }

  // The place of the first save with `id`.
  std::optional<std::size_t> indexOf(const QString& id) const;
  // The first save with `id`; null when none has it.
  const Bookmark* find(const QString& id) const;
  std::vector<Bookmark> toVector() const { return {begin(), end()}; }

  // This list with the row at `at` replaced by `save`.
  BookmarkRows replaced(std::size_t at, Bookmark save) const;
  // `head`, then this list.
  BookmarkRows prepended(std::vector<Bookmark> head) const;
  // This list without the saves `leaveOut` is true of, sharing the rows it keeps.
  template <typename Predicate>
  BookmarkRows removedIf(Predicate leaveOut) const {
    Builder kept;
    std::size_t from = 0;
    for (auto it = begin(); it != end(); ++it) {
      if (!leaveOut(*it)) continue;
      kept.append(*this, from, it.index());
      from = it.index() + 1;
    }
    if (from == 0) return *this;
    kept.append(*this, from, size());
    return std::move(kept).build();
  }

  // Rows by rows; a row both lists share is equal without comparing it.
  friend bool operator==(const BookmarkRows& a, const BookmarkRows& b);

  // How many pieces hold the rows.
  std::size_t pieceCount() const { return layout().pieces.size(); }

 private:
  struct Layout {
    std::vector<Piece> pieces;
    // The row count through each piece.
    std::vector<std::size_t> ends;
    // The piece of every (1 << kStrideShift)-th row: a row is found a few pieces on from there.
    std::vector<std::uint32_t> strides;
  };
  static constexpr unsigned kStrideShift = 7;
  static std::shared_ptr<const Layout> laidOut(std::vector<Piece> pieces);
  const Layout& layout() const;
  // The piece that holds row `at` (< size()).
  std::size_t pieceOf(std::size_t at) const;

  // None when empty.
  std::shared_ptr<const Layout> layout_;
};

}  // namespace mivo
