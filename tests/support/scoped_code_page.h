// Selects a code page of the multibyte routines for the life of the object.
#pragma once

#include "support/mbtext.h"

namespace testutil {

using namespace tarvo;

class ScopedCodePage {
  public:
    explicit ScopedCodePage(int codePage) : previous_(MbSelectCodePage(codePage)) {}
    ~ScopedCodePage() { MbSelectCodePage(previous_); }
    ScopedCodePage(const ScopedCodePage&) = delete;
    ScopedCodePage& operator=(const ScopedCodePage&) = delete;

  private:
    int previous_;
};

}  // namespace testutil
