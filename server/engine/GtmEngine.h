#pragma once

// The call-in layer: one GT.M engine per process, calling remote procedures through the
// dispatcher routine ZEMOWHDI.
//
//   std::string err;
//   auto engine = TGtmEngine::Open("/srv/whmr", &err);    // once per process, one thread
//   TRpcResult result;
//   TRpcFailure failure;
//   if (!engine->Call("ZEMOWHRP LISTRPDS", duz, {TRpcParam::Int(3)}, &result, &failure))
//       report(failure.Status, failure.Message);
//
// GT.M can be initialised once per process and never again after it is closed, and it takes
// over most signal handlers (SIGTERM then halts the process cleanly). Blocking system calls
// made after a call-in may return EINTR and must be retried.

extern "C" {
#include "gtmxc_types.h"
}

#include "CpuBudget.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One parameter of a remote procedure. Int and Int64 hold decimal integer text.
struct TRpcParam
{
    enum class TKind
    {
        Int,
        Int64,
        Chr,
        Txt,
        List
    };
    TKind Kind = TKind::Txt;
    std::string Text;
    // List: subscript text (as "\"BWCC\",\"12\"") and value, in order.
    std::vector<std::pair<std::string, std::string>> Items;

    static TRpcParam Int(std::int64_t n) { return {TKind::Int, std::to_string(n), {}}; }
    static TRpcParam Int64(std::int64_t n) { return {TKind::Int64, std::to_string(n), {}}; }
    static TRpcParam Chr(std::string c) { return {TKind::Chr, std::move(c), {}}; }
    static TRpcParam Txt(std::string s) { return {TKind::Txt, std::move(s), {}}; }
    static TRpcParam List(std::vector<std::pair<std::string, std::string>> items)
    {
        return {TKind::List, {}, std::move(items)};
    }
};

// The reply: text for "text" procedures, lines for "lines" procedures (as the table says).
struct TRpcResult
{
    bool IsLines = false;
    std::string Text;
    std::vector<std::string> Lines;
};

enum class TRpcStatus
{
    Ok,
    UnknownProcedure, // not in the procedure table
    BadParams,        // too many, a bad kind or value, a bad subscript text
    MError,           // the procedure refused (Message: its text) or raised an M error
                      // (Message: a generic text for clients; the error in Detail)
    NoKey,            // the caller lacks a key the call needs (Message: the text naming it);
                      // nothing of the procedure ran
    EngineFailure     // the call-in itself failed (as an M error)
};

struct TRpcFailure
{
    TRpcStatus Status = TRpcStatus::Ok;
    std::string Message;
    // An M error or failed call-in: its own text, with its place in the routine, for the
    // server's diagnostics (never for a client).
    std::string Detail;
};

class TGtmEngine final
{
public:
    // Most parameters of one call, and the longest string GT.M takes.
    static constexpr std::size_t kMaxParams = 16;
    static constexpr std::size_t kMaxString = 1048576;

    // Sets the GT.M environment for the database in dir and initialises GT.M. Null, with a
    // reason, when dir holds no database or GT.M was already initialised in this process.
    static std::unique_ptr<TGtmEngine> Open(const std::string& dir, std::string* err);
    ~TGtmEngine();
    TGtmEngine(const TGtmEngine&) = delete;
    TGtmEngine& operator=(const TGtmEngine&) = delete;

    // The CPU seconds each Call and RunJob may take (CpuBudget.h); 0: no limit. A call over
    // it fails as an MError with the text kCpuBudgetText.
    void SetCpuLimit(int seconds) { FCpuLimitSec = seconds; }

    // Calls procedure rpc for user duz. False with the failure when it did not succeed.
    bool Call(const std::string& rpc, std::int64_t duz, const std::vector<TRpcParam>& params,
              TRpcResult* result, TRpcFailure* failure);

    // Call, with the lines of a "lines" procedure handed to line in order as they are fetched
    // (not kept in result), stopping when line returns false.
    bool CallStream(const std::string& rpc, std::int64_t duz,
                    const std::vector<TRpcParam>& params,
                    const std::function<bool(std::string_view)>& line, TRpcResult* result,
                    TRpcFailure* failure);

    // Checks a call without making it: the procedure is known and its parameters are good and
    // fit its signature.
    bool Check(const std::string& rpc, std::int64_t duz, const std::vector<TRpcParam>& params,
               TRpcFailure* failure);

    // Seeds n patients of demo data.
    bool Seed(long n, std::string* err);

    // Whether the Detail of a failure is written to standard error as it happens (the default,
    // for the broker); a caller that reports it itself turns this off.
    void SetLogErrors(bool log) { FLogErrors = log; }
    // The kept counts (ZEMOWHKC): mode 0 compares them with a walk of the data, 1 rebuilds
    // them, 2 builds them when they never were. *differences the number found (mode 0),
    // *report the lines to show.
    bool KeptCounts(int mode, long* differences, std::string* report, std::string* err);

