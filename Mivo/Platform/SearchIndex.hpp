// SearchIndex: the platform's system-wide search index behind a small interface. A domain's
// items are replaced whole (every item of the domain is removed, then the given items are
// added), or items are added and replaced by their unique identifier, or removed by it.
// RecordingSearchIndex keeps each call for tests. Main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace mivo {

struct SearchableItem {
  QString uniqueIdentifier;
  QString domainIdentifier;
  QString contentType;  // "text"
  QString title;
  QString contentDescription;
  QStringList keywords;
  QString creator;
  double addedDate = 0;         // seconds since 1970
  double modificationDate = 0;  // seconds since 1970
  QString url;                  // the item's address, when it has one
  QString thumbnailPath;        // a local JPEG, when one was made
  bool operator==(const SearchableItem&) const = default;
};

class SearchIndex {
 public:
  virtual ~SearchIndex() = default;
  virtual void replaceDomain(const QString& domainIdentifier, std::vector<SearchableItem> items) = 0;
  // None when the items were written, else the failure's text.
  virtual std::optional<QString> addOrReplace(std::vector<SearchableItem> items) = 0;
  virtual void remove(const QStringList& uniqueIdentifiers) = 0;
};

class RecordingSearchIndex : public SearchIndex {
 public:
  struct Replacement {
    QString domainIdentifier;
    std::vector<SearchableItem> items;
  };
  void replaceDomain(const QString& domainIdentifier, std::vector<SearchableItem> items) override {
    replacements.push_back({domainIdentifier, std::move(items)});
  }
  std::optional<QString> addOrReplace(std::vector<SearchableItem> items) override {
    for (auto& item : items) added.push_back(std::move(item));
    return std::nullopt;
  }
  void remove(const QStringList& uniqueIdentifiers) override { removed << uniqueIdentifiers; }
  std::vector<Replacement> replacements;
  std::vector<SearchableItem> added;
  QStringList removed;
};

}  // namespace mivo
