// Reading a complete notification: through the fast reader (CompleteReader.cpp) where the
// processor runs it, else through a document of the whole message.
#include "CompleteRead.h"
#include "WireJson.h"

#include <cstring>

namespace wire {

namespace {

// Parses the whole message, then writes its decoded lines back over the same buffer. TLine may be
// a string or a page buffer; it needs data(), size() and resize().
template <class TLine>
TCompleteRead ReadWithDocument(TLine& line, ICompleteSink& sink, std::int64_t& handle,
                               std::string* error, std::string* why, bool* refused)
{
    // The outputs are reset first, so that each early return leaves them defined.
    if (refused)
        *refused = false;
    handle = 0;
    error->clear();
    why->clear();
    TMessage message;
    TError bad;
    // A message of another kind is left with its bytes untouched, so the caller can parse it
    // again.
    if (!ParseMessage(std::string_view(line.data(), line.size()), message, bad, kAnswerBounds) ||
        message.Kind != TMessageKind::Notification || message.Method != kComplete ||
        !message.Params.is_object())
        return TCompleteRead::Other;
    // The handle is decoded before the rest, so a fault found later can still be reported against
    // its job.
    if (!DecodeHandle(message.Params, handle, why)) {
        handle = 0;
        return TCompleteRead::Bad;
    }
    TCompleteParams done;
    if (!DecodeComplete(message.Params, done, why))
        return TCompleteRead::Bad;
    // A failed job returns before the sink is called, and refused stays false.
    if (done.Failed) {
        *error = std::move(done.Error);
        return TCompleteRead::Error;
    }
    if (refused)
        *refused = done.Refused;
    // The table goes out ahead of Begin; its text belongs to done and is gone once this function
    // returns.
    if (!done.Table.empty())
        sink.Table(done.Table);
    // The lines are shorter than the message: they go back into its buffer.
    sink.Begin(done.Lines.size());
    // Lines "ab" and "cde" are reported at offsets 0 and 2, and out ends at 5. Overwriting the
    // buffer is possible because done.Lines holds strings of its own.
    std::size_t out = 0;
    for (const std::string& l : done.Lines) {
        std::memcpy(line.data() + out, l.data(), l.size());
        sink.LineAt(out);
        out += l.size();
    }
    // Cuts off the rest of the message; the new size also marks where the last line ends.
    line.resize(out);
    return TCompleteRead::Lines;
}

template <class TLine>
TCompleteRead Read(TLine& line, ICompleteSink& sink, std::int64_t& handle, std::string* error,
                   std::string* why, bool* refused)
{
#ifdef WHMR_FAST_READER_NEEDS_AVX2
    // The fast reader was built for processors with AVX2, BMI and carry-less multiply.
    static const bool fast = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("pclmul") &&
                             __builtin_cpu_supports("popcnt");
    // The test runs once per TLine type. If one feature is missing, the fast reader could execute
    // an instruction the processor does not have.
    if (!fast)
        return ReadWithDocument(line, sink, handle, error, why, refused);
#endif
    return ReadCompleteFast(line, sink, handle, error, why, refused);
}

} // namespace

TCompleteRead ReadCompleteWithDocument(std::string& line, ICompleteSink& sink, std::int64_t& handle,
                                       std::string* error, std::string* why, bool* refused)
{
    return ReadWithDocument(line, sink, handle, error, why, refused);
}

TCompleteRead ReadComplete(std::string& line, ICompleteSink& sink, std::int64_t& handle,
                           std::string* error, std::string* why, bool* refused)
{
    return Read(line, sink, handle, error, why, refused);
}

TCompleteRead ReadComplete(TPageBuffer& line, ICompleteSink& sink, std::int64_t& handle,
                           std::string* error, std::string* why, bool* refused)
{
    return Read(line, sink, handle, error, why, refused);
}

} // namespace wire
