// FeedbackBoard: the Feedback section's board and form. The list comes from GET
// "feedback/requests" (one load at a time; a failure keeps the last list and sets `loadError`; an
// empty list after a failed load says why, in `emptyTitle` and `emptyMessage`);
// a submission posts the form with the application's diagnostics (one at a time; on success
// the text fields empty and the list reloads); a vote posts to the request's "vote" path (one
// at a time per request) and reloads. `message` is the outcome of the last submission or failed
// vote. The signed-in user comes from `currentUserID`, read when used; call `userChanged()`
// when it changes. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "Data/EmptyListWords.hpp"
#include "Data/PropertyNotifier.hpp"
#include "Settings/FeedbackRequestList.hpp"

namespace mivo {

class V2DynamicAPI;

// What a submission tells about this installation.
struct FeedbackDiagnostics {
  QString appVersion;
  QString build;
  QString osVersion;
  QString deviceModel;
  QString locale;
  QString timezone;
  // This system's values.
  static FeedbackDiagnostics current(const QString& appVersion, const QString& build);
};

// The form of a new submission.
struct FeedbackForm {
  bool bugBoard = false;
  QString kind = QStringLiteral("idea");  // "idea", "improvement" or "bug"
  QString title, detail, area, steps, expected, actual;
};

class FeedbackBoard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its feedback board")
  Q_PROPERTY(mivo::FeedbackRequestList* requests READ requests CONSTANT)
  Q_PROPERTY(bool hasRequests READ hasRequests NOTIFY stateChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
  Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY stateChanged)
  Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
  // What the list says while it has no request: why its load failed, else that none was made.
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY stateChanged)
  Q_PROPERTY(bool emptyIsFailure READ emptyIsFailure NOTIFY stateChanged)
  Q_PROPERTY(QString message READ message NOTIFY stateChanged)
  Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY stateChanged)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY stateChanged)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
  Q_PROPERTY(bool bugBoard READ bugBoard WRITE setBugBoard NOTIFY bugBoardChanged)
  Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
  Q_PROPERTY(QString detail READ detail WRITE setDetail NOTIFY detailChanged)
  Q_PROPERTY(QString area READ area WRITE setArea NOTIFY areaChanged)
  Q_PROPERTY(QString steps READ steps WRITE setSteps NOTIFY stepsChanged)
  Q_PROPERTY(QString expected READ expected WRITE setExpected NOTIFY expectedChanged)
  Q_PROPERTY(QString actual READ actual WRITE setActual NOTIFY actualChanged)

 public:
  struct Dependencies {
    V2DynamicAPI& api;
    std::function<std::optional<QString>()> currentUserID;
    FeedbackDiagnostics diagnostics;  // without the user, added at each submission
  };

  explicit FeedbackBoard(Dependencies deps, QObject* parent = nullptr);

  FeedbackRequestList* requests() { return &list_; }
  bool hasRequests() const { return !list_.requests().empty(); }
  bool isLoading() const { return loading_; }
  bool isSubmitting() const { return submitting_; }
  QString loadError() const { return loadError_; }
  EmptyListWords emptyWords() const;
  QString emptyTitle() const { return emptyWords().title; }
  QString emptyMessage() const { return emptyWords().message; }
  bool emptyIsFailure() const { return emptyWords().failed; }
  QString message() const { return message_; }
  bool messageIsError() const { return messageIsError_; }
  bool signedIn() const { return deps_.currentUserID().has_value(); }
  bool canSubmit() const { return canSubmit(form_, signedIn()); }

  bool bugBoard() const { return form_.bugBoard; }
  QString kind() const { return form_.kind; }
  QString title() const { return form_.title; }
  QString detail() const { return form_.detail; }
  QString area() const { return form_.area; }
  QString steps() const { return form_.steps; }
  QString expected() const { return form_.expected; }
  QString actual() const { return form_.actual; }
  void setBugBoard(bool value);
  void setKind(const QString& value);
  void setTitle(const QString& value) { setField(form_.title, value); }
  void setDetail(const QString& value) { setField(form_.detail, value); }
  void setArea(const QString& value) { setField(form_.area, value); }
  void setSteps(const QString& value) { setField(form_.steps, value); }
  void setExpected(const QString& value) { setField(form_.expected, value); }
  void setActual(const QString& value) { setField(form_.actual, value); }

  Q_INVOKABLE void reload() { auto task = load(); }
  Q_INVOKABLE void submit();
  Q_INVOKABLE void voteFor(const QString& id) { auto task = vote(id); }
  Q_INVOKABLE void userChanged();
  QCoro::Task<void> load();
  QCoro::Task<void> vote(QString id);
  QCoro::Task<void> submitForm();

  // A title of at least four characters and a detail, both trimmed, from a signed-in user.
  static bool canSubmit(const FeedbackForm& form, bool signedIn);
  static QVariantMap submissionBody(const FeedbackForm& form, const FeedbackDiagnostics& diagnostics,
                                    const QString& userID);

 Q_SIGNALS:
  void stateChanged();
  // Something changed; each property that did also notifies on its own signal.
  void formChanged();
  void canSubmitChanged();
  void bugBoardChanged();
  void kindChanged();
  void titleChanged();
  void detailChanged();
  void areaChanged();
  void stepsChanged();
  void expectedChanged();
  void actualChanged();

 private:
  void setField(QString& field, const QString& value);

  Dependencies deps_;
  FeedbackRequestList list_;
  FeedbackForm form_;
  bool loading_ = false;
  bool submitting_ = false;
  QSet<QString> voting_;
  QString loadError_;
  QString loadFailure_;  // the failed load's sentence
  QString message_;
  bool messageIsError_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
