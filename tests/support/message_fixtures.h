// Test fixtures around the built-in message tables, the catalogue slots and the warning box:
// each restores what it saved, so that every test starts from the tables and slots as they
// stand at load, and no box waits for a person.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "os/seams.h"
#include "support/catalogue.h"
#include "support/message_table.h"

namespace testutil {

using namespace tarvo;

// The built-in tables as they stand at load, captured before any test runs.
struct PristineTables {
    MessageTableEntry prefix[kPrefixTableEntries];
    MessageTableEntry text[kTextTableEntries];
};
inline PristineTables CapturePristineTables() {
    PristineTables tables;
    std::memcpy(tables.prefix, messageTables.prefix, sizeof tables.prefix);
    std::memcpy(tables.text, messageTables.text, sizeof tables.text);
    return tables;
}
inline const PristineTables pristineTables = CapturePristineTables();

// Puts both built-in tables back as they stand at load, overlay states included, at the start
// and at the end: every test starts from them whatever ran before it in the process.
class ScopedTables {
  public:
    ScopedTables() { Restore(); }
    ~ScopedTables() { Restore(); }
    ScopedTables(const ScopedTables&) = delete;
    ScopedTables& operator=(const ScopedTables&) = delete;

  private:
    static void Restore() {
        std::memcpy(messageTables.prefix, pristineTables.prefix, sizeof pristineTables.prefix);
        std::memcpy(messageTables.text, pristineTables.text, sizeof pristineTables.text);
    }
};

// Saves the catalogue slots and puts them back at the end.
class ScopedSlots {
  public:
    ScopedSlots() { std::memcpy(saved_, messageCatalogues.slots, sizeof saved_); }
    ~ScopedSlots() { std::memcpy(messageCatalogues.slots, saved_, sizeof saved_); }
    ScopedSlots(const ScopedSlots&) = delete;
    ScopedSlots& operator=(const ScopedSlots&) = delete;

  private:
    CatalogueSlot saved_[kCatalogueSlotCount];
};

// Records the warning boxes shown while it lives, instead of showing them.
class BoxRecorder {
  public:
    struct Box {
        std::string text;
        bool hasCaption;
    };

    BoxRecorder() {
        Boxes().clear();
        previous_ = SeamSetShowWarningBox(&Record);
    }
    ~BoxRecorder() {
        SeamSetShowWarningBox(previous_);
        Boxes().clear();
    }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    const std::vector<Box>& boxes() const { return Boxes(); }
    void Clear() { Boxes().clear(); }

  private:
    static std::vector<Box>& Boxes() {
        static std::vector<Box> boxes;
        return boxes;
    }
    static int Record(const char* text, const char* caption) {
        Boxes().push_back(Box{text != nullptr ? text : "(null)", caption != nullptr});
        return 1;
    }

    ShowWarningBoxFn previous_;
};

// Records the handles passed to TextCatalogClose while it lives, and closes them for real.
class CloseRecorder {
  public:
    CloseRecorder() {
        Handles().clear();
        Real() = SeamSetTextCatalogClose(&Record);
    }
    ~CloseRecorder() {
        SeamSetTextCatalogClose(Real());
        Handles().clear();
    }
    CloseRecorder(const CloseRecorder&) = delete;
    CloseRecorder& operator=(const CloseRecorder&) = delete;

    const std::vector<int32_t>& handles() const { return Handles(); }
    void Clear() { Handles().clear(); }

  private:
    static std::vector<int32_t>& Handles() {
        static std::vector<int32_t> handles;
        return handles;
    }
    static TextCatalogCloseFn& Real() {
        static TextCatalogCloseFn real = nullptr;
        return real;
    }
    static int Record(const int32_t* handle) {
        Handles().push_back(*handle);
        return Real()(handle);
    }
};

}  // namespace testutil
