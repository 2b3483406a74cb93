#pragma once
// A private folder for one test: a program directory, a folder the server's files come
// from, and a temp directory that TMPDIR points to while the object lives; umask 022
// meanwhile.

#include <string>

#include "tests/support/TempDir.h"

namespace vel::test {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // With a trailing '/'; no symbolic link on the way, so paths compare as the run sees them.
  const std::string& Root() const { return root_; }
  std::string Prog() const { return root_ + "prog/"; }  // ends in '/', as the placeholder
  std::string Tmp() const { return root_ + "tmp/"; }
  std::string Srv() const { return root_ + "srv/"; }

 private:
  TempDir dir_;
  std::string root_;
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
  unsigned oldUmask_ = 0;
};

}  // namespace vel::test
