// SearchIndex: the platform's system-wide search index behind a small interface. A domain's
// items are always replaced whole: every item of the domain is removed, then the given items
// are added. RecordingSearchIndex keeps each replacement for tests. Main thread.
#pragma once

#include <QString>
#include <QStringList>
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
  bool operator==(const SearchableItem&) const = default;
};

class SearchIndex {
 public:
  virtual ~SearchIndex() = default;
  virtual void replaceDomain(const QString& domainIdentifier, std::vector<SearchableItem> items) = 0;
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
  std::vector<Replacement> replacements;
};

}  // namespace mivo
