// SmartCollectionEditor: the state and rules of the "New Smart Collection" sheet: the name,
// the rules (added, removed and edited by position), the live count of matching saves and
// Create, which appends the collection to the store. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <vector>

#include "Library/ResourceLibraryServices.hpp"
#include "Library/SmartCollection.hpp"

namespace mivo {

class SmartCollectionEditor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::ResourceLibraryServices* service READ service WRITE setService NOTIFY serviceChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QString icon READ icon CONSTANT)
  Q_PROPERTY(QVariantList rules READ rulesForView NOTIFY rulesChanged)
  Q_PROPERTY(int ruleCount READ ruleCount NOTIFY rulesChanged)
  Q_PROPERTY(bool canRemoveRules READ canRemoveRules NOTIFY rulesChanged)
  Q_PROPERTY(QStringList fieldTitles READ fieldTitles CONSTANT)
  Q_PROPERTY(QStringList operatorTitles READ operatorTitles CONSTANT)
  Q_PROPERTY(int previewMatchCount READ previewMatchCount NOTIFY previewChanged)
  Q_PROPERTY(QString previewText READ previewText NOTIFY previewChanged)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY nameChanged)

 public:
  explicit SmartCollectionEditor(QObject* parent = nullptr);

  ResourceLibraryServices* service() const { return service_; }
  void setService(ResourceLibraryServices* service);
  const QString& name() const { return name_; }
  void setName(const QString& name);
  QString icon() const { return QStringLiteral("sparkles"); }
  const std::vector<FilterRule>& rules() const { return rules_; }
  QVariantList rulesForView() const;
  int ruleCount() const { return static_cast<int>(rules_.size()); }
  bool canRemoveRules() const { return rules_.size() >= 2; }
  QStringList fieldTitles() const;
  QStringList operatorTitles() const;
  int previewMatchCount() const { return previewCount_; }
  // "1 bookmark match", "0 bookmarks match".
  QString previewText() const;
  bool canCreate() const { return !name_.isEmpty(); }

  Q_INVOKABLE void addRule();
  Q_INVOKABLE void removeRule(int position);
  Q_INVOKABLE void setRuleField(int position, int fieldIndex);
  Q_INVOKABLE void setRuleOperator(int position, int operatorIndex);
  Q_INVOKABLE void setRuleValue(int position, const QString& value);
  // Appends the new collection to the store and writes the file; false while the name is empty.
  Q_INVOKABLE bool create();

 Q_SIGNALS:
  void serviceChanged();
  void nameChanged();
  void rulesChanged();
  void previewChanged();

 private:
  void recount();
  bool valid(int position) const { return position >= 0 && position < ruleCount(); }

  ResourceLibraryServices* service_ = nullptr;
  QString name_;
  std::vector<FilterRule> rules_{
      {FilterRule::Field::category, FilterRule::Operator::equals, QStringLiteral("Travel")}};
  int previewCount_ = 0;
};

}  // namespace mivo
