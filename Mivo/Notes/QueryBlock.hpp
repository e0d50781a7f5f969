// QueryBlock: the inline query blocks of a note body ("{{query ...}}", the keyword in any letter
// case after optional white space, the block ending at the first "}}"), and the one-line summary
// of a block's query for its card. Pure; any thread.
#pragma once

#include <QString>
#include <vector>

namespace mivo::QueryBlock {

struct Match {
  QString raw;          // everything between the keyword and the closing braces, untrimmed
  qsizetype start = 0;  // the whole block, first "{" through last "}", in UTF-16 units
  qsizetype length = 0;
  bool operator==(const Match&) const = default;
};

// Every block of `body`, without overlap, in body order.
std::vector<Match> matches(const QString& body);
// The non-empty lines of `raw`, each trimmed of spaces and tabs, joined with single spaces.
QString summary(const QString& raw);

}  // namespace mivo::QueryBlock
