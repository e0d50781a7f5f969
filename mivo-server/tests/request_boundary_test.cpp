/*
 * Drives the request boundary with handlers that throw, and checks that the caller gets exactly
 * one response. The exception comes either inside the handler call or later, from a continuation
 * on a pool thread, and before or after an answer was given. An unanswered request must end in a
 * 500 with "internal_error", while an answer already given must stand alone. In the pool tests the
 * Answers object is declared before the pool, because pool threads write into it.
 */
#include "request_boundary.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_server/blocking_pool.hpp"

namespace mivo_server::server::detail {
namespace {

// Stands in for the router: answers (or not) and then throws.
struct Throwing {
  bool answer_first = false;
  void handle(const http::Request& request, const routes::Respond& respond) const {
    if (answer_first) {
      http::Response r;
      r.status = 204;
      respond(std::move(r));
    }
    // An int is not a std::exception, so a boundary that caught only that type would let this one
    // through.
    if (request.path == "/v2/odd") throw 42;
    throw std::out_of_range("number overflow");
  }
};

std::vector<http::Response> answers_of(const Throwing& handler, const std::string& path) {
  std::vector<http::Response> answers;
  http::Request request;
  request.method = "POST";
  request.path = path;
  // The callback refers to a local vector, which works because Throwing answers or throws before
  // handle_request returns.
  handle_request(handler, std::move(request), [&](http::Response r) { answers.push_back(std::move(r)); });
  return answers;
}

TEST(RequestBoundary, AnEscapingExceptionIsAnsweredOnceWith500) {
  for (const auto* path : {"/v2/pairing/redeem", "/v2/odd"}) {
    const auto answers = answers_of(Throwing{}, path);
    ASSERT_EQ(answers.size(), 1u) << path;
    EXPECT_EQ(answers[0].status, 500u);
    EXPECT_EQ(nlohmann::json::parse(answers[0].body).value("error", ""), "internal_error");
  }
  // A handler that answered before it threw keeps its answer; nothing is written twice.
  const auto answers = answers_of(Throwing{true}, "/v2/notes");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 204u);
}

// Answers collected from any thread.
struct Answers {
  mivo_base::Mutex mutex;
  mivo_base::CondVar arrived;
  std::vector<http::Response> list GUARDED_BY(mutex);
  routes::Respond respond() {
    // The callback holds a bare pointer to this object, so the object must outlive any thread that
    // may still answer.
    return [this](http::Response r) {
      mivo_base::MutexLock lock(mutex);
      list.push_back(std::move(r));
      arrived.notify_all();
    };
  }
  // Until the first answer, or a minute (a pool that dropped the request).
  std::vector<http::Response> taken() {
    // Copies the list under the lock, so the checks work on a snapshot while a late answer could
    // still arrive.
    mivo_base::MutexLock lock(mutex);
    return list;
  }
  void await_first() {
    mivo_base::MutexLock lock(mutex);
    // The predicate guards against spurious wake-ups and against an answer that came before the
    // wait. On a timeout the list stays empty and the caller's size check fails.
    arrived.wait_for(mutex, std::chrono::minutes(1), [this]() REQUIRES(mutex) { return !list.empty(); });
  }
};

void expect_one_internal_error(Answers& answers) {
  const auto list = answers.taken();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].status, 500u);
  EXPECT_EQ(nlohmann::json::parse(list[0].body).value("error", ""), "internal_error");
}

// Hands its answer to a continuation on a pool thread, which throws instead of answering.
struct ThrowingLater {
  std::shared_ptr<BlockingPool> pool;
  void handle(const http::Request&, const routes::Respond& respond) const {
    // respond is captured by value because handle returns before the continuation runs, when the
    // reference may no longer be valid.
    pool->run([] { return 1; },
              [respond](const Outcome<int>&) { throw std::out_of_range("number overflow"); });
  }
};

TEST(RequestBoundary, AContinuationThatThrowsOnAPoolThreadIsStillAnswered) {
  Answers answers;
  {
    auto pool = std::make_shared<BlockingPool>(2);
    http::Request request;
    request.method = "GET";
    request.path = "/v2/bookmarks";
    handle_request(ThrowingLater{pool}, std::move(request), answers.respond());
    answers.await_first();
  }
  expect_one_internal_error(answers);
}

TEST(RequestBoundary, AStoreCallWhoseAnswerThrowsIsAnswered500) {
  for (const bool answer_first : {false, true}) {
    Answers answers;
    {
      BlockingPool pool(2);
      auto ex = std::make_shared<routes::Exchange>();
      ex->request.method = "PATCH";
      ex->request.path = "/v2/users/me/profile";
      routes::store_step_on(
          pool, ex, answers.respond(), [] { return 1; },
          [answer_first](int, const routes::Respond& reply) {
            // When true, the reply is out before the throw, so the 500 must be held back and the
            // 204 stays the only answer.
            if (answer_first) {
              http::Response r;
              r.status = 204;
              reply(std::move(r));
            }
            throw std::out_of_range("number overflow");
          });
      answers.await_first();
    }  // the pool's end waits for the running continuation
    if (answer_first) {
      const auto list = answers.taken();
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].status, 204u);
    } else {
      expect_one_internal_error(answers);
    }
  }
}

}  // namespace
}  // namespace mivo_server::server::detail
