/*
 * Exercises the boundary between the C++ binding and the core, from raw status codes up to objects
 * that cross it twice. The status tests hand prepared call statuses to checkCallStatus. The
 * contract tests run registration against a scripted core whose static state each of them resets
 * first. The remaining tests register host objects, call them through the callback tables as the
 * core would, and then wrap them in core proxies so that a call travels out and back. Tests that
 * use the real tables initialize the core before anything else.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <utility>

#include "MivoCore/CallbackInterfaces.hpp"
#include "MivoCore/Contract.hpp"
#include "TestSupport.hpp"
#include "generated/types.hpp"  // the core's own side, to make core-implemented callback objects

namespace MivoCore::testing {
namespace {

using Case = FfiInternalError::Case;

// An absent payload leaves error_buf as newCallStatus() made it, while "" still goes through
// coreBuffer(), so a missing payload and an empty one stay separate cases.
FfiCallStatus statusWith(std::int8_t code, std::optional<std::string_view> payload) {
  FfiCallStatus status = newCallStatus();
  status.code = code;
  if (payload) status.error_buf = coreBuffer(*payload);
  return status;
}

// Without a lifter there is nothing to decode a code 1 payload with, so that status also ends as
// an internal error. Only FfiInternalError is caught here.
Case internalCase(FfiCallStatus status, ErrorLifter lifter = nullptr) {
  try {
    checkCallStatus(status, lifter);
  } catch (const FfiInternalError& error) {
    return error.errorCase();
  }
  // ADD_FAILURE records the failure but does not leave the function, so a value must still be
  // returned.
  ADD_FAILURE() << "no internal error";
  return Case::corePanic;
}

std::string panicMessage(FfiCallStatus status) {
  try {
    checkCallStatus(status, nullptr);
  } catch (const FfiInternalError& error) {
    EXPECT_EQ(error.errorCase(), Case::corePanic);
    // For a panic both accessors have to give the same text, so callers may show either one.
    EXPECT_EQ(error.errorDescription(), error.message());
    return error.message();
  }
  ADD_FAILURE() << "no panic";
  return {};
}

TEST(BindingCallStatus, CodesMapOntoResultsAndErrors) {
  FfiCallStatus ok = newCallStatus();
  EXPECT_NO_THROW(checkCallStatus(ok, &FfiConverterTypeMivoError::liftAndThrow));
  EXPECT_EQ(panicMessage(statusWith(2, "")), "Core panic");
  EXPECT_EQ(panicMessage(statusWith(2, "boom")), "boom");
  // This status claims 5 bytes but is given no data. The expected message is empty, not the "Core
  // panic" text that an empty payload gets above.
  FfiCallStatus noData = newCallStatus();
  noData.code = 2;
  noData.error_buf.length = 5;
  EXPECT_EQ(panicMessage(noData), "");
  // Undefined codes: the payload is neither read nor released (none was given here).
  EXPECT_EQ(internalCase(statusWith(7, std::nullopt)), Case::unexpectedCallStatusCode);
  // The code is a signed byte, so values below zero have to be refused as well as those above the
  // known range.
  EXPECT_EQ(internalCase(statusWith(-1, std::nullopt)), Case::unexpectedCallStatusCode);
  EXPECT_EQ(internalCase(statusWith(1, encoded(MivoError::Auth("a")))), Case::unexpectedCallError);

  // With a lifter, code 1 is decoded and thrown as the domain error itself, its fields intact.
  FfiCallStatus http = statusWith(1, encoded(MivoError::Http(404, "gone")));
  try {
    checkCallStatus(http, &FfiConverterTypeMivoError::liftAndThrow);
    ADD_FAILURE() << "no error";
  } catch (const MivoError& error) {
    EXPECT_EQ(error, MivoError::Http(404, "gone"));
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(error.body(), "gone");
  }
  // An undecodable error value reaches the caller as the reading failure, not a domain error.
  EXPECT_EQ(internalCase(statusWith(1, std::string("\0\0\0\0", 4)), &FfiConverterTypeMivoError::liftAndThrow),
            Case::unexpectedEnumCase);
  // The extra "x" is one byte left over after a complete value, and leftover bytes count as an
  // error.
  EXPECT_EQ(internalCase(statusWith(1, encoded(MivoError::Decode("d")) + "x"),
                         &FfiConverterTypeMivoError::liftAndThrow),
            Case::incompleteData);
  // The four bytes hold only the variant number 1, so reading the field that should follow runs
  // past the end. The explicit length 4 is needed because a plain C string would stop at the first
  // zero byte.
  EXPECT_EQ(
      internalCase(statusWith(1, std::string("\0\0\0\x01", 4)), &FfiConverterTypeMivoError::liftAndThrow),
      Case::bufferOverflow);
}

// EXPECT_DEATH runs its statement in a child process, so the stop does not end the test run.
// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(BindingCallStatusDeathTest, CancellationAndInfallibleFailuresStopTheProcess) {
  EXPECT_DEATH(
      {
        FfiCallStatus status = statusWith(3, std::nullopt);
        checkCallStatus(status, nullptr);
      },
      "Cancellation not supported yet");
  // An infallible call has no error type to turn code 1 into, so it stops the process instead of
  // throwing.
  EXPECT_DEATH(coreCallInfallible([](FfiCallStatus* status) {
                 status->code = 1;
                 status->error_buf = coreBuffer(encoded(MivoError::Auth("x")));
                 return 0;
               }),
               "CALL_ERROR but no errorClass specified");
}

// A core whose answers the contract tests choose, counting what is asked of it.
struct FakeCore {
  static inline std::uint32_t version = 29;
  // kChecksumCount is one past the last index, so by default no query differs.
  static inline std::size_t mismatchAt = kChecksumCount;
  static inline std::vector<std::size_t> queried;
  static inline std::vector<std::string> installed;
  // Atomic because two threads call ensure() at once in one test; a second registration would show
  // up as a count of 2.
  static inline std::atomic<int> versionQueries{0};

  static std::uint32_t contractVersion() {
    ++versionQueries;
    return version;
  }
  // A query takes no arguments, so its index is a template parameter and each entry gets a
  // function of its own.
  template <std::size_t I>
  static std::uint16_t query() {
    queried.push_back(I);
    // The true value comes from the linked core, so this fake needs no checksum list to maintain.
    const std::uint16_t real = kExpectedChecksums[I].query();
    // Adding 1 always gives a different value: 65535 wraps to 0 after the cast.
    return I == mismatchAt ? static_cast<std::uint16_t>(real + 1) : real;
  }
  template <std::size_t... I>
  static std::array<ChecksumQuery, kChecksumCount> table(std::index_sequence<I...>) {
    // The expected value is left at 0 although query returns the real checksum, so a matching run
    // cannot depend on this table's expected values.
    return {ChecksumQuery{kExpectedChecksums[I].operation, &query<I>, 0}...};
  }
  static inline const std::array<ChecksumQuery, kChecksumCount> checksums =
      table(std::make_index_sequence<kChecksumCount>());
  static CoreContract contract() {
    // The installers ignore the table they are given and only record a name, so these tests leave
    // the real core's tables alone.
    return CoreContract{&contractVersion,
                        checksums.data(),
                        [](const FfiHttpTransportVtable*) { installed.push_back("FfiHttpTransport"); },
                        [](const FfiOutboxStoreVtable*) { installed.push_back("FfiOutboxStore"); },
                        [](const FfiTokenProviderVtable*) { installed.push_back("FfiTokenProvider"); },
                        [](const LogSinkVtable*) { installed.push_back("LogSink"); }};
  }
  // The fields are static and outlive a test, so every test using this core starts here; otherwise
  // a changed version or an old query list would leak into the next one.
  static void reset() {
    version = 29;
    mismatchAt = kChecksumCount;
    queried.clear();
    installed.clear();
    versionQueries = 0;
  }
};

TEST(BindingContract, ChecksumsAreInCheckOrderAndMatchTheLinkedCore) {
  // Stand-alone functions, then methods by object or interface in name order, then constructors.
  auto position = [](std::string_view operation) {
    // A linear search is enough here. A missing name is reported and gives kChecksumCount, which
    // is no valid index.
    for (std::size_t i = 0; i < kChecksumCount; ++i) {
      if (kExpectedChecksums[i].operation == operation) return i;
    }
    ADD_FAILURE() << operation << " is not checked";
    return kChecksumCount;
  };
  EXPECT_EQ(position("certificateSha256Hex"), 0u);
  EXPECT_LT(position("wikilinkScore"), position("FfiCompanionCipher.open"));
  EXPECT_LT(position("FfiCompanionCipher.open"), position("FfiOutboxStore.pending"));
  EXPECT_LT(position("FfiOutboxStore.pending"), position("MivoClient.syncPull"));
  // The two constructors fill the last two places, so a new entry after them breaks this check.
  EXPECT_EQ(position("FfiCompanionCipher.init"), kChecksumCount - 2);
  EXPECT_EQ(position("MivoClient.init"), kChecksumCount - 1);
  // Asks the linked core directly, without registration; the operation name in the message tells
  // which entry differs.
  for (const ChecksumQuery& entry : kExpectedChecksums)
    EXPECT_EQ(entry.query(), entry.expected) << entry.operation;
}

TEST(BindingContract, AVersionMismatchQueriesNothingElse) {
  FakeCore::reset();
  // Registration goes through version, checksums and tables in turn, and a failure ends it there,
  // so 28 in place of 29 must leave both lists empty.
  FakeCore::version = 28;
  EXPECT_EQ(registerCallbackInterfaces(FakeCore::contract()), InitializationResult::contractVersionMismatch);
  EXPECT_TRUE(FakeCore::queried.empty());
  EXPECT_TRUE(FakeCore::installed.empty());
}

TEST(BindingContract, AChecksumMismatchStopsAtTheFirstDifference) {
  FakeCore::reset();
  FakeCore::mismatchAt = 55;  // MivoClient.syncPull
  EXPECT_EQ(registerCallbackInterfaces(FakeCore::contract()), InitializationResult::checksumMismatch);
  // Indexes 0 to 55 make 56 queries. ASSERT is needed because back() on an empty vector is
  // undefined.
  ASSERT_EQ(FakeCore::queried.size(), 56u);
  EXPECT_EQ(FakeCore::queried.back(), 55u);
  EXPECT_TRUE(FakeCore::installed.empty());
}

TEST(BindingContract, AMatchingCoreGetsTheFourTablesOnceInOrder) {
  FakeCore::reset();
  const CoreContract contract = FakeCore::contract();
  CoreInitializer initializer(contract);
  // Two threads race for the first ensure() and a third call comes after both have ended. The
  // lists are plain vectors, so registration has to run in one thread only, and they are read
  // after the joins.
  std::thread first([&] { initializer.ensure(); });
  std::thread second([&] { initializer.ensure(); });
  first.join();
  second.join();
  initializer.ensure();
  EXPECT_EQ(FakeCore::versionQueries.load(), 1);
  EXPECT_EQ(FakeCore::queried.size(), kChecksumCount);
  EXPECT_EQ(FakeCore::installed,
            (std::vector<std::string>{"FfiHttpTransport", "FfiOutboxStore", "FfiTokenProvider", "LogSink"}));
}

TEST(BindingContractDeathTest, AFailedCheckStopsWithItsMessage) {
  // The pattern is searched for in what the child process writes to stderr.
  EXPECT_DEATH(stopUnlessPassed(InitializationResult::contractVersionMismatch),
               "contract version .* does not match.*Clean and rebuild");
  EXPECT_DEATH(stopUnlessPassed(InitializationResult::checksumMismatch),
               "interface checksum .* does not match.*Clean and rebuild");
}

// Host objects the core reaches through the tables.
struct ScriptedTransport : FfiHttpTransport {
  // Replaceable between calls, so one registered object can reply, fail or throw under the same
  // handle. It must be set before the first call.
  std::function<FfiHttpResponse(const FfiHttpRequest&)> answer;
  FfiHttpResponse execute(const FfiHttpRequest& request) override { return answer(request); }
};
// Each call leaves one line of text, such as "pending u 0", so a test can compare order and
// arguments at once.
struct RecordingStore : FfiOutboxStore {
  std::vector<std::string> calls;
  void enqueue(const FfiQueuedMutation& mutation) override { calls.push_back("enqueue " + mutation.id); }
  std::vector<FfiQueuedMutation> pending(std::string_view ownerUid, std::uint32_t limit) override {
    calls.push_back("pending " + std::string(ownerUid) + " " + std::to_string(limit));
    return {};
  }
  // The second argument is not recorded, so a wrong owner here would not show in the list.
  void complete(std::string_view id, std::string_view) override {
    calls.push_back("complete " + std::string(id));
  }
  void recordFailure(std::string_view id, std::string_view, std::string_view error) override {
    calls.push_back("failure " + std::string(id) + " " + std::string(error));
  }
};
struct RecordingSink : LogSink {
  std::vector<std::string> lines;
  void log(LogLevel, std::string_view message) override { lines.emplace_back(message); }
};

// Copies the bytes before releasing the buffer, which must not be used afterwards. The length
// decides the size, so zero bytes survive.
std::string take(FfiByteBuffer buffer) {
  std::string out(reinterpret_cast<const char*>(buffer.data), static_cast<std::size_t>(buffer.length));
  releaseBuffer(buffer);
  return out;
}

TEST(BindingCallbackTables, OutcomesTravelBackInTheStatus) {
  ensureCoreInitialized();
  auto transport = std::make_shared<ScriptedTransport>();
  const std::uint64_t handle = FfiConverterTypeFfiHttpTransport::lower(transport);
  const std::uint64_t second = FfiConverterTypeFfiHttpTransport::lower(transport);
  EXPECT_EQ(second, handle + 1);  // a new handle for every registration
  const auto& table = FfiConverterTypeFfiHttpTransport::vtable();
  const FfiHttpRequest request{"GET", "https://x/v2", {}, std::nullopt};

  transport->answer = [](const FfiHttpRequest&) { return FfiHttpResponse{404, Bytes{'n', 'o'}, {}}; };
  FfiByteBuffer out{0, 0, nullptr};
  FfiCallStatus status = newCallStatus();
  // The request is lowered anew for each call; the reply goes to out and the outcome to status.
  table.execute(handle, lowerIntoBuffer(request), &out, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(liftFromBuffer<FfiHttpResponse>(out), (FfiHttpResponse{404, Bytes{'n', 'o'}, {}}));

  transport->answer = [](const FfiHttpRequest&) -> FfiHttpResponse { throw HostError::Failed("timeout"); };
  status = newCallStatus();
  table.execute(handle, lowerIntoBuffer(request), &out, &status);
  EXPECT_EQ(status.code, 1);
  // The declared error type is encoded: 00 00 00 01 is the variant, 00 00 00 07 the text length,
  // and the seven bytes after it spell "timeout".
  EXPECT_EQ(hex(take(status.error_buf)), "00 00 00 01 00 00 00 07 74 69 6D 65 6F 75 74");

  transport->answer = [](const FfiHttpRequest&) -> FfiHttpResponse {
    throw std::runtime_error("disk on fire");
  };
  status = newCallStatus();
  table.execute(handle, lowerIntoBuffer(request), &out, &status);
  EXPECT_EQ(status.code, 2);
  // Any other exception becomes code 2, and its text travels as bare bytes without variant or
  // length.
  EXPECT_EQ(take(status.error_buf), "disk on fire");

  // Releasing one registration leaves the other callable; a stale handle calls nothing.
  table.free(handle);
  // Cleared first, so that the null check below proves the stale call produced no reply.
  out = FfiByteBuffer{0, 0, nullptr};
  status = newCallStatus();
  table.execute(handle, lowerIntoBuffer(request), &out, &status);
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(take(status.error_buf), "unexpectedStaleHandle");
  EXPECT_EQ(out.data, nullptr);
  transport->answer = [](const FfiHttpRequest&) { return FfiHttpResponse{200, {}, {}}; };
  status = newCallStatus();
  table.execute(second, lowerIntoBuffer(request), &out, &status);
  EXPECT_EQ(status.code, 0);
  // This reply is not lifted, so its buffer is released by hand.
  releaseBuffer(out);

  ::testing::internal::CaptureStdout();
  // The handle was already freed above; freeing it again only prints a line and leaves the other
  // registration alone.
  table.free(handle);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("FfiHttpTransport: handle"), std::string::npos);
  table.free(second);
}

TEST(BindingCallbackTables, ArgumentsAreLiftedOrRefused) {
  ensureCoreInitialized();
  auto sink = std::make_shared<RecordingSink>();
  const std::uint64_t handle = FfiConverterTypeLogSink::lower(sink);
  // log returns nothing, yet its table entry still takes a place for a result.
  std::uint8_t unused = 0;
  FfiCallStatus status = newCallStatus();
  // 9 is no LogLevel, so lifting fails before the sink is called, and the failure comes back as
  // code 2.
  FfiConverterTypeLogSink::vtable().log(handle, coreBuffer(std::string("\0\0\0\x09", 4)),
                                        FfiConverterString::lower("hello"), &unused, &status);
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(take(status.error_buf), "unexpectedEnumCase");
  EXPECT_TRUE(sink->lines.empty());
  status = newCallStatus();
  FfiConverterTypeLogSink::vtable().log(handle, lowerIntoBuffer(LogLevel::info), FfiByteBuffer{0, 0, nullptr},
                                        &unused, &status);
  EXPECT_EQ(status.code, 0);
  // A null buffer of length 0 lifts to an empty string, so the sink gets one empty line rather
  // than no call.
  EXPECT_EQ(sink->lines, std::vector<std::string>{""});
  FfiConverterTypeLogSink::vtable().free(handle);

  auto store = std::make_shared<RecordingStore>();
  const std::uint64_t storeHandle = FfiConverterTypeFfiOutboxStore::lower(store);
  FfiByteBuffer out{0, 0, nullptr};
  status = newCallStatus();
  // The owner travels as a buffer but the limit as a plain integer; 0 has to reach the store
  // unchanged.
  FfiConverterTypeFfiOutboxStore::vtable().pending(storeHandle, FfiConverterString::lower("u"), 0, &out,
                                                   &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(liftFromBuffer<std::vector<FfiQueuedMutation>>(out).empty());
  EXPECT_EQ(store->calls, std::vector<std::string>{"pending u 0"});
  FfiConverterTypeFfiOutboxStore::vtable().free(storeHandle);
}

// A host object wrapped by the core and handed back as a core-implemented object.
template <class CoreInterface, class CoreProxy>
void* coreObjectFor(std::uint64_t hostHandle) {
  // The proxy holds the host handle and the core then gives out a pointer of its own. A call on
  // that pointer goes through the core to the proxy, and from there through the host table to the
  // host object.
  return mivo_ffi::rt::new_callback_handle<CoreInterface>(std::make_shared<CoreProxy>(hostHandle));
}

TEST(BindingCoreImplementedObjects, WrappersCallThroughTheCore) {
  ensureCoreInitialized();
  auto transport = std::make_shared<ScriptedTransport>();
  // The address picks the outcome, so one object covers both the reply and the thrown error.
  transport->answer = [](const FfiHttpRequest& request) {
    if (request.url == "https://down") throw HostError::Failed("offline");
    return FfiHttpResponse{201, Bytes{'o', 'k'}, {{"A", "1"}}};
  };
  FfiHttpTransportImpl coreTransport(
      UnsafeFromRawPointer{}, coreObjectFor<mivo_ffi::FfiHttpTransport, mivo_ffi::FfiHttpTransportProxy>(
                                  FfiConverterTypeFfiHttpTransport::lower(transport)));
  EXPECT_EQ(coreTransport.execute(FfiHttpRequest{"GET", "https://up", {}, std::nullopt}),
            (FfiHttpResponse{201, Bytes{'o', 'k'}, {{"A", "1"}}}));
  EXPECT_THROW(
      {
        try {
          coreTransport.execute(FfiHttpRequest{"GET", "https://down", {}, std::nullopt});
        } catch (const HostError& error) {
          EXPECT_EQ(error, HostError::Failed("offline"));
          // Thrown again because EXPECT_THROW checks only the type; the value has just been
          // compared above.
          throw;
        }
      },
      HostError);

  auto store = std::make_shared<RecordingStore>();
  FfiOutboxStoreImpl coreStore(UnsafeFromRawPointer{},
                               coreObjectFor<mivo_ffi::FfiOutboxStore, mivo_ffi::FfiOutboxStoreProxy>(
                                   FfiConverterTypeFfiOutboxStore::lower(store)));
  coreStore.enqueue(FfiQueuedMutation{"m1", "u", "POST", "/p", std::nullopt, "k", 1.0, 0, std::nullopt});
  EXPECT_TRUE(coreStore.pending("u", 5).empty());
  coreStore.complete("m1", "u");
  coreStore.recordFailure("m1", "u", "503");
  // The four calls arrive in the order they were made, each once.
  EXPECT_EQ(store->calls,
            (std::vector<std::string>{"enqueue m1", "pending u 5", "complete m1", "failure m1 503"}));

  auto sink = std::make_shared<RecordingSink>();
  LogSinkImpl coreSink(UnsafeFromRawPointer{}, coreObjectFor<mivo_ffi::LogSink, mivo_ffi::LogSinkProxy>(
                                                   FfiConverterTypeLogSink::lower(sink)));
  coreSink.log(LogLevel::warn, "careful");
  EXPECT_EQ(sink->lines, std::vector<std::string>{"careful"});

  struct Tokens : FfiTokenProvider {
    FfiAuthToken freshToken() override { return FfiAuthToken{"t", 42}; }
  };
  FfiTokenProviderImpl coreTokens(UnsafeFromRawPointer{},
                                  coreObjectFor<mivo_ffi::FfiTokenProvider, mivo_ffi::FfiTokenProviderProxy>(
                                      FfiConverterTypeFfiTokenProvider::lower(std::make_shared<Tokens>())));
  // The test keeps no pointer to the Tokens object, so the registration behind its handle has to
  // keep it alive until this call.
  EXPECT_EQ(coreTokens.freshToken(), (FfiAuthToken{"t", 42}));

  // A wrapper without a core object makes no core call when it goes away.
  LogSinkImpl empty{LogSinkImpl::NoPointer{}};
}

}  // namespace
}  // namespace MivoCore::testing
