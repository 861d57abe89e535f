// Handle values and the handle table that every resource kind keeps.
//
// A handle is slot | check number << 16 | kind << 27: bit 31 is always clear,
// so -1 and every other negative value never name a record. Each kind has a
// fixed-capacity table of record pointers with a live count, a watermark (one
// past the highest slot in use) and a check counter that runs 0..2047 and
// wraps. The check number makes a handle go stale once its slot is reused,
// and the kind field makes a handle of one kind useless to another.
//
// A kind is described once by a HandleKind (capacity, slot rule, what a full
// table and a failed record allocation do); its table is a HandleTable over
// the owning module's record type. Records are allocated zeroed through the
// tracked allocator and start with a HandleHeader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/log.h"

namespace qv {

constexpr int kHandleKindShift = 27;
constexpr int kHandleCheckShift = 16;
constexpr int kHandleCheckMax = 2047;
constexpr int kHandleSlotMask = 0xFFFF;

inline int MakeHandle(int kind, int checkNumber, int slot) {
    return slot | checkNumber << kHandleCheckShift | kind << kHandleKindShift;
}
inline int HandleKindOf(int handle) { return (handle >> kHandleKindShift) & 15; }
inline int HandleCheckOf(int handle) { return (handle >> kHandleCheckShift) & kHandleCheckMax; }
inline int HandleSlotOf(int handle) { return handle & kHandleSlotMask; }

// The first member of every record kept in a handle table.
struct HandleHeader {
    int32_t checkNumber;
    int* deleteNotice;  // the caller's int, set to 1 when the record goes; null when none
};

enum class SlotRule {
    Watermark,   // the watermark while it is below the capacity, then the lowest hole
    FirstEmpty,  // always the lowest empty slot
};

enum class FullTable {
    Silent,       // -1 and nothing logged
    LogText,      // fullText written as it stands, -1
    LogCapacity,  // fullText is a format taking the capacity; written as one line, -1
    Fatal,        // fullText through the fatal path (the engine ends), -1 if that returns
};

struct HandleKind {
    int kind;                   // bits 27-30 of every handle of the kind
    int capacity;               // slots; also the bound validation puts on the slot index
    int creatableSlots;         // slots 0.. that an ordinary creation may take
    SlotRule slotRule;
    FullTable full;
    const char* fullText;       // null with FullTable::Silent
    bool allocFailFatal;        // a record that cannot be allocated ends the engine
    const char* allocFailText;  // written as it stands (null: nothing)
    const char* module;         // the tracked allocator's source name for the records
};

template <class Record, const HandleKind& Kind>
class HandleTable {
    static_assert(Kind.kind > 0 && Kind.kind < 16, "the kind field has four bits");
    static_assert(Kind.capacity > 0 && Kind.capacity <= 65536, "the slot field has sixteen bits");
    static_assert(Kind.creatableSlots > 0 && Kind.creatableSlots <= Kind.capacity);

public:
    static constexpr int kCapacity = Kind.capacity;

    // Empties the table and restarts the check counter. The owning module
    // calls it when it starts; its live records must be gone by then.
    void Reset() {
        // Every slot in use lies below the watermark, so the rest is empty
        // already and its pages stay untouched.
        std::memset(slots_, 0, sizeof slots_[0] * watermark_);
        count_ = watermark_ = nextCheck_ = 0;
    }

    // Creates a zeroed record in the slot the kind's rule picks. Returns the
    // handle, or -1 when the table is full or the record cannot be allocated.
    int Alloc(Record** record = nullptr) {
        const int slot = ChooseSlot();
        if (slot < 0) {
            ReportFull();
            return -1;
        }
        return Place(slot, -1, record);
    }

    // Creates a record in a given slot, for a module that re-creates a record
    // under a handle value it already handed out. checkNumber -1 takes the next
    // one from the counter. An occupied or impossible slot gives -1 silently.
    int AllocAt(int slot, int checkNumber, Record** record = nullptr) {
        if (slot < 0 || slot >= kCapacity || slots_[slot]) return -1;
        if (checkNumber > kHandleCheckMax) return -1;
        return Place(slot, checkNumber, record);
    }

    // The record of a live handle of this kind, or null for a negative, foreign,
    // out-of-range, empty or stale handle. Nothing is logged.
    Record* Get(int handle) const { return static_cast<Record*>(Find(handle)); }
    HandleHeader* Header(int handle) const { return HeaderOf(Find(handle)); }

