/*
 * Picks the handler for the first command word and returns that handler's result as the exit
 * status. The argument list goes on whole and unaltered, command word included, so a handler finds
 * its own operands from index 1 and checks them itself. Help is answered here, and two commands
 * with a single operand have small wrappers here that count words before they hand over the
 * folder. A missing or unknown command ends in cli::Usage, thus on standard error with status 2.
 */
#include "ServerCli.h"

#include "BrokerJob.h"
#include "CliCommands.h"

#include <iostream>

namespace {

// A raw string: quotes and backslashes print as they stand, which the call example with its
// trailing backslash relies on, and the first )" in the text would end it. The defaults and limits
// named in it are plain words, not taken from the constants that the options use, so a default
// changed elsewhere has to be changed here by hand too. The text starts right after the opening
// parenthesis and ends with a newline, so it prints without a blank line before it and needs no
// line end after it.
constexpr const char* kHelp = R"(Usage: whmr-server COMMAND ...

Commands:
  init DIR                      create a database (global directory, database file,
                                before-image journal, scratch region without journal)
                                in DIR; refuses when one exists
  upgrade DIR                   give a database made by an older init its scratch
                                region (report staging and job records, not journaled);
                                only while no process has it open (serve does the same
                                at its start); nothing to do when it has the region;
                                builds the kept counts when they were never built
  seed DIR --patients N         add deterministic demo data for N patients (on a database
                                that does not replicate written without journal, then
                                journaled again in a new journal file)
  call DIR [--duz N] RPC [PARAM...]
                                call remote procedure RPC (for example "ZEMOWHRP LISTRPTS")
                                as user N (default: the user of this local account) and
                                print its result, one line per line
  serve [DIR] [--config FILE] [--socket PATH] [--tcp [ADDR:]PORT (--tls-cert FILE --tls-key FILE |
            --insecure)] [--line-limit BYTES] [--idle-timeout SECONDS]
            [--cancel-grace MILLISECONDS] [--max-jobs N] [--signon-timeout SECONDS]
            [--pending-limit N] [--signon-queue N] [--max-user-connections N]
            [--lockout-failures N] [--lockout-everywhere-failures N]
            [--lockout-address-failures N]
            [--lockout-window SECONDS] [--lockout-time SECONDS]
            [--failure-delay MILLISECONDS] [--max-jobs N] [--job-reuse N]
            [--job-memory MEGABYTES] [--audit FILE]
            [--request-cpu-limit SECONDS] [--min-free-space MEGABYTES]
                                serve clients (JSON-RPC, one message per line) on a Unix
                                socket (default DIR/run/whmr.sock, for this local account
                                only) and, with --tcp, on a TCP port (address 127.0.0.1
                                unless given; TLS 1.3 with the certificate and key given,
                                plain only with --insecure; clients sign on with codes set
                                by adduser, within --signon-timeout (10); at most
                                --signon-queue (256) connections wait to sign on, of which
                                --pending-limit (16) silent ones (nothing sent for 2
                                seconds; when full, the oldest silent one of the address
                                holding the most makes room); at most
                                --max-user-connections (16) signed on as one user;
                                failed sign-ons wait longer each time from --failure-delay
                                (1000, longest at --lockout-address-failures (20) from one
                                address), and --lockout-failures (5) of one account from
                                one address lock it there, --lockout-everywhere-failures
                                (25) from any addresses lock it everywhere, each within
                                --lockout-window (900) and for --lockout-time (900); the
                                counts survive restarts (DIR/run/signon-guard));
                                each connection runs at most --max-jobs report jobs at
                                once (default 64), each job process serving up to
                                --job-reuse (100) of them while its own memory stays
                                within --job-memory megabytes (512); each request may take
                                --request-cpu-limit CPU seconds (900); filings are refused
                                below --min-free-space megabytes free (256); the audit
                                trail goes to --audit FILE (DIR/audit.log), one JSON object
                                a line, opened anew on SIGHUP; stops on SIGTERM or SIGINT.
                                --config FILE: settings as "name = value" lines under the options' names
                                without "--" (data = DIR; a flag takes yes or no; # starts
                                a comment), the command line's options over them;
                                --buffer-memory MIB (1024) bounds the global buffers, sized
                                to the database at each start; the thresholds of status
                                --check are settings too: --disk-warning PERCENT (85),
                                --disk-critical PERCENT (95), --cert-warning DAYS (30),
                                --cert-critical DAYS (7), --lag-warning N (1000),
                                --lag-critical N (100000)
  status [DIR] [--config FILE] [--check | --prometheus] [OPTIONS]
                                how the server (asked on DIR/run/admin.sock) and its database
                                are: connections, jobs, pools, lockouts, journal, disk, last
                                backup, certificate, replication; --check prints one line and
                                exits 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN; --prometheus
                                prints the figures for the node exporter's textfile collector
  backup DIR DEST               back up the clinical data into folder DEST (created when
                                missing; refused when it holds a backup) while the server
                                serves: a consistent copy of one moment (mupip backup
                                -online); the journal goes on in a new file, and the
                                older journal files recovery no longer needs are removed
  restore DEST DIR              make a new database in DIR (which must not exist) from the
                                backup in DEST, and check its integrity
  integ DIR [--repair]          check the database's structure (mupip integ), its kept
                                counts against a walk of the data (--repair rebuilds
                                them) and say whether the clinical data is journaled;
                                exit status 1 when a count disagrees or journaling is
                                off; it may be run while the server serves
  journal DIR [--on]            say whether the clinical data is journaled (serve refuses
                                to start without); --on turns journaling on with a new
                                journal file
  cert DIR --name HOST [HOST...] [--days N]
                                make a private key (DIR/whmr-key.pem, mode 0600) and a
                                self-signed certificate (DIR/whmr-cert.pem) for the host
                                names and addresses given, valid N days (825)
  replica init DIR --from PRIMARY_DIR --port PORT [--address ADDR] [--name NAME]
                                make DIR a secondary instance replicating the database in
                                PRIMARY_DIR (on this machine, its server stopped; set up
                                for replication first when it is not); its receiver listens
                                on PORT, which the primary reaches at ADDR (default
                                127.0.0.1); replication is not encrypted: use it only over
                                a private link or a tunnel
  replica backup DIR DEST --port PORT --address ADDR [--name NAME]
                                while the primary in DIR serves: back it up online into DEST
                                for a new secondary on another machine, whose receiver the
                                primary reaches at ADDR:PORT; there, replica init NEWDIR
                                --from DEST makes the secondary (DEST holds patient data and
                                its report link key: move it privately)
  replica promote DIR [--secondary NAME=HOST:PORT]... [--force]
                                make the secondary in DIR the primary after the primary is
                                lost, sending to the instances named (the old primary at
                                its rejoin port among them); refused while the old primary
                                still answers its replication link unless --force (which
                                risks two primaries whose filings cannot be merged)
  replica port DIR PORT         the port at which the primary in DIR listens, when it
                                serves again, for a promoted peer to rejoin it as a
                                secondary (0: it serves as the primary at once)
  replica lost DIR              list the filings a rejoin rolled back (which definition or
                                snapshot, by whom, when) so that they can be filed again
  replica stop DIR              stop the replication servers of DIR (serve stops them
                                itself; this is for a server that did not end cleanly)
  serve options of replication:
            [--report-replica ADDR:PORT]... [--replica-wait MILLISECONDS]
                                on a primary: run report jobs on the secondaries whose
                                servers listen there or on the primary, whichever runs the
                                fewest jobs, waiting at most --replica-wait (default 10000)
                                for a secondary to catch up
            [--report-listen [ADDR:]PORT]
                                on a secondary: take report jobs from its primary's broker
                                (address 127.0.0.1 unless given)
            [--primary-address HOST:PORT]
                                on a secondary: where clients find the primary; its TCP
                                listener answers every client before sign-on that this
                                server is not the primary, naming that address
                                A database set up with replica init starts its replication
                                servers with serve and stops them with it.
  adduser DIR NAME [--key KEY]...
                                set the access and verify codes of user NAME (created
                                when missing), read as two lines from standard input,
                                and give the user each KEY
  keys DIR NAME [+KEY|-KEY]...  give (+) or take (-) keys of user NAME and show those
                                held. Keys: "WH REPORTS" (run reports, patient lists),
                                "WH MANAGER" (save snapshots and shared definitions),
                                "WH ADMIN" (administration)
  audit DIR... [--from DIR]... [--audit-file FILE]... [--user NAME] [--since DATE]
        [--patient N] [--json]  the events of the audit trail of each instance given (its
                                DIR/audit.log or FILE, and the files logrotate made of it:
                                FILE.1, FILE.2.gz, FILE-20270101, ...) in time order: those
                                of user NAME, from DATE on (YYYY-MM-DD[THH:MM[:SS]], UTC),
                                the disclosures whose report run or page listed or counted
                                patient number N; readably, or as JSON lines
  unlock DIR NAME               clear the failed sign-ons and locks of the name NAME on
                                every address (also while the server serves)
  --help                        show this text

Parameters of call, in order:
  int:5                         integer
  int64:9002086                 64-bit integer
  chr:P                         one character
  txt:some text                 text (everything after the first colon, may be empty)
  list:KEY=VALUE                a keyed list with its first item; "list:" alone is an
                                empty list
  item:KEY=VALUE                one more item of the list just before
KEY is subscript text: quoted strings (inner quotes doubled) and canonical numbers,
separated by commas, e.g. '"BWCC","12"' or .02; the first = outside quotes ends it.
Example:
  whmr-server call /srv/whmr "ZEMOWHRP GETRPT" int64:3 \
      list:'"BWBEGDT"=3240101' item:'"BWCC","12"=' txt:0

The user of this local account is created by init (user 1) or on first use.

Exit status: 0 on success, 1 when the command failed, 2 for a usage error.
Environment: WHMR_GTM_DIST, WHMR_M_SOURCE, WHMR_M_OBJECTS, WHMR_CALLIN_TABLE override the
paths found when the build was configured.
)";

