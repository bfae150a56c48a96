// The day-file reader over arbitrary bytes, in arbitrary writer's conventions.
//
// Read whole: the entries' bytes, in order, are the input byte for byte, each entry takes at
// least one byte, a record takes at most 199, and a record's or banner's date and time texts
// parse back to its moment. Read as a growing file (the input in two parts, the first read
// with more to come, then the rest): the same entries as read whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "logfiles/day_file_reader.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tarvo;

namespace {

const char kSeparators[] = {'.', '/', '-', ':', ' ', '\r', '0'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    NlsConventions writer{};
    writer.order = input.ConsumeIntegralInRange<int32_t>(0, 3);
    writer.dateSeparator = kSeparators[input.ConsumeIntegralInRange<size_t>(0, 6)];
    writer.timeSeparator = kSeparators[input.ConsumeIntegralInRange<size_t>(0, 6)];
    writer.dateFlags = input.ConsumeIntegral<uint8_t>() & 7;
    const size_t split = input.ConsumeIntegral<uint16_t>();
    const std::string file = input.ConsumeRemainingBytesAsString();

    const std::vector<DayFileEntry> whole = ReadDayFileEntries(file, writer);
    std::string joined;
    for (const DayFileEntry& entry : whole) {
        fuzz::Check(!entry.bytes.empty(), "every entry takes a byte");
        fuzz::Check(entry.offset == joined.size(), "entries follow each other");
        fuzz::Check(entry.bytes.data() == file.data() + entry.offset,
                    "an entry's bytes stand at its offset");
        if (entry.kind == DayFileEntryKind::kRecord) {
            fuzz::Check(entry.bytes.size() <= kDayFileRecordMax,
                        "a record takes at most 199 bytes");
        }
        if (entry.kind != DayFileEntryKind::kUnparsed) {
            DayFileMoment moment{};
            fuzz::Check(ParseDayFileMoment(entry.date, entry.time, writer, &moment),
                        "an entry's date and time texts parse");
            fuzz::Check(moment.year == entry.moment.year && moment.month == entry.moment.month &&
                            moment.day == entry.moment.day && moment.hour == entry.moment.hour &&
                            moment.minute == entry.moment.minute &&
                            moment.second == entry.moment.second,
                        "the date and time texts parse back to the entry's moment");
        }
        joined.append(entry.bytes);
    }
    fuzz::Check(joined == file, "the entries are the file byte for byte");

    const size_t first = file.empty() ? 0 : split % (file.size() + 1);
    std::vector<std::string> grown;
    size_t at = 0;
    DayFileEntry entry{};
    for (int pass = 0; pass < 2; ++pass) {
        const size_t available = pass == 0 ? first : file.size();
        while (at < available) {
            size_t taken =
                ReadDayFileEntry(file.data() + at, available - at, at, writer, pass == 0, &entry);
            if (taken == 0) {
                fuzz::Check(pass == 0, "a read without more takes every byte");
                break;
            }
            grown.emplace_back(entry.bytes);
            at += taken;
        }
    }
    fuzz::Check(grown.size() == whole.size(), "a growing file gives the entries of the whole file");
    for (size_t i = 0; i < grown.size(); ++i) {
        fuzz::Check(grown[i] == whole[i].bytes,
                    "a growing file gives the entries of the whole file");
    }
    return 0;
}
