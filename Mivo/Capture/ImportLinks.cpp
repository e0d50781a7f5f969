/*
 * Packs the addresses and titles of many links into one UTF-8 buffer, with each entry holding only
 * start offsets and a folder number. Builder appends to the buffer in order, and the readers cut
 * the text out again by those offsets. Each folder name is stored once and shared by number.
 */
#include "Capture/ImportLinks.hpp"

#include <utility>

namespace mivo {

ImportLinks ImportLinks::of(const std::vector<ImportedBookmark>& items) {
  Builder links;
  for (const ImportedBookmark& item : items) links.add(item.url, item.title, item.folder);
  return links.take();
}

// A title ends where the next link's address starts, or at the buffer's end for the last link.
qsizetype ImportLinks::end(std::size_t i) const {
  return i + 1 < entries_.size() ? entries_[i + 1].url : text_.size();
}

QString ImportLinks::textBetween(qsizetype from, qsizetype to) const {
  return QString::fromUtf8(text_.constData() + from, to - from);
}

QString ImportLinks::url(std::size_t i) const {
  const Entry& entry = entries_.at(i);
  return textBetween(entry.url, entry.title);
}

QString ImportLinks::title(std::size_t i) const { return textBetween(entries_.at(i).title, end(i)); }

std::optional<QString> ImportLinks::folder(std::size_t i) const {
  const int place = entries_.at(i).folder;
  // A negative place stands for no folder.
  if (place < 0) return std::nullopt;
  return folders_.at(place);
}

void ImportLinks::Builder::add(const QString& url, const QString& title,
                               const std::optional<QString>& folder) {
  Entry entry;
  // Offsets count bytes, not characters: "ab" titled "é", added first, gives url 0 and title 2,
  // and the next link starts at 4.
  entry.url = links_.text_.size();
  links_.text_ += url.toUtf8();
  entry.title = links_.text_.size();
  links_.text_ += title.toUtf8();
  if (folder) {
    const auto found = folderPlaces_.constFind(*folder);
    if (found != folderPlaces_.cend()) {
      entry.folder = *found;
    } else {
      entry.folder = static_cast<int>(links_.folders_.size());
      links_.folders_.append(*folder);
      folderPlaces_.insert(*folder, entry.folder);
    }
  }
  links_.entries_.push_back(entry);
}

ImportLinks ImportLinks::Builder::take() {
  // The places number the list being handed over, so they must not survive into the builder's next
  // use.
  folderPlaces_.clear();
  links_.text_.squeeze();
  links_.entries_.shrink_to_fit();
  return std::exchange(links_, ImportLinks());
}

}  // namespace mivo
