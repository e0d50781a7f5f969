/*
 * Holds the input of the create sheet, checks it, and sends it to the store as one request at a
 * time. Setters go through edited(), which renews the request key, and createTask() sends that key
 * with the trimmed input. The outcome returns as a message or the created signal, or through the
 * store's pending creates if the model is gone by then.
 */
#include "Collections/CreateCollectionModel.hpp"

#include <QUuid>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/ServiceError.hpp"

namespace mivo {

CreateCollectionModel::CreateCollectionModel(QObject* parent) : QObject(parent), key_(newKey()) {}

QString CreateCollectionModel::newKey() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void CreateCollectionModel::setStore(MacCustomCollectionStore* store) {
  if (store_ == store) return;
  store_ = store;
  Q_EMIT storeChanged();
}

void CreateCollectionModel::setName(const QString& name) {
  if (name_ == name) return;
  name_ = name;
  edited();
}

void CreateCollectionModel::setCollectionDescription(const QString& description) {
  if (description_ == description) return;
  description_ = description;
  edited();
}

void CreateCollectionModel::edited() {
  // Edits during a request keep the message and the key of that request.
  if (!isSaving_) {
    // A message about the old input no longer applies, and changed input is a new request with its
    // own key. Trying again without an edit sends the same key.
    errorMessage_.reset();
    key_ = newKey();
  }
  Q_EMIT inputChanged();
  Q_EMIT stateChanged();
}

QString CreateCollectionModel::validationMessage() const {
  const auto problem = collectionInputProblem(name_, description_, false);
  return problem ? MacCustomCollectionError(*problem).localizedDescription() : QString();
}

QString CreateCollectionModel::message() const {
  // A broken input rule comes before the last request's error.
  const QString rule = validationMessage();
  return rule.isEmpty() ? errorMessage() : rule;
}

bool CreateCollectionModel::canCreate() const {
  // An empty name blocks creation here without relying on a message to explain it.
  return !trimmedText(name_).isEmpty() && validationMessage().isEmpty() && !isSaving_;
}

void CreateCollectionModel::create() { auto task = createTask(); }

QCoro::Task<void> CreateCollectionModel::createTask() {
  const QString name = trimmedText(name_);
  // Checked again because create() can be called without asking canCreate(). isSaving_ is set
  // before the co_await, so a second call during the request ends here.
  if (name.isEmpty() || !validationMessage().isEmpty() || isSaving_ || !store_) co_return;
  isSaving_ = true;
  errorMessage_.reset();
  Q_EMIT stateChanged();
  const QString description = trimmedText(description_);
  std::optional<QString> sentDescription;
  // A blank description is sent as absent, not as an empty string.
  if (!description.isEmpty()) sentDescription = description;
  const QString key = key_;
  const QPointer<CreateCollectionModel> alive = this;
  // Held apart from the model, because the store is still needed to report the outcome after the
  // model is destroyed.
  const QPointer<MacCustomCollectionStore> store = store_;
  std::optional<MacCustomCollection> made;
  std::optional<QString> failure;
  bool stopped = false;  // the store closed: no outcome to tell
  try {
    made = co_await store->create(name, sentDescription, key);
  } catch (const Cancelled&) {
    stopped = true;
  } catch (...) {
    failure = localizedDescription(std::current_exception());
  }
  if (!alive) {
    // The sheet was left while it waited: the outcome is told in the window.
    if (store && store->creates() && !stopped)
      store->creates()->tellLeftOutcome(QStringLiteral("collection"), name, failure);
    co_return;
  }
  isSaving_ = false;
  // On success failure is empty, so this leaves no message.
  errorMessage_ = failure;
  Q_EMIT stateChanged();
  // Comes after isSaving_ is cleared, so listeners find the request finished.
  if (made) Q_EMIT created(made->id);
}

}  // namespace mivo
