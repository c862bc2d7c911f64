/*
 * Runs one vardel-admin command and returns its exit code. RunAdminTool takes off a leading
 * --store, lets ParseCommand turn the remaining words into a Command, checks rights, opens an
 * Engine in the mode that Command calls for, and passes the work to a Tool. Tool asks the engine,
 * prints results to out, and sends failures through Fail to err. The order matters: nothing
 * touches the store until the whole line has parsed and the caller's rights are settled. The
 * parser and the dispatch share only the Command, so a new command needs a Kind, a parse branch, a
 * case in the switch and a line in the usage text.
 */
#include "component/admin_tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/policy/account_edit.h"
#include "common/policy/policy_client.h"
#include "component/engine.h"

namespace vardel::component {

namespace {

// Printed to out for help and to err for a bad line. The ranges and defaults written here are
// plain text, not built from the constants that ParseCommand and RunAdminTool use, so a change to
// a limit there needs an edit here too.
const char kUsage[] =
    "usage: vardel-admin [--store PATH] COMMAND\n"
    "  show                                   accounts, limits, usage today, grants, clock\n"
    "  usage ACCOUNT [--days N] [--csv]       minutes per day kept in the store; with --days\n"
    "                                         the N days up to today (1 to 366), each with its\n"
    "                                         allowance, extra minutes granted and clock change;\n"
    "                                         --csv: as CSV (today and the 30 days before\n"
    "                                         unless --days)\n"
    "  clock                                  the clock check's state\n"
    "  add-account COMPUTER                   an account with the default limits for a computer\n"
    "                                         (its name); nothing when it has one already\n"
    "  set-limit ACCOUNT weekday|weekend MINUTES|off\n"
    "                                         MINUTES: 30 to 480 in steps of 30\n"
    "  set-window ACCOUNT weekday|weekend HH:MM HH:MM|off\n"
    "  set-lock-mode ACCOUNT shutdown|internet-off\n"
    "  set-week-layout mon-fri|sun-thu\n"
    "  reset-password ACCOUNT                 forget a password (administrators only)\n";

// The cast to unsigned makes a failure code with its top bit set print as eight digits, such as
// 0x80070005; that takes 11 of the 16 bytes with the final null.
std::string Hex(HResult hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

// Both parts are padded to two digits, so 7 hours 5 minutes gives 07:05, the same HH:MM form
// set-window takes.
std::string TimeOfDay(const SysTime& t) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02u:%02u", t.hour, t.minute);
  return buffer;
}

// The fields are printed as they stand, without a check that they form a real date: an all-zero
// time comes out as 0000-00-00 00:00:00.
std::string DateTime(const SysTime& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buffer;
}

// Day numbers go through DateOfDay; the text is year first and zero-padded, so it needs no quotes
// in the CSV and sorts by date as plain text.
std::string Date(int64_t dayNumber) {
  const SysTime d = DateOfDay(dayNumber);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", d.year, d.month, d.day);
  return buffer;
}

const char* On(VBool v) { return IsVTrue(v) ? "on" : "off"; }

// The commands, once the store is open. Each one returns the exit code that RunAdminTool hands
// back unchanged. The engine and both streams are borrowed, not owned, and must outlive the Tool.
class Tool {
 public:
  Tool(Engine* engine, std::ostream& out, std::ostream& err) : e_(engine), out_(out), err_(err) {}

  // Returns the exit code so that a caller can report and leave in one statement. An account id
  // that parsed but that the engine refuses also ends here, with code 2 and not the usage error's
  // 1.
  int Fail(HResult hr) {
    err_ << "vardel-admin: " << DescribeStoreFailure(hr) << " (" << Hex(hr) << ")\n";
    return kToolStoreFailed;
  }

