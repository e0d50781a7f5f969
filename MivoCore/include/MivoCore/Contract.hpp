// The one-time interface check: before its first call into the core, the binding makes
// sure that the core speaks the same calling contract and that every operation has the
// same signature (one checksum each), then installs the four callback tables. Runs once
// per process under a once-guard; any thread may trigger it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "mivo_ffi/mivo_ffi.h"

namespace MivoCore {

// 0 passed (tables installed), 1 contract versions differ, 2 a checksum differs.
enum class InitializationResult : std::uint8_t {
  passed = 0,
  contractVersionMismatch = 1,
  checksumMismatch = 2
};

struct ChecksumQuery {
  const char* operation;
  std::uint16_t (*query)();
  std::uint16_t expected;
};

inline constexpr std::size_t kChecksumCount = MIVO_FFI_CHECKSUM_COUNT;
extern const std::uint32_t kExpectedContractVersion;
// In check order: the stand-alone functions, the methods by object or interface, the constructors.
extern const ChecksumQuery kExpectedChecksums[kChecksumCount];

// The core entries the check uses; the real core's unless a test supplies others.
struct CoreContract {
  std::uint32_t (*contractVersion)();
  const ChecksumQuery* checksums;  // kChecksumCount of them, in check order
  void (*installHttpTransport)(const FfiHttpTransportVtable*);
  void (*installOutboxStore)(const FfiOutboxStoreVtable*);
  void (*installTokenProvider)(const FfiTokenProviderVtable*);
  void (*installLogSink)(const LogSinkVtable*);
};

const CoreContract& linkedCoreContract();

// The whole check and, when it passes, the table installation. Compares the version first
// and then each checksum in order, stopping at the first difference; installs nothing unless
// everything matched.
InitializationResult registerCallbackInterfaces(const CoreContract& core);

// Stops the process with the message for a failed check; returns for a passed one.
void stopUnlessPassed(InitializationResult result);

// Runs registerCallbackInterfaces once, whatever the number of threads asking, and keeps the result.
class CoreInitializer {
 public:
  explicit CoreInitializer(const CoreContract& core) : core_(core) {}
  void ensure();

 private:
  const CoreContract& core_;
  std::once_flag once_;
  InitializationResult result_ = InitializationResult::passed;
};

}  // namespace MivoCore