    // Releases the slot of a live handle and frees its record. The owning
    // module releases whatever the record holds first. 0, or -1 when invalid.
    int Free(int handle) {
        void* record = Find(handle);
        if (!record) return -1;
        const int slot = HandleSlotOf(handle);
        --count_;
        if (slot == watermark_ - 1) {
            // Fall back past every hole below, not just one step, so the
            // watermark stays one past the highest slot in use.
            int top = slot;
            while (top > 0 && !slots_[top - 1]) --top;
            watermark_ = top;
        }
        if (int* notice = HeaderOf(record)->deleteNotice) *notice = 1;
        FreeMemory(record);
        slots_[slot] = nullptr;
        return 0;
    }

    // Registers the int that reads 1 once the handle is deleted; it reads 0
    // from now on. Null removes the registration. -1 for an invalid handle.
    int SetDeleteNotice(int handle, int* notice) {
        HandleHeader* header = Header(handle);
        if (!header) return -1;
        header->deleteNotice = notice;
        if (notice) *notice = 0;
        return 0;
    }

    // Enumeration: walk slots 0 .. Watermark() - 1; HandleAt gives -1 for an
    // empty slot, else the handle rebuilt from the record's check number.
    int Count() const { return count_; }
    int Watermark() const { return watermark_; }
    int NextCheckNumber() const { return nextCheck_; }
    int HandleAt(int slot) const {
        if (slot < 0 || slot >= kCapacity || !slots_[slot]) return -1;
        return MakeHandle(Kind.kind, HeaderOf(slots_[slot])->checkNumber, slot);
    }
    Record* RecordAt(int slot) const {
        return slot < 0 || slot >= kCapacity ? nullptr : static_cast<Record*>(slots_[slot]);
    }

private:
    static HandleHeader* HeaderOf(void* record) { return static_cast<HandleHeader*>(record); }

    void* Find(int handle) const {
        if (handle < 0) return nullptr;
        if (HandleKindOf(handle) != Kind.kind) return nullptr;
        const int slot = HandleSlotOf(handle);
        if (slot >= kCapacity) return nullptr;
        void* record = slots_[slot];
        if (!record) return nullptr;
        if (HeaderOf(record)->checkNumber != HandleCheckOf(handle)) return nullptr;
        return record;
    }

    int ChooseSlot() const {
        if (Kind.slotRule == SlotRule::Watermark) {
            if (count_ >= Kind.creatableSlots) return -1;
            if (watermark_ < Kind.creatableSlots) return watermark_;
        }
        for (int slot = 0; slot < Kind.creatableSlots; ++slot) {
            if (!slots_[slot]) return slot;
        }
        return -1;
    }

    void ReportFull() const {
        if constexpr (Kind.full == FullTable::LogText) AddLogText(Kind.fullText);
        else if constexpr (Kind.full == FullTable::LogCapacity) AddLogFormatLine(Kind.fullText, kCapacity);
        else if constexpr (Kind.full == FullTable::Fatal) Fatal(Kind.fullText);
    }

    int Place(int slot, int checkNumber, Record** out) {
        // The record is only ever reached through its header as well, which
        // works because the header sits at the record's address.
        static_assert(std::is_standard_layout_v<Record>, "a record must be a plain structure");
        static_assert(std::is_same_v<decltype(Record::header), HandleHeader>);
        static_assert(offsetof(Record, header) == 0, "the handle header must be the first member");
        static_assert(std::is_trivially_destructible_v<Record>, "records are freed as plain memory");

        void* record = AllocateZeroedMemory(sizeof(Record), Kind.module, __LINE__);
        if (!record) {
            if (Kind.allocFailFatal) Fatal(Kind.allocFailText);
            else if (Kind.allocFailText) AddLogText(Kind.allocFailText);
            return -1;
        }
        if (checkNumber < 0) {
            checkNumber = nextCheck_;
            nextCheck_ = nextCheck_ == kHandleCheckMax ? 0 : nextCheck_ + 1;
        }
        HeaderOf(record)->checkNumber = checkNumber;
        slots_[slot] = record;
        ++count_;
        if (slot >= watermark_) watermark_ = slot + 1;
        if (out) *out = static_cast<Record*>(record);
        return MakeHandle(Kind.kind, checkNumber, slot);
    }

    // Plain zeroed storage: the tables are fixed arrays that exist for the
    // whole run, and cost memory only for the pages a module touches.
    void* slots_[kCapacity] = {};
    int count_ = 0;
    int watermark_ = 0;
    int nextCheck_ = 0;
};

}  // namespace qv
