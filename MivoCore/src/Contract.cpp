/*
 * Checks once per process that the binding and the linked core agree on contract version and
 * interface checksums, then hands the core the vtables it calls back through. Callers enter
 * through ensureCoreInitialized, whose single CoreInitializer keeps the outcome. A mismatch aborts
 * the process before a vtable is installed.
 */
#include "MivoCore/Contract.hpp"

#include "MivoCore/CallbackInterfaces.hpp"
#include "MivoCore/Runtime.hpp"

namespace MivoCore {

const CoreContract& linkedCoreContract() {
  static const CoreContract contract{&ffi_contract_version,
                                     kExpectedChecksums,
                                     &ffi_init_callback_vtable_ffihttptransport,
                                     &ffi_init_callback_vtable_ffioutboxstore,
                                     &ffi_init_callback_vtable_ffitokenprovider,
                                     &ffi_init_callback_vtable_logsink};
  return contract;
}

InitializationResult registerCallbackInterfaces(const CoreContract& core) {
  if (core.contractVersion() != kExpectedContractVersion)
    return InitializationResult::contractVersionMismatch;
  // Both tables are walked by the same index, so they need the same order and kChecksumCount
  // entries. The query comes from the given core, the expected value from the binding's own table.
  for (std::size_t i = 0; i < kChecksumCount; ++i) {
    const ChecksumQuery& expected = kExpectedChecksums[i];
    if (core.checksums[i].query() != expected.expected) return InitializationResult::checksumMismatch;
  }
  core.installHttpTransport(&FfiConverterTypeFfiHttpTransport::vtable());
  core.installOutboxStore(&FfiConverterTypeFfiOutboxStore::vtable());
  core.installTokenProvider(&FfiConverterTypeFfiTokenProvider::vtable());
  core.installLogSink(&FfiConverterTypeLogSink::vtable());
  return InitializationResult::passed;
}

void stopUnlessPassed(InitializationResult result) {
  switch (result) {
    case InitializationResult::passed:
      return;
    case InitializationResult::contractVersionMismatch:
      fatalError(
          "The contract version of the core binding does not match the core library. Clean and rebuild the "
          "project.");
    case InitializationResult::checksumMismatch:
      fatalError(
          "An interface checksum of the core binding does not match the core library. Clean and rebuild the "
          "project.");
  }
}

void CoreInitializer::ensure() {
  // Threads arriving during the first check wait for it to finish, so result_ is set before it is
  // read below.
  std::call_once(once_, [this] { result_ = registerCallbackInterfaces(core_); });
  stopUnlessPassed(result_);
}

void ensureCoreInitialized() {
  static CoreInitializer initializer(linkedCoreContract());
  initializer.ensure();
}

}  // namespace MivoCore