  // Prints as it reads, so a failure at a later account leaves the earlier ones already written
  // and still returns the failure code. Accounts appear in the order ListAccounts gives them.
  int Show() {
    std::vector<int32_t> ids;
    HResult hr = e_->ListAccounts(&ids);
    if (Failed(hr)) return Fail(hr);
    int32_t layout = 0;
    hr = e_->GetWeekLayout(&layout);
    if (Failed(hr)) return Fail(hr);
    out_ << "week layout: " << (layout == 1 ? "Sunday-Thursday" : "Monday-Friday") << "\n";
    if (ids.empty()) out_ << "no accounts\n";
    for (int32_t id : ids) {
      policy::AccountRecord r;
      hr = e_->GetAccount(id, &r);
      if (Failed(hr)) return Fail(hr);
      int32_t used = 0, extraLeft = 0;
      hr = e_->GetUsedMinutesToday(id, &used);
      // Asked only when the first read succeeded, so the one check below covers both calls and
      // reports whichever failed first.
      if (Succeeded(hr)) hr = e_->GetExtraMinutesLeft(id, &extraLeft);
      if (Failed(hr)) return Fail(hr);
      Engine::PasswordState state = Engine::PasswordState::kNeverSet;
      WString record;
      hr = e_->ReadPasswordState(id, &state, &record);
      // Unlike the reads above, a failure here does not end the listing: the account is still
      // shown, with its password as unreadable. Only the state is printed, not the record read
      // with it.
      const char* passwordState = Failed(hr) ? "unreadable"
                                  : state == Engine::PasswordState::kNeverSet ? "never set"
                                  : state == Engine::PasswordState::kEmpty    ? "empty"
                                                                              : "set";
      out_ << "account " << id << ": " << ToUtf8(r.computerName) << "\n"
           << "  lock mode: " << (r.lockMode == 0 ? "shutdown" : "internet-off") << "\n"
           << "  weekday limit: " << On(r.weekdayLimitOn) << ", " << r.weekdayMinutes
           << " min; window " << On(r.weekdayNonUseOn) << " " << TimeOfDay(r.weekdayNonUseStart)
           << "-" << TimeOfDay(r.weekdayNonUseEnd) << "\n"
           << "  weekend limit: " << On(r.weekendLimitOn) << ", " << r.weekendMinutes
           << " min; window " << On(r.weekendNonUseOn) << " " << TimeOfDay(r.weekendNonUseStart)
           << "-" << TimeOfDay(r.weekendNonUseEnd) << "\n"
           << "  used today: " << used << " min\n"
           << "  extra time: " << r.extraTime.extraMinutes << " min granted "
           << DateTime(r.extraTime.extraGrantedAt) << ", runs until "
           << DateTime(r.extraTime.extraRunsUntil) << ", " << extraLeft << " min left\n"
           << "  password: " << passwordState << "\n";
    }
    // The clock line closes the listing, and its result becomes the exit code of the whole
    // command.
    return Clock();
  }

  // The account the settings program's first password makes, for setting limits before that.
  int AddAccount(const WString& computer, const SysTime& localNow) {
    int32_t id = 0;
    HResult hr = e_->FindAccount(computer, &id);
    if (Failed(hr)) return Fail(hr);
    // A lookup that succeeds with an id below 1 means the computer has no account yet. Finding one
    // is not an error, so running the same command twice ends with kToolOk both times.
    if (id >= 1) {
      out_ << "account " << id << " exists already for " << ToUtf8(computer) << "\n";
      return kToolOk;
    }
    hr = e_->AddAccount(policy::DefaultAccountRecord(localNow, computer), &id);
    if (Failed(hr)) return Fail(hr);
    out_ << "account " << id << " added for " << ToUtf8(computer) << "\n";
    return kToolOk;
  }

  // Lists just the days GetUsageByDay returns, in its order; with none, only the heading appears.
  // History is the form that covers a chosen range.
  int Usage(int32_t id) {
    std::vector<std::pair<int64_t, int32_t>> days;
    const HResult hr = e_->GetUsageByDay(id, &days);
    if (Failed(hr)) return Fail(hr);
    out_ << "usage of account " << id << ":\n";
    for (const auto& d : days) out_ << "  " << Date(d.first) << "  " << d.second << " min\n";
    return kToolOk;
  }

