// VoiceCommandExecutor: carries out one routed tool call and says what happened as an outcome;
// it never throws. Saves go through the capture service (a save refused because another one is
// running is reported as such), notes through the note service, questions to the library's Ask,
// desktop actions through DesktopControl. Opening an application and clicking a menu item are
// never done here: the controller asks the user first (`needsConfirmation`) and calls
// `executeConfirmed` after Run. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QUrl>
#include <functional>
#include <optional>

#include "Bookmarks/AskRecords.hpp"
#include "Voice/VoiceCommandOutcome.hpp"
#include "Voice/VoiceTools.hpp"

namespace mivo {

class DesktopControl;

// How a save through the capture service ended.
struct VoiceCaptureResult {
  enum class Kind { saved, failed, busy };
  Kind kind = Kind::saved;
  std::optional<QString> message;
};

struct VoiceBrowserTab {
  QString url;
  std::optional<QString> title;
};

class VoiceCommandExecutor {
 public:
  static constexpr const char* kBusy = "Another save is in progress.";

  struct Dependencies {
    std::function<std::optional<VoiceBrowserTab>()> currentTab;
    std::function<QCoro::Task<VoiceCaptureResult>(QList<QUrl> urls)> save;
    std::function<QCoro::Task<QString>(QString url, std::optional<QString> note)> createBookmark;
    std::function<std::optional<QString>()> latestScreenshot;
    // Writes a PNG into a private temporary folder and answers its path; throws ServiceError.
    std::function<QCoro::Task<QString>(bool window)> captureScreen;
    std::function<QCoro::Task<QString>(QString body)> createNote;
    std::function<QCoro::Task<AskMivoV2Response>(QString question)> ask;
    std::function<bool()> bridgeConnected;
    std::function<QCoro::Task<bool>(std::optional<QString> platform)> requestCollection;
    DesktopControl* desktop = nullptr;
  };

  explicit VoiceCommandExecutor(Dependencies deps) : deps_(std::move(deps)) {}

  QCoro::Task<VoiceCommandOutcome> execute(VoiceToolCall call, std::optional<QString> transcript);
  // The text the user confirms before a call runs, when it needs confirmation.
  static std::optional<QString> needsConfirmation(const VoiceToolCall& call);
  QCoro::Task<VoiceCommandOutcome> executeConfirmed(VoiceToolCall call);

 private:
  QCoro::Task<VoiceCommandOutcome> saveThroughCapture(QList<QUrl> urls, QString successMessage);
  QCoro::Task<VoiceCommandOutcome> saveCurrentTab(VoiceToolCall call);
  QCoro::Task<VoiceCommandOutcome> saveLatestScreenshot();
  QCoro::Task<VoiceCommandOutcome> captureScreen(VoiceToolCall call);
  QCoro::Task<VoiceCommandOutcome> saveNote(VoiceToolCall call, std::optional<QString> transcript);
  QCoro::Task<VoiceCommandOutcome> saveLink(VoiceToolCall call);
  QCoro::Task<VoiceCommandOutcome> askMivo(VoiceToolCall call);
  QCoro::Task<VoiceCommandOutcome> performMacControl(VoiceToolCall call, bool confirmed);

  Dependencies deps_;
};

}  // namespace mivo
