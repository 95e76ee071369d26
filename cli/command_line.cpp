/*
 * Builds a CLI11 parser for vandrel-cli: one top-level app, with one subcommand per command, whose
 * options write into options_ through callbacks. Every subcommand shares one ARGUMENTS list and
 * passes options it lacks up to the top level. The top level carries every option, most of them
 * hidden from its help. Custom validators check numbers and byte rates, and a formatter prints
 * each command's synopsis before CLI11's option groups. parse turns CLI11 failures into UsageError
 * and answers the help command itself.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <map>

namespace vandrel::cli {

namespace {

// The top-level app's description, so it appears under the program's usage line.
constexpr const char* kCommands =
    "Commands:\n"
    "  ls [BUCKET[/PREFIX]]        list the buckets, or one folder level (-r: every key)\n"
    "  find BUCKET[/PREFIX] PATTERN\n"
    "                              print every key below whose name matches (-l: with\n"
    "                              date and size)\n"
    "  put PATH... BUCKET[/PREFIX/]\n"
    "                              upload files, and folders with everything in them\n"
    "  put PATH BUCKET/KEY         upload one file to an exact key (PATH - reads stdin)\n"
    "  get BUCKET/KEY DEST         download one object to DEST (a file, a folder, or -\n"
    "                              for standard output)\n"
    "  get BUCKET/PREFIX/ DEST     download everything below PREFIX into the folder DEST\n"
    "  rm BUCKET/KEY|BUCKET/PREFIX/...\n"
    "                              delete objects, or everything below a prefix\n"
    "  mb BUCKET                   create a bucket\n"
    "  rb BUCKET                   delete an empty bucket\n"
    "  cp BUCKET/KEY BUCKET/KEY|BUCKET/PREFIX/\n"
    "                              copy an object on the server\n"
    "  mv BUCKET/KEY BUCKET/KEY|BUCKET/PREFIX/\n"
    "                              copy, then delete the source\n"
    "  stat BUCKET/KEY             show size, type, ETag, date, headers and metadata\n"
    "  presign BUCKET/KEY          print a link anyone can use until it expires\n"
    "  accounts                    list the accounts set up in Vandrel (name, account ID,\n"
    "                              jurisdiction, pinned buckets, UUID; tab-separated)\n"
    "  help [COMMAND]              show this help, or a command's own\n"
    "\n"
    "\"vandrel-cli COMMAND --help\" shows a command's options. \"--\" ends the options.";

// The top-level footer, printed last in the program's help.
constexpr const char* kEnvironment =
    "Without --account the account comes from R2_ACCOUNT_ID, R2_ACCESS_KEY_ID,\n"
    "R2_SECRET_ACCESS_KEY and R2_JURISDICTION (default, eu or fedramp).\n"
    "Exit codes: 0 done, 1 a request or a file failed, 2 usage error, 128 + the signal when\n"
    "interrupted (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).";

// The usage line of the program ("") and of each command, and the layout around CLI11's
// option lists.
class HelpFormatter : public CLI::Formatter {
public:
    // Options in this group work but are not listed.
    static constexpr const char* kHidden = "hidden";

    // Keyed by command name, with "" for the program. make_help uses at(), so it throws for any
    // app without an entry; the command lambda registers one for every subcommand.
    std::map<std::string, std::string> synopses;

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        // Only the top-level app has no parent, which is how it finds its "" entry.
        std::string name = app->get_parent() ? app->get_name() : "";
        std::string out = "Usage: " + synopses.at(name) + "\n\n" + app->get_description() + "\n";
        for (const std::string& group : app->get_groups()) {
            if (group == kHidden) continue;
            std::vector<const CLI::Option*> options =
                app->get_options([&](const CLI::Option* option) {
                    // nonpositional() keeps the ARGUMENTS positional out of every listing.
                    return option->get_group() == group && option->nonpositional();
                });
            // Groups with no listable option print no heading.
            if (!options.empty()) out += make_group(group, false, options);
        }
        if (!app->get_footer().empty()) out += "\n" + app->get_footer() + "\n";
        return out;
    }
};

// A whole number from `minimum` to `maximum`, with `what` saying what it counts.
CLI::Validator wholeNumber(long long minimum, long long maximum, std::string what) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            // strtod also accepts forms such as "8.0" or "5e0", which pass only if they are whole
            // numbers within the range.
            double number = std::strtod(text.c_str(), &end);
            // end past the start rejects text with no number. *end == '\0' rejects trailing
            // characters, and the floor test rejects fractions and NaN, so "8.5" and "8x" fail
            // while "8" passes.
            if (errno == 0 && end != text.c_str() && *end == '\0' && number == std::floor(number) &&
                number >= static_cast<double>(minimum) && number <= static_cast<double>(maximum)) {
                text = std::to_string(static_cast<long long>(number));
                return {};
            }
            // `what` follows the maximum directly, giving "from 5 to 5120 (MiB; a part holds 5 MiB
            // to 5 GiB)".
            return "must be a whole number from " + std::to_string(minimum) + " to " +
                   std::to_string(maximum) + what + ", not \"" + text + "\"";
        },
        "");
}

// "10M", "500k", "1.5G" or a plain number of bytes per second; K, M and G are 1024-based as
// in curl's --limit-rate. 0 lifts the limit.
CLI::Validator byteRate() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            double number = std::strtod(text.c_str(), &end);
            double unit = 1;
            // A unit letter counts only when it is the single character after the number. For
            // "10M", end points at 'M' and end[1] is the terminator.
            if (end != text.c_str() && *end != '\0' && end[1] == '\0') {
                switch (*end) {
                    case 'k':
                    case 'K':
                        unit = 1024;
                        // Stepping past the letter lets the *end == '\0' test below accept the
                        // text.
                        ++end;
                        break;
                    case 'm':
                    case 'M':
                        unit = 1024.0 * 1024;
                        ++end;
                        break;
                    case 'g':
                    case 'G':
                        unit = 1024.0 * 1024 * 1024;
                        ++end;
                        break;
                    default:
                        // An unknown letter leaves end on it, so the text is refused below.
                        break;
                }
            }
            // "1.5G" gives 1.5 × 1,073,741,824 = 1,610,612,736 bytes per second.
            const double bytes = number * unit;
            // Rates from 1 to 1023 bytes are refused, so "500" fails while "1K" and "0" pass. The
            // 1e15 bound keeps the conversion to long long in range.
            if (errno == 0 && end != text.c_str() && *end == '\0' && bytes >= 0 && bytes < 1e15 &&
                (bytes == 0 || bytes >= 1024)) {
                // The text is replaced by whole bytes, truncated, so "1.0001K" becomes "1024".
                text = std::to_string(static_cast<long long>(bytes));
                return {};
            }
            return "must be bytes per second with an optional K, M or G (at least 1K, or 0 "
                   "for no limit), not \"" +
                   text + "\"";
        },
        "");
}

}  // namespace

CommandLine::CommandLine() : app_(std::make_unique<CLI::App>()) {
    CLI::App& app = *app_;
    // The subcommands added below share this formatter, so the synopses filled in later reach
    // their help.
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->column_width(28);
    app.formatter(formatter);
    app.name("vandrel-cli");
    app.description(kCommands);
    app.footer(kEnvironment);
    // With no command, parsing fails with the RequiredError that parse turns into "No command
    // given.".
    app.require_subcommand(1);
    app.set_version_flag("--version", "vandrel-cli " VANDREL_VERSION, "Print the version and exit");
    formatter->synopses[""] = "vandrel-cli [OPTIONS] COMMAND [ARGUMENTS]";

    // Every callback captures this reference to options_. app_ is declared after options_, so it
    // is destroyed first and no callback outlives the fields it writes.
    Options& o = options_;
    // Added to the top level and to every command created with account true.
    auto addAccountOptions = [&o](CLI::App& to) {
        to.add_option_function<std::string>(
              "--account", [&o](const std::string& value) { o.account = value; },
              "Use an account set up in Vandrel, with its secret\n"
              "from the keyring and Vandrel's proxy and part settings")
            ->option_text("NAME|UUID")
            ->check(CLI::Validator(
                [](std::string& value) -> std::string {
                    // An empty --account value is refused here rather than looked up.
                    return value.empty() ? "needs the name or UUID of a stored account" : "";
                },
                ""));
        to.add_option_function<std::string>(
              "--proxy", [&o](const std::string& value) { o.useSystemProxy = value == "system"; },
              "Follow the proxy environment (system) or connect\n"
              "directly (direct, the default)")
            ->option_text("system|direct")
            ->check(CLI::Validator(
                [](std::string& value) -> std::string {
                    return value == "system" || value == "direct"
                               ? ""
                               : "must be system or direct, not \"" + value + "\"";
                },
                ""));
    };
    auto addQuiet = [&o](CLI::App& to) {
        to.add_flag("-q,--quiet", o.quiet,
                    "No progress and no line per finished file or object\n"
                    "(errors still go to stderr)");
    };
    auto addUtc = [&o](CLI::App& to) {
        return to.add_flag("--utc", o.utc, "Show times in UTC instead of local time");
    };
    auto addRecursive = [&o](CLI::App& to) {
        return to.add_flag("-r,--recursive", o.recursive, "List every key below the prefix");
    };
    auto addExpires = [&o](CLI::App& to) {
        return to
            .add_option("--expires", o.expires,
                        "Lifetime of the link (default and most 604800,\nseven days)")
            ->option_text("SECONDS")
            ->check(wholeNumber(1, 604800, " (seconds)"));
    };
    // `upload` changes only the help text; both variants take the same limits. The options are
    // returned so the top level can hide them.
    auto addTransferOptions = [&o](CLI::App& to, bool upload) {
        std::vector<CLI::Option*> added;
        added.push_back(
            to.add_option_function<long long>(
                  "--part-size",
                  [&o](long long value) {
                      // partSizeGiven records that the value came from the command line rather
                      // than from the default 8.
                      o.partSizeMiB = value;
                      o.partSizeGiven = true;
                  },
                  upload ? "Part size (default 8; 5 MiB to 5 GiB): files of two\n"
                           "parts or more go up as multipart uploads"
                         : "Size of each byte range a download fetches\n(default 8, 5 to 5120)")
                ->option_text("MiB")
                ->check(wholeNumber(kMinimumPartSizeMiB, kMaximumPartSizeMiB,
                                    " (MiB; a part holds 5 MiB to 5 GiB)")));
        added.push_back(to.add_option_function<int>(
                              "--concurrency",
                              [&o](int value) {
                                  o.concurrency = value;
                                  o.concurrencyGiven = true;
                              },
                              upload ? "Parts of one upload in flight (default 4)"
                                     : "Byte ranges of one download in flight (default 4)")
                            ->option_text("N")
                            ->check(wholeNumber(1, 1000, "")));
        // --jobs binds directly to o.jobs, with no flag marking it as given.
        added.push_back(to.add_option("--jobs", o.jobs, "Files transferred at a time (default 3)")
                            ->option_text("N")
                            ->check(wholeNumber(1, 1000, "")));
        return added;
    };
    auto addLimitOptions = [&o](CLI::App& to) {
        to.add_option_function<long long>(
              "--limit-rate",
              [&o](long long value) {
                  // The one rate sets both directions; --limit-rate-up and --limit-rate-down each
                  // set only theirs.
                  o.limitUp = value;
                  o.limitDown = value;
              },
              "Limit uploads and downloads each to this many bytes\n"
              "per second in all, e.g. 10M (K, M, G: KiB, MiB, GiB)")
            ->option_text("RATE")
            ->transform(byteRate());
        to.add_option_function<long long>(
              "--limit-rate-up", [&o](long long value) { o.limitUp = value; },
              "Limit only the upload rate")
            ->option_text("RATE")
            ->transform(byteRate());
        to.add_option_function<long long>(
              "--limit-rate-down", [&o](long long value) { o.limitDown = value; },
              "Limit only the download rate")
            ->option_text("RATE")
            ->transform(byteRate());
    };
    auto command = [&](const char* name, const char* synopsis, const char* description,
                       bool account = true) -> CLI::App& {
        // Every command writes into the same Options. Only one command is parsed, so their fields
        // cannot clash.
        CLI::App& sub = *app.add_subcommand(name, description);
        // Clears any footer, so a command's help shows only one it sets itself, as find does.
        sub.footer("");
        formatter->synopses[name] = synopsis;
        // The ARGUMENTS are kept out of option listings; the synopsis already shows them.
        sub.add_option("ARGUMENTS", o.arguments)->group(HelpFormatter::kHidden);
        // Options the command does not know go to the program's (see below).
        sub.fallthrough();
        // accounts and help pass false, since they connect to no account.
        if (account) addAccountOptions(sub);
        return sub;
    };

    // The program's own copies of the options let them come before the command word.
    addAccountOptions(app);
    addLimitOptions(app);
    addQuiet(app);
    // Before the command (or after it, when the command has no such option of its own) every
    // option is taken, as scripts have always written them; each command's help lists those
    // that matter to it.
    std::vector<CLI::Option*> everyOption = addTransferOptions(app, true);
    // Account, rate-limit and quiet options stay visible in the program's help; these others are
    // hidden there.
    everyOption.insert(everyOption.end(), {addUtc(app), addRecursive(app), addExpires(app)});
    // Hidden options still parse; make_help only skips the kHidden group.
    for (CLI::Option* option : everyOption)
        option->group(HelpFormatter::kHidden);

    CLI::App& ls = command("ls", "vandrel-cli ls [OPTIONS] [BUCKET[/PREFIX]]",
                           "Lists the account's buckets with their creation dates, or one folder "
                           "level of a bucket:\nfolders first, then objects (date, size in bytes, "
                           "key). Dates are in local time.");
    // ls lists -r and --utc as its own options, on top of the hidden top-level copies.
    addRecursive(ls);
    addUtc(ls);

    CLI::App& find = command(
        "find", "vandrel-cli find [OPTIONS] BUCKET[/PREFIX] PATTERN",
        "Prints the key of every object and folder below the prefix whose name (the last part\n"
        "of the key) matches, one a line, as they are found; folders end in \"/\". PATTERN\n"
        "matches anywhere in the name, whatever the case and accents (\"cafe\" finds\n"
        "\"Café.txt\"); with \"*\" (any characters) or \"?\" (one character) it must match\n"
        "the whole name (\"*.jpg\"); \"\\\" takes the next character literally. Folders are\n"
        "listed in parallel, so matches come in no particular order.");
    // -l exists only on find and sets longListing, which runFind reads.
    find.add_flag("-l,--long", o.longListing, "Print date, size in bytes and key");
    // find's own --concurrency replaces the transfer version: it counts listings rather than
    // parts, allows at most 64, and sets concurrencyGiven so runFind passes the value to the
    // search.
    find.add_option_function<int>(
            "--concurrency",
            [&o](int value) {
                o.concurrency = value;
                o.concurrencyGiven = true;
            },
            "Listings in flight (default 8)")
        ->option_text("N")
        ->check(wholeNumber(1, 64, ""));
    addUtc(find);
    // find has exit codes of its own, so it replaces the program's footer.
    find.footer(
        "Exit codes: 0 something matched, 1 nothing matched or a part of the bucket could not\n"
        "be listed (said on stderr), 2 usage error, 128 + the signal when interrupted.");

    CLI::App& put = command(
        "put",
        "vandrel-cli put [OPTIONS] PATH... BUCKET[/PREFIX/]\n"
        "       vandrel-cli put [OPTIONS] PATH BUCKET/KEY\n"
        "       vandrel-cli put [OPTIONS] - BUCKET/KEY",
        "Uploads files, and folders with everything in them. A folder's own name leads its\n"
        "keys; hidden files and folders are skipped, and so are symbolic links, pipes and\n"
        "devices inside a folder (each reported). One file to a key that does not end in \"/\"\n"
        "takes that key; \"-\" reads standard input. Two sources for the same key stop the\n"
        "command before anything is sent.");
    // put gets the upload wording of the part and concurrency help.
    addTransferOptions(put, true);
    put.add_flag("--no-resume", o.noResume,
                 "Start over instead of continuing a multipart upload\n"
                 "of the same file that an earlier run left unfinished");
    addLimitOptions(put);
    addQuiet(put);
    // These limits come from kMaximumSinglePut and kMaximumParts in command_line.hpp.
    put.footer("Limits: one PUT carries at most 5 GiB, a multipart upload at most 10,000 parts.");

    CLI::App& get =
        command("get",
                "vandrel-cli get [OPTIONS] BUCKET/KEY DEST|DEST/|-\n"
                "       vandrel-cli get [OPTIONS] BUCKET/PREFIX/ DEST",
                "Downloads one object to DEST (into it when it is a folder or ends in \"/\"; to\n"
                "standard output for \"-\"), or everything below a prefix into the folder DEST.\n"
                "Files get the object's modification time.");
    // false selects the download wording; the limits stay the same.
    addTransferOptions(get, false);
    get.add_flag("--no-resume", o.noResume,
                 "Start over instead of continuing a download to the same\n"
                 "file that an earlier run left unfinished");
    addLimitOptions(get);
    addQuiet(get);

    CLI::App& rm = command("rm", "vandrel-cli rm [OPTIONS] BUCKET/KEY|BUCKET/PREFIX/...",
                           "Deletes objects, and everything below prefixes ending in \"/\". Every "
                           "argument is tried;\nthe failures are reported at the end.");
    addQuiet(rm);
    CLI::App& mb = command("mb", "vandrel-cli mb [OPTIONS] BUCKET", "Creates a bucket.");
    addQuiet(mb);
    CLI::App& rb = command("rb", "vandrel-cli rb [OPTIONS] BUCKET", "Deletes an empty bucket.");
    addQuiet(rb);
    CLI::App& cp =
        command("cp", "vandrel-cli cp [OPTIONS] BUCKET/KEY BUCKET/KEY|BUCKET[/PREFIX/]",
                "Copies an object on the server; a destination folder keeps the source's name.");
    addQuiet(cp);
    // mv gets the same options as cp.
    CLI::App& mv = command("mv", "vandrel-cli mv [OPTIONS] BUCKET/KEY BUCKET/KEY|BUCKET[/PREFIX/]",
                           "Copies an object on the server, then deletes the source. Refused when "
                           "the destination is the\nsource itself.");
    addQuiet(mv);
    CLI::App& stat = command("stat", "vandrel-cli stat [OPTIONS] BUCKET/KEY",
                             "Shows an object's size, type, ETag, modification time (local time), "
                             "Cache-Control,\nContent-Disposition, Content-Encoding and metadata.");
    addUtc(stat);
    CLI::App& presign = command("presign", "vandrel-cli presign [OPTIONS] BUCKET/KEY",
                                "Prints a link anyone can use to download the object until it "
                                "expires. Sends nothing.");
    addExpires(presign);
    // accounts gets no --account or --proxy of its own, since it lists accounts rather than using
    // one.
    command("accounts", "vandrel-cli accounts",
            "Lists the accounts set up in Vandrel: name, account ID, jurisdiction, pinned "
            "buckets and UUID,\ntab-separated. Never prints a secret.",
            false);
    // help takes its topic through the shared ARGUMENTS; parse handles it.
    command("help", "vandrel-cli help [COMMAND]", "Shows the help of the program or of a command.",
            false);
}

// Defined here, where CLI::App is a complete type, so unique_ptr can destroy it.
CommandLine::~CommandLine() = default;

bool CommandLine::parse(int argc, char** argv) {
    // A bare "vandrel-cli" is refused before CLI11 runs.
    if (argc < 2) throw UsageError("No command given.");
    try {
        app_->parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Exit code 0 marks --help and --version, which CLI11 reports by throwing; exit() prints
        // their text.
        if (error.get_exit_code() == 0) {  // --help, --version
            app_->exit(error);
            return false;
        }
        // No command was recognised. A leftover word not starting with '-' was meant as one, so
        // "vandrel-cli lx" reports Unknown command "lx".
        if (command().empty()) {
            for (const std::string& extra : app_->remaining()) {
                if (!extra.starts_with('-')) throw UsageError("Unknown command \"" + extra + "\".");
            }
            // Only options were given, so require_subcommand(1) failed.
            if (dynamic_cast<const CLI::RequiredError*>(&error))
                throw UsageError("No command given.");
        }
        // Any other failure carries CLI11's own message.
        throw UsageError(error.what());
    }
    options_.command = command();
    // help is answered here, and false tells the caller nothing more is needed.
    if (options_.command == "help") {
        if (options_.arguments.size() > 1) throw UsageError("help takes at most one COMMAND");
        if (options_.arguments.empty()) {
            // Goes through the formatter directly, so the program's help is printed without a
            // parse error.
            std::fputs(app_->get_formatter()
                           ->make_help(app_.get(), "", CLI::AppFormatMode::Normal)
                           .c_str(),
                       stdout);
            return false;
        }
        const std::string& topic = options_.arguments[0];
        CLI::App* sub = nullptr;
        try {
            // get_subcommand throws OptionNotFound for a name that is not a command.
            sub = app_->get_subcommand(topic);
        } catch (const CLI::OptionNotFound&) {
            throw UsageError("Unknown command \"" + topic + "\".");
        }
        // help() uses the shared formatter, so the command's synopsis comes first.
        std::fputs(sub->help().c_str(), stdout);
        return false;
    }
    return true;
}

std::string CommandLine::command() const {
    auto parsed = app_->get_subcommands();
    // require_subcommand(1) allows at most one command, so front() is the one named.
    return parsed.empty() ? std::string() : parsed.front()->get_name();
}

}  // namespace vandrel::cli
