// DiscardingSearchIndex: the search index of a platform without a system-wide one (this Linux
// build, until the desktop index is written): every replacement is accepted and dropped.
#pragma once

#include "Platform/SearchIndex.hpp"

namespace mivo {

class DiscardingSearchIndex : public SearchIndex {
 public:
  void replaceDomain(const QString&, std::vector<SearchableItem>) override {}
};

}  // namespace mivo
