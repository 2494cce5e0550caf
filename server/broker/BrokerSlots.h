#pragma once

// The TCP connections of the listener, one slot each, in memory shared with their connection
// processes: where each is in signing on, and the user of a signed-on one. The listener hands
// slots out and takes them back; it reads the states to count its pools (BrokerAdmission.h).
// A connection process moves its own slot along: Silent until it sends something, SigningOn
// while it signs on, SignedOn with its user, Closed once its client is gone. The listener may
// take a Silent slot away (Evicted) before the connection has sent anything, so a connection
// that was evicted never starts GT.M.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TSlotState : unsigned char
{
    Silent,
    SigningOn,
    SignedOn,
    Evicted,
    Closed
};

struct TSlot
{
    std::atomic<unsigned char> State{0};
    std::atomic<std::int64_t> Duz{0}; // SignedOn: the user
};

class TConnectionSlots final
{
public:
    TConnectionSlots() = default;
    ~TConnectionSlots();
    TConnectionSlots(const TConnectionSlots&) = delete;
    TConnectionSlots& operator=(const TConnectionSlots&) = delete;

    bool Create(std::size_t count, std::string* err);

    TSlot* All() const { return FSlots; }
    std::size_t Count() const { return FUsed.size(); }
    TSlotState State(int slot) const { return static_cast<TSlotState>(FSlots[slot].State.load()); }
    // Silent to Evicted, unless the connection has moved on meanwhile.
    bool Evict(int slot);

    // A slot not handed out, or -1; Use hands it out (Silent), Release takes it back.
    int Free() const;
    void Use(int slot);
    void Release(int slot);

private:
    TSlot* FSlots = nullptr;
    std::vector<bool> FUsed;
};

// In a connection process: from one state to another; false when the slot was not in from.
bool MoveSlot(TSlot* slot, TSlotState from, TSlotState to);
