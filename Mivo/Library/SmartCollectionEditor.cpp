/*
 * Holds a draft rule list and name, and keeps a count of the saves that the draft would match.
 * Rule edits change rules_ and then call recount(), which also runs when the service is swapped or
 * its saves change. Nothing reaches the store until create() hands it a copy of the draft. Without
 * a service the draft can still be edited, but the count is 0 and create() returns false.
 */
#include "Library/SmartCollectionEditor.hpp"

#include <QUuid>

#include "Bookmarks/BookmarkList.hpp"
#include "Data/CountText.hpp"
#include "Library/ResourceLibraryServices.hpp"
#include "Library/SmartCollectionStore.hpp"

namespace mivo {

SmartCollectionEditor::SmartCollectionEditor(QObject* parent) : QObject(parent) {}

void SmartCollectionEditor::setService(ResourceLibraryServices* service) {
  if (service == service_) return;
  // Drops the old service's connection first; otherwise changes to its saves would go on
  // triggering recounts here.
  if (service_) disconnect(&service_->saves(), nullptr, this, nullptr);
  service_ = service;
  if (service_)
    connect(&service_->saves(), &BookmarkList::bookmarksChanged, this, &SmartCollectionEditor::recount);
  Q_EMIT serviceChanged();
  recount();
}

void SmartCollectionEditor::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  Q_EMIT nameChanged();
}

QVariantList SmartCollectionEditor::rulesForView() const {
  QVariantList rows;
  for (const FilterRule& rule : rules_) {
    // The indexes are the enum values, while the setters look an index up in allFilterFields() and
    // allFilterOperators(). Those lists must therefore keep the enums' declaration order, so that
    // tag, for example, is 2 both ways.
    rows.push_back(QVariantMap{{QStringLiteral("fieldIndex"), static_cast<int>(rule.field)},
                               {QStringLiteral("operatorIndex"), static_cast<int>(rule.op)},
                               {QStringLiteral("value"), rule.value}});
  }
  return rows;
}

QStringList SmartCollectionEditor::fieldTitles() const {
  QStringList titles;
  for (const auto field : allFilterFields()) titles << filterFieldTitle(field);
  return titles;
}

QStringList SmartCollectionEditor::operatorTitles() const {
  QStringList titles;
  for (const auto op : allFilterOperators()) titles << rawValue(op);
  return titles;
}

QString SmartCollectionEditor::previewText() const {
  return countedText(previewCount_, QStringLiteral("bookmark"), QStringLiteral("bookmarks")) +
         QStringLiteral(" match");
}

void SmartCollectionEditor::addRule() {
  rules_.push_back({FilterRule::Field::tag, FilterRule::Operator::contains, QString()});
  Q_EMIT rulesChanged();
  recount();
}

void SmartCollectionEditor::removeRule(int position) {
  // The last remaining rule cannot be removed, so the draft never becomes a collection without
  // rules, which would hold every save.
  if (!valid(position) || !canRemoveRules()) return;
  rules_.erase(rules_.begin() + position);
  Q_EMIT rulesChanged();
  recount();
}

void SmartCollectionEditor::setRuleField(int position, int fieldIndex) {
  if (!valid(position) || fieldIndex < 0 || fieldIndex >= static_cast<int>(allFilterFields().size())) return;
  rules_[static_cast<size_t>(position)].field = allFilterFields()[static_cast<size_t>(fieldIndex)];
  Q_EMIT rulesChanged();
  recount();
}

void SmartCollectionEditor::setRuleOperator(int position, int operatorIndex) {
  if (!valid(position) || operatorIndex < 0 || operatorIndex >= static_cast<int>(allFilterOperators().size()))
    return;
  rules_[static_cast<size_t>(position)].op = allFilterOperators()[static_cast<size_t>(operatorIndex)];
  Q_EMIT rulesChanged();
  recount();
}

void SmartCollectionEditor::setRuleValue(int position, const QString& value) {
  if (!valid(position) || rules_[static_cast<size_t>(position)].value == value) return;
  // The rows stay as they are: the field being typed in keeps its text and its focus.
  rules_[static_cast<size_t>(position)].value = value;
  // Since rulesChanged is not emitted, only the count follows the typing; rulesForView() returns
  // the new value when it is next read.
  recount();
}

bool SmartCollectionEditor::create() {
  if (!canCreate() || !service_) return false;
  SmartCollectionStore& store = service_->smartCollections();
  // Creation time comes from the store's clock, the same one recount() uses for withinDays rules.
  store.append(
      {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), name_, icon(), rules_, store.now()});
  return true;
}

void SmartCollectionEditor::recount() {
  int count = 0;
  if (service_) {
    // Read once, so that every save is measured against the same moment.
    const double now = service_->smartCollections().now();
    for (const Bookmark& save : service_->saves().bookmarks()) {
      // A save counts only if all rules hold; with 10 saves, 4 matching the first rule and 3 of
      // those the second, the count is 3.
      const bool member = std::all_of(rules_.begin(), rules_.end(), [&](const FilterRule& rule) {
        return smartCollectionMatches(save, rule, now);
      });
      if (member) ++count;
    }
  }
  if (count == previewCount_) return;
  previewCount_ = count;
  Q_EMIT previewChanged();
}

}  // namespace mivo
