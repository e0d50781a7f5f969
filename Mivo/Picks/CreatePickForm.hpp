// CreatePickForm: the entries and the request of one opening of the create-pick sheet. The
// emoji starts as "✨"; "Create Pick" is enabled by picks::canCreate. create() sends the pick
// through the bookmark service (which lists it first and caches it) and says `created`; a
// failure says "Couldn't create pick. Try again." and keeps every entry; a retry of the same
// entries sends the same idempotency key, so a pick the first request made is not made twice.
// The request outlives the form. Main thread (a QML object).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

#include "Picks/PicksService.hpp"

namespace mivo {

class CreatePickForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::PicksService* service READ service WRITE setService NOTIFY serviceChanged)
  Q_PROPERTY(QString title MEMBER title_ NOTIFY entriesChanged)
  Q_PROPERTY(QString pickDescription MEMBER description_ NOTIFY entriesChanged)
  Q_PROPERTY(QString emoji MEMBER emoji_ NOTIFY entriesChanged)
  Q_PROPERTY(bool isPublic MEMBER isPublic_ NOTIFY entriesChanged)
  Q_PROPERTY(bool isSealed MEMBER isSealed_ NOTIFY entriesChanged)
  Q_PROPERTY(bool isCreating READ isCreating NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY stateChanged)

 public:
  static constexpr const char* kCreateError = "Couldn't create pick. Try again.";

  explicit CreatePickForm(QObject* parent = nullptr);

  PicksService* service() const { return service_; }
  void setService(PicksService* service) {
    if (service == service_) return;
    service_ = service;
    emit serviceChanged();
    emit stateChanged();
  }
  bool isCreating() const { return creating_; }
  QString error() const { return error_; }
  bool canCreate() const;
  Q_INVOKABLE void create();
  QCoro::Task<void> createTask();

 signals:
  void serviceChanged();
  void entriesChanged();
  void stateChanged();
  void created();

 private:
  QPointer<PicksService> service_;
  QString title_;
  QString description_;
  QString emoji_;
  bool isPublic_ = false;
  bool isSealed_ = false;
  bool creating_ = false;
  QString error_;
  QString key_;  // the create's idempotency key: one per set of entries sent
};

}  // namespace mivo