  // Every day of the range, as lines for people or as CSV (RFC 4180: a header, CRLF line ends;
  // every field is a date or a number, so none needs quotes).
  int History(int32_t id, int32_t count, bool csv, const char* lineEnd) {
    std::vector<DayUsage> days;
    const HResult hr = e_->GetUsageHistory(id, count, &days);
    if (Failed(hr)) return Fail(hr);
    using Allowance = DayUsage::Allowance;
    if (csv) {
      out_ << "date,minutes_used,allowance_minutes,extra_minutes_granted,clock_change" << lineEnd;
      for (const DayUsage& d : days) {
        // The allowance field is filled only for a day with a limit, so no limit and not known
        // both leave it empty. After the date, a limited day might read 45,120,30,0 and an
        // unlimited one 45,,0,0.
        out_ << Date(d.day) << ',' << d.minutesUsed << ','
             << (d.allowance == Allowance::kLimit ? std::to_string(d.allowanceMinutes) : "")
             << ',' << d.extraMinutesGranted << ',' << (d.clockChanged ? 1 : 0) << lineEnd;
      }
      return kToolOk;
    }
    // front and back need a non-empty list. This branch is reached only without --csv, and then
    // RunAdminTool passes the --days value, which is at least 1.
    out_ << "usage of account " << id << ", " << Date(days.front().day) << " to "
         << Date(days.back().day) << ":\n";
    for (const DayUsage& d : days) {
      out_ << "  " << Date(d.day) << "  " << d.minutesUsed << " min; ";
      if (d.allowance == Allowance::kLimit) {
        out_ << "allowance " << d.allowanceMinutes << " min";
      } else {
        out_ << (d.allowance == Allowance::kNoLimit ? "no limit" : "allowance not known");
      }
      if (d.extraMinutesGranted != 0) out_ << "; " << d.extraMinutesGranted << " min extra granted";
      if (d.clockChanged) out_ << "; clock changed";
      out_ << "\n";
    }
    return kToolOk;
  }

  // The status the store holds: checking the clock here could record a change, and the tool's
  // reading commands never write.
  int Clock() {
    int32_t status = 0;
    HResult hr = e_->GetStoredClockStatus(&status);
    if (Failed(hr)) return Fail(hr);
    // Only the sign of the status counts. A moved clock is a finding and not a failure, so the
    // exit code stays kToolOk; a script has to read the text to tell the cases apart.
    out_ << "clock: "
         << (status == 0 ? "consistent" : status > 0 ? "moved forward" : "moved back")
         << "\n";
    return kToolOk;
  }

  // Reads the whole record, lets edit alter it in place and writes the whole record back, so
  // fields that edit leaves alone keep their stored values. When the read fails, edit is not run
  // and nothing is written.
  int Change(int32_t id, const std::function<void(policy::AccountRecord&)>& edit) {
    policy::AccountRecord r;
    HResult hr = e_->GetAccount(id, &r);
    if (Succeeded(hr)) {
      edit(r);
      hr = e_->UpdateAccount(id, r);
    }
    if (Failed(hr)) return Fail(hr);
    out_ << "account " << id << " updated\n";
    return kToolOk;
  }

