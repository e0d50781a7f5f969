// The compiler plugin: every variable or member of ours that plain_mutex_types.hpp says keeps a
// plain mutex, and every class of ours derived from such a type, is a compile error. Declarations
// in system headers, in mivo_base/mutex.hpp (which wraps the plain types), in third_party/ and in
// generated sources (_autogen/) are left alone. Loaded with -fplugin=; its one argument,
// version=..., only makes the command line carry the plugin's own version, for the compiler cache.
#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/DeclGroup.h>
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendAction.h>
#include <clang/Frontend/FrontendPluginRegistry.h>
#include <llvm/ADT/DenseSet.h>
#include <llvm/Support/Regex.h>

#include <memory>
#include <string>
#include <vector>

#include "plain_mutex_types.hpp"

namespace mivo_mutex_plugin {
namespace {

class Places {
 public:
  explicit Places(const clang::SourceManager& sources) : sources_(sources) {}

  // Whether a declaration beginning at `at` is one of ours.
  bool ours(clang::SourceLocation at) const {
    if (at.isInvalid()) return false;
    const clang::SourceLocation expansion = sources_.getExpansionLoc(at);
    if (sources_.isInSystemHeader(expansion)) return false;
    return !notOurs_.match(sources_.getFilename(expansion));
  }

 private:
  const clang::SourceManager& sources_;
  llvm::Regex notOurs_{"mivo_base/mutex[.]hpp$|/third_party/|_autogen/"};
};

class Finder : public clang::RecursiveASTVisitor<Finder> {
 public:
  Finder(clang::ASTContext& context, const Places& places)
      : context_(context),
        places_(places),
        plain_(context.getDiagnostics().getCustomDiagID(
            clang::DiagnosticsEngine::Error,
            "%0 keeps a %2 (declared as %1), which the thread-safety analysis cannot see; use "
            "mivo_base::Mutex, SharedMutex or CondVar (mivo_base/mutex.hpp)")),
        derived_(context.getDiagnostics().getCustomDiagID(
            clang::DiagnosticsEngine::Error,
            "%0 derives from %1, which keeps a %2 the thread-safety analysis cannot see; keep a "
            "mivo_base::Mutex, SharedMutex or CondVar (mivo_base/mutex.hpp) instead")) {}

  bool shouldVisitTemplateInstantiations() const { return true; }

  bool VisitDeclaratorDecl(clang::DeclaratorDecl* declaration) {
    const clang::CXXRecordDecl* mutex = plainMutexIn(declaration->getType(), context_);
    if (mutex == nullptr || !places_.ours(declaration->getBeginLoc())) return true;
    // A template's members are met once in the template and once in each instantiation.
    if (!reported_.insert(declaration->getLocation().getRawEncoding()).second) return true;
    context_.getDiagnostics().Report(declaration->getLocation(), plain_)
        << declaration << declaration->getType() << context_.getRecordType(mutex);
    return true;
  }

  bool VisitCXXRecordDecl(clang::CXXRecordDecl* record) {
    if (!record->isThisDeclarationADefinition()) return true;
    for (const clang::CXXBaseSpecifier& base : record->bases()) {
      const clang::CXXRecordDecl* mutex = plainMutexIn(base.getType(), context_);
      if (mutex == nullptr || !places_.ours(base.getBeginLoc())) continue;
      if (!reported_.insert(base.getBeginLoc().getRawEncoding()).second) continue;
      context_.getDiagnostics().Report(base.getBeginLoc(), derived_)
          << record << base.getType() << context_.getRecordType(mutex);
    }
    return true;
  }

 private:
  clang::ASTContext& context_;
  const Places& places_;
  unsigned plain_;
  unsigned derived_;
  llvm::DenseSet<clang::SourceLocation::UIntTy> reported_;
};

// Keeps the top-level declarations this file parses (not those of a precompiled header, which its
// own compile checked) and reads them once the file is done, when every instantiation is there.
class Consumer : public clang::ASTConsumer {
 public:
  explicit Consumer(const clang::SourceManager& sources) : places_(sources) {}

  bool HandleTopLevelDecl(clang::DeclGroupRef group) override {
    for (clang::Decl* declaration : group) {
      if (places_.ours(declaration->getBeginLoc())) declarations_.push_back(declaration);
    }
    return true;
  }

  void HandleTranslationUnit(clang::ASTContext& context) override {
    Finder finder(context, places_);
    for (clang::Decl* declaration : declarations_) finder.TraverseDecl(declaration);
  }

 private:
  Places places_;
  std::vector<clang::Decl*> declarations_;
};

class Action : public clang::PluginASTAction {
 protected:
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance& compiler,
                                                        llvm::StringRef /*file*/) override {
    return std::make_unique<Consumer>(compiler.getSourceManager());
  }

  bool ParseArgs(const clang::CompilerInstance& compiler,
                 const std::vector<std::string>& arguments) override {
    for (const std::string& argument : arguments) {
      if (llvm::StringRef(argument).starts_with("version=")) continue;
      clang::DiagnosticsEngine& diagnostics = compiler.getDiagnostics();
      diagnostics.Report(diagnostics.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                                     "mivo-plain-mutexes: unknown argument '%0'"))
          << argument;
      return false;
    }
    return true;
  }

  ActionType getActionType() override { return AddBeforeMainAction; }
};

}  // namespace
}  // namespace mivo_mutex_plugin

static const clang::FrontendPluginRegistry::Add<mivo_mutex_plugin::Action> kRegistered(
    "mivo-plain-mutexes", "refuses mutexes the thread-safety analysis cannot see");
