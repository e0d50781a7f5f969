// Which declared types hold a mutex or condition variable that clang's thread-safety analysis
// cannot see: std's and Qt's own, named through any alias or typedef, as an array of any rank, or
// as a template argument of a type that keeps one (a container, an optional, an owning pointer, a
// template of ours). The standard lock guards name the mutex they lock, never keep one. Called from
// the compiler's one thread.
#pragma once

namespace clang {
class ASTContext;
class CXXRecordDecl;
class QualType;
}  // namespace clang

namespace mivo_mutex_plugin {

// The plain mutex type that `type` is or keeps, or null.
const clang::CXXRecordDecl* plainMutexIn(clang::QualType type, const clang::ASTContext& context);

}  // namespace mivo_mutex_plugin
