#include "BrokerSlots.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/mman.h>

TConnectionSlots::~TConnectionSlots()
{
    if (FSlots)
        ::munmap(FSlots, sizeof(TSlot) * (FUsed.empty() ? 1 : FUsed.size()));
}

bool TConnectionSlots::Create(std::size_t count, std::string* err)
{
    const std::size_t mapped = count ? count : 1;
    void* mem = ::mmap(nullptr, sizeof(TSlot) * mapped, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        *err = "cannot map the connection table: " + std::string(std::strerror(errno));
        return false;
    }
    FSlots = new (mem) TSlot[mapped]();
    FUsed.assign(count, false);
    return true;
}

bool TConnectionSlots::Evict(int slot)
{
    return MoveSlot(&FSlots[slot], TSlotState::Silent, TSlotState::Evicted);
}

int TConnectionSlots::Free() const
{
    for (std::size_t k = 0; k < FUsed.size(); ++k)
        if (!FUsed[k])
            return static_cast<int>(k);
    return -1;
}

void TConnectionSlots::Use(int slot)
{
    FSlots[slot].Duz.store(0);
    FSlots[slot].State.store(static_cast<unsigned char>(TSlotState::Silent));
    FUsed[static_cast<std::size_t>(slot)] = true;
}

void TConnectionSlots::Release(int slot)
{
    FSlots[slot].State.store(static_cast<unsigned char>(TSlotState::Closed));
    FUsed[static_cast<std::size_t>(slot)] = false;
}

bool MoveSlot(TSlot* slot, TSlotState from, TSlotState to)
{
    auto expected = static_cast<unsigned char>(from);
    return slot->State.compare_exchange_strong(expected, static_cast<unsigned char>(to));
}
