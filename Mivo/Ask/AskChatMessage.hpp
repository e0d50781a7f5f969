// One message of an Ask conversation: the user's question or the assistant's answer, with the
// answer's resource cards, its whole resource list (kept for refinement), follow-up chips and
// source saves. A plain value; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <vector>

#include "Bookmarks/AskRecords.hpp"

namespace mivo {

struct AskChatMessage {
  enum class Role { user, mivo };

  static constexpr int kShownResources = 8;

  QDateTime createdAt = QDateTime::currentDateTime();
  QUuid id = QUuid::createUuid();
  Role role = Role::user;
  QString text;
  bool isLoading = false;
  bool isError = false;
  std::vector<ResourceCard> resources;     // at most kShownResources
  std::vector<ResourceCard> allResources;  // the answer's whole list
  std::vector<ChipData> chips;
  std::vector<SourceBookmarkCard> sourceBookmarks;
};

}  // namespace mivo
