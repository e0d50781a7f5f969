// CreateCollectionModel: the create-collection sheet's state. Checks the input as it changes
// (grapheme limits after trimming), sends one creation at a time through the store with an
// idempotency key, and keeps that key for a retry after a failure; an edit made while no
// request runs clears the failure text and makes a new key. A request still running when the
// model goes (its sheet was left) finishes all the same, and the store's PendingCreates tells its
// outcome in the window. Main thread (a QML object).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <optional>

#include "Collections/MacCustomCollectionStore.hpp"

namespace mivo {

class CreateCollectionModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::MacCustomCollectionStore* store READ store WRITE setStore NOTIFY storeChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputChanged)
  Q_PROPERTY(QString collectionDescription READ collectionDescription WRITE setCollectionDescription NOTIFY
                 inputChanged)
  Q_PROPERTY(bool isSaving READ isSaving NOTIFY stateChanged)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
  Q_PROPERTY(QString idempotencyKey READ idempotencyKey NOTIFY stateChanged)
  Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY inputChanged)
  Q_PROPERTY(QString message READ message NOTIFY stateChanged)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY stateChanged)

 public:
  explicit CreateCollectionModel(QObject* parent = nullptr);

  MacCustomCollectionStore* store() const { return store_; }
  void setStore(MacCustomCollectionStore* store);
  QString name() const { return name_; }
  void setName(const QString& name);
  QString collectionDescription() const { return description_; }
  void setCollectionDescription(const QString& description);
  bool isSaving() const { return isSaving_; }
  QString errorMessage() const { return errorMessage_.value_or(QString()); }
  QString idempotencyKey() const { return key_; }
  QString validationMessage() const;
  // The rule's message when one fails, else the last failure's text.
  QString message() const;
  bool canCreate() const;

  Q_INVOKABLE void create();
  QCoro::Task<void> createTask();

 Q_SIGNALS:
  void storeChanged();
  void inputChanged();
  void stateChanged();
  // Sent before the sheet closes.
  void created(const QString& collectionId);

 private:
  void edited();
  static QString newKey();

  QPointer<MacCustomCollectionStore> store_;
  QString name_, description_;
  bool isSaving_ = false;
  std::optional<QString> errorMessage_;
  QString key_;
};

}  // namespace mivo
