// ImportLinks: the links of an import queue or run, in order, in a compact form: each link's
// address and title as UTF-8 in one shared buffer, its folder as a place in a list of the distinct
// folders. What a run sends and records (address, title, folder) reads back exactly; what only
// the readers and the preview use (ids, dates, tags) is not kept. A large queue costs a few bytes
// beyond its texts instead of a record of strings per link. Built once, then read only: any
// thread may read it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

#include "Capture/ImportReaders.hpp"

namespace mivo {

class ImportLinks {
 public:
  class Builder;

  ImportLinks() = default;
  // The links of `items`, in their order.
  static ImportLinks of(const std::vector<ImportedBookmark>& items);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  QString url(std::size_t i) const;
  QString title(std::size_t i) const;
  // None and an empty folder are told apart.
  std::optional<QString> folder(std::size_t i) const;

 private:
  struct Entry {
    qsizetype url = 0;    // where the address starts in text_
    qsizetype title = 0;  // where the title starts (the address ends); it ends where the next link starts
    int folder = -1;      // in folders_; -1: none
  };
  QString textBetween(qsizetype from, qsizetype to) const;
  qsizetype end(std::size_t i) const;

  QByteArray text_;
  std::vector<Entry> entries_;
  QStringList folders_;
};

// Adds links one at a time; take() gives the links, their buffers no larger than they need.
class ImportLinks::Builder {
 public:
  void add(const QString& url, const QString& title, const std::optional<QString>& folder);
  ImportLinks take();

 private:
  ImportLinks links_;
  QHash<QString, int> folderPlaces_;
};

}  // namespace mivo
