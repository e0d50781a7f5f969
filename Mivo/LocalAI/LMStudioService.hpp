// The client of LM Studio's OpenAI-compatible API on the user's machine: the loaded models,
// chat with and without streaming, chat with images and one tool call. Every call reads the
// server address ("localAI.lmStudioBaseURL") and the model ("localAI.lmStudioModel") again.
// Plain http is used only towards the loopback interface; streams and answers are bounded.
// No key is sent. A call under way when the service goes ends inside its destruction with
// ServiceClosed, a stop rather than a failure. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Data/ServiceError.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

class UserDefaults;

inline constexpr const char* kLMStudioModelKey = "localAI.lmStudioModel";

struct LMStudioChatMessage {
  QString role;
  QString content;
};

class LMStudioError : public ServiceError {
 public:
  enum class Case {
    rejected,
    invalidServerURL,
    unavailable,
    noModels,
    invalidResponse,
    noToolCall,
    tooLarge
  };
  explicit LMStudioError(Case c, int statusCode = 0, QString message = {});
  Case errorCase() const { return case_; }
  int statusCode() const { return status_; }
  QString errorDescription() const;
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Case case_;
  int status_;
  QString message_;
  std::string utf8_;
};

struct LMStudioToolCall {
  QString name;
  QString arguments;  // JSON text
};

// Why the client refuses `address` as its base, in words for the settings; none when it is
// usable (https anywhere, plain http only to this machine's loopback names and addresses).
std::optional<QString> lmStudioAddressRefusal(const QString& address);

class LMStudioService : public QObject {
  Q_OBJECT
 public:
  struct Limits {
    // a whole non-streaming answer
    qint64 maxAnswerBytes = static_cast<qint64>(mivo_base::answer_budget::kModelAnswer);
    // all bytes of one stream
    qint64 maxStreamBytes = static_cast<qint64>(mivo_base::answer_budget::kModelStream);
    // one line of a stream
    qint64 maxLineBytes = static_cast<qint64>(mivo_base::answer_budget::kModelStreamLine);
  };

  explicit LMStudioService(UserDefaults& defaults, QObject* parent = nullptr);
  LMStudioService(UserDefaults& defaults, Limits limits, QObject* parent = nullptr);
  ~LMStudioService() override;

  // The API base; throws invalidServerURL unless it is https, or http to a loopback host.
  QUrl baseURL() const;
  QCoro::Task<QString> resolveModel();
  QCoro::Task<std::vector<QString>> listModels();
  QCoro::Task<QString> chat(std::vector<LMStudioChatMessage> messages, double temperature,
                            double timeoutSeconds);
  QCoro::Task<QString> chatWithImages(QString system, QString prompt, QStringList imageURLs,
                                      double temperature, double timeoutSeconds);
  // Streams the answer (temperature 0.25), handing each piece of content to `piece` in order.
  // Errors before the request is sent and errors of the stream alike are thrown. Once `stop` is
  // requested the request is aborted, no further piece is handed on, and Cancelled is thrown.
  QCoro::Task<void> streamChat(std::vector<LMStudioChatMessage> messages,
                               std::function<void(const QString&)> piece, std::stop_token stop = {});
  QCoro::Task<LMStudioToolCall> requestToolCall(std::vector<LMStudioChatMessage> messages, QJsonArray tools);

 private:
  QNetworkRequest request(const QUrl& base, const QString& endpoint, double timeoutSeconds) const;
  UserDefaults& defaults_;
  Limits limits_;
  QNetworkAccessManager network_;
};

// One server-sent-events line of a streamed chat: the contents it yields, whether it ends the
// stream ("[DONE]"); throws LMStudioError(invalidResponse) for a data line that is not a chunk.
struct LMStudioStreamLine {
  std::vector<QString> contents;
  bool done = false;
};
LMStudioStreamLine parseLMStudioStreamLine(const QByteArray& line);

}  // namespace mivo
