/*
 * Runs one remote procedure from the command line and prints its result. Call reads the words in
 * order, has ParseCallParams turn the rest into typed parameters, and only then opens the engine,
 * so a malformed parameter is a usage error that never touches the database. The procedure runs as
 * the user given by --duz or, without it, as the user of the local account.
 */
#include "CliCommands.h"

#include "ServerCli.h"

#include <iostream>

namespace {

// Splits KEY=VALUE at the first = outside double quotes.
bool SplitItem(const std::string& text, std::pair<std::string, std::string>* item)
{
    // Each quote flips the state, so a doubled quote inside a quoted key flips it twice and
    // changes nothing. The text "a=b"=c splits into the key "a=b", its quotes kept, and the value
    // c.
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == '=' && !quoted) {
            *item = {text.substr(0, i), text.substr(i + 1)};
            return true;
        }
    }
    return false;
}

} // namespace

namespace cli {

int Call(const std::vector<std::string>& args)
{
    // i is the next word to read: with DIR --duz 5 RPC int:3 it goes from 1 to 2, to 4 after the
    // option and to 5 after the name, where the parameters start.
    size_t i = 1;
    if (args.size() < 3)
        return Usage("call takes DIR [--duz N] RPC [PARAM...]");
    const std::string dir = args[i++];
    long duz = 0;
    if (args[i] == "--duz") {
        if (i + 1 >= args.size() || !ParseLong(args[i + 1], &duz) || duz <= 0)
            return Usage("--duz takes a user number above 0");
        i += 2;
    }
    if (i >= args.size())
        return Usage("call needs a procedure name");
    const std::string rpc = args[i++];
    std::vector<TRpcParam> params;
    std::string why;
    if (!ParseCallParams({args.begin() + static_cast<long>(i), args.end()}, &params, &why))
        return Usage(why);

    std::string err;
    auto engine = TGtmEngine::Open(dir, &err);
    if (!engine)
        return Failed(err);
    // An admin is told the M error itself, once.
    engine->SetLogErrors(false);
    std::string name;
    // Zero means --duz was not given, as an explicit 0 was refused above. LocalUser creates the
    // account's user on first use, so even a call that only reads can add one.
    if (duz == 0 && (duz = static_cast<long>(LocalUser(*engine, &name, &err))) <= 0)
        return Failed("no user for this local account: " + err);
    TRpcResult result;
    TRpcFailure failure;
    if (!engine->Call(rpc, duz, params, &result, &failure)) {
        switch (failure.Status) {
        case TRpcStatus::UnknownProcedure:
            return Failed(failure.Message);
        case TRpcStatus::BadParams:
            return Failed("bad parameters: " + failure.Message);
        case TRpcStatus::MError:
            return Failed(failure.Detail.empty() ? "M error: " + failure.Message : failure.Detail);
        case TRpcStatus::NoKey:
            return Failed(failure.Message);
        default:
            return Failed(failure.Detail.empty() ? "call failed: " + failure.Message
                                                 : failure.Detail);
        }
    }
    if (result.IsLines) {
        for (const std::string& line : result.Lines)
            std::cout << line << '\n';
    } else {
        std::cout << result.Text << '\n';
    }
    // Output is buffered, so a full disk or a closed pipe may show only at the flush. The status
    // is then 1, and a script does not take a cut result for a whole one.
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
}

} // namespace cli

// Turns words of the form KIND:TEXT into parameters. On failure *why holds the reason and *params
// may hold the ones before the bad word, so a caller must not use it then.
bool ParseCallParams(const std::vector<std::string>& words, std::vector<TRpcParam>* params,
                     std::string* why)
{
    params->clear();
    for (const std::string& word : words) {
        // Only the first colon separates: "txt:a:b" is the text a:b.
        const size_t colon = word.find(':');
        const std::string kind = word.substr(0, colon);
        const std::string text = colon == std::string::npos ? "" : word.substr(colon + 1);
        if (colon == std::string::npos) {
            *why = "parameter without a kind: " + word;
            return false;
        }
        TRpcParam p;
        if (kind == "int" || kind == "int64") {
            p.Kind = kind == "int" ? TRpcParam::TKind::Int : TRpcParam::TKind::Int64;
            p.Text = text;
        } else if (kind == "chr" || kind == "txt") {
            p.Kind = kind == "chr" ? TRpcParam::TKind::Chr : TRpcParam::TKind::Txt;
            p.Text = text;
        } else if (kind == "list" || kind == "item") {
            std::pair<std::string, std::string> item;
            // An item joins the parameter just before it, which must be a list: "list:A=1
            // item:B=2" is one parameter with two items, while "list:A=1 int:3 item:B=2" is
            // refused.
            if (kind == "item" &&
                (params->empty() || params->back().Kind != TRpcParam::TKind::List)) {
                *why = "item: without a list before it";
                return false;
            }
            if (!text.empty() && !SplitItem(text, &item)) {
                *why = "list item without KEY=VALUE: " + word;
                return false;
            }
            if (kind == "item" && text.empty()) {
                *why = "item: without KEY=VALUE";
                return false;
            }
            // Goes on to the next word, since an item adds no parameter of its own.
            if (kind == "item") {
                params->back().Items.push_back(item);
                continue;
            }
            p.Kind = TRpcParam::TKind::List;
            // "list:" with nothing after it is an empty list, which following items may fill.
            if (!text.empty())
                p.Items.push_back(item);
        } else {
            *why = "unknown parameter kind: " + kind;
            return false;
        }
        // Lists are not checked here, as their items may still follow. The message quotes at most
        // 60 characters of the word, so a long text does not flood it.
        if (p.Kind != TRpcParam::TKind::List && !CheckRpcParam(p, why)) {
            *why = word.substr(0, 60) + ": " + *why;
            return false;
        }
        params->push_back(std::move(p));
    }
    return true;
}
