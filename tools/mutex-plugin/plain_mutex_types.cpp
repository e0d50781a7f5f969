/*
 * Decides from a type alone whether it is, or carries among its template arguments, one of a fixed
 * list of lock types. plainMutexIn and plainMutexInArgument call each other, one level of template
 * arguments deeper each time, and the first match travels back unchanged. A class's fields and
 * bases are not looked into here.
 */
#include "plain_mutex_types.hpp"

#include <clang/AST/ASTContext.h>
#include <clang/AST/DeclTemplate.h>
#include <clang/AST/Type.h>
#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>

#include <algorithm>

namespace mivo_mutex_plugin {
namespace {

// Qt is built without a namespace of its own: its types are in the global one.
enum class Home { Std, Global };

struct Name {
  Home home;
  llvm::StringRef name;
};

constexpr Name kPlain[] = {
    {Home::Std, "mutex"},
    {Home::Std, "recursive_mutex"},
    {Home::Std, "timed_mutex"},
    {Home::Std, "recursive_timed_mutex"},
    {Home::Std, "shared_mutex"},
    {Home::Std, "shared_timed_mutex"},
    {Home::Std, "condition_variable"},
    {Home::Std, "condition_variable_any"},
    {Home::Global, "QMutex"},
    {Home::Global, "QRecursiveMutex"},
    {Home::Global, "QBasicMutex"},
    {Home::Global, "QReadWriteLock"},
    {Home::Global, "QWaitCondition"},
};

constexpr Name kLockGuards[] = {
    {Home::Std, "lock_guard"},  {Home::Std, "unique_lock"},     {Home::Std, "scoped_lock"},
    {Home::Std, "shared_lock"}, {Home::Global, "QMutexLocker"},
};

bool isNamed(const clang::CXXRecordDecl& record, llvm::ArrayRef<Name> names) {
  const clang::IdentifierInfo* identifier = record.getIdentifier();
  // A class without a plain identifier, such as an unnamed struct, has no name to read.
  if (identifier == nullptr) return false;
  const llvm::StringRef name = identifier->getName();
  return std::any_of(names.begin(), names.end(), [&](const Name& candidate) {
    if (candidate.name != name) return false;
    // isInStdNamespace() looks through libstdc++'s inline namespaces (std::_V2).
    return candidate.home == Home::Std ? record.isInStdNamespace()
                                       : record.getDeclContext()->getRedeclContext()->isTranslationUnit();
  });
}

const clang::CXXRecordDecl* plainMutexInArgument(const clang::TemplateArgument& argument,
                                                 const clang::ASTContext& context) {
  if (argument.getKind() == clang::TemplateArgument::Type) return plainMutexIn(argument.getAsType(), context);
  // A variadic template's arguments arrive as one pack: std::tuple<int, std::mutex> matches at the
  // pack's second element.
  if (argument.getKind() == clang::TemplateArgument::Pack) {
    for (const clang::TemplateArgument& element : argument.pack_elements()) {
      if (const clang::CXXRecordDecl* found = plainMutexInArgument(element, context)) return found;
    }
  }
  return nullptr;
}

}  // namespace

const clang::CXXRecordDecl* plainMutexIn(clang::QualType type, const clang::ASTContext& context) {
  if (type.isNull()) return nullptr;
  // The canonical type drops aliases and the base element drops every array rank, so
  // std::mutex[2][3] becomes std::mutex. A pointer or reference stays one and gives no record
  // below.
  const clang::QualType element = context.getBaseElementType(type.getCanonicalType());
  const clang::CXXRecordDecl* record = element->getAsCXXRecordDecl();
  if (record == nullptr) return nullptr;
  if (isNamed(*record, kPlain)) return record;
  const auto* specialization = llvm::dyn_cast<clang::ClassTemplateSpecializationDecl>(record);
  // Guards must be ruled out before the arguments are read, or std::unique_lock<std::mutex> would
  // match through its argument.
  if (specialization == nullptr || isNamed(*record, kLockGuards)) return nullptr;
  // For std::map<int, std::unique_ptr<std::mutex>>, int gives null, then unique_ptr's own argument
  // gives std::mutex.
  for (const clang::TemplateArgument& argument : specialization->getTemplateArgs().asArray()) {
    if (const clang::CXXRecordDecl* found = plainMutexInArgument(argument, context)) return found;
  }
  return nullptr;
}

}  // namespace mivo_mutex_plugin
