// OnboardingFlow: the five-page first-run introduction: four information pages and the
// permissions page. Keeps the current page and the direction of the last step; Skip (pages
// 0-3) and "Get started" (the permissions page) record "hasCompletedOnboarding" and finish.
// A new flow always starts at page 0. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

namespace mivo {

class UserDefaults;

class OnboardingFlow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList pages READ pages CONSTANT)
  Q_PROPERTY(int pageCount READ pageCount CONSTANT)
  Q_PROPERTY(int currentPage READ currentPage NOTIFY pageChanged)
  Q_PROPERTY(int advanceDirection READ advanceDirection NOTIFY pageChanged)
  Q_PROPERTY(bool onPermissionsPage READ onPermissionsPage NOTIFY pageChanged)
  Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY pageChanged)
  Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY pageChanged)

 public:
  static constexpr const char* kCompletedKey = "hasCompletedOnboarding";

  explicit OnboardingFlow(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
  void setDefaults(UserDefaults* defaults) { defaults_ = defaults; }

  // Each page: {title, subtitle, features: [{icon, text}]}.
  static QVariantList pages();
  int pageCount() const { return static_cast<int>(pages().size()) + 1; }  // with the permissions page
  int currentPage() const { return currentPage_; }
  int advanceDirection() const { return advanceDirection_; }
  bool onPermissionsPage() const { return currentPage_ == pages().size(); }
  QString primaryTitle() const;
  // "Page n of m" for assistive technologies.
  QString pageLabel() const;

  Q_INVOKABLE void primary();
  Q_INVOKABLE void back();
  Q_INVOKABLE void skip();
  Q_INVOKABLE void restart();

  static bool hasCompleted(const UserDefaults& defaults);

 Q_SIGNALS:
  void pageChanged();
  // The flow was skipped or finished; the flag is already stored.
  void finished();

 private:
  void complete();
  UserDefaults* defaults_;
  int currentPage_ = 0;
  int advanceDirection_ = 1;
};

}  // namespace mivo
