/*
 * Builds the Reflect services in the order they depend on each other and wires them to the
 * library, Ask, the request client and the settings through small closures. The map generator
 * comes first, then the tag page's port over it, which is handed to the notes area, then the
 * dashboard service and the creator tools. The library's signals are connected to the dashboard
 * service, which reads the current state back through the closures. The references taken from the
 * context are kept by the services, so what they name must outlive this object.
 */
#include "Reflect/ReflectComposition.hpp"

#include "Bookmarks/BookmarkAsk.hpp"
#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkProjections.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "Notes/NotesServices.hpp"
#include "Reflect/CreatorService.hpp"
#include "Reflect/MOCGenerator.hpp"
#include "Reflect/ReflectInsights.hpp"
#include "Reflect/ReflectService.hpp"
#include "Reflect/TagMapOfContent.hpp"

namespace mivo {

ReflectComposition::ReflectComposition(Context context)
    : notes_(context.notes), detail_(std::make_unique<SavesDetailSource>(context.saves, context.writes)) {
  DataComposition& data = context.data;
  const BookmarkList& list = context.saves;
  BookmarkAsk& ask = context.ask;
  // The closure returns a reference, but the generator's dependency is declared to return
  // BookmarkRows by value, so each call hands over an object of its own that later changes of the
  // list do not replace.
  const auto saves = [&list]() -> const BookmarkRows& { return list.bookmarks(); };
  // Map-of-content notes from the notes and saves of a tag, a category or a search.
  mapGenerator_ = std::make_unique<MOCGenerator>(MOCGenerator::Dependencies{
      context.notes.store(), saves, [&ask](QString prompt) -> QCoro::Task<QString> {
        // The generator looks for JSON in the reply and so takes `rawAnswer`; the dashboard's
        // questions below take `answer`.
        co_return (co_await ask.askInternally(std::move(prompt))).rawAnswer;
      }});
  // Holds a reference to the generator. The members are declared in the same order, so the port is
  // destroyed before the generator it uses.
  tagMapOfContent_ = std::make_unique<TagMapOfContent>(*mapGenerator_);
  context.notes.setMapOfContent(tagMapOfContent_.get());
  // Its own questions to Ask stay out of the user's chat list.
  reflect_ = std::make_unique<ReflectService>(
      ReflectService::Sources{
          [&list] { return list.snapshot(); }, [&list] { return list.isLoading(); },
          [&api = data.dynamicAPI()] { return fetchInsights(api); },
          [&projections = context.projections] { return projections.fetchDailyDiscovery(false); },
          [&ask](QString question) -> QCoro::Task<QString> {
            co_return (co_await ask.askInternally(std::move(question))).answer;
          },
          data.defaults(), detail_.get(), nullptr,
          [&api = data.dynamicAPI()](QString name, QString type) -> QCoro::Task<QStringList> {
            // The captured reference lives in the closure and not in the coroutine's frame, so the
            // service must keep the closure while a request is pending; the name and type are
            // parameters by value and live in the frame.
            const V2QueryItems query{{QStringLiteral("name"), name},
                                     {QStringLiteral("type"), type},
                                     {QStringLiteral("limit"), QStringLiteral("200")}};
            const QVariant answer = co_await api.get(QStringLiteral("entities/bookmarks"), query);
            QStringList ids;
            // An answer that is not a list reads as an empty one and gives no ids. A failed
            // request throws from the await above and reaches whoever awaits the ids.
            for (const QVariant& save : answer.toList())
              ids << save.toMap().value(QStringLiteral("id")).toString();
            co_return ids;
          },
          [&list] { return list.loadFailure(); }},
      ReflectService::Hooks{std::move(context.openCategory), std::move(context.askMivo)});
  // The service is the receiver, so Qt drops this connection by itself when the service is
  // destroyed, even if the list lives on.
  QObject::connect(&list, &BookmarkList::bookmarksChanged, reflect_.get(), &ReflectService::libraryDidChange);
  // The creator tools: briefs, ideas and blueprints from Ask, blueprints kept as drafts.
  creator_ = std::make_unique<CreatorService>(data.dynamicAPI(), data.api());
  QObject::connect(&list, &BookmarkList::isLoadingChanged, reflect_.get(), &ReflectService::loadingDidChange);
  QObject::connect(&list, &BookmarkList::refreshStateChanged, reflect_.get(),
                   &ReflectService::loadingDidChange);
}

// The generator behind the tag page's port ends before the notes area does.
ReflectComposition::~ReflectComposition() { notes_.setMapOfContent(nullptr); }

// The engine gets references only; this object keeps the ownership, so it must stay alive while
// QML uses either service.
void ReflectComposition::exposeTo(QQmlEngine& engine) {
  provideToQml(engine, *reflect_);
  provideToQml(engine, *creator_);
}

}  // namespace mivo
