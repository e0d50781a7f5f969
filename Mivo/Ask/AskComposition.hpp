// AskComposition: the Ask area's services as the composition root builds them: the Ask
// singleton over the bookmark service's Ask calls, search and published list, the settings,
// the backend and account of the request client, and the local engines (the command-line
// agents and the on-device model, which the local AI area above implements). Main thread.
#pragma once

#include <memory>

class QQmlEngine;

namespace mivo {

class AskServices;
class BookmarkAsk;
class BookmarkList;
class BookmarkSearch;
class DataComposition;
class LocalCLIService;
class OnDeviceModel;

class AskComposition {
 public:
  struct Context {
    DataComposition& data;
    BookmarkAsk& asks;
    BookmarkSearch& searches;
    const BookmarkList& saves;
    LocalCLIService& localCLI;
    OnDeviceModel& onDevice;
  };

  explicit AskComposition(Context context);
  ~AskComposition();

  // Hands the engine the instance behind the QML singleton `Ask`.
  void exposeTo(QQmlEngine& engine);

  AskServices& services() { return *services_; }

 private:
  std::unique_ptr<AskServices> services_;
};

}  // namespace mivo