// Only the number of words is checked here; what the folder holds is left to RunJobProcess, whose
// result becomes the exit status of the process.
int Job(const std::vector<std::string>& args)
{
    // The command word counts too: {"job", "/srv/whmr"} has size 2 and passes, while "job" alone
    // (1) or with two folders (3) ends with status 2.
    if (args.size() != 2)
        return cli::Usage("job takes DIR");
    return RunJobProcess(args[1]);
}

// Built like Job: one folder and no options, with the result of PurgeStaleJobs handed back as the
// exit status.
int PurgeJobs(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return cli::Usage("purge-jobs takes DIR");
    return PurgeStaleJobs(args[1]);
}

} // namespace

// The comparisons are exact and mind upper and lower case, so "Init" is unknown and "seed" does
// not catch "seed-run"; as no word is tested twice, their order does not matter. A new command
// needs its branch before the final return and, unless it is to stay hidden, its entry in kHelp.
int RunServerCli(const std::vector<std::string>& args)
{
    // Must come before args[0] is read, since indexing an empty vector is undefined. A bare call
    // counts as a usage error with status 2, and does not print the help text.
    if (args.empty())
        return cli::Usage("no command");
    // A reference into args, not a copy; it holds because args is const and outlives the call.
    const std::string& cmd = args[0];
    // Only the first word is looked at: "whmr-server serve --help" goes to cli::Serve with
    // "--help" as its args[1].
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        // Help that was asked for goes to standard output with status 0, so it can be piped into a
        // pager; the messages of cli::Usage go to standard error.
        std::cout << kHelp;
        return 0;
    }
    if (cmd == "init")
        return cli::Init(args);
    if (cmd == "upgrade")
        return cli::Upgrade(args);
    if (cmd == "seed")
        return cli::Seed(args);
    // Not listed in kHelp, unlike seed.
    if (cmd == "seed-run")
        return cli::SeedRun(args);
    // The words arrive as the shell split them. A procedure name with a blank in it, such as
    // "ZEMOWHRP LISTRPTS", has to be quoted there to be one element, and nothing here joins or
    // splits words.
    if (cmd == "call")
        return cli::Call(args);
    // Also missing from kHelp, so --help does not lead a user to it.
    if (cmd == "mumps")
        return cli::Mumps(args);
    // Neither the options nor a settings file named with --config are looked at here; the handler
    // gets them as typed, and with them the rule that the command line wins over the file.
    if (cmd == "serve")
        return cli::Serve(args);
    // With --check the help gives the numbers 0 to 3 a meaning of their own: 1 is a warning and 2
    // is critical, not a failed command and a usage error as elsewhere. The handler's number must
    // therefore pass through unchanged.
    if (cmd == "status")
        return cli::Status(args);
    if (cmd == "adduser")
        return cli::AddUser(args);
    if (cmd == "unlock")
        return cli::Unlock(args);
    // Keys to take away start with a hyphen, as in "-WH ADMIN". They reach the handler intact
    // because no general option parsing runs before this point.
    if (cmd == "keys")
        return cli::Keys(args);
    // Hidden from kHelp. This goes to the wrapper above and not to a function in cli, as does
    // purge-jobs further down.
    if (cmd == "job")
        return Job(args);
    // A command with commands of its own: by the help text args[1] is init, backup, promote, port,
    // lost or stop, and the folder follows only at args[2].
    if (cmd == "replica")
        return cli::Replica(args);
    if (cmd == "audit")
        return cli::Audit(args);
    if (cmd == "cert")
        return cli::Cert(args);
    // The exit status carries the finding here, not just whether the check could run: the help
    // promises 1 when a count disagrees or journaling is off, so scripts may depend on it.
    if (cmd == "integ")
        return cli::Integ(args);
    if (cmd == "journal")
        return cli::Journal(args);
    // The operands run from source to target, the database folder first and the backup folder
    // second.
    if (cmd == "backup")
        return cli::Backup(args);
    // Source to target again, so the backup folder now comes first. The two folders are also
    // treated differently: a backup may go into an existing folder that holds no backup yet, while
    // RestoreDatabase refuses a target folder that exists at all.
    if (cmd == "restore")
        return cli::Restore(args);
    if (cmd == "purge-jobs")
        return PurgeJobs(args);
    // Reached only when no comparison matched, an empty first word included. The word is repeated
    // in the message so that a typing error shows, and the status is 2, as for other usage errors.
    return cli::Usage("unknown command: " + cmd);
}
