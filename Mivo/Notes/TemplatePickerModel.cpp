/*
 * Shows the built-in templates as rows and makes a note from the selected one. `createSelected`
 * marks the run as started and calls `create`, a coroutine that creates the note, patches it,
 * waits for the store to list it and emits `picked`. The model may be destroyed during a wait, so
 * the coroutine works on local copies and checks `self` before it touches a member again.
 */
#include "Notes/TemplatePickerModel.hpp"

#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <chrono>

#include "Data/AppLog.hpp"
#include "Data/ServiceError.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NoteTemplate.hpp"

namespace mivo {

TemplatePickerModel::TemplatePickerModel(NoteService& notes, QObject* parent)
    : QAbstractListModel(parent), notes_(notes) {}

// A flat list: a valid parent is a row, and rows have no children.
int TemplatePickerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int TemplatePickerModel::count() const { return static_cast<int>(NoteTemplate::all().size()); }

QVariant TemplatePickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const NoteTemplate& shown = NoteTemplate::all()[static_cast<std::size_t>(index.row())];
  switch (role) {
    case NameRole:
      return shown.name;
    case IconRole:
      return shown.icon;
    case TaglineRole:
      return shown.tagline;
    case FirstTagRole:
      return shown.tags.isEmpty() ? QString() : shown.tags.first();
    default:
      return {};
  }
}

QHash<int, QByteArray> TemplatePickerModel::roleNames() const {
  return {{NameRole, "name"}, {IconRole, "icon"}, {TaglineRole, "tagline"}, {FirstTagRole, "firstTag"}};
}

void TemplatePickerModel::setSelectedIndex(int index) {
  // `std::clamp` needs a lower bound no greater than the upper, which an empty list (0 and -1)
  // would break. With five templates, 7 becomes 4 and -1 becomes 0.
  const int clamped = count() == 0 ? 0 : std::clamp(index, 0, count() - 1);
  if (clamped == selected_) return;
  selected_ = clamped;
  Q_EMIT stateChanged();
}

// `creating_` and `unpatched_` stay: a running creation still blocks a second, and a note awaiting
// its patch is still found.
void TemplatePickerModel::reset() {
  selected_ = 0;
  error_.reset();
  Q_EMIT stateChanged();
}

void TemplatePickerModel::moveSelection(int step) { setSelectedIndex(selected_ + step); }

void TemplatePickerModel::createSelected() {
  if (creating_ || selected_ < 0 || selected_ >= count()) return;
  // Set before `create` starts, so a second call stops at the check above.
  creating_ = true;
  error_.reset();
  Q_EMIT stateChanged();
  create(selected_);
}

QCoro::Task<void> TemplatePickerModel::create(int index) {
  const QPointer<TemplatePickerModel> self(this);
  NoteService* notes = &notes_;
  const NoteTemplate chosen = NoteTemplate::all()[static_cast<std::size_t>(index)];
  QString id;
  try {
    // The earlier note is reused only for the same template and while the store still has it;
    // otherwise a new one is created.
    if (unpatched_ && unpatched_->index == index && notes->note(unpatched_->noteId)) {
      id = unpatched_->noteId;  // created before; only its patch is left
    } else {
      id = co_await notes->create(chosen.titleSuggestion, chosen.body);
    }
    // Cleared before the patch; if that fails, the same id is recorded again below.
    if (self) self->unpatched_.reset();
    if (!chosen.tags.isEmpty() || !chosen.properties.isEmpty()) {
      NotePatch marks;
      marks.icon = chosen.icon;
      if (!chosen.tags.isEmpty()) marks.tags = chosen.tags;
      if (!chosen.properties.isEmpty()) marks.properties = chosen.properties;
      try {
        co_await notes->patch(id, std::move(marks));
      } catch (const Cancelled&) {
        throw;
      } catch (const std::exception&) {
        if (self) self->unpatched_ = Unpatched{index, id};
        throw;
      }
    }
  } catch (const Cancelled&) {
    co_return;
  } catch (const std::exception& error) {
    const QString description = describeNoteError(error);
    qCCritical(AppLog::templatePicker, "create failed: %s", qUtf8Printable(description));
    if (!self) co_return;
    self->error_ = description;
    self->creating_ = false;
    Q_EMIT self->stateChanged();
    co_return;
  }
  // A wait that merely times out goes on to `picked`; only an ended one stops here.
  if (co_await notes->untilListed(id, std::chrono::seconds(1)) == SignalWait::ended) co_return;
  if (!self) co_return;
  Q_EMIT self->picked(id);
  self->creating_ = false;
  Q_EMIT self->stateChanged();
}

}  // namespace mivo
