// The operating system's event log on POSIX: the systemd journal. And the system's message
// texts for errno values.
//
// One report is one journal entry under the registered source's identifier:
//   SYSLOG_IDENTIFIER      the source's identifier, for example "Borwickdale LUM"
//   PRIORITY               3 for an error, 4 for a warning, 5 for an audit failure, 6 otherwise
//   MESSAGE                the texts, joined with a line feed (one text a line, as in the record)
//   TARVO_EVENT_TYPE       the event type, decimal (1 error, 2 warning, 4 information, ...)
//   TARVO_EVENT_CATEGORY   the category, decimal
//   TARVO_EVENT_ID         the event identifier, decimal, unsigned
//   TARVO_TEXT_1 .. n      each text, as it was given
//   TARVO_DATA             the raw data bytes, only when there are any
// The host's syslog identity is never touched (no openlog): the identifier travels in the
// entry itself. Without a running journal the report is simply not made.
#define SD_JOURNAL_SUPPRESS_LOCATION 1
#include <string.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/event_log.h"
#include "services/posix/event_source.h"

namespace tarvo {

namespace {

// The fields before the texts: identifier, priority, message, type, category, identifier.
constexpr int kFixedFields = 6;

constexpr char kIdentifierField[] = "SYSLOG_IDENTIFIER=";
constexpr char kMessageField[] = "MESSAGE=";
constexpr char kDataField[] = "TARVO_DATA=";
constexpr char kTextField[] = "TARVO_TEXT_";

// The journal's priority for an event type of the Windows event log.
int PriorityOf(uint16_t type) {
    switch (type) {
        case 0x0001:  // error
            return 3;
        case 0x0002:  // warning
            return 4;
        case 0x0010:  // audit failure
            return 5;
        default:  // success, information, audit success
            return 6;
    }
}

size_t Length(const char* text) {
    return text != nullptr ? std::strlen(text) : 0;
}

// Appends bytes at *cursor and moves it on.
void Put(char** cursor, const void* bytes, size_t count) {
    if (count > 0) {
        std::memcpy(*cursor, bytes, count);
        *cursor += count;
    }
}

}  // namespace

int NativeReportEvent(OsHandle source, uint16_t type, uint16_t category, uint32_t eventId,
                      int16_t textCount, const char* const* texts, uint32_t dataSize,
                      const void* data) {
    if (source == nullptr) {
        return 0;
    }
    const auto* registration = static_cast<const PosixEventSource*>(source);
    const int count = (texts != nullptr && textCount > 0) ? textCount : 0;
    const size_t dataBytes = (data != nullptr) ? dataSize : 0;

    // The small fields live on the stack.
    char identifier[sizeof kIdentifierField + sizeof registration->identifier];
    std::snprintf(identifier, sizeof identifier, "%s%.*s", kIdentifierField,
                  static_cast<int>(sizeof registration->identifier), registration->identifier);
    char priority[16];
    std::snprintf(priority, sizeof priority, "PRIORITY=%d", PriorityOf(type));
    char typeField[40];
    std::snprintf(typeField, sizeof typeField, "TARVO_EVENT_TYPE=%u", static_cast<unsigned>(type));
    char categoryField[40];
    std::snprintf(categoryField, sizeof categoryField, "TARVO_EVENT_CATEGORY=%u",
                  static_cast<unsigned>(category));
    char idField[40];
    std::snprintf(idField, sizeof idField, "TARVO_EVENT_ID=%lu",
                  static_cast<unsigned long>(eventId));

    // The message, the text fields, the data field and the vector all go in one block. A text
    // field's name has at most 5 digits (the count is a 16-bit number).
    size_t textBytes = 0;
    for (int i = 0; i < count; ++i) {
        textBytes += Length(texts[i]);
    }
    const int fields = kFixedFields + count + (dataBytes > 0 ? 1 : 0);
    const size_t vectorBytes = sizeof(iovec) * static_cast<size_t>(fields);
    const size_t textFieldBytes =
        static_cast<size_t>(count) * (sizeof kTextField - 1 + 5 + 1) + textBytes;
    const size_t messageBytes =
        sizeof kMessageField - 1 + textBytes + static_cast<size_t>(count > 0 ? count - 1 : 0);
    const size_t dataFieldBytes = dataBytes > 0 ? sizeof kDataField - 1 + dataBytes : 0;
    void* block = std::malloc(vectorBytes + textFieldBytes + messageBytes + dataFieldBytes);
    if (block == nullptr) {
        return 0;
    }
    auto* vector = static_cast<iovec*>(block);
    char* cursor = static_cast<char*>(block) + vectorBytes;

    int field = 0;
    vector[field++] = iovec{identifier, std::strlen(identifier)};
    vector[field++] = iovec{priority, std::strlen(priority)};
    char* message = cursor;
    Put(&cursor, kMessageField, sizeof kMessageField - 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            Put(&cursor, "\n", 1);
        }
        Put(&cursor, texts[i], Length(texts[i]));
    }
    vector[field++] = iovec{message, static_cast<size_t>(cursor - message)};
    vector[field++] = iovec{typeField, std::strlen(typeField)};
    vector[field++] = iovec{categoryField, std::strlen(categoryField)};
    vector[field++] = iovec{idField, std::strlen(idField)};
    for (int i = 0; i < count; ++i) {
        char name[sizeof kTextField + 8];
        int nameLength = std::snprintf(name, sizeof name, "%s%d=", kTextField, i + 1);
        char* start = cursor;
        Put(&cursor, name, static_cast<size_t>(nameLength));
        Put(&cursor, texts[i], Length(texts[i]));
        vector[field++] = iovec{start, static_cast<size_t>(cursor - start)};
    }
    if (dataBytes > 0) {
        char* start = cursor;
        Put(&cursor, kDataField, sizeof kDataField - 1);
        Put(&cursor, data, dataBytes);
        vector[field++] = iovec{start, static_cast<size_t>(cursor - start)};
    }

    int result = sd_journal_sendv(vector, field);
    std::free(block);
    return result >= 0 ? 1 : 0;
}

// The errno value's description from the C library, in a copy of our own: the library's
// texts are static, but callers release what they get.
uint32_t NativeFormatSystemMessage(uint32_t errorCode, char** text) {
    if (text == nullptr) {
        return 0;
    }
    *text = nullptr;
    if (errorCode > static_cast<uint32_t>(INT_MAX)) {
        return 0;
    }
    const char* description = strerrordesc_np(static_cast<int>(errorCode));
    if (description == nullptr) {
        return 0;
    }
    size_t length = std::strlen(description);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        return 0;
    }
    std::memcpy(copy, description, length + 1);
    *text = copy;
    return static_cast<uint32_t>(length);
}

void OsFreeSystemMessage(char* text) {
    std::free(text);
}

}  // namespace tarvo
