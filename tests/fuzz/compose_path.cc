// ComposePath with both path rules and arbitrary directory, name, extension and size: the
// destination is a heap buffer of exactly size bytes, so that AddressSanitizer sees any write
// past it; the result is 0 with a path that holds the name whole, or 1301 with the empty text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/mbtext.h"
#include "support/path.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tarvo;

namespace {

// A part of the path, or null for an absent directory or extension.
struct Part {
    bool present;
    std::string text;
    const char* get() const { return present ? text.c_str() : nullptr; }
    size_t length() const { return present ? text.size() : 0; }
};

Part TakePart(FuzzedDataProvider& input, bool mayBeAbsent) {
    bool present = !mayBeAbsent || input.ConsumeBool();
    std::string text = input.ConsumeRandomLengthString(300);
    return Part{present, text.substr(0, std::strlen(text.c_str()))};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int codePage = fuzz::kCodePages[input.ConsumeIntegralInRange<int>(0, 2)];
    MbSelectCodePage(codePage);
    const PathStyle style = input.ConsumeBool() ? PathStyle::kWindows : PathStyle::kPosix;
    const int16_t capacity = input.ConsumeIntegral<int16_t>();
    Part directory = TakePart(input, true);
    Part name = TakePart(input, false);
    Part extension = TakePart(input, true);

    // Exactly capacity bytes: none at all for a capacity of 0 or less.
    const size_t bytes = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    std::unique_ptr<char[]> destination(new char[bytes]);
    std::memset(destination.get(), 'x', bytes);

    int result = ComposePathStyled(style, destination.get(), directory.get(), name.text.c_str(),
                                   extension.get(), capacity);
    fuzz::Check(result == kPathComposed || result == kPathTooLong, "result is 0 or 1301",
                std::to_string(result));
    if (bytes == 0) {
        fuzz::Check(result == kPathTooLong, "no room is too long");
        return 0;
    }
    const char* path = destination.get();
    const void* end = std::memchr(path, '\0', bytes);
    fuzz::Check(end != nullptr, "the path ends inside its buffer");
    const size_t total = directory.length() + name.length() + extension.length();
    if (result == kPathTooLong) {
        fuzz::Check(path[0] == '\0', "a path that does not fit leaves the empty text");
        return 0;
    }
    fuzz::Check(total + 1 < bytes, "a composed path passed the length test");
    std::string composed(path);
    // The name is appended whole; a directory that stays comes first, and an extension that
    // stays comes last; at most one separator and one dot are added.
    fuzz::Check(composed.find(name.text) != std::string::npos, "the name is in the path", composed);
    fuzz::Check(composed.size() <= total + 2, "at most a separator and a dot are added", composed);
    if (!name.text.empty() && directory.present && !directory.text.empty() &&
        composed.size() > name.text.size() + extension.length() + 1) {
        fuzz::Check(composed.compare(0, directory.text.size(), directory.text) == 0,
                    "a kept directory begins the path", composed);
    }
    return 0;
}