    // ---- Jobs (the broker). A job is a process of its own; its record, cancel flag and
    // staging data live under its pid, its result goes to the broker through a pipe.
    // In the job process: gets ready for the request (the dispatcher linked, the database not
    // opened yet); makes the call and hands each line of its result (a text as one line) to line in order,
    // stopping when line returns false; *refused tells whether the report says it could not be
    // made (REFUSED^ZEMOWHDI).
    bool JobReady(std::string* err);
    // Between two jobs of one process: rolls back what the last left open and kills every
    // local variable, so the next job starts as in a fresh process (the database stays open).
    bool JobReset(std::string* err);
    // After RunJob: takes the table part the report staged (TABLE^ZEMOWHRU), as records of
    // tab-separated fields joined by line feeds; empty when it made none (or one too big).
    bool JobTable(std::string* records, std::string* err);
    bool RunJob(const std::string& rpc, std::int64_t duz, const std::vector<TRpcParam>& params,
                const std::function<bool(std::string_view)>& line, bool* refused,
                TRpcFailure* failure);
    // In the broker: records job process pid (forgetting stale data of that pid), asks it to
    // stop, deletes its data (record, cancel flag and staging); JobProcesses lists every
    // process number that has job or staging data, with the connection process that started
    // it (0: none recorded).
    bool JobNew(long pid, long handle, std::string* err);
    bool JobCancel(long pid, std::string* err);
    bool JobDelete(long pid, std::string* err);
    bool JobProcesses(std::map<long, long>* owners, std::string* err);

    // ---- Users of the broker.
    // The user of local user id uid, created (named name) on first use. 0 on failure.
    std::int64_t LocalUser(long uid, const std::string& name, std::string* userName,
                           std::string* err);
    // The user named name: its number (0 when unknown) and stored code hash.
    bool FindUser(const std::string& name, std::int64_t* duz, std::string* userName,
                  std::string* hash, std::string* err);
    // Sets the code hash of user name (created when missing); returns its number, 0 on failure.
    std::int64_t SetUserCodes(const std::string& name, const std::string& hash, std::string* err);
    // The keys user duz holds (ZEMOWHDU KEYLIST order).
    bool UserKeys(std::int64_t duz, std::vector<std::string>* keys, std::string* err);
    // Gives (+KEY) and takes (-KEY) keys of user name; keys: those held afterwards. False with
    // the reason for an unknown user or key, which changes nothing.
    bool ChangeUserKeys(const std::string& name, const std::vector<std::string>& changes,
                        std::vector<std::string>* keys, std::string* err);
    // Gives every user of a database made before keys every key (once); the number given.
    bool GrantAllKeys(long* users, std::string* err);

    // ---- Replication. The next journal sequence number of this instance (decimal text);
    // WaitSeqno waits up to ms milliseconds until it reaches seq: false with the number it
    // reached in *seqNow (or a reason in err when seqNow is left empty).
    bool JournalSeqno(std::string* seq, std::string* err);
    bool WaitSeqno(std::int64_t seq, int ms, std::string* seqNow, std::string* err);
    // A mark of the clinical data as of now (text), which every change to it moves on: the
    // journal sequence number where this instance replicates, else the clinical region's
    // transaction number.
    bool ChangeMark(std::string* mark, std::string* err);
    // In a job process: marks this job as passing its report on to a secondary (or no
    // longer), and counts the other jobs that run on this instance (not so marked, not ended).
    bool MarkRelayed(bool relayed, std::string* err);
    bool LocalJobs(long* count, std::string* err);
    // In a job process: chooses where its job runs among this instance and the replicas of
    // targets (address and the load it reported), counting the jobs already sent to each, and
    // records the choice (marking the job relayed, or not). *target "" for this instance.
    bool RouteJob(const std::vector<std::pair<std::string, long>>& targets, std::string* target,
                  std::string* err);

private:
    TGtmEngine() = default;
    bool Fail(std::string* err);
    bool RunCallIn(int rc, std::string* err);
    bool Prepare(const std::string& rpc, std::int64_t duz, const std::vector<TRpcParam>& params,
                 TRpcFailure* failure);
    bool Finish(long status, TRpcResult* result, TRpcFailure* failure,
                const std::function<bool(std::string_view)>& line);
    bool FetchLines(const std::function<bool(std::string_view)>& line, TRpcFailure* failure);
    bool Engine(TRpcFailure* failure);
    bool OverBudget(const TCpuBudget& budget, TRpcFailure* failure);
    gtm_string_t* Out();
    std::string OutText() const;

    std::vector<char> FBuffer;
    gtm_string_t FOut{};
    bool FLogErrors = true;
    int FCpuLimitSec = 0;
};

// Checks a parameter before it reaches M: integers must be decimal integer text in range
// (rewritten in canonical form), chr one character (one byte or one UTF-8 sequence), strings
// at most kMaxString bytes.
bool CheckRpcParam(TRpcParam& param, std::string* why);
