// TemplatePickerModel: the "New from Template" sheet's list of the built-in templates, its
// selection (moved by the arrow keys, never wrapping) and the creation of a note from the chosen
// one: the note with the template's title and body, then, for a template with tags or
// properties, one patch of its tags, properties and icon (through the outbox when the server
// cannot be reached). A note whose patch failed is kept: creating again retries the patch alone,
// never a second note. `picked` hands the new note's id on once the store lists it (or after
// about 1 s). Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <optional>

namespace mivo {

class NoteService;

class TemplatePickerModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from Notes.templatePicker")
  Q_PROPERTY(int count READ count CONSTANT)
  Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY stateChanged)
  Q_PROPERTY(bool creating READ creating NOTIFY stateChanged)
  Q_PROPERTY(QString creationError READ creationError NOTIFY stateChanged)

 public:
  enum Role { NameRole = Qt::UserRole + 1, IconRole, TaglineRole, FirstTagRole };

  explicit TemplatePickerModel(NoteService& notes, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const;
  int selectedIndex() const { return selected_; }
  void setSelectedIndex(int index);
  bool creating() const { return creating_; }
  QString creationError() const { return error_.value_or(QString()); }

  // A new presentation: the first template, no error.
  Q_INVOKABLE void reset();
  Q_INVOKABLE void moveSelection(int step);
  // Creates a note from the selected template, unless one is being created.
  Q_INVOKABLE void createSelected();

 Q_SIGNALS:
  void stateChanged();
  void picked(const QString& noteId);

 private:
  QCoro::Task<void> create(int index);

  NoteService& notes_;
  int selected_ = 0;
  bool creating_ = false;
  std::optional<QString> error_;
  // A note created from the template at `index` whose patch failed.
  struct Unpatched {
    int index;
    QString noteId;
  };
  std::optional<Unpatched> unpatched_;
};

}  // namespace mivo
