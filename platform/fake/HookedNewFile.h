#pragma once
// A file mapped for writing (MappedNewFile) with a step of the test's own after it is
// finished: the test doubles record what Finish left on disk, count it as a step to be
// cut off at, or replace its result with an injected fault. Header only, so that test
// programs which link no fake can use it.

#include <functional>
#include <memory>
#include <utility>

#include "platform/Platform.h"

namespace vel {

class HookedNewFile : public MappedNewFile {
 public:
  // afterFinish receives what the real Finish returned and gives what the caller sees.
  using AfterFinish = std::function<FileResult(FileResult)>;

  HookedNewFile(std::unique_ptr<MappedNewFile> real, AfterFinish afterFinish)
      : real_(std::move(real)), afterFinish_(std::move(afterFinish)) {}

  char* Data() override { return real_->Data(); }
  std::size_t Size() const override { return real_->Size(); }
  FileResult Finish() override { return afterFinish_(real_->Finish()); }

  // Wraps a successful mapping in place; a failed one stays as it is.
  static void Wrap(NewFileMapping& mapping, AfterFinish afterFinish) {
    if (mapping.map)
      mapping.map = std::make_unique<HookedNewFile>(std::move(mapping.map), std::move(afterFinish));
  }

 private:
  std::unique_ptr<MappedNewFile> real_;
  AfterFinish afterFinish_;
};

}  // namespace vel