  Engine* e_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace

// The phrases carry no final stop because callers put the hex code in brackets after them. Codes
// without a case of their own get the general phrase, and the number then tells them apart.
std::string DescribeStoreFailure(HResult hr) {
  switch (hr) {
    case kEStoreMissing:
      return "the store does not exist (or its folder is missing)";
    case kEStoreCorrupt:
      return "the store is damaged or is not a Vardel store; it was left unchanged";
    case kEStoreBusy:
      return "the store is locked by another program; try again";
    case kEStoreVersion:
      return "the store was made by another version of Vardel (an older one is brought up to"
             " date by the next change or program start)";
    case kEStoreFull:
      return "the disk is full";
    case kEAccessDenied:
      return "access to the store was denied (read-only file or missing rights)";
    case kEInvalidArg:
      return "no such account, or a value out of range";
    default:
      return "the store could not be used";
  }
}

namespace {

// A command line the tool understood, before anything is opened.
struct Command {
  // kEditAccount stands for set-limit, set-window and set-lock-mode together; the edit member says
  // which of them it is.
  enum class Kind {
    kShow, kClock, kUsage, kAddAccount, kSetWeekLayout, kEditAccount, kResetPassword
  };
  Kind kind = Kind::kShow;
  // Given ids start at 1, so 0 means the command names no account.
  int32_t account = 0;
  int32_t historyDays = 0;  // usage --days N; 0 without
  bool csv = false;         // usage --csv
  // 1 for sun-thu, 0 for mon-fri: the numbers SetWeekLayout takes and Show reads back.
  int32_t weekLayout = 0;
  std::string computer;
  policy::AccountEdit edit;
  // Decides both whether administrator rights are needed and how the store is opened. A new Kind
  // counts as a change until it is listed here, so forgetting it asks for too many rights and not
  // too few.
  bool Reads() const { return kind == Kind::kShow || kind == Kind::kClock || kind == Kind::kUsage; }
};

// The whole line, words and values, as the usage text gives it; false for anything else.
bool ParseCommand(const std::vector<std::string>& args, Command* out) {
  if (args.empty()) return false;
  const std::string& name = args[0];
  const size_t n = args.size();
  // Filled locally and moved to out only at the end, so a refused line leaves the caller's Command
  // as it was.
  Command c;
  using Kind = Command::Kind;
  if (name == "show" || name == "clock") {
    c.kind = name == "show" ? Kind::kShow : Kind::kClock;
    if (n != 1) return false;
  } else if (name == "add-account") {
    c.kind = Kind::kAddAccount;
    if (n != 2 || args[1].empty()) return false;
    c.computer = args[1];
  } else if (name == "set-week-layout") {
    c.kind = Kind::kSetWeekLayout;
    if (n != 2 || (args[1] != "mon-fri" && args[1] != "sun-thu")) return false;
    c.weekLayout = args[1] == "sun-thu" ? 1 : 0;
  } else {
    // The commands on one account: its id comes first.
    if (n < 2 || !policy::ParseNumber(args[1], 1, INT32_MAX, &c.account)) return false;
    if (name == "usage") {
      c.kind = Kind::kUsage;
      // The options may come in either order, but each only once. --days accepts no value below 1,
      // so historyDays == 0 means not seen yet. In "usage 3 --days 7 --csv", i is 2 at --days, the
      // inner step skips the 7, and the loop goes on at 4 with --csv.
      for (size_t i = 2; i < n; ++i) {
        if (args[i] == "--csv" && !c.csv) {
          c.csv = true;
        } else if (args[i] == "--days" && c.historyDays == 0 && i + 1 < n &&
                   policy::ParseNumber(args[i + 1], 1, kMaxUsageHistoryDays, &c.historyDays)) {
          ++i;
        } else {
          return false;
        }
      }
    } else if (name == "reset-password") {
      c.kind = Kind::kResetPassword;
      if (n != 2) return false;
    } else if (name == "set-limit" || name == "set-window" || name == "set-lock-mode") {
      c.kind = Kind::kEditAccount;
      std::string ignored;
      // substr(4) drops "set-", so the parser gets "limit", "window" or "lock-mode", with the
      // words after the id. Its message is discarded because a bad line is answered with the usage
      // text.
      if (!policy::ParseAccountEdit(name.substr(4), {args.begin() + 2, args.end()}, &c.edit,
                                    &ignored)) {
        return false;
      }
      // Only what the settings page's slider can show: anything else would be read there as a
      // different allowance.
      if (c.edit.kind == policy::AccountEdit::Kind::kLimit && !c.edit.off &&
          !policy::IsSettableAllowance(c.edit.minutes)) {
        return false;
      }
    } else {
      return false;
    }
  }
  *out = std::move(c);
  return true;
}

}  // namespace

int RunAdminTool(const std::vector<std::string>& argsIn, const AdminToolContext& context,
                 std::ostream& out, std::ostream& err) {
  // A copy, because --store and its value are removed from it below.
  std::vector<std::string> args = argsIn;
  std::string path = context.storePath;
  auto usage = [&]() {
    err << kUsage;
    return kToolUsage;
  };
  // Only a leading --store is an option. After the command it is an ordinary word, so "show
  // --store x" is a usage error.
  if (!args.empty() && args[0] == "--store") {
    // The value must name a store file: not missing, empty, in memory or a URI.
    if (args.size() < 2 || !IsStoreFilePath(args[1])) return usage();
    path = args[1];
    // Removes the option and its value together, leaving the command at args[0], where the code
    // below expects it.
    args.erase(args.begin(), args.begin() + 2);
  }
  // Needs neither rights nor a store, and works after --store as well. The text goes to out here,
  // as the answer asked for.
  if (args.size() == 1 && (args[0] == "help" || args[0] == "--help")) {
    out << kUsage;
    return kToolOk;
  }
  // The whole line is checked before anything else: a bad one opens no store (which could
  // upgrade an older one) and is a usage error whoever runs it and whatever the store is.
  Command command;
  if (!ParseCommand(args, &command)) return usage();
  // args[0] exists here, since ParseCommand refuses an empty line.
  if (!command.Reads() && !context.isAdministrator) {
    err << "vardel-admin: " << args[0] << " needs administrator rights\n";
    return kToolDenied;
  }
  // Opened without creating: a missing store is reported, not made anew; the reading commands
  // open it read-only, so they neither wait for nor block a writer, and leave no file behind.
  Engine engine(path, command.Reads() ? OpenMode::kReadOnly : OpenMode::kExisting, context.env);
  // The constructor only keeps the pointer, so it may come before Open; no command runs until Open
  // has succeeded.
  Tool tool(&engine, out, err);
  const HResult opened = engine.Open();
  if (Failed(opened)) {
    err << "vardel-admin: cannot open the store " << path << ": " << DescribeStoreFailure(opened)
        << " (" << Hex(opened) << ")\n";
    return kToolStoreFailed;
  }

  using Kind = Command::Kind;
  switch (command.kind) {
    case Kind::kShow:
      return tool.Show();
    case Kind::kClock:
      return tool.Clock();
    case Kind::kUsage:
      // --csv alone also goes to History, since Usage has only the plain listing.
      if (command.historyDays == 0 && !command.csv) return tool.Usage(command.account);
      // The CSV without --days: what the runtime keeps, today and the days before.
      return tool.History(command.account,
                          command.historyDays != 0 ? command.historyDays : policy::kPrepareUsageDays + 1,
                          command.csv, context.outputWritesCrLf ? "\n" : "\r\n");
    case Kind::kAddAccount:
      return tool.AddAccount(FromUtf8(command.computer), context.env.clock->LocalNow());
    case Kind::kSetWeekLayout: {
      const HResult hr = engine.SetWeekLayout(command.weekLayout);
      if (Failed(hr)) return tool.Fail(hr);
      out << "week layout set\n";
      return kToolOk;
    }
    case Kind::kEditAccount:
      // The lambda holds command by reference, which is fine because Change runs it before
      // returning.
      return tool.Change(command.account, [&](policy::AccountRecord& r) {
        policy::ApplyAccountEdit(command.edit, &r);
      });
    case Kind::kResetPassword: {
      const HResult hr = engine.ClearPassword(command.account);
      if (Failed(hr)) return tool.Fail(hr);
      // Runs only once the store has forgotten the password. The test is needed because calling an
      // empty std::function throws.
      if (context.afterPasswordReset) context.afterPasswordReset();
      out << "password of account " << command.account
          << " reset; set a new one in the settings program\n";
      return kToolOk;
    }
  }
  // Each Kind returns inside the switch; this is reached only if one is added without a case.
  return usage();
}

}  // namespace vardel::component
