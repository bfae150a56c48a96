// The collector's receiving end over arbitrary input, as any sender that reaches the port can
// give it: messages one a line, in any bytes. Every answer is one line for one whole message;
// nothing is made below the base but BASE/NODE/YYMMDD.EVT of a plain node's name and a
// calendar day; no copy grows past what the accepted lines can reach, a window and a line's
// length at a time; input cut inside a message writes nothing of it.
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "reader/receive.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tarvo;

namespace {

namespace fs = std::filesystem;

bool IsPlainNode(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-' || name[0] == '_') {
        return false;
    }
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path base = fuzz::ScratchDirectory() / "base";
    std::error_code error;
    fs::remove_all(base, error);
    fs::create_directory(base);
    ReceiveSettings settings;
    settings.window = 4096;
    settings.maxLine = 300;
    settings.holeReportMs = 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    fuzz::Check(RunReceiver(base.string(), settings, in, out, err) == 0, "ends well");

    size_t messages = 0;
    for (char c : input) {
        messages += c == '\n' ? 1 : 0;
    }
    size_t answers = 0;
    for (char c : out.str()) {
        answers += c == '\n' ? 1 : 0;
    }
    fuzz::Check(answers == messages + 1, "one answer for each whole message, and one at the start",
                std::to_string(answers) + " answers, " + std::to_string(messages) + " messages");
    const uint64_t reach = messages * (settings.window + settings.maxLine + 2);
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path relative = fs::relative(it->path(), base);
        const auto parts = std::distance(relative.begin(), relative.end());
        if (it->is_directory()) {
            fuzz::Check(parts == 1 && IsPlainNode(relative.string()), "a node's directory",
                        relative.string());
            continue;
        }
        fuzz::Check(parts == 2 && IsDayFileName(relative.filename().string()),
                    "a copy of a day file", relative.string());
        fuzz::Check(fs::file_size(it->path()) <= reach, "a copy within reach of the lines",
                    relative.string() + " " + std::to_string(fs::file_size(it->path())));
    }
    return 0;
}
