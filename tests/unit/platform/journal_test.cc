// Reports to the operating system's event log, read back from a real journal on POSIX: the
// entry under the source's identifier carries the priority, the message, the event's numbers,
// each text and the raw data. On Windows the event log takes the report through ReportEventA;
// there is no journal to read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "os/os.h"
#include "services/event_log.h"
#include "tests/support/journal.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

constexpr char kSourceName[] = "Borwickdale LUM";

// One journal entry as `journalctl -o json` prints it: every field's value as bytes. A value
// that the journal does not take for text comes as an array of byte values; one that is too
// large to print comes as null, and a field that occurs more than once as an array of values.
// Those two are kept as the marker kUnprintable.
using Entry = std::map<std::string, std::string>;
const std::string kUnprintable = "\x01(not a single value)";

class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    bool ReadObject(Entry* entry) {
        if (!Take('{')) {
            return false;
        }
        if (Take('}')) {
            return true;
        }
        do {
            std::string key;
            std::string value;
            if (!ReadString(&key) || !Take(':') || !ReadValue(&value)) {
                return false;
            }
            (*entry)[key] = value;
        } while (Take(','));
        return Take('}');
    }

  private:
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Peek(char c) {
        SkipSpace();
        return at_ < text_.size() && text_[at_] == c;
    }
    static void AppendUtf8(std::string* out, unsigned code) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool ReadString(std::string* out) {
        if (!Take('"')) {
            return false;
        }
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            char escape = text_[at_++];
            switch (escape) {
                case 'n':
                    *out += '\n';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'u': {
                    if (at_ + 4 > text_.size()) {
                        return false;
                    }
                    AppendUtf8(
                        out, static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16)));
                    at_ += 4;
                    break;
                }
                default:
                    *out += escape;
                    break;
            }
        }
        return false;
    }
    bool ReadNumber(unsigned* out) {
        SkipSpace();
        size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        if (at_ == start) {
            return false;
        }
        *out = static_cast<unsigned>(std::stoul(text_.substr(start, at_ - start)));
        return true;
    }
    bool ReadValue(std::string* out) {
        if (Peek('"')) {
            return ReadString(out);
        }
        if (text_.compare(at_, 4, "null") == 0) {
            at_ += 4;
            *out = kUnprintable;
            return true;
        }
        if (!Take('[')) {
            return false;
        }
        if (Take(']')) {
            return true;
        }
        bool bytes = !Peek('"');
        do {
            if (bytes) {
                unsigned byte = 0;
                if (!ReadNumber(&byte) || byte > 255) {
                    return false;
                }
                *out += static_cast<char>(byte);
            } else {
                std::string ignored;
                if (!ReadValue(&ignored)) {
                    return false;
                }
            }
        } while (Take(','));
        if (!bytes) {
            *out = kUnprintable;
        }
        return Take(']');
    }

    const std::string& text_;
    size_t at_ = 0;
};

// The entries of this process under the source with that event identifier, waiting up to
// timeoutMs for the journal to have written them.
std::vector<Entry> FindEntries(const testutil::TempDir& scratch, uint32_t eventId, int timeoutMs) {
    const std::string output = scratch.File("entries.json");
    const std::string command = std::string("journalctl --no-pager -o json -t '") + kSourceName +
                                "' _PID=" + std::to_string(testutil::CurrentProcessId()) +
                                " TARVO_EVENT_ID=" + std::to_string(eventId) + " > '" + output +
                                "' 2>/dev/null";
    std::vector<Entry> entries;
    for (int waited = 0;; waited += 100) {
        std::system("journalctl --sync >/dev/null 2>&1");
        entries.clear();
        if (std::system(command.c_str()) == 0) {
            std::string text = testutil::ReadFile(output);
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                if (end == std::string::npos) {
                    end = text.size();
                }
                std::string line = text.substr(start, end - start);
                if (!line.empty()) {
                    Entry entry;
                    JsonReader reader(line);
                    EXPECT_TRUE(reader.ReadObject(&entry)) << line;
                    entries.push_back(entry);
                }
                start = end + 1;
            }
        }
        if (!entries.empty() || waited >= timeoutMs) {
            return entries;
        }
        testutil::SleepMs(100);
    }
}

std::string Field(const Entry& entry, const std::string& name) {
    auto found = entry.find(name);
    return found == entry.end() ? std::string("(missing)") : found->second;
}

