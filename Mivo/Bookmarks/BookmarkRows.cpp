/*
 * Builds and reads lists made of ranges over shared blocks. A Builder collects new rows in an open
 * block and a taken-over range as a pending run; each is flushed before the other goes on, which
 * keeps the rows in order. The finished pieces go through laidOut, which adds the running ends and
 * the strides that make lookup by index short. The iterator walks a piece by pointer and looks up
 * the next one only at a boundary.
 */
#include "Bookmarks/BookmarkRows.hpp"

#include <algorithm>
#include <utility>

namespace mivo {

// Finds the row pointer for `at_` and the end of its piece. At or past the end both become null,
// so an end iterator is never to be dereferenced.
void BookmarkRows::const_iterator::seat() {
  if (!rows_ || at_ >= rows_->size()) {
    row_ = pieceEnd_ = nullptr;
    return;
  }
  const std::size_t piece = rows_->pieceOf(at_);
  const Piece& p = rows_->layout().pieces[piece];
  const std::size_t start = rows_->layout().ends[piece] - p.count;
  row_ = p.rows() + (at_ - start);
  pieceEnd_ = p.rows() + p.count;
}

BookmarkRows::BookmarkRows(std::vector<Bookmark> saves) {
  if (saves.empty()) return;
  const std::size_t count = saves.size();
  layout_ = laidOut({{std::make_shared<const std::vector<Bookmark>>(std::move(saves)), 0, count}});
}

// Pieces must not be empty. Counts of 100 and 200 give ends 100 and 300, and strides 0, 1, 1 for
// rows 0, 128 and 256. Row 110 then starts at piece 0 and moves one piece on, since 100 <= 110.
std::shared_ptr<const BookmarkRows::Layout> BookmarkRows::laidOut(std::vector<Piece> pieces) {
  Layout layout;
  layout.ends.reserve(pieces.size());
  std::size_t end = 0;
  for (const Piece& p : pieces) layout.ends.push_back(end += p.count);
  layout.pieces = std::move(pieces);
  layout.strides.reserve((end >> kStrideShift) + 1);
  std::uint32_t piece = 0;
  for (std::size_t row = 0; row < end; row += std::size_t(1) << kStrideShift) {
    while (layout.ends[piece] <= row) ++piece;
    layout.strides.push_back(piece);
  }
  return std::make_shared<const Layout>(std::move(layout));
}

const BookmarkRows::Layout& BookmarkRows::layout() const {
  // Stands in for the null layout of an empty list, so readers need no null check.
  static const Layout none;
  return layout_ ? *layout_ : none;
}

std::size_t BookmarkRows::pieceOf(std::size_t at) const {
  const Layout& l = layout();
  std::size_t piece = l.strides[at >> kStrideShift];
  while (l.ends[piece] <= at) ++piece;
  return piece;
}

const Bookmark& BookmarkRows::operator[](std::size_t at) const {
  const std::size_t piece = pieceOf(at);
  const Piece& p = layout().pieces[piece];
  return p.rows()[at - (layout().ends[piece] - p.count)];
}

std::optional<std::size_t> BookmarkRows::indexOf(const QString& id) const {
  for (auto it = begin(); it != end(); ++it) {
    if (it->isID(id)) return it.index();
  }
  return std::nullopt;
}

const Bookmark* BookmarkRows::find(const QString& id) const {
  const auto at = indexOf(id);
  return at ? &(*this)[*at] : nullptr;
}

// Replacing row 1000 of a single 5000-row block gives three pieces: 1000 shared rows, one new row
// and 3999 shared rows.
BookmarkRows BookmarkRows::replaced(std::size_t at, Bookmark save) const {
  Builder next;
  next.append(*this, 0, at);
  next.push_back(std::move(save));
  next.append(*this, at + 1, size());
  return std::move(next).build();
}

BookmarkRows BookmarkRows::prepended(std::vector<Bookmark> head) const {
  if (head.empty()) return *this;
  // A long head is a block of its own as it is; a short one joins the short piece it meets.
  BookmarkRows first;  // lives until the build
  Builder next;
  if (head.size() > kChunkRows) {
    first = BookmarkRows(std::move(head));
    next.append(first, 0, first.size());
  } else {
    for (Bookmark& save : head) next.push_back(std::move(save));
  }
  next.append(*this, 0, size());
  return std::move(next).build();
}

bool operator==(const BookmarkRows& a, const BookmarkRows& b) {
  if (a.size() != b.size()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    // Shared rows have the same address, which spares the full comparison.
    if (&*x != &*y && !(*x == *y)) return false;
  }
  return true;
}

void BookmarkRows::Builder::push_back(Bookmark save) {
  flushRun();
  addRow(std::move(save));
  ++size_;
}

// Only notes the range; the rows are added by flushRun, so ranges that touch can first grow into
// one. `to` is cut to the list's size, and an empty range changes nothing.
void BookmarkRows::Builder::append(const BookmarkRows& rows, std::size_t from, std::size_t to) {
  to = std::min(to, rows.size());
  if (from >= to) return;
  size_ += to - from;
  if (run_ == &rows && runTo_ == from) {
    runTo_ = to;
    return;
  }
  flushRun();
  run_ = &rows;
  runFrom_ = from;
  runTo_ = to;
}

void BookmarkRows::Builder::flushRun() {
  if (!run_) return;
  const BookmarkRows& rows = *std::exchange(run_, nullptr);
  // Splits the run at piece boundaries: rows 50 to 250 over ends 100 and 300 are shared as 50 and
  // then 150 rows.
  for (std::size_t at = runFrom_; at < runTo_;) {
    const std::size_t piece = rows.pieceOf(at);
    const Piece& p = rows.layout().pieces[piece];
    const std::size_t end = rows.layout().ends[piece];
    const std::size_t start = end - p.count;
    const std::size_t stop = std::min(runTo_, end);
    share(p.block, p.from + (at - start), stop - at);
    at = stop;
  }
}

void BookmarkRows::Builder::addRow(Bookmark save) {
  if (open_.empty()) {
    // A short piece before the new rows joins them.
    if (!pieces_.empty() && pieces_.back().count < kChunkRows / 4) {
      const Piece last = std::move(pieces_.back());
      pieces_.pop_back();
      open_.reserve(kChunkRows);
      open_.insert(open_.end(), last.rows(), last.rows() + last.count);
    } else {
      open_.reserve(kChunkRows);
    }
  }
  open_.push_back(std::move(save));
  if (open_.size() >= kChunkRows) sealOpen();
}

void BookmarkRows::Builder::share(const std::shared_ptr<const std::vector<Bookmark>>& block, std::size_t from,
                                  std::size_t count) {
  // Short enough to join the new rows before it: copied.
  if (!open_.empty() && open_.size() + count <= kChunkRows) {
    open_.insert(open_.end(), block->data() + from, block->data() + from + count);
    if (open_.size() >= kChunkRows) sealOpen();
    return;
  }
  // The open rows come before this range, so they must become a piece first.
  sealOpen();
  // The rows that follow their piece in its block extend it.
  if (!pieces_.empty() && pieces_.back().block == block &&
      pieces_.back().from + pieces_.back().count == from) {
    pieces_.back().count += count;
    return;
  }
  pieces_.push_back({block, from, count});
}

void BookmarkRows::Builder::sealOpen() {
  if (open_.empty()) return;
  // A block may live long in many lists, so spare room above an eighth of its rows is given back:
  // 500 rows in room for 512 stay as they are, 100 rows are shrunk.
  if (open_.capacity() - open_.size() > open_.size() / 8) open_.shrink_to_fit();
  const std::size_t count = open_.size();
  pieces_.push_back({std::make_shared<const std::vector<Bookmark>>(std::exchange(open_, {})), 0, count});
}

// The run is flushed before the open block is sealed, because flushing can still add rows to that
// block. Without pieces the layout stays null, the form of an empty list.
BookmarkRows BookmarkRows::Builder::build() && {
  flushRun();
  sealOpen();
  size_ = 0;
  BookmarkRows rows;
  if (!pieces_.empty()) rows.layout_ = laidOut(std::exchange(pieces_, {}));
  return rows;
}

}  // namespace mivo