// The source handle is released at the end of the test, whatever it asserts.
struct RegisteredSource {
    OsHandle handle = OsRegisterEventSource(kSourceName);
    ~RegisteredSource() { OsDeregisterEventSource(handle); }
};

TEST(SystemEventLog, RegisteredSourceTakesAnErrorReport) {
    testutil::JournalSession journal;
    if (OsNativePathStyle() == PathStyle::kPosix && !journal.ready()) {
        GTEST_SKIP() << journal.reason();
    }
    RegisteredSource source;
    ASSERT_NE(source.handle, nullptr);
    const char* texts[] = {"Pump 3 started", "Operator request"};
    const unsigned char data[] = {0x0A, 0xFF};
    EXPECT_EQ(OsReportEvent(source.handle, kEventTypeError, 0, 1001, 2, texts, sizeof data, data),
              1);
}

struct ReportCase {
    const char* name;
    uint16_t type;
    uint16_t category;
    std::vector<std::string> texts;
    std::string data;
    const char* priority;
    const char* message;
};

TEST(SystemEventLog, JournalEntryCarriesTheReport) {
    testutil::JournalSession journal;
    if (!journal.ready()) {
        GTEST_SKIP() << journal.reason();
    }
    RegisteredSource source;
    ASSERT_NE(source.handle, nullptr);
    testutil::TempDir scratch;

    const ReportCase cases[] = {
        // An event of report kind 3: an error with texts and raw data. A text keeps its own
        // line feed, and the data bytes (a NUL, a line feed, "=") come back unchanged.
        {"error with texts and data",
         kEventTypeError,
         0,
         {"Pump 3 started", "Operator request", "two\nlines"},
         std::string("\x0A\xFF\x00\x09=\n", 6),
         "3",
         "Pump 3 started\nOperator request\ntwo\nlines"},
        // A warning of another category with neither texts nor data.
        {"warning without texts or data", 2, 7, {}, std::string(), "4", ""},
        {"information with one text", 4, 65535, {"Ready"}, std::string("\x01", 1), "6", "Ready"},
    };

    // Identifiers unique to this run: the entries are found by them and by this process's id.
    std::random_device random;
    const uint32_t base = 0xC0000000u | (random() & 0x00FFFF00u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ReportCase& c = cases[i];
        std::vector<const char*> texts;
        for (const std::string& text : c.texts) {
            texts.push_back(text.c_str());
        }
        const uint32_t eventId = base + static_cast<uint32_t>(i);
        EXPECT_EQ(OsReportEvent(source.handle, c.type, c.category, eventId,
                                static_cast<int16_t>(texts.size()), texts.data(),
                                static_cast<uint32_t>(c.data.size()), c.data.data()),
                  1)
            << c.name;
    }

    for (size_t i = 0; i < std::size(cases); ++i) {
        const ReportCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const uint32_t eventId = base + static_cast<uint32_t>(i);
        std::vector<Entry> entries = FindEntries(scratch, eventId, 10000);
        ASSERT_EQ(entries.size(), 1u);
        const Entry& entry = entries[0];
        EXPECT_EQ(Field(entry, "SYSLOG_IDENTIFIER"), kSourceName);
        EXPECT_EQ(Field(entry, "PRIORITY"), c.priority);
        EXPECT_EQ(Field(entry, "MESSAGE"), c.message);
        EXPECT_EQ(Field(entry, "TARVO_EVENT_TYPE"), std::to_string(c.type));
        EXPECT_EQ(Field(entry, "TARVO_EVENT_CATEGORY"), std::to_string(c.category));
        EXPECT_EQ(Field(entry, "TARVO_EVENT_ID"), std::to_string(eventId));
        for (size_t t = 0; t < c.texts.size(); ++t) {
            EXPECT_EQ(Field(entry, "TARVO_TEXT_" + std::to_string(t + 1)), c.texts[t]);
        }
        EXPECT_EQ(entry.count("TARVO_TEXT_" + std::to_string(c.texts.size() + 1)), 0u);
        if (c.data.empty()) {
            EXPECT_EQ(entry.count("TARVO_DATA"), 0u);
        } else {
            EXPECT_EQ(Field(entry, "TARVO_DATA"), c.data);
        }
        // The report names no source file of ours.
        EXPECT_EQ(entry.count("CODE_FILE"), 0u);
    }
}

}  // namespace
